// The built page as it runs inside the desktop shell: a stand-in bridge is
// defined before the page's script, exactly where the shell defines its own.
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

const FAKE_SHELL = `(() => {
  let email = window.__email ?? null;
  let pendingUrl = null;
  let cancel = null;
  const font = (id, fields) => ({ id, name: id, family: "Real Sans", familyId: "", familyName: "", styleName: "",
    category: "黑體", description: "說明", specimen: "真字\\n黑體", demo: false, active: false, ...fields });
  const fonts = window.__manyFonts
    ? Array.from({ length: window.__manyFonts }, (_, i) => font("f" + i, { name: "字體 " + i }))
    : [
        font("r", { familyId: "fam", familyName: "真字黑", styleName: "Regular" }),
        font("b", { familyId: "fam", familyName: "真字黑", styleName: "Bold" }),
        font("m", { name: "明朝", family: "Real Serif", category: "明體" }),
      ];
  const snap = () => ({ native: true, devTools: false, config: { mode: "api", baseUrl: "https://fonts.vakr.example" },
    deviceId: "dev", email, fonts: email ? structuredClone(fonts) : [], freeFonts: [],
    freeNotice: window.__freeNotice ?? null, pending: window.__pending ?? [], notice: window.__notice ?? null,
    online: window.__online ?? true });
  window.__calls = [];
  globalThis.__VAKR_SHELL__ = Object.freeze({
    invoke(command, args) {
      window.__calls.push(command);
      switch (command) {
        case "snapshot":
          return Promise.resolve(snap());
        case "login_browser":
          return new Promise((resolve, reject) => {
            setTimeout(() => { pendingUrl = "https://fonts.vakr.example/authorize?state=s"; }, 600);
            cancel = () => reject("已取消登入");
            window.__finishLogin = () => { email = "user@vakr.example"; pendingUrl = null; resolve(snap()); };
          });
        case "login_url":
          return Promise.resolve(pendingUrl);
        case "login_cancel":
          pendingUrl = null;
          if (cancel) cancel();
          cancel = null;
          return Promise.resolve(snap());
        case "activate":
        case "deactivate": {
          if (args.id === "m") return Promise.reject("字體下載失敗");
          const entry = fonts.find((f) => f.id === args.id);
          entry.active = command === "activate";
          return Promise.resolve(snap());
        }
        default:
          return Promise.reject("Command " + command + " not found");
      }
    },
  });
})();`;

let server;
let browser;

before(async () => {
  await mkdir(shots, { recursive: true });
  server = await serveDist(join(here, "..", "dist"));
  browser = await launch();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.url });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

describe("inside the shell", () => {
  it("signs in through the browser, cancels, copies the address and activates a style", async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    await page.addInitScript(FAKE_SHELL);
    await page.goto(server.url);
    await page.getByRole("heading", { name: "未搵到字體" }).waitFor();
    assert.equal(await page.locator(".preview-banner").count(), 0);
    assert.equal(await page.locator(".mode-pill").count(), 0);

    await page.getByRole("button", { name: "登入", exact: true }).click();
    const dialog = page.getByRole("dialog");
    assert.equal(await dialog.getByLabel("電郵").count(), 0);

    // First attempt: wait for the address, copy it, then cancel.
    await dialog.getByRole("button", { name: "用瀏覽器登入" }).click();
    await dialog.getByRole("status").waitFor();
    assert.equal(await dialog.getByRole("status").innerText(), "正在等待你喺瀏覽器完成登入…");
    const copy = dialog.getByRole("button", { name: "如果瀏覽器沒有自動打開，按此複製連結" });
    assert.equal(await copy.isDisabled(), true);
    await page.waitForFunction(() => !document.querySelector(".browser-login .primary").disabled);
    await copy.click();
    await dialog.getByRole("button", { name: "已複製連結" }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "https://fonts.vakr.example/authorize?state=s");
    assert.equal(await dialog.innerText().then((t) => t.includes("authorize")), false);
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.getByRole("button", { name: "用瀏覽器登入" }).waitFor();
    assert.equal(await dialog.locator(".form-error").count(), 0);
    assert.equal(await page.locator(".alert").count(), 0);

    // Second attempt: the browser completes it.
    await dialog.getByRole("button", { name: "用瀏覽器登入" }).click();
    await dialog.getByRole("status").waitFor();
    await page.evaluate(() => window.__finishLogin());
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.locator(".account-text").innerText(), "VAKR 會員\nuser@vakr.example");

    const family = page.locator(".font-card").first();
    const picker = family.getByRole("group", { name: "真字黑款式" });
    await picker.getByRole("button", { name: "Bold" }).click();
    await family.getByRole("button", { name: "啟用" }).click();
    await picker.getByRole("button", { name: "Bold · 已啟用" }).waitFor();
    assert.equal(await family.locator(".font-tag").innerText(), "1／2 款已啟用");
    const specimenFamily = await family.locator(".specimen").evaluate((e) => e.style.fontFamily);
    assert.equal(specimenFamily, `"Real Sans", sans-serif`);

    // A failed command shows the native message and takes one snapshot after it.
    const before = await page.evaluate(() => window.__calls.length);
    await page.locator(".font-card").nth(1).getByRole("button", { name: "啟用" }).click();
    await page.locator(".alert[role=alert]", { hasText: "字體下載失敗" }).waitFor();
    const after = await page.evaluate((n) => window.__calls.slice(n), before);
    // A poll may slip in before the click; none can between the command and its follow-up.
    assert.deepEqual(after.slice(after.indexOf("activate"), after.indexOf("activate") + 2), ["activate", "snapshot"]);

    await page.waitForTimeout(300);
    await page.screenshot({ path: join(shots, "shell-library.png") });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("inside the shell, by keyboard and with assistive technology", () => {
  async function openShellPage({ contrast = "no-preference", forcedColors = "none", extra = "" } = {}) {
    const page = await browser.context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    await page.emulateMedia({ contrast, forcedColors });
    await page.addInitScript(extra);
    await page.addInitScript(FAKE_SHELL);
    await page.goto(server.url);
    await page.getByRole("heading", { name: "未搵到字體" }).waitFor();
    return { page, problems };
  }
  const isFocused = (locator) => locator.evaluate((e) => e === document.activeElement);
  const settled = (page) =>
    page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
    );

  it("Escape cancels a waiting browser sign-in and closes; a sign-in hands the focus to the account row", async () => {
    const { page, problems } = await openShellPage();
    const opener = page.getByRole("button", { name: "登入", exact: true });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "歡迎返嚟，繼續創作。" });
    const start = dialog.getByRole("button", { name: "用瀏覽器登入" });
    await page.waitForFunction(() => document.activeElement?.textContent === "用瀏覽器登入");
    await page.keyboard.press("Enter");
    await dialog.getByRole("status").waitFor();
    // The pressed button gave way to the waiting block; the focus stayed in the dialog.
    assert.equal(await isFocused(dialog.getByRole("button", { name: "取消" })), true);
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true, `Tab ${i + 1}`);
    }
    // No dismissal by the backdrop while the browser sign-in waits.
    await page.mouse.click(5, 400);
    assert.equal(await dialog.count(), 1);

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.ok((await page.evaluate(() => window.__calls)).includes("login_cancel"));
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "登入");
    assert.equal(await page.locator(".alert").count(), 0);

    await page.keyboard.press("Enter");
    await start.waitFor();
    await page.keyboard.press("Enter");
    await dialog.getByRole("status").waitFor();
    await page.evaluate(() => window.__finishLogin());
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "登出");
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("axe-core finds nothing in either look but the designed palette's contrast, alerts and style picker included", async () => {
    const alerts = `window.__pending = ["x"]; window.__notice = "目錄更新失敗"; window.__freeNotice = "免費字體清單未能更新"; window.__online = false;`;
    for (const contrast of ["no-preference", "more"]) {
      const skip = contrast === "more" ? [] : ["color-contrast"];
      const { page, problems } = await openShellPage({ contrast, extra: alerts });
      const found = [];
      const check = async (name) => {
        await settled(page);
        const violations = await axeViolations(page, { skip });
        if (violations.length > 0) found.push(`${contrast}, ${name}:\n${describeViolations(violations)}`);
      };
      await check("library, signed out, with the alerts");
      await page.getByRole("navigation", { name: "主選單" }).getByRole("button", { name: /免費字體/ }).click();
      await check("free view with its notice");
      await page.getByRole("navigation", { name: "主選單" }).getByRole("button", { name: /字體庫/ }).click();
      await page.getByRole("button", { name: "登入", exact: true }).click();
      const dialog = page.getByRole("dialog");
      await check("browser sign-in dialog");
      await dialog.getByRole("button", { name: "用瀏覽器登入" }).click();
      await page.waitForFunction(() => !document.querySelector(".browser-login .primary").disabled);
      await check("browser sign-in dialog, waiting");
      await page.evaluate(() => window.__finishLogin());
      await dialog.waitFor({ state: "detached" });
      await page.locator(".font-card").first().getByRole("button", { name: "Bold" }).click();
      await check("library, signed in, with a style picked");
      if (contrast === "more") await page.screenshot({ path: join(shots, "shell-more-contrast.png") });
      assert.deepEqual(found, []);
      assert.deepEqual(problems, []);
      await page.close();
    }
  });

  it("a full library: the keyboard and scrolling reach cards drawn only near the view", async () => {
    const page = await browser.context.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    await page.addInitScript(`window.__email = "user@vakr.example"; window.__manyFonts = 250;`);
    await page.addInitScript(FAKE_SHELL);
    await page.goto(server.url);
    const cards = page.locator(".font-card");
    await cards.first().getByRole("button", { name: "啟用" }).waitFor();
    assert.equal(await cards.count(), 250);
    const drawn = () => page.locator(".font-card:not(.font-card-pending)").count();
    const before = await drawn();
    assert.ok(before >= 24 && before < 60, `${before} cards drawn at first`);
    assert.equal(await cards.nth(200).textContent(), "字體 200");

    // Tab from the last button of the cards drawn at first goes on into the next card.
    await cards.nth(before - 1).getByRole("button", { name: "啟用" }).focus();
    await page.keyboard.press("Tab");
    assert.equal(await cards.nth(before).evaluate((card) => card.contains(document.activeElement)), true);
    // A card far away takes the focus as it stands and is drawn around it.
    const far = cards.nth(180);
    await far.focus();
    await far.getByRole("button", { name: "啟用" }).waitFor();
    assert.equal(await far.evaluate((card) => card === document.activeElement), true);

    // Scrolling to the end draws the last cards, and only cards near where the view went.
    await cards.nth(249).scrollIntoViewIfNeeded();
    await cards.nth(249).getByRole("button", { name: "啟用" }).waitFor();
    assert.ok((await drawn()) < 150, `${await drawn()} cards drawn after the jump`);
    await settled(page);
    const violations = await axeViolations(page, { skip: ["color-contrast"] });
    assert.deepEqual(violations, [], describeViolations(violations));
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("in forced colours the pressed style shows it in the highlight colour", async () => {
    const { page } = await openShellPage({ forcedColors: "active" });
    await page.getByRole("button", { name: "登入", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "用瀏覽器登入" }).click();
    await page.getByRole("dialog").getByRole("status").waitFor();
    await page.evaluate(() => window.__finishLogin());
    const picker = page.getByRole("group", { name: "真字黑款式" });
    await picker.getByRole("button", { name: "Bold" }).click();
    await settled(page);
    const background = (name) =>
      picker.getByRole("button", { name }).evaluate((e) => getComputedStyle(e).backgroundColor);
    const highlight = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.cssText = "forced-color-adjust: none; background: Highlight";
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    });
    assert.equal(await background("Bold"), highlight);
    assert.notEqual(await background("Regular"), highlight);
    await page.close();
  });
});
