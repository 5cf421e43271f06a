import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { PageController } from "../state/controller";
import { deferred, entry, flush, snapshot, type Deferred } from "../testing/fixtures";
import type { Snapshot } from "../types";
import { App } from "./App";
import { makeRestInert, nextTabStop, returnFocus } from "./modal";

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

const byId = (id: string) => document.getElementById(id);

describe("nextTabStop", () => {
  const fixture = () => {
    document.body.innerHTML = `
      <div id="root">
        <button id="a"></button>
        <h2 id="h" tabindex="-1"></h2>
        <input id="b">
        <button id="off" disabled></button>
        <span id="c" tabindex="0"></span>
        <div hidden><button id="hid"></button></div>
        <a id="plain">no address</a>
        <button id="d"></button>
      </div>
      <button id="outside"></button>`;
    return byId("root")!;
  };

  it.each([
    ["a", false, "b"],
    ["b", false, "c"], // past the disabled button
    ["c", false, "d"], // past the hidden button and the link without an address
    ["d", false, "a"], // round from the last to the first
    ["a", true, "d"], // and back round from the first to the last
    ["c", true, "b"],
    ["h", false, "b"], // from the heading that took the focus on opening
    ["h", true, "a"],
    ["outside", false, "a"],
    ["outside", true, "d"],
    [null, false, "a"],
  ])("from %s (backwards %s) goes to %s", (from, backwards, to) => {
    const root = fixture();
    expect(nextTabStop(root, from === null ? null : byId(from), backwards)?.id).toBe(to);
  });

  it("has nowhere to go in a dialog without stops", () => {
    document.body.innerHTML = `<div id="root"><p>text</p></div>`;
    expect(nextTabStop(byId("root")!, null, false)).toBeNull();
  });
});

describe("makeRestInert", () => {
  it("makes the siblings along the way up inert and undoes only what it did", () => {
    document.body.innerHTML = `
      <div id="app"><aside id="side"></aside><main id="main"></main>
        <div id="wrap"><div id="backdrop"><div id="dialog"></div></div><div id="other"></div></div></div>
      <div id="already" inert></div>`;
    const undo = makeRestInert(byId("backdrop")!);
    const inert = () => ["app", "side", "main", "wrap", "backdrop", "dialog", "other", "already"].filter((id) => byId(id)!.hasAttribute("inert"));
    expect(inert()).toEqual(["side", "main", "other", "already"]);
    undo();
    expect(inert()).toEqual(["already"]);
  });
});

describe("returnFocus", () => {
  it("waits for a disabled control to be enabled, unless the user went elsewhere", async () => {
    document.body.innerHTML = `<button id="t" disabled></button><button id="u" disabled></button><input id="elsewhere">`;
    const t = byId("t")!;
    const u = byId("u")!;
    returnFocus(t);
    expect(document.activeElement).toBe(document.body);
    t.removeAttribute("disabled");
    await flush();
    expect(document.activeElement).toBe(t);

    t.blur();
    returnFocus(u);
    byId("elsewhere")!.focus();
    u.removeAttribute("disabled");
    await flush();
    expect(document.activeElement).toBe(byId("elsewhere"));
  });
});

/** The page; polls answer with `current`, other commands wait for the test. */
async function renderPage(current: Snapshot, strict = false) {
  const commands: { command: string; answer: Deferred<unknown> }[] = [];
  const controller = new PageController({
    call: (command) => {
      if (command === "snapshot") return Promise.resolve(structuredClone(current));
      const answer = deferred<unknown>();
      commands.push({ command, answer });
      return answer.promise;
    },
    pendingLoginUrl: () => Promise.resolve(null),
    writeClipboard: async () => {},
  });
  const app = <App controller={controller} insideShell={true} />;
  render(strict ? <StrictMode>{app}</StrictMode> : app);
  await act(flush);
  return { controller, commands, answer: (command: string) => commands.find((c) => c.command === command)!.answer };
}

/** Opens a dialog the way a keyboard user does: focus the control, then activate it. */
function activate(control: HTMLElement) {
  control.focus();
  fireEvent.click(control);
}

const press = (key: string, init: KeyboardEventInit = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });

const dialog = () => screen.queryByRole("dialog");
const focusedInDialog = () => dialog()?.contains(document.activeElement) === true;
const inertBehind = () => ["aside.sidebar", "main.main"].map((s) => document.querySelector(s)!.hasAttribute("inert"));
const mock = { config: { mode: "mock", baseUrl: "" } };

describe("help dialog", () => {
  it.each([false, true])("keeps the focus inside and gives it back on Escape (strict mode %s)", async (strict) => {
    await renderPage(snapshot(), strict);
    const link = screen.getByRole("button", { name: "使用說明" });
    activate(link);
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "幾步，開始用字。" }));
    expect(inertBehind()).toEqual([true, true]);

    const seen = new Set<string>();
    for (let i = 0; i < 10; i++) {
      press("Tab");
      expect(focusedInDialog()).toBe(true);
      seen.add(document.activeElement!.textContent || document.activeElement!.getAttribute("aria-label")!);
    }
    expect([...seen].sort()).toEqual(["明白，開始創作", "關閉說明"].sort());
    press("Tab", { shiftKey: true });
    press("Tab", { shiftKey: true });
    expect(focusedInDialog()).toBe(true);

    press("Escape");
    expect(dialog()).toBeNull();
    expect(inertBehind()).toEqual([false, false]);
    expect(document.activeElement).toBe(link);
  });

  it("leaves Escape to an input method that is composing", async () => {
    await renderPage(snapshot());
    activate(screen.getByRole("button", { name: "使用說明" }));
    press("Escape", { isComposing: true });
    expect(dialog()).not.toBeNull();
  });

  it("the close button and the backdrop also give the focus back", async () => {
    await renderPage(snapshot());
    const link = screen.getByRole("button", { name: "使用說明" });
    activate(link);
    fireEvent.click(screen.getByRole("button", { name: "關閉說明" }));
    expect(document.activeElement).toBe(link);
    activate(link);
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(link);
  });
});

describe("sign-in dialog", () => {
  it("focuses the e-mail field, and Escape gives the focus back to the opener", async () => {
    await renderPage(snapshot(mock));
    const opener = screen.getByRole("button", { name: /登入開始創作/ });
    activate(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("電郵"));
    for (let i = 0; i < 10; i++) {
      press("Tab");
      expect(focusedInDialog()).toBe(true);
    }
    press("Escape");
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("keeps the focus in the dialog when its submit button is disabled, but not after a click on its text", async () => {
    const page = await renderPage(snapshot(mock));
    activate(screen.getByRole("button", { name: "登入" }));
    const submit = screen.getByRole("button", { name: /登入並開始/ });
    submit.focus();
    fireEvent.submit(submit.closest("form")!);
    expect((submit as HTMLButtonElement).disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText("電郵"));
    await act(async () => {
      page.answer("login").reject("wrong");
      await flush();
    });
    (document.activeElement as HTMLElement).blur();
    await act(async () => {
      page.controller.poll();
      await flush();
    });
    expect(document.activeElement).toBe(document.body);
  });

  it("after a sign-in hands the focus to the account row's button", async () => {
    const page = await renderPage(snapshot({ ...mock, fonts: [entry("c")] }));
    activate(within(document.querySelector<HTMLElement>(".font-card")!).getByRole("button", { name: /啟用/ }));
    fireEvent.submit(screen.getByLabelText("電郵").closest("form")!);
    await act(async () => {
      page.answer("login").resolve(snapshot({ ...mock, email: "a@b.c", fonts: [entry("c")] }));
      await flush();
    });
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "登出" }));
  });

  it("closed by Escape while the e-mail sign-in runs, gives the focus back once the opener is enabled", async () => {
    const page = await renderPage(snapshot(mock));
    const opener = screen.getByRole("button", { name: "登入" });
    activate(opener);
    fireEvent.submit(screen.getByLabelText("電郵").closest("form")!);
    press("Escape");
    expect(dialog()).toBeNull();
    expect((opener as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      page.answer("login").reject("wrong");
      await flush();
    });
    expect(document.activeElement).toBe(opener);
  });

  it("Escape cancels a waiting browser sign-in first, as the close button does", async () => {
    const page = await renderPage(snapshot());
    activate(screen.getByRole("button", { name: "登入" }));
    const start = screen.getByRole("button", { name: /用瀏覽器登入/ });
    expect(document.activeElement).toBe(start);
    fireEvent.click(start);
    // The button that had the focus is gone; the focus stays in the dialog, on the one that is never disabled.
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "取消" }));
    // The backdrop still cannot dismiss it while the browser sign-in waits.
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(dialog()).not.toBeNull();
    expect(focusedInDialog()).toBe(true);

    press("Escape");
    expect(page.commands.map((c) => c.command)).toEqual(["login_browser", "login_cancel"]);
    expect(dialog()).toBeNull();
    await act(async () => {
      page.answer("login_browser").reject("已取消登入");
      await flush();
    });
    expect(page.controller.state.errorText).toBe("");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "登入" }));
  });
});

describe("announced states", () => {
  it("aria-current follows the view; the tabs and the layout toggle expose theirs", async () => {
    await renderPage(
      snapshot({ email: "a@b.c", fonts: [entry("a", { category: "明體" }), entry("b", { category: "黑體" })] }),
    );
    const navigation = screen.getByRole("navigation", { name: "主選單" });
    const current = () =>
      within(navigation)
        .getAllByRole("button")
        .filter((b) => b.getAttribute("aria-current") === "page")
        .map((b) => b.querySelector(".nav-label")?.textContent);
    expect(current()).toEqual(["字體庫"]);
    for (const label of ["免費字體", "已啟用", "關於程式", "字體庫"]) {
      fireEvent.click(within(navigation).getByRole("button", { name: new RegExp(label) }));
      expect(current()).toEqual([label]);
    }

    const pressed = () =>
      [...document.querySelectorAll(".tabs button")].map((b) => `${b.firstChild?.textContent}:${b.getAttribute("aria-pressed")}`);
    expect(pressed()).toEqual(["全部:true", "明體:false", "黑體:false"]);
    fireEvent.click(screen.getByRole("button", { name: "黑體" }));
    expect(pressed()).toEqual(["全部:false", "明體:false", "黑體:true"]);

    const toggle = screen.getByRole("button", { name: "切換列表" });
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "切換網格" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("the busy controls and the card grid say so while a command runs", async () => {
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: [entry("a")] }));
    const busy = () =>
      [".text-button", ".font-grid"].map((s) => document.querySelector(s)!.getAttribute("aria-busy"));
    expect(busy()).toEqual(["false", "false"]);
    fireEvent.click(within(document.querySelector<HTMLElement>(".font-card")!).getByRole("button", { name: /啟用/ }));
    expect(busy()).toEqual(["true", "true"]);
    await act(async () => {
      page.answer("activate").resolve(snapshot({ email: "a@b.c", fonts: [entry("a", { active: true })] }));
      await flush();
    });
    expect(busy()).toEqual(["false", "false"]);
  });
});
