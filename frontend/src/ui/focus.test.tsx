import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { entry, snapshot } from "../testing/fixtures";
import { renderShellPage as renderPage } from "../testing/page";
import type { Entry, Snapshot } from "../types";

afterEach(cleanup);

const nav = (label: string) =>
  within(screen.getByRole("navigation", { name: "主選單" })).getByRole("button", { name: new RegExp(label) });
// Plain selectors: role queries are slow in a page of many cards.
const card = (name: string) =>
  [...document.querySelectorAll<HTMLElement>(".font-card")].find((c) => c.querySelector("h2")?.textContent?.startsWith(name))!;
const mainButton = (name: string) => card(name).querySelector<HTMLButtonElement>(".activate-button:last-child")!;
const focusedName = () => {
  const e = document.activeElement as HTMLElement;
  return e === document.body ? "body" : `${e.tagName.toLowerCase()} ${e.getAttribute("aria-label") ?? e.textContent?.slice(0, 12)}`;
};

/** What the browser does with a focused control that is disabled: the focus drops to the page. */
function dropFocus() {
  const stand = document.body.appendChild(document.createElement("input"));
  stand.focus();
  stand.remove();
}

const three = (active: Record<string, boolean>): Entry[] =>
  ["甲", "乙", "丙"].map((name) => entry(name, { name, active: active[name] ?? false }));
const signedIn = (fonts: Entry[], fields: Partial<Snapshot> = {}) => snapshot({ email: "a@b.c", fonts, ...fields });

describe("the focus when the focused control leaves the page", () => {
  it("goes to the next card, then to the previous one, then to the view's heading", async () => {
    const page = await renderPage(signedIn(three({ 甲: true, 乙: true, 丙: true })));
    fireEvent.click(nav("已啟用"));
    const deactivate = async (name: string, left: Record<string, boolean>) => {
      const button = mainButton(name);
      button.focus();
      fireEvent.click(button);
      dropFocus();
      await page.answer(signedIn(three(left)));
    };

    await deactivate("乙", { 甲: true, 丙: true });
    expect(document.activeElement).toBe(card("丙"));
    await deactivate("丙", { 甲: true });
    expect(document.activeElement).toBe(card("甲"));
    await deactivate("甲", {});
    expect(focusedName()).toBe("h1 準備好，開始創作。");
  });

  it("the same, when the native side takes the card away while the focus is on it", async () => {
    const page = await renderPage(signedIn(three({ 甲: true, 乙: true })));
    fireEvent.click(nav("已啟用"));
    mainButton("甲").focus();
    await page.poll(signedIn(three({ 乙: true })));
    expect(document.activeElement).toBe(card("乙"));
  });

  it("goes to the card when a control leaves it and the card stays", async () => {
    const font = (fields: Partial<Entry>) => entry("free-a", { name: "自由黑", free: true, active: true, ...fields });
    const page = await renderPage(snapshot({ freeFonts: [font({ updateAvailable: true })] }));
    fireEvent.click(nav("免費字體"));
    const update = screen.getByRole("button", { name: "更新字體" });
    update.focus();
    fireEvent.click(update);
    dropFocus();
    await page.answer(snapshot({ freeFonts: [font({})] }));
    expect(screen.queryByRole("button", { name: "更新字體" })).toBeNull();
    expect(document.activeElement).toBe(card("自由黑"));
  });

  it("goes to the view's heading when the alert it was in goes away", async () => {
    const page = await renderPage(snapshot({ notice: "目錄更新失敗" }));
    screen.getByRole("button", { name: "關閉提示" }).focus();
    await page.poll(snapshot());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(focusedName()).toBe("h1 字有性格，創作有你。");
  });

  it("stays where the user put it meanwhile", async () => {
    const page = await renderPage(signedIn(three({ 甲: true, 乙: true })));
    fireEvent.click(nav("已啟用"));
    const button = mainButton("甲");
    button.focus();
    fireEvent.click(button);
    dropFocus();
    const search = screen.getByLabelText("搜尋字體");
    search.focus();
    await page.answer(signedIn(three({ 乙: true })));
    expect(document.activeElement).toBe(search);
  });

  it("stays on the page when the user put it there before the card left", async () => {
    const page = await renderPage(signedIn(three({ 甲: true, 乙: true })));
    fireEvent.click(nav("已啟用"));
    const button = mainButton("甲");
    button.focus();
    button.blur();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await page.poll(signedIn(three({ 乙: true })));
    expect(document.activeElement).toBe(document.body);
  });
});
