// Accessibility of the built page in Debian's Chromium, on its preview backend:
// axe-core on every view and dialog in the designed look and in the more-contrast
// look, the dialogs with the keyboard only, the announced states, and the
// forced-colours look.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { axeViolations, describeViolations } from "./axe.mjs";
import { launch } from "./chromium.mjs";
import { serveDist } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shots = join(here, "..", "test-results");

let server;
let browser;

before(async () => {
  await mkdir(shots, { recursive: true });
  server = await serveDist(join(here, "..", "dist"));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage({ contrast = "no-preference", forcedColors = "none", width = 1180 } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height: 820 });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  await page.emulateMedia({ contrast, forcedColors });
  await page.goto(server.url);
  await page.waitForSelector(".font-card");
  await page.evaluate(() => document.fonts.ready);
  return { page, problems };
}

// Colour transitions must end before contrast is measured; the spinner's endless turn does not count.
const settled = (page) =>
  page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );

const nav = (page) => page.getByRole("navigation", { name: "主選單" });
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e === document.body || e === null ? "body" : (e.getAttribute("aria-label") ?? e.textContent.trim() ?? e.tagName);
  });
const focusInDialog = (page) =>
  page.evaluate(() => document.querySelector("[role=dialog]")?.contains(document.activeElement) === true);

/**
 * Walks through every view and both dialogs, signed out and then signed in with one
 * font active, calling `visit(name)` in each state.
 */
async function everyState(page, visit) {
  const views = async (who) => {
    for (const [label, name] of [
      [/字體庫/, "library"],
      [/免費字體/, "free"],
      [/已啟用/, "active"],
      ["設定", "settings"],
    ]) {
      await nav(page).getByRole("button", { name: label }).click();
      if (name === "free") await page.getByText("原作者授權及來源").click();
      await visit(`${name}, ${who}`);
    }
    await nav(page).getByRole("button", { name: /字體庫/ }).click();
    await page.getByRole("button", { name: "切換列表" }).click();
    await visit(`library in the list layout, ${who}`);
    await page.getByRole("button", { name: "切換網格" }).click();
    await page.getByRole("button", { name: "使用說明" }).click();
    await visit(`help dialog, ${who}`);
    await page.keyboard.press("Escape");
  };

  await views("signed out");
  // The settings form's address field and hint, and the page's alert.
  await nav(page).getByRole("button", { name: "設定" }).click();
  await page.getByLabel("後端模式").selectOption("api");
  await page.getByRole("button", { name: "套用連線設定" }).click();
  await page.locator(".alert[role=alert]").waitFor();
  await visit("settings with the address field and an alert, signed out");
  await page.getByRole("button", { name: "關閉提示" }).click();
  await page.getByLabel("後端模式").selectOption("mock");
  await nav(page).getByRole("button", { name: /字體庫/ }).click();

  await page.getByRole("button", { name: "登入開始創作" }).click();
  const dialog = page.getByRole("dialog");
  await visit("sign-in dialog");
  const password = await dialog.getByLabel("密碼").inputValue();
  await dialog.getByLabel("密碼").fill("not-it-at-all");
  await dialog.getByRole("button", { name: "登入並開始" }).click();
  await dialog.locator(".form-error").waitFor();
  await visit("sign-in dialog with its error line");
  await dialog.getByLabel("密碼").fill(password);
  await dialog.getByRole("button", { name: "登入並開始" }).click();
  await dialog.waitFor({ state: "detached" });

  const card = page.locator(".font-card").first();
  await card.getByRole("button", { name: "啟用" }).click();
  await card.getByRole("button", { name: "停用" }).waitFor();
  await views("signed in, one font active");
}

/** Every element with text of its own that is shown and not behind a dialog, with its font size. */
const textSizes = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("body *")]
      .filter((e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ""))
      .filter((e) => e.checkVisibility({ visibilityProperty: true }) && e.closest("[inert]") === null)
      .map((e) => ({ text: e.textContent.trim().slice(0, 24), size: parseFloat(getComputedStyle(e).fontSize) })),
  );

describe("axe-core", () => {
  it("finds nothing but the designed palette's contrast in the default look", async () => {
    const { page, problems } = await openPage();
    const found = [];
    let states = 0;
    await everyState(page, async (name) => {
      await settled(page);
      states++;
      const violations = await axeViolations(page, { skip: ["color-contrast"] });
      if (violations.length > 0) found.push(`${name}:\n${describeViolations(violations)}`);
    });
    assert.equal(states, 15);
    assert.deepEqual(found, []);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("finds nothing at all, contrast included, when more contrast is asked for; no text is below 11px", async () => {
    const { page, problems } = await openPage({ contrast: "more" });
    const found = [];
    const small = [];
    await everyState(page, async (name) => {
      await settled(page);
      const violations = await axeViolations(page);
      if (violations.length > 0) found.push(`${name}:\n${describeViolations(violations)}`);
      for (const { text, size } of await textSizes(page)) if (size < 11) small.push(`${name}: ${size}px "${text}"`);
    });
    assert.deepEqual(found, []);
    assert.deepEqual(small, []);
    await page.screenshot({ path: join(shots, "more-contrast-active.png") });
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("keeps contrast, sizes and the page's width at the narrower widths too", async () => {
    for (const width of [1000, 700]) {
      const { page } = await openPage({ contrast: "more", width });
      await settled(page);
      assert.equal(describeViolations(await axeViolations(page)), "", `${width}px`);
      const small = (await textSizes(page)).filter((t) => t.size < 11);
      assert.deepEqual(small, [], `${width}px`);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width}px: the larger type makes the page ${overflow}px wider than the window`);
      await page.screenshot({ path: join(shots, `more-contrast-${width}.png`), fullPage: true });
      await page.close();
    }
  });

  it("the more-contrast rules apply only on request: the default look keeps the designed palette", async () => {
    const style = (page, selector, property) =>
      page.locator(selector).first().evaluate((e, p) => getComputedStyle(e).getPropertyValue(p), property);
    const cases = [
      [".eyebrow", "font-size", "9px", "11px"],
      [".eyebrow", "color", "rgb(147, 145, 131)", "rgb(79, 77, 69)"],
      [".font-card-bottom small", "font-size", "8px", "11px"],
      [".nav-count", "opacity", "0.65", "1"],
      [".brand-mark > span", "color", "rgb(222, 90, 55)", "rgb(184, 64, 31)"],
    ];
    for (const [contrast, column] of [
      ["no-preference", 2],
      ["more", 3],
    ]) {
      const { page } = await openPage({ contrast });
      for (const c of cases) assert.equal(await style(page, c[0], c[1]), c[column], `${contrast}: ${c[0]} ${c[1]}`);
      await page.close();
    }
  });
});

describe("keyboard", () => {
  /** Presses Tab `count` times (Shift+Tab when `backwards`) and says where the focus went. */
  async function tabAround(page, count, backwards = false) {
    const stops = [];
    for (let i = 0; i < count; i++) {
      await page.keyboard.press(backwards ? "Shift+Tab" : "Tab");
      assert.equal(await focusInDialog(page), true, `press ${i + 1} left the dialog for ${await focused(page)}`);
      stops.push(await focused(page));
    }
    return stops;
  }

  it("the help dialog takes the focus, keeps it through 10 Tabs, closes on Escape and gives it back", async () => {
    const { page, problems } = await openPage();
    const link = page.getByRole("button", { name: "使用說明" });
    await link.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "幾步，開始用字。" });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === "help-title");
    assert.equal(await page.locator("main").evaluate((e) => e.inert), true);
    assert.equal(await page.locator("aside").evaluate((e) => e.inert), true);
    const forward = await tabAround(page, 10);
    assert.deepEqual(new Set(forward), new Set(["明白，開始創作", "關閉說明"]));
    await tabAround(page, 10, true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await link.evaluate((e) => e === document.activeElement), true);
    assert.equal(await page.locator("main").evaluate((e) => e.inert), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("the sign-in dialog focuses the e-mail field, keeps the focus, closes on Escape and gives it back", async () => {
    const { page, problems } = await openPage();
    const opener = page.getByRole("button", { name: "登入開始創作" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "歡迎返嚟，繼續創作。" });
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel("電郵").evaluate((e) => e === document.activeElement), true);
    const forward = await tabAround(page, 10);
    assert.ok(forward.includes("關閉登入") && forward.includes("登入並開始"), forward.join(" / "));
    await tabAround(page, 10, true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((e) => e === document.activeElement), true);

    // Opened from a card and signed in with Enter: the focus lands on the account row's button.
    await page.locator(".font-card").first().getByRole("button", { name: "啟用" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "登出");
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("a backdrop click still closes the sign-in dialog when nothing runs, and hands the focus back", async () => {
    const { page } = await openPage();
    const opener = page.getByRole("button", { name: "登入", exact: true });
    await opener.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.mouse.click(5, 400);
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((e) => e === document.activeElement), true);
    await page.close();
  });
});

describe("announced states", () => {
  it("aria-current follows the view, through the navigation and the empty state's button", async () => {
    const { page } = await openPage();
    const current = () =>
      nav(page)
        .locator("[aria-current=page] .nav-label")
        .allInnerTexts();
    assert.deepEqual(await current(), ["字體庫"]);
    for (const label of ["免費字體", "已啟用", "設定", "字體庫", "已啟用"]) {
      await nav(page).getByRole("button", { name: new RegExp(label) }).click();
      assert.deepEqual(await current(), [label]);
    }
    await page.getByRole("button", { name: "瀏覽字體庫" }).click();
    assert.deepEqual(await current(), ["字體庫"]);
    assert.equal(await page.getByRole("button", { name: /^全部/, pressed: true }).count(), 1);
    await page.getByRole("button", { name: "明體", exact: true }).click();
    assert.equal(await page.getByRole("button", { name: "明體", pressed: true }).count(), 1);
    assert.equal(await page.getByRole("button", { name: /^全部/, pressed: false }).count(), 1);
    await page.close();
  });
});

describe("forced colours", () => {
  it("every control keeps an edge, and the current and selected ones show it in the highlight colour", async () => {
    const { page, problems } = await openPage({ forcedColors: "active" });
    await page.getByRole("button", { name: "切換列表" }).click();
    await settled(page);
    const edgeless = await page.evaluate(() =>
      [...document.querySelectorAll("button, input, select, summary")]
        .filter((e) => e.checkVisibility())
        .filter((e) => {
          const s = getComputedStyle(e);
          return !["Top", "Right", "Bottom", "Left"].some(
            (side) => s[`border${side}Style`] !== "none" && parseFloat(s[`border${side}Width`]) >= 1,
          );
        })
        .map((e) => e.outerHTML.slice(0, 80)),
    );
    assert.deepEqual(edgeless, []);

    const highlight = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.cssText = "forced-color-adjust: none; background: Highlight";
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    });
    const backgrounds = (selector) =>
      page.locator(selector).evaluateAll((all) => all.map((e) => getComputedStyle(e).backgroundColor));
    for (const [on, off] of [
      [".nav.active", ".nav:not(.active)"],
      [".tab.selected", ".tab:not(.selected)"],
      [".layout-toggle[aria-pressed=true]", ".activate-button"],
    ]) {
      assert.deepEqual(await backgrounds(on), [highlight], on);
      const others = await backgrounds(off);
      assert.ok(others.length > 0 && others.every((colour) => colour !== highlight), `${off}: ${others}`);
    }
    await page.getByRole("button", { name: "切換網格" }).click();
    assert.notEqual((await backgrounds(".layout-toggle"))[0], highlight, "the toggle once released");
    await page.screenshot({ path: join(shots, "forced-colours.png") });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
