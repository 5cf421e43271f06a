import { createPreviewBackend } from "./preview/backend";
import type { Politeness } from "./state/announcements";
import type { Args, CallFn } from "./types";

/** What the desktop shell defines before any script of the page runs. */
export interface ShellBridge {
  invoke(command: string, args: Args): Promise<unknown>;
}

export interface Bridge {
  insideShell: boolean;
  call: CallFn;
  pendingLoginUrl: () => Promise<unknown>;
  /** Asks the window to say `text` to the screen reader; outside the shell, nothing. */
  announce: (text: string, politeness: Politeness) => void;
}

export function findShell(scope: unknown): ShellBridge | undefined {
  const shell = (scope as { __VAKR_SHELL__?: unknown } | null | undefined)?.__VAKR_SHELL__;
  if (shell && typeof (shell as ShellBridge).invoke === "function") return shell as ShellBridge;
  return undefined;
}

/**
 * Inside the shell every command goes to native code unchanged; outside it
 * (the page opened in a browser) the in-page preview backend answers.
 */
export function createBridge(shell: ShellBridge | undefined, preview: CallFn): Bridge {
  const call: CallFn = shell
    ? (command, args = {}) => shell.invoke(command, args)
    : (command, args = {}) => preview(command, args);
  return {
    insideShell: shell !== undefined,
    call,
    // The preview has no browser sign-in, so there is never an address to ask for.
    pendingLoginUrl: shell ? () => call("login_url") : () => Promise.resolve(null),
    // Nothing waits on the answer: a shell that lacks the command or refuses it must not
    // break the page, and the live regions speak in any case.
    announce: shell
      ? (text, priority) => {
          try {
            shell.invoke("window.announce", { text, priority }).catch(() => {});
          } catch {
            // An invoke that throws instead of rejecting is ignored as well.
          }
        }
      : () => {},
  };
}

let instance: Bridge | undefined;

/** The page's bridge, decided once from the shell's marker. */
export function pageBridge(): Bridge {
  instance ??= createBridge(findShell(globalThis), createPreviewBackend());
  return instance;
}
