import { DEMO_ACCOUNT, LOCAL_TEST_ADDRESS } from "../preview/settings";
import type { Args, CallFn, Config, Snapshot, View } from "../types";
import { LINK_COPIED_TEXT, layoutText, outcomeText, type Announce, type Politeness } from "./announcements";
import { ALL_CATEGORIES, demoMode } from "./derive";
import { reuse } from "./reconcile";

export const POLL_INTERVAL_MS = 2000;
export const LOGIN_URL_INTERVAL_MS = 500;
export const PREVIEW_TEXT_MAX = 80;
export const COPY_FAILED_TEXT = "無法複製連結，請手動選取";

export interface PageState {
  snapshot: Snapshot | null;
  errorText: string;
  busy: boolean;
  view: View;
  selectedCategory: string;
  searchText: string;
  previewText: string;
  previewSize: number;
  listView: boolean;
  selectedStyles: Readonly<Record<string, string>>;
  signInOpen: boolean;
  helpOpen: boolean;
  email: string;
  password: string;
  browserPending: boolean;
  loginUrl: string | null;
  linkCopied: boolean;
  settingsConfig: Config;
}

export interface ControllerDeps {
  call: CallFn;
  pendingLoginUrl: () => Promise<unknown>;
  writeClipboard: (text: string) => Promise<void>;
  /** Says a command's outcome, and the alert and the free-font notice as they appear. */
  announce?: Announce;
}

export function initialPageState(): PageState {
  return {
    snapshot: null,
    errorText: "",
    busy: false,
    view: "library",
    selectedCategory: ALL_CATEGORIES,
    searchText: "",
    previewText: "",
    previewSize: 36,
    listView: false,
    selectedStyles: {},
    signInOpen: false,
    helpOpen: false,
    email: "",
    password: "",
    browserPending: false,
    loginUrl: null,
    linkCopied: false,
    settingsConfig: { mode: "mock", baseUrl: LOCAL_TEST_ADDRESS },
  };
}

/** The text of the page's alert: the error, else the native notice; empty when none is shown. */
export function alertText(state: PageState): string {
  return state.errorText !== "" ? state.errorText : (state.snapshot?.notice ?? "");
}

/** The free-font notice as the page shows it: on the free view only. */
export function freeNoticeText(state: PageState): string {
  return state.view === "free" ? (state.snapshot?.freeNotice ?? "") : "";
}

function reasonMessage(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/**
 * The page's logic: it owns the last snapshot and the page's own state, runs
 * one command at a time, polls, and drives the browser sign-in. The views read
 * `state` and call the actions; nothing here touches the document.
 */
export class PageController {
  private current: PageState = initialPageState();
  private readonly listeners = new Set<() => void>();
  // Tested and set before any await, so two clicks in one turn cannot both start a command.
  private busyFlag = false;
  private cancelRequested = false;
  private signInAttempt = 0;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private mounted = false;
  private seenConfig: { mode?: unknown; baseUrl?: unknown } | undefined;
  // The answer last applied, as the bridge handed it over. The shell's bridge hands back the
  // very object it kept when an answer is the same as the last one, which is what nearly every
  // poll gets: such an answer is known to change nothing, and comparing it part by part (a
  // thousand entries at the largest lists) would cost every poll as much as a changed one.
  private lastAnswer: unknown = undefined;

  constructor(private readonly deps: ControllerDeps) {}

  get state(): PageState {
    return this.current;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): PageState => this.current;

  private set(patch: Partial<PageState>): void {
    const keys = Object.keys(patch) as (keyof PageState)[];
    if (keys.every((key) => Object.is(this.current[key], patch[key]))) return;
    const before = this.current;
    this.current = { ...this.current, ...patch };
    // The alert and the notice are said when they appear or change, never again for an
    // unchanged answer.
    for (const shown of [alertText, freeNoticeText]) {
      const text = shown(this.current);
      if (text !== "" && text !== shown(before)) this.announce(text, "assertive");
    }
    for (const listener of this.listeners) listener();
  }

  private announce(text: string, politeness: Politeness): void {
    this.deps.announce?.(text, politeness);
  }

  private applySnapshot(value: unknown): void {
    if (value !== undefined && value === this.lastAnswer) return;
    this.lastAnswer = value;
    // Parts equal to the last answer keep their objects: an unchanged answer changes nothing,
    // so nothing renders, and a changed one renders only what differs.
    const snapshot = reuse(this.current.snapshot, (value ?? null) as Snapshot | null);
    const patch: Partial<PageState> = {};
    if (snapshot !== this.current.snapshot) patch.snapshot = snapshot;
    const config = snapshot?.config;
    const mode = config?.mode;
    const baseUrl = config?.baseUrl;
    if (this.seenConfig === undefined || this.seenConfig.mode !== mode || this.seenConfig.baseUrl !== baseUrl) {
      this.seenConfig = { mode, baseUrl };
      if (config) patch.settingsConfig = { mode: String(mode ?? ""), baseUrl: String(baseUrl ?? "") };
    }
    if (Object.keys(patch).length > 0) this.set(patch);
  }

  // Polling -----------------------------------------------------------------

  mount(): void {
    if (this.mounted) return;
    this.mounted = true;
    this.poll();
    this.pollTimer = setInterval(() => this.poll(), POLL_INTERVAL_MS);
  }

  unmount(): void {
    this.mounted = false;
    if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
    this.pollTimer = undefined;
  }

  /** One poll; answers are applied in the order they arrive. */
  poll(): void {
    if (this.busyFlag) return;
    this.deps.call("snapshot").then(
      (result) => {
        if (this.mounted) this.applySnapshot(result);
      },
      (reason) => {
        // Unlike a command's failure, a poll's keeps the error's type prefix.
        if (this.mounted) this.set({ errorText: String(reason) });
      },
    );
  }

  // Commands ----------------------------------------------------------------

  /** Runs one command; a second one while it runs is refused silently. */
  async run(command: string, args: Args = {}): Promise<boolean> {
    if (this.busyFlag) return false;
    this.busyFlag = true;
    this.set({ busy: true, errorText: "" });
    const before = this.current.snapshot;
    try {
      this.applySnapshot(await this.deps.call(command, args));
      const outcome = outcomeText(command, args, before, this.current.snapshot);
      if (outcome !== null) this.announce(outcome, "polite");
      return true;
    } catch (reason) {
      this.set({ errorText: reasonMessage(reason) });
      // Show what the failed command left behind.
      try {
        this.applySnapshot(await this.deps.call("snapshot"));
      } catch {
        // The failure text already on screen says enough.
      }
      return false;
    } finally {
      this.busyFlag = false;
      this.set({ busy: false });
    }
  }

  // Sign-in -----------------------------------------------------------------

  openSignIn = (): void => {
    const demo = demoMode(this.current.snapshot);
    this.set({
      email: demo ? DEMO_ACCOUNT.email : "",
      password: demo ? DEMO_ACCOUNT.password : "",
      signInOpen: true,
    });
  };

  submitLogin = async (): Promise<void> => {
    const { email, password } = this.current;
    if (await this.run("login", { email, password })) this.set({ signInOpen: false, password: "" });
  };

  signInWithBrowser = async (): Promise<void> => {
    if (this.busyFlag) return;
    const attempt = ++this.signInAttempt;
    this.cancelRequested = false;
    this.set({ browserPending: true, loginUrl: null, linkCopied: false });
    const timer = setInterval(() => {
      this.deps.pendingLoginUrl().then(
        (url) => {
          // A late answer must not bring back the address of a finished attempt.
          if (typeof url === "string" && attempt === this.signInAttempt && this.current.browserPending) {
            this.set({ loginUrl: url });
          }
        },
        () => {},
      );
    }, LOGIN_URL_INTERVAL_MS);
    let ok = false;
    try {
      ok = await this.run("login_browser");
    } finally {
      clearInterval(timer);
    }
    this.set({ browserPending: false, loginUrl: null });
    if (ok) this.set({ signInOpen: false });
    else if (this.cancelRequested) this.set({ errorText: "" });
  };

  cancelSignIn = (): void => {
    this.cancelRequested = true;
    this.deps.call("login_cancel").catch(() => {});
  };

  closeSignIn = (): void => {
    if (this.current.browserPending) this.cancelSignIn();
    this.set({ signInOpen: false });
  };

  copyLoginUrl = async (): Promise<void> => {
    const url = this.current.loginUrl;
    if (url === null) return;
    try {
      await this.deps.writeClipboard(url);
      this.set({ linkCopied: true });
      this.announce(LINK_COPIED_TEXT, "polite");
    } catch {
      this.set({ errorText: COPY_FAILED_TEXT });
    }
  };

  // Page state --------------------------------------------------------------

  setView = (view: View): void => this.set({ view });

  /** The free-font navigation button is the only one that resets the filters. */
  openFreeView = (): void => this.set({ view: "free", selectedCategory: ALL_CATEGORIES, searchText: "" });

  browseLibrary = (): void => this.set({ view: "library", selectedCategory: ALL_CATEGORIES, searchText: "" });

  selectCategory = (selectedCategory: string): void => this.set({ selectedCategory });
  setSearchText = (searchText: string): void => this.set({ searchText });
  setPreviewText = (text: string): void => this.set({ previewText: text.slice(0, PREVIEW_TEXT_MAX) });
  setPreviewSize = (size: number): void => {
    if (Number.isFinite(size)) this.set({ previewSize: Math.min(48, Math.max(24, Math.round(size))) });
  };
  toggleListView = (): void => {
    const listView = !this.current.listView;
    this.set({ listView });
    this.announce(layoutText(listView), "polite");
  };
  pickStyle = (familyKey: string, id: string): void =>
    this.set({ selectedStyles: { ...this.current.selectedStyles, [familyKey]: id } });
  setEmail = (email: string): void => this.set({ email });
  setPassword = (password: string): void => this.set({ password });
  setHelpOpen = (helpOpen: boolean): void => this.set({ helpOpen });
  dismissError = (): void => this.set({ errorText: "" });
  setSettingsConfig = (patch: Partial<Config>): void =>
    this.set({ settingsConfig: { ...this.current.settingsConfig, ...patch } });
  submitSettings = (): Promise<boolean> => this.run("configure", { config: { ...this.current.settingsConfig } });
}
