import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEMO_ACCOUNT } from "../preview/settings";
import { deferred, flush, snapshot, type Deferred } from "../testing/fixtures";
import type { Args } from "../types";
import { COPY_FAILED_TEXT, PageController } from "./controller";

interface Call {
  command: string;
  args: Args | undefined;
  answer: Deferred<unknown>;
}

/** A controller whose every call waits until the test answers it. */
function harness() {
  const calls: Call[] = [];
  const urlCalls: Deferred<unknown>[] = [];
  const clipboard = { written: [] as string[], fail: false };
  const controller = new PageController({
    call: (command, args) => {
      const answer = deferred<unknown>();
      calls.push({ command, args, answer });
      return answer.promise;
    },
    pendingLoginUrl: () => {
      const answer = deferred<unknown>();
      urlCalls.push(answer);
      return answer.promise;
    },
    writeClipboard: async (text) => {
      if (clipboard.fail) throw new Error("denied");
      clipboard.written.push(text);
    },
  });
  const commands = () => calls.map((c) => c.command);
  const last = (command: string) => [...calls].reverse().find((c) => c.command === command)!;
  return { controller, calls, urlCalls, clipboard, commands, last };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("run", () => {
  it("refuses a second command while one runs, without a message", async () => {
    const h = harness();
    const first = h.controller.run("activate", { id: "a" });
    const second = h.controller.run("deactivate", { id: "b" });
    expect(await second).toBe(false);
    expect(h.commands()).toEqual(["activate"]);
    expect(h.controller.state.busy).toBe(true);
    expect(h.controller.state.errorText).toBe("");

    h.last("activate").answer.resolve(snapshot({ email: "x@y.z" }));
    expect(await first).toBe(true);
    expect(h.controller.state.busy).toBe(false);
    expect(h.controller.state.snapshot?.email).toBe("x@y.z");
    expect(h.last("activate").args).toEqual({ id: "a" });
  });

  it.each([
    ["a user message string", "字體下載失敗", "字體下載失敗"],
    ["an error object", new TypeError("壞了"), "壞了"],
    ["a non-string value", 42, "42"],
  ])("on %s shows its text and fetches one snapshot, still busy", async (_, reason, text) => {
    const h = harness();
    const done = h.controller.run("activate", { id: "a" });
    h.last("activate").answer.reject(reason);
    await flush();
    expect(h.controller.state.errorText).toBe(text);
    expect(h.commands()).toEqual(["activate", "snapshot"]);
    expect(h.controller.state.busy).toBe(true);

    h.last("snapshot").answer.resolve(snapshot({ notice: "left behind" }));
    expect(await done).toBe(false);
    expect(h.controller.state.busy).toBe(false);
    expect(h.controller.state.snapshot?.notice).toBe("left behind");
  });

  it("ignores a failed follow-up snapshot and keeps the command's text", async () => {
    const h = harness();
    const before = snapshot({ deviceId: "kept" });
    const seed = h.controller.run("snapshot");
    h.last("snapshot").answer.resolve(before);
    await seed;

    const done = h.controller.run("logout");
    h.last("logout").answer.reject("登出失敗");
    await flush();
    h.last("snapshot").answer.reject("also broken");
    expect(await done).toBe(false);
    expect(h.controller.state.errorText).toBe("登出失敗");
    expect(h.controller.state.snapshot?.deviceId).toBe("kept");
    expect(h.controller.state.busy).toBe(false);
  });

  it("clears the previous error when a command starts", async () => {
    const h = harness();
    h.controller.mount();
    h.last("snapshot").answer.reject(new Error("poll failed"));
    await flush();
    expect(h.controller.state.errorText).toBe("Error: poll failed");
    void h.controller.run("refresh");
    expect(h.controller.state.errorText).toBe("");
    h.controller.unmount();
  });
});

describe("polling", () => {
  it("polls at once and every 2 seconds, skipping while a command runs", async () => {
    const h = harness();
    h.controller.mount();
    expect(h.commands()).toEqual(["snapshot"]);
    vi.advanceTimersByTime(2000);
    expect(h.commands()).toEqual(["snapshot", "snapshot"]);

    void h.controller.run("activate", { id: "a" });
    vi.advanceTimersByTime(4000);
    expect(h.commands()).toEqual(["snapshot", "snapshot", "activate"]);

    h.last("activate").answer.resolve(snapshot());
    await flush();
    vi.advanceTimersByTime(2000);
    expect(h.commands()).toEqual(["snapshot", "snapshot", "activate", "snapshot"]);
    h.controller.unmount();
  });

  it("an answer equal to the last one changes nothing and tells no listener", async () => {
    const h = harness();
    let notified = 0;
    h.controller.subscribe(() => notified++);
    h.controller.mount();
    const first = snapshot({ email: "a@b.c", freeFonts: [{ id: "free-a", free: true, active: false }] });
    h.last("snapshot").answer.resolve(structuredClone(first));
    await flush();
    const held = h.controller.state;
    expect(notified).toBe(1);

    vi.advanceTimersByTime(2000);
    h.last("snapshot").answer.resolve(structuredClone(first));
    await flush();
    expect(h.controller.state).toBe(held);
    expect(notified).toBe(1);

    // A change in one entry: a new snapshot that shares everything else with the old one.
    const next = structuredClone(first);
    next.freeFonts![0].active = true;
    vi.advanceTimersByTime(2000);
    h.last("snapshot").answer.resolve(next);
    await flush();
    expect(notified).toBe(2);
    expect(h.controller.state.snapshot?.freeFonts?.[0].active).toBe(true);
    expect(h.controller.state.snapshot?.config).toBe(held.snapshot?.config);
    h.controller.unmount();
  });

  it("does not look into an answer that is the very object it applied last", async () => {
    // The shell's bridge answers an unchanged poll with the object it kept; at the largest lists
    // walking that object costs as much as a changed answer. `reads` counts every look into it
    // but the promise's own test for a `then`.
    let reads = 0;
    const watched = <T extends object>(value: T): T =>
      new Proxy(value, {
        get(target, key, receiver) {
          if (key !== "then") reads++;
          const found = Reflect.get(target, key, receiver) as unknown;
          return typeof found === "object" && found !== null ? watched(found) : found;
        },
        ownKeys(target) {
          reads++;
          return Reflect.ownKeys(target);
        },
      });
    const h = harness();
    h.controller.mount();
    const first = snapshot({ freeFonts: [{ id: "free-a", free: true, active: false }] });
    h.last("snapshot").answer.resolve(first);
    await flush();
    // A changed answer: the page keeps a reconciled copy, not this object.
    const changed = structuredClone(first);
    changed.freeFonts![0].active = true;
    const kept = watched(changed);
    vi.advanceTimersByTime(2000);
    h.last("snapshot").answer.resolve(kept);
    await flush();
    expect(reads).toBeGreaterThan(0);
    const held = h.controller.state;

    reads = 0;
    vi.advanceTimersByTime(2000);
    h.last("snapshot").answer.resolve(kept);
    await flush();
    expect(reads).toBe(0);
    expect(h.controller.state).toBe(held);

    // A new object with the same content is still compared, and still changes nothing.
    vi.advanceTimersByTime(2000);
    h.last("snapshot").answer.resolve(watched(structuredClone(changed)));
    await flush();
    expect(reads).toBeGreaterThan(0);
    expect(h.controller.state).toBe(held);
    h.controller.unmount();
  });

  it("does not wait for earlier polls and applies answers in arrival order", async () => {
    const h = harness();
    h.controller.mount();
    vi.advanceTimersByTime(2000);
    const [older, newer] = h.calls;
    newer.answer.resolve(snapshot({ deviceId: "second" }));
    await flush();
    expect(h.controller.state.snapshot?.deviceId).toBe("second");
    older.answer.resolve(snapshot({ deviceId: "first" }));
    await flush();
    // The later arrival wins, even though it was asked first.
    expect(h.controller.state.snapshot?.deviceId).toBe("first");
    h.controller.unmount();
  });

  it("keeps a poll's error until a command starts; a good poll does not clear it", async () => {
    const h = harness();
    h.controller.mount();
    h.calls[0].answer.reject(new TypeError("network gone"));
    await flush();
    expect(h.controller.state.errorText).toBe("TypeError: network gone");
    vi.advanceTimersByTime(2000);
    h.calls[1].answer.resolve(snapshot());
    await flush();
    expect(h.controller.state.errorText).toBe("TypeError: network gone");
    h.controller.unmount();
  });

  it("drops answers that arrive after unmount and stops the timer", async () => {
    const h = harness();
    h.controller.mount();
    h.controller.unmount();
    h.calls[0].answer.resolve(snapshot({ deviceId: "late" }));
    await flush();
    expect(h.controller.state.snapshot).toBeNull();
    vi.advanceTimersByTime(10000);
    expect(h.calls).toHaveLength(1);
  });
});

describe("browser sign-in", () => {
  async function pending() {
    const h = harness();
    h.controller.openSignIn();
    const done = h.controller.signInWithBrowser();
    return { ...h, done };
  }

  it("asks for the address every 500 ms, not at once, and keeps a known one on null", async () => {
    const h = await pending();
    expect(h.controller.state.browserPending).toBe(true);
    expect(h.urlCalls).toHaveLength(0);
    vi.advanceTimersByTime(499);
    expect(h.urlCalls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(h.urlCalls).toHaveLength(1);
    h.urlCalls[0].resolve(null);
    await flush();
    expect(h.controller.state.loginUrl).toBeNull();

    vi.advanceTimersByTime(500);
    h.urlCalls[1].resolve("https://fonts.vakr.example/authorize?x=1");
    await flush();
    expect(h.controller.state.loginUrl).toBe("https://fonts.vakr.example/authorize?x=1");

    vi.advanceTimersByTime(500);
    h.urlCalls[2].resolve(null);
    vi.advanceTimersByTime(500);
    h.urlCalls[3].reject("ignored");
    await flush();
    expect(h.controller.state.loginUrl).toBe("https://fonts.vakr.example/authorize?x=1");
    expect(h.controller.state.errorText).toBe("");

    h.last("login_browser").answer.resolve(snapshot({ email: "a@b.c" }));
    await h.done;
    expect(h.controller.state).toMatchObject({ browserPending: false, loginUrl: null, signInOpen: false });
    vi.advanceTimersByTime(2000);
    expect(h.urlCalls).toHaveLength(4);
  });

  it("ends without an error text after a cancel, dialog still open", async () => {
    const h = await pending();
    h.controller.cancelSignIn();
    expect(h.commands()).toEqual(["login_browser", "login_cancel"]);
    h.last("login_cancel").answer.resolve(snapshot());
    h.last("login_browser").answer.reject("登入已取消");
    await flush();
    h.last("snapshot").answer.resolve(snapshot());
    await h.done;
    expect(h.controller.state).toMatchObject({ errorText: "", signInOpen: true, browserPending: false, busy: false });
  });

  it("keeps any other failure text", async () => {
    const h = await pending();
    h.last("login_browser").answer.reject("登入逾時");
    await flush();
    h.last("snapshot").answer.resolve(snapshot());
    await h.done;
    expect(h.controller.state.errorText).toBe("登入逾時");
    expect(h.controller.state.signInOpen).toBe(true);
  });

  it("closing the dialog while waiting cancels first and ignores a failed cancel", async () => {
    const h = await pending();
    h.controller.closeSignIn();
    expect(h.commands()).toEqual(["login_browser", "login_cancel"]);
    expect(h.controller.state.signInOpen).toBe(false);
    h.last("login_cancel").answer.reject("nothing pending");
    h.last("login_browser").answer.reject("登入已取消");
    await flush();
    h.last("snapshot").answer.resolve(snapshot());
    await h.done;
    expect(h.controller.state.errorText).toBe("");
    expect(h.controller.state.signInOpen).toBe(false);
  });

  it("closing while idle sends nothing", () => {
    const h = harness();
    h.controller.openSignIn();
    h.controller.closeSignIn();
    expect(h.calls).toHaveLength(0);
  });

  it("does nothing while another command runs", async () => {
    const h = harness();
    void h.controller.run("refresh");
    await h.controller.signInWithBrowser();
    expect(h.commands()).toEqual(["refresh"]);
    expect(h.controller.state.browserPending).toBe(false);
  });

  it("an address answered after the attempt ended does not come back", async () => {
    const h = await pending();
    vi.advanceTimersByTime(500);
    h.last("login_browser").answer.resolve(snapshot());
    await h.done;
    h.urlCalls[0].resolve("https://fonts.vakr.example/late");
    await flush();
    expect(h.controller.state.loginUrl).toBeNull();
  });

  it.each([
    [false, true, ""],
    [true, false, COPY_FAILED_TEXT],
  ])("copying the address (clipboard fails: %s)", async (fail, copied, text) => {
    const h = await pending();
    h.clipboard.fail = fail;
    vi.advanceTimersByTime(500);
    h.urlCalls[0].resolve("https://fonts.vakr.example/authorize");
    await flush();
    await h.controller.copyLoginUrl();
    expect(h.controller.state.linkCopied).toBe(copied);
    expect(h.controller.state.errorText).toBe(text);
    expect(h.clipboard.written).toEqual(fail ? [] : ["https://fonts.vakr.example/authorize"]);
  });
});

describe("sign-in form and settings", () => {
  async function withSnapshot(h: ReturnType<typeof harness>, snap: ReturnType<typeof snapshot>) {
    const done = h.controller.run("snapshot");
    h.last("snapshot").answer.resolve(snap);
    await done;
  }

  it.each([
    [true, "mock", DEMO_ACCOUNT.email, DEMO_ACCOUNT.password],
    [true, "api", "", ""],
    [false, "mock", "", ""],
  ])("openSignIn with devTools %s, mode %s", async (devTools, mode, email, password) => {
    const h = harness();
    await withSnapshot(h, snapshot({ devTools, config: { mode, baseUrl: "" } }));
    h.controller.setEmail("typed@x.y");
    h.controller.openSignIn();
    expect(h.controller.state).toMatchObject({ signInOpen: true, email, password });
  });

  it("a successful login closes the dialog and empties only the password", async () => {
    const h = harness();
    h.controller.openSignIn();
    h.controller.setEmail("me@x.y");
    h.controller.setPassword("secret123");
    const done = h.controller.submitLogin();
    expect(h.last("login").args).toEqual({ email: "me@x.y", password: "secret123" });
    h.last("login").answer.resolve(snapshot({ email: "me@x.y" }));
    await done;
    expect(h.controller.state).toMatchObject({ signInOpen: false, password: "", email: "me@x.y" });
  });

  it("re-seeds the settings form only when the snapshot's config changes", async () => {
    const h = harness();
    await withSnapshot(h, snapshot({ config: { mode: "mock", baseUrl: "http://one" } }));
    expect(h.controller.state.settingsConfig).toEqual({ mode: "mock", baseUrl: "http://one" });
    h.controller.setSettingsConfig({ mode: "api", baseUrl: "http://edited" });
    await withSnapshot(h, snapshot({ config: { mode: "mock", baseUrl: "http://one" } }));
    expect(h.controller.state.settingsConfig).toEqual({ mode: "api", baseUrl: "http://edited" });
    await withSnapshot(h, snapshot({ config: { mode: "mock", baseUrl: "http://two" } }));
    expect(h.controller.state.settingsConfig).toEqual({ mode: "mock", baseUrl: "http://two" });

    const done = h.controller.submitSettings();
    expect(h.last("configure").args).toEqual({ config: { mode: "mock", baseUrl: "http://two" } });
    h.last("configure").answer.resolve(snapshot());
    await done;
  });
});

describe("page state", () => {
  it("only the free view's button and the empty state reset the filters", () => {
    const h = harness();
    h.controller.selectCategory("明體");
    h.controller.setSearchText("abc");
    h.controller.setView("active");
    expect(h.controller.state).toMatchObject({ view: "active", selectedCategory: "明體", searchText: "abc" });
    h.controller.openFreeView();
    expect(h.controller.state).toMatchObject({ view: "free", selectedCategory: "全部", searchText: "" });
    h.controller.selectCategory("明體");
    h.controller.setSearchText("x");
    h.controller.browseLibrary();
    expect(h.controller.state).toMatchObject({ view: "library", selectedCategory: "全部", searchText: "" });
  });

  it.each([
    [10, 24],
    [30.4, 30],
    [60, 48],
    [Number.NaN, 36],
  ])("preview size %d becomes %d", (size, expected) => {
    const h = harness();
    h.controller.setPreviewSize(size);
    expect(h.controller.state.previewSize).toBe(expected);
  });

  it("cuts the preview text to 80 characters", () => {
    const h = harness();
    h.controller.setPreviewText("字".repeat(100));
    expect(h.controller.state.previewText).toHaveLength(80);
  });
});
