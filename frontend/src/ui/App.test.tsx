import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createPreviewBackend } from "../preview/backend";
import { PageController } from "../state/controller";
import { deferred, entry, flush, snapshot, type Deferred } from "../testing/fixtures";
import type { Snapshot } from "../types";
import { App } from "./App";

afterEach(cleanup);

/** Renders the page; polls answer with `current`, other commands wait for the test. */
async function renderPage(current: Snapshot | null, insideShell = true) {
  const commands: { command: string; args: unknown; answer: Deferred<unknown> }[] = [];
  const state = { current };
  const controller = new PageController({
    call: (command, args) => {
      if (command === "snapshot") {
        return state.current ? Promise.resolve(structuredClone(state.current)) : new Promise(() => {});
      }
      const answer = deferred<unknown>();
      commands.push({ command, args, answer });
      return answer.promise;
    },
    pendingLoginUrl: () => Promise.resolve(null),
    writeClipboard: async () => {},
  });
  const view = render(<App controller={controller} insideShell={insideShell} />);
  await act(flush);
  return { controller, commands, state, view };
}

const nav = (label: string) =>
  within(screen.getByRole("navigation", { name: "主選單" })).getByRole("button", { name: new RegExp(label) });

const cards = () => [...document.querySelectorAll(".font-card")] as HTMLElement[];

describe("before the first snapshot", () => {
  it("shows no cards, zero counts, offline, and the e-mail form", async () => {
    await renderPage(null);
    expect(cards()).toHaveLength(0);
    expect([...document.querySelectorAll(".nav-count")].map((e) => e.textContent)).toEqual(["0", "0", "00"]);
    expect(document.querySelector(".connection")?.textContent).toBe(" 離線");
    fireEvent.click(screen.getByRole("button", { name: "登入" }));
    expect(screen.getByLabelText("電郵")).toBeTruthy();
    expect(screen.queryByText("用瀏覽器登入")).toBeNull();
  });
});

describe("alerts", () => {
  it("come in their order and the error hides the notice until closed", async () => {
    const page = await renderPage(
      snapshot({ notice: "目錄更新失敗", pending: ["a", "b"], freeNotice: "免費字體清單未能更新" }),
    );
    fireEvent.click(nav("免費字體"));
    const texts = () => [...document.querySelectorAll(".alert > span")].map((e) => e.textContent);
    expect(texts()).toEqual(["目錄更新失敗", "有 2 個字體記錄待清理。", "免費字體清單未能更新"]);

    await act(async () => {
      void page.controller.run("refresh");
      page.commands[0].answer.reject("重新整理失敗");
      await flush();
    });
    expect(texts()[0]).toBe("重新整理失敗");
    fireEvent.click(screen.getByRole("button", { name: "關閉提示" }));
    expect(texts()[0]).toBe("目錄更新失敗");
    fireEvent.click(screen.getByRole("button", { name: "關閉提示" }));
    expect(texts()[0]).toBe("目錄更新失敗");
  });

  it("show the free-font notice only on the free view", async () => {
    await renderPage(snapshot({ freeNotice: "免費字體清單未能更新" }));
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.click(nav("免費字體"));
    expect(screen.getByRole("status").textContent).toBe("免費字體清單未能更新");
  });
});

describe("family cards", () => {
  it("number a hundred families 01 … 10 … 100", async () => {
    const fonts = Array.from({ length: 100 }, (_, i) => entry(`f${i}`, { category: "黑體" }));
    await renderPage(snapshot({ email: "a@b.c", fonts }));
    const numbers = cards().map((c) => c.querySelector(".font-number")?.textContent);
    expect([numbers[0], numbers[8], numbers[9], numbers[99]]).toEqual([
      "01 / 黑體",
      "09 / 黑體",
      "10 / 黑體",
      "100 / 黑體",
    ]);
  });

  it("tag k of m styles, and only the active styles in the active view", async () => {
    const fonts = [
      entry("r", { familyId: "fam", familyName: "家族", styleName: "Regular", active: true }),
      entry("b", { familyId: "fam", familyName: "家族", styleName: "Bold", active: true }),
      entry("l", { familyId: "fam", familyName: "家族", styleName: "Light" }),
    ];
    await renderPage(snapshot({ email: "a@b.c", fonts }), false);
    expect(cards()[0].querySelector(".font-tag")?.textContent).toBe("2／3 款已啟用 · 模擬");
    const picker = screen.getByRole("group", { name: "家族款式" });
    expect(within(picker).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Regular · 已啟用",
      "Bold · 已啟用",
      "Light",
    ]);
    fireEvent.click(within(picker).getByText("Light"));
    expect(within(picker).getByText("Light").getAttribute("aria-pressed")).toBe("true");
    expect(cards()[0].querySelector("h2 span")?.textContent).toBe("Light");

    fireEvent.click(nav("已啟用"));
    expect(cards()[0].querySelector(".font-tag")?.textContent).toBe("2／2 款已啟用 · 模擬");
    // The picked style is filtered out here, so the card falls back to the first.
    expect(cards()[0].querySelector("h2 span")?.textContent).toBe("Regular");
  });

  it("the preview's free demonstration entry is a demonstration card with its free parts", async () => {
    const preview = await createPreviewBackend()("snapshot");
    await renderPage(preview, false);
    fireEvent.click(nav("免費字體"));
    const card = cards()[0];
    expect(card.querySelector(".font-tag")?.textContent).toBe("示範字體");
    const specimen = card.querySelector(".specimen") as HTMLElement;
    expect(specimen.style.fontFamily).toBe(`"VAKR Demo Sans", serif`);
    expect(specimen.style.fontWeight).toBe("400");
    expect(card.textContent).toContain("Noto 開源字體改名節錄 · 非 VAKR 商用字款");
    expect(card.querySelector(".free-attribution")?.textContent).toBe("Noto contributors · OFL-1.1 · demo");
    expect(card.querySelector("details.font-license summary")?.textContent).toBe("原作者授權及來源");
    expect(card.querySelector(".fallback-note")).toBeNull();
  });

  it.each([
    [entry("c"), "sans-serif", true],
    [entry("c", { active: true, family: "Real Family" }), `"Real Family", sans-serif`, false],
    [entry("free-c", { free: true, weight: 700 }), "sans-serif", true],
  ])("specimen family for %#", async (font, family, note) => {
    const snap = font.free ? snapshot({ freeFonts: [font] }) : snapshot({ email: "a@b.c", fonts: [font] });
    await renderPage(snap);
    if (font.free) fireEvent.click(nav("免費字體"));
    const specimen = cards()[0].querySelector(".specimen") as HTMLElement;
    expect(specimen.style.fontFamily).toBe(family);
    expect(specimen.style.fontWeight).toBe(font.free ? "700" : "");
    expect(cards()[0].querySelector(".fallback-note") !== null).toBe(note);
  });

  it("a custom preview text replaces every specimen and emptying it brings them back", async () => {
    await renderPage(snapshot({ email: "a@b.c", fonts: [entry("a", { specimen: "甲" }), entry("b", { specimen: "乙" })] }));
    const specimens = () => cards().map((c) => c.querySelector(".specimen")?.textContent);
    const input = screen.getByLabelText("自訂預覽文字");
    fireEvent.change(input, { target: { value: "你好" } });
    expect(specimens()).toEqual(["你好", "你好"]);
    fireEvent.change(input, { target: { value: "" } });
    expect(specimens()).toEqual(["甲", "乙"]);
  });

  it("signed out, a catalogue card's button opens the sign-in dialog instead", async () => {
    const page = await renderPage(snapshot({ fonts: [entry("c")] }));
    fireEvent.click(within(cards()[0]).getByRole("button", { name: /啟用/ }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(page.commands).toHaveLength(0);
  });

  it.each([
    [entry("c"), "activate"],
    [entry("c", { active: true }), "deactivate"],
  ])("signed in, the main button runs its command (%#)", async (font, command) => {
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: [font] }));
    fireEvent.click(within(cards()[0]).getByRole("button", { name: /啟用|停用/ }));
    expect(page.commands.map((c) => [c.command, c.args])).toEqual([[command, { id: "c" }]]);
  });
});

describe("busy", () => {
  it("disables the command controls but not navigation, filters or dialogs", async () => {
    const free = entry("free-a", { free: true, active: true, updateAvailable: true });
    const page = await renderPage(snapshot({ email: "a@b.c", freeFonts: [free], pending: ["x"] }));
    fireEvent.click(nav("免費字體"));
    await act(async () => {
      void page.controller.run("refresh");
    });
    const disabled = (name: string | RegExp) => (screen.getByRole("button", { name }) as HTMLButtonElement).disabled;
    expect(disabled("登出")).toBe(true);
    expect(disabled("重試清理")).toBe(true);
    expect(disabled(/重新整理/)).toBe(true);
    expect(disabled("更新字體")).toBe(true);
    expect(disabled(/停用/)).toBe(true);
    expect((nav("字體庫") as HTMLButtonElement).disabled).toBe(false);
    expect(disabled("使用說明")).toBe(false);
    expect((screen.getByLabelText("搜尋字體") as HTMLInputElement).disabled).toBe(false);
  });

  it.each([
    ["gives the focus back to the button that started the command", false],
    ["leaves the focus where the user put it meanwhile", true],
  ])("%s", async (_, elsewhere) => {
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: [entry("c")] }));
    const button = within(cards()[0]).getByRole("button", { name: /啟用/ }) as HTMLButtonElement;
    button.focus();
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    // What the browser does with a focused control that is disabled: the focus drops to the body.
    const stand = document.body.appendChild(document.createElement("input"));
    stand.focus();
    stand.remove();
    expect(document.activeElement).toBe(document.body);
    const search = screen.getByLabelText("搜尋字體");
    if (elsewhere) search.focus();
    await act(async () => {
      page.commands[0].answer.resolve(snapshot({ email: "a@b.c", fonts: [entry("c", { active: true })] }));
      await flush();
    });
    expect(button.textContent).toContain("停用");
    expect(document.activeElement).toBe(elsewhere ? search : button);
  });

  it("an unavailable inactive free font cannot be activated", async () => {
    await renderPage(snapshot({ freeFonts: [entry("free-a", { free: true, available: false })] }));
    fireEvent.click(nav("免費字體"));
    expect((within(cards()[0]).getByRole("button", { name: /啟用/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("the sign-in backdrop does not close the dialog while a command runs", async () => {
    const page = await renderPage(snapshot({ config: { mode: "mock", baseUrl: "" } }));
    fireEvent.click(screen.getByRole("button", { name: "登入" }));
    fireEvent.change(screen.getByLabelText("電郵"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByLabelText("密碼"), { target: { value: "pw" } });
    fireEvent.submit(screen.getByRole("button", { name: /登入並開始/ }).closest("form")!);
    const backdrop = document.querySelector(".modal-backdrop")!;
    fireEvent.click(backdrop);
    expect(screen.queryByRole("dialog")).not.toBeNull();
    await act(async () => {
      page.commands[0].answer.reject("wrong");
      await flush();
    });
    expect(screen.getByRole("dialog").querySelector(".form-error")?.textContent).toBe("wrong");
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("empty state and views", () => {
  it("offers the way back from a category that the view does not have", async () => {
    await renderPage(
      snapshot({
        email: "a@b.c",
        fonts: [entry("a", { category: "明體" })],
        freeFonts: [entry("free-b", { free: true, category: "手寫" })],
      }),
    );
    fireEvent.click(nav("免費字體"));
    fireEvent.click(screen.getByRole("button", { name: "手寫" }));
    fireEvent.click(nav("字體庫"));
    expect(document.querySelector(".tab.selected")).toBeNull();
    expect(cards()).toHaveLength(0);
    expect(screen.getByRole("heading", { name: "未搵到字體" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "瀏覽字體庫" }));
    expect(cards()).toHaveLength(1);
    expect(document.querySelector(".tab.selected")?.textContent).toBe("全部1");
  });

  it.each([
    [true, "設定", "WORKSPACE SETTINGS"],
    [false, "關於程式", "ABOUT VAKR"],
  ])("settings view in test mode %s", async (devTools, title, eyebrow) => {
    await renderPage(snapshot({ devTools, deviceId: "dev-42" }));
    fireEvent.click(nav(title));
    expect(document.querySelector(".topbar strong")?.textContent).toBe(title);
    expect(document.querySelector(".settings .eyebrow")?.textContent).toBe(eyebrow);
    expect(document.querySelector(".device-details small")?.textContent ?? null).toBe(
      devTools ? "裝置 ID · dev-42" : null,
    );
  });
});
