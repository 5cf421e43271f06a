import { afterEach, describe, expect, it, vi } from "vitest";
import { entry, flush, snapshot } from "../testing/fixtures";
import type { Args, Snapshot } from "../types";
import type { Politeness } from "./announcements";
import { COPY_FAILED_TEXT, PageController } from "./controller";

const styles = (active: Record<string, boolean> = {}) => [
  entry("r", { familyId: "fam", familyName: "真字黑", styleName: "Regular", active: active.r === true }),
  entry("b", { familyId: "fam", familyName: "真字黑", styleName: "Bold", active: active.b === true }),
  entry("m", { name: "明朝", active: active.m === true }),
];
const free = (active = false) => [entry("free-a", { name: "自由黑", free: true, active })];

/**
 * A controller whose polls answer `state.poll` (or reject with `state.pollFails`), whose commands
 * answer `state.answers[command]` (or reject with `state.fail`; with `state.browserWaits`,
 * `login_browser` waits for good), and whose announcements are recorded. It is mounted, so that
 * it applies what its polls answer; `unmountAll` ends every one.
 */
const mounted: PageController[] = [];
afterEach(() => {
  for (const controller of mounted.splice(0)) controller.unmount();
});

function harness(first: Snapshot) {
  const state = {
    poll: first,
    pollFails: null as Error | null,
    answers: {} as Record<string, Snapshot>,
    fail: null as string | null,
    clipboardFails: false,
    browserWaits: false,
  };
  const said: [string, Politeness][] = [];
  const controller = new PageController({
    call: (command: string, _args?: Args) => {
      if (command === "snapshot") {
        return state.pollFails ? Promise.reject(state.pollFails) : Promise.resolve(structuredClone(state.poll));
      }
      if (command === "login_browser" && state.browserWaits) return new Promise(() => {});
      if (state.fail !== null) return Promise.reject(state.fail);
      return Promise.resolve(structuredClone(state.answers[command] ?? state.poll));
    },
    pendingLoginUrl: () => Promise.resolve("https://fonts.vakr.example/authorize?state=s"),
    writeClipboard: async () => {
      if (state.clipboardFails) throw new Error("denied");
    },
    announce: (text, politeness) => said.push([text, politeness]),
  });
  mounted.push(controller);
  controller.mount();
  const take = () => said.splice(0);
  const poll = async () => {
    controller.poll();
    await flush();
  };
  return { controller, state, take, poll };
}

describe("a command's outcome", () => {
  const signedIn = (fields: Partial<Snapshot> = {}) => snapshot({ email: "a@b.c", fonts: styles(), freeFonts: free(), ...fields });
  it.each([
    ["activate", { id: "b" }, signedIn(), signedIn({ fonts: styles({ b: true }) }), "真字黑 Bold 已啟用"],
    ["deactivate", { id: "m" }, signedIn({ fonts: styles({ m: true }) }), signedIn(), "明朝 已停用"],
    ["activate_free", { id: "free-a" }, signedIn(), signedIn({ freeFonts: free(true) }), "自由黑 已啟用"],
    // "更新字體" sends activate_free for a font that is already active.
    ["activate_free", { id: "free-a" }, signedIn({ freeFonts: free(true) }), signedIn({ freeFonts: free(true) }), "自由黑 已更新"],
    ["deactivate_free", { id: "free-a" }, signedIn({ freeFonts: free(true) }), signedIn(), "自由黑 已停用"],
    // A font that the answer no longer lists is named from the snapshot before it.
    ["deactivate", { id: "m" }, signedIn({ fonts: styles({ m: true }) }), signedIn({ fonts: [] }), "明朝 已停用"],
    ["login", { email: "a@b.c", password: "x" }, snapshot(), signedIn(), "已登入"],
    ["login_browser", {}, snapshot(), signedIn(), "已登入"],
    ["logout", {}, signedIn(), snapshot(), "已登出"],
    ["refresh", {}, signedIn(), signedIn(), "已重新整理"],
    ["cleanup", {}, signedIn({ pending: ["r"] }), signedIn(), "字體記錄已清理"],
    ["configure", { config: { mode: "api", baseUrl: "" } }, signedIn(), snapshot(), "已套用連線設定"],
  ])("%s %o is said once, politely, and an unchanged poll says nothing", async (command, args, before, after, text) => {
    const h = harness(before);
    await h.poll();
    h.state.answers[command] = after;
    expect(await h.controller.run(command, args)).toBe(true);
    h.state.poll = after;
    await h.poll();
    await h.poll();
    expect(h.take()).toEqual([[text, "polite"]]);
  });

  it("a clean-up that leaves records outstanding says nothing of its own; the notice it brings speaks", async () => {
    const h = harness(snapshot({ pending: ["r"] }));
    await h.poll();
    h.state.answers.cleanup = snapshot({ pending: ["r"], notice: "有字體未能停用" });
    await h.controller.run("cleanup");
    expect(h.take()).toEqual([["有字體未能停用", "assertive"]]);
  });

  it("a failed command says its message once, assertively, and no outcome", async () => {
    const h = harness(snapshot({ email: "a@b.c", fonts: styles() }));
    await h.poll();
    h.state.fail = "字體下載失敗";
    expect(await h.controller.run("activate", { id: "r" })).toBe(false);
    await h.poll();
    expect(h.take()).toEqual([["字體下載失敗", "assertive"]]);
    // The same failure again: the alert went away when the command started and came back.
    await h.controller.run("activate", { id: "r" });
    expect(h.take()).toEqual([["字體下載失敗", "assertive"]]);
  });

  it("a command refused while another runs says nothing", async () => {
    const h = harness(snapshot({ email: "a@b.c", fonts: styles() }));
    await h.poll();
    const first = h.controller.run("activate", { id: "r" });
    expect(await h.controller.run("activate", { id: "b" })).toBe(false);
    await first;
    expect(h.take()).toEqual([["真字黑 Regular 已啟用", "polite"]]);
  });

  it("the layout toggle is said each way", async () => {
    const h = harness(snapshot());
    h.controller.toggleListView();
    h.controller.toggleListView();
    expect(h.take()).toEqual([
      ["已切換為列表", "polite"],
      ["已切換為網格", "polite"],
    ]);
  });
});

describe("the alert and the free-font notice", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("the notice is said when it appears and when it changes, never for an unchanged poll", async () => {
    const h = harness(snapshot());
    await h.poll();
    h.state.poll = snapshot({ notice: "目錄更新失敗" });
    await h.poll();
    await h.poll();
    h.state.poll = snapshot({ notice: "目錄仍未能更新" });
    await h.poll();
    h.state.poll = snapshot();
    await h.poll();
    h.state.poll = snapshot({ notice: "目錄更新失敗" });
    await h.poll();
    expect(h.take()).toEqual([
      ["目錄更新失敗", "assertive"],
      ["目錄仍未能更新", "assertive"],
      ["目錄更新失敗", "assertive"],
    ]);
  });

  it("an error over the notice is said, and closing it says the notice that shows again", async () => {
    const h = harness(snapshot({ notice: "目錄更新失敗" }));
    await h.poll();
    h.state.fail = "重新整理失敗";
    await h.controller.run("refresh");
    h.controller.dismissError();
    h.controller.dismissError();
    expect(h.take()).toEqual([
      ["目錄更新失敗", "assertive"],
      ["重新整理失敗", "assertive"],
      ["目錄更新失敗", "assertive"],
    ]);
  });

  it("a poll that keeps failing the same way is said once", async () => {
    const h = harness(snapshot());
    h.state.pollFails = new Error("連線中斷");
    for (let i = 0; i < 3; i++) await h.poll();
    expect(h.take()).toEqual([["Error: 連線中斷", "assertive"]]);
  });

  it("the free-font notice is said on the free view only, each time it comes into view", async () => {
    const h = harness(snapshot({ freeNotice: "免費字體暫未能載入" }));
    await h.poll();
    expect(h.take()).toEqual([]);
    h.controller.openFreeView();
    await h.poll();
    h.controller.setView("library");
    h.controller.setView("free");
    expect(h.take()).toEqual([
      ["免費字體暫未能載入", "assertive"],
      ["免費字體暫未能載入", "assertive"],
    ]);
  });

  it("the copied address is said politely, a failed copy as the alert", async () => {
    vi.useFakeTimers();
    const h = harness(snapshot());
    h.state.browserWaits = true;
    void h.controller.signInWithBrowser();
    await vi.advanceTimersByTimeAsync(500);
    expect(h.controller.state.loginUrl).not.toBeNull();
    h.state.clipboardFails = true;
    await h.controller.copyLoginUrl();
    h.state.clipboardFails = false;
    await h.controller.copyLoginUrl();
    await h.controller.copyLoginUrl();
    expect(h.take()).toEqual([
      [COPY_FAILED_TEXT, "assertive"],
      ["已複製連結", "polite"],
      ["已複製連結", "polite"],
    ]);
  });
});
