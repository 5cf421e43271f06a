import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createBridge } from "../bridge";
import type { Politeness } from "../state/announcements";
import { ANNOUNCEMENT_KEPT_MS, announcementText, createAnnouncer } from "./announcer";
import { makeRestInert } from "./modal";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const region = (politeness: Politeness) => document.querySelector<HTMLElement>(`[aria-live=${politeness}]`)!;

describe("createAnnouncer", () => {
  it("has both live regions in the page before anything is said, and says each text in both channels", () => {
    const shell: [string, Politeness][] = [];
    const announce = createAnnouncer(document, (text, politeness) => shell.push([text, politeness]));
    expect([region("polite").textContent, region("assertive").textContent]).toEqual(["", ""]);

    announce("真字黑 Bold 已啟用", "polite");
    // Not before the focus has settled.
    expect(region("polite").textContent).toBe("");
    expect(shell).toEqual([]);
    vi.runOnlyPendingTimers();
    expect(region("polite").textContent).toBe("真字黑 Bold 已啟用");
    announce("字體下載失敗", "assertive");
    vi.advanceTimersByTime(0);
    expect(region("assertive").textContent).toBe("字體下載失敗");
    expect(region("polite").textContent).toBe("真字黑 Bold 已啟用");
    expect(shell).toEqual([
      ["真字黑 Bold 已啟用", "polite"],
      ["字體下載失敗", "assertive"],
    ]);
  });

  it("says the same text twice as a new element, and lets it go after a while", () => {
    const shell = vi.fn();
    const announce = createAnnouncer(document, shell);
    announce("已複製連結", "polite");
    vi.advanceTimersByTime(0);
    const first = region("polite").firstElementChild;
    announce("已複製連結", "polite");
    vi.advanceTimersByTime(0);
    expect(region("polite").firstElementChild).not.toBe(first);
    expect(region("polite").textContent).toBe("已複製連結");
    expect(shell).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(ANNOUNCEMENT_KEPT_MS);
    expect(region("polite").textContent).toBe("");
  });

  it.each([
    ["  兩行\n訊息  ", "兩行 訊息"],
    ["", ""],
    [" \n ", ""],
    // 500 characters, counted as characters: a character outside the BMP counts once.
    ["𠀀".repeat(600), "𠀀".repeat(500)],
    ["字".repeat(501), "字".repeat(500)],
  ])("cuts %j to one line the shell takes", (text, said) => {
    expect(announcementText(text)).toBe(said);
    const shell = vi.fn();
    createAnnouncer(document, shell)(text, "polite");
    vi.advanceTimersByTime(0);
    expect(shell.mock.calls).toEqual(said === "" ? [] : [[said, "polite"]]);
    document.body.innerHTML = "";
  });

  it("a dialog's inert background leaves the live regions speaking", () => {
    document.body.innerHTML = `<div id="root"><div class="modal-backdrop"></div></div>`;
    createAnnouncer(document, vi.fn());
    makeRestInert(document.querySelector<HTMLElement>(".modal-backdrop")!);
    expect([region("polite"), region("assertive")].map((e) => e.closest("[inert]"))).toEqual([null, null]);
  });
});

describe("the bridge's announcement", () => {
  it("inside the shell asks the window, once, and shrugs off a refusal or a throw", async () => {
    vi.useRealTimers();
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    // A plain function: a spy would itself take care of the promise it hands back.
    const calls: unknown[][] = [];
    const invoke = (command: string, args: unknown) => {
      calls.push([command, args]);
      return Promise.reject("Command window.announce not found");
    };
    const bridge = createBridge({ invoke }, vi.fn());
    bridge.announce("明朝 已停用", "polite");
    await new Promise((resolve) => setTimeout(resolve, 10));
    process.off("unhandledRejection", onUnhandled);
    expect(unhandled).toEqual([]);
    expect(calls).toEqual([["window.announce", { text: "明朝 已停用", priority: "polite" }]]);

    const throwing = createBridge(
      {
        invoke: () => {
          throw new Error("no bridge");
        },
      },
      vi.fn(),
    );
    expect(() => throwing.announce("已登出", "polite")).not.toThrow();
  });

  it("outside the shell asks nobody", () => {
    const preview = vi.fn(async () => ({}));
    createBridge(undefined, preview).announce("已登出", "polite");
    expect(preview).not.toHaveBeenCalled();
  });
});
