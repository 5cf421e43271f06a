// The snapshot as the native side (or the preview backend) sends it. Every
// field is optional on the page's side: before the first answer there is none,
// and the page must not break on an answer that lacks a member.

export interface Config {
  mode: string;
  baseUrl: string;
}

export interface Entry {
  id: string;
  name?: string;
  family?: string;
  familyId?: string;
  familyName?: string;
  styleName?: string;
  category?: string;
  description?: string;
  specimen?: string;
  demo?: boolean;
  active?: boolean;
  // Free-font entries only.
  free?: boolean;
  available?: boolean;
  updateAvailable?: boolean;
  weight?: number;
  author?: string;
  license?: string;
  version?: string;
  licenseText?: string;
  sourceText?: string;
  sha256?: string;
  bytes?: number;
}

export interface Snapshot {
  native?: boolean;
  devTools?: boolean;
  config?: Config;
  deviceId?: string;
  email?: string | null;
  fonts?: Entry[];
  freeFonts?: Entry[];
  freeNotice?: string | null;
  pending?: string[];
  notice?: string | null;
  online?: boolean;
}

export type View = "library" | "free" | "active" | "settings";

export type Args = Record<string, unknown>;

/** A command call: resolves with the command's JSON answer, rejects with its error. */
export type CallFn = (command: string, args?: Args) => Promise<unknown>;
