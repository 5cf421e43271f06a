// The built page in Debian's Chromium, served the way the desktop shell serves
// it, running on its preview backend.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launch } from "./chromium.mjs";
import { POLICY, serveDist } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, "..", "dist");
const shots = join(here, "..", "test-results");

// Collects policy violations, script errors and console errors from the first script on.
const WATCH = `
  window.__problems = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__problems.push("csp " + e.violatedDirective + " " + e.blockedURI);
  });
`;

let server;
let browser;

before(async () => {
  await mkdir(shots, { recursive: true });
  server = await serveDist(dist);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function openPage({ width = 1180, height = 820, path = "/" } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`error ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request ${request.url()}`));
  await page.addInitScript(WATCH);
  const response = await page.goto(server.url + path);
  await page.waitForSelector(".font-card");
  const problemsNow = async () => [...problems, ...(await page.evaluate(() => window.__problems))];
  return { page, response, problems: problemsNow };
}

// Lets the buttons' colour transitions finish before a screenshot.
const settle = (page) => page.waitForTimeout(300);

const text = (page, selector) => page.locator(selector).first().innerText();

describe("security policy", () => {
  it("is sent exactly, with the script's digest source, on the page and on any route", async () => {
    for (const path of ["/", "/index.html", "/a/client/route"]) {
      const { page, response, problems } = await openPage({ path });
      const header = response.headers()["content-security-policy"];
      assert.equal(header, server.policy);
      const [script] = await page.locator("script[type=module]").evaluateAll((s) => s.map((e) => e.src));
      assert.match(script, /\/assets\/index-[\w-]+\.js$/);
      assert.ok(header.startsWith(POLICY.split("script-src 'self'")[0] + "script-src 'self' 'sha256-"));
      assert.deepEqual(await problems(), []);
      await page.close();
    }
  });

  it("the page runs under it without a single violation, and a violation would be seen", async () => {
    const { page, problems } = await openPage();
    assert.deepEqual(await problems(), []);
    // Positive control: an inline script is refused and reported.
    await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__ran = true";
      document.body.append(s);
    });
    await page.waitForFunction(() => window.__problems.length > 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.match((await problems()).join("\n"), /csp script-src/);
    await page.close();
  });

  it("loads only its own files: no inline script, one script, one style sheet", async () => {
    const { page } = await openPage();
    const inline = await page.locator("script:not([src])").count();
    assert.equal(inline, 0);
    assert.equal(await page.locator("script[src]").count(), 1);
    assert.equal(await page.locator("link[rel=stylesheet]").count(), 1);
    await page.close();
  });
});

describe("preview flow", () => {
  it("signs in, activates a catalogue and a free font, and shows them as active", async () => {
    const { page, problems } = await openPage();
    assert.equal(await text(page, ".preview-banner"), "互動預覽 · 所有字體操作只會模擬，不會安裝到電腦。\n桌面版支援 macOS / Windows");

    await page.getByRole("button", { name: "登入開始創作" }).click();
    const dialog = page.getByRole("dialog", { name: "歡迎返嚟，繼續創作。" });
    const email = await dialog.getByLabel("電郵").inputValue();
    const password = await dialog.getByLabel("密碼").inputValue();
    assert.ok(email.includes("@"));
    assert.equal(password.length, 9);
    assert.equal(await text(page, ".demo-credentials"), `示範登入 · ${email} / ${password}\n只供測試，請勿輸入真實 VAKR 密碼。`);
    await dialog.getByRole("button", { name: "登入並開始" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await text(page, ".account-text small"), email);
    assert.equal(await text(page, ".account-text strong"), "示範設計師");

    const first = page.locator(".font-card").first();
    await first.getByRole("button", { name: "啟用" }).click();
    await first.getByRole("button", { name: "停用" }).waitFor();
    assert.equal(await first.locator(".font-tag").innerText(), "已啟用 · 模擬");
    assert.equal(await first.locator(".installed-font-name").innerText(), "Word／設計軟件名稱：VAKR Demo Sans");

    const nav = page.getByRole("navigation", { name: "主選單" });
    await nav.getByRole("button", { name: /免費字體/ }).click();
    const free = page.locator(".font-card").first();
    assert.equal(await free.locator(".font-tag").innerText(), "示範字體");
    await free.getByText("原作者授權及來源").click();
    assert.deepEqual(await free.locator(".font-license pre").allInnerTexts(), [
      "互動預覽使用 Noto 改名節錄；完整授權見 public/demo/OFL-sans.txt。",
      "此為流程示範；正式版由 VAKR 網站載入原版免費字體及完整授權。",
    ]);
    await free.getByRole("button", { name: "啟用" }).click();
    await free.getByRole("button", { name: "停用" }).waitFor();
    assert.equal(await nav.locator(".nav-count").nth(2).innerText(), "02");

    await nav.getByRole("button", { name: /已啟用/ }).click();
    assert.equal(await page.locator(".font-card").count(), 2);
    assert.equal(await text(page, ".tab.selected"), "全部2");
    await settle(page);
    await page.screenshot({ path: join(shots, "flow-active.png") });

    // Signing out turns the catalogue font off; the free one stays.
    await page.getByRole("button", { name: "登出" }).click();
    await page.locator(".account-text strong", { hasText: "歡迎來到文墨坊" }).waitFor();
    assert.equal(await page.locator(".font-card").count(), 1);
    assert.deepEqual(await problems(), []);
    await page.close();
  });

  it("refuses a wrong password with the demonstration account's text", async () => {
    const { page, problems } = await openPage();
    await page.getByRole("button", { name: "登入", exact: true }).click();
    const dialog = page.getByRole("dialog");
    const email = await dialog.getByLabel("電郵").inputValue();
    await dialog.getByLabel("密碼").fill("not-it-at-all");
    await dialog.getByRole("button", { name: "登入並開始" }).click();
    const error = dialog.locator(".form-error");
    await error.waitFor();
    assert.match(await error.innerText(), new RegExp(`^示範帳戶：${email.replace(/[.]/g, "\\.")}；密碼：.{9}$`));
    // The backdrop closes the dialog once nothing runs.
    await page.mouse.click(5, 400);
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await problems(), []);
    await page.close();
  });

  it("opens and closes the help dialog", async () => {
    const { page } = await openPage();
    await page.getByRole("button", { name: "使用說明" }).click();
    const help = page.getByRole("dialog", { name: "幾步，開始用字。" });
    assert.deepEqual(await help.locator("li").allInnerTexts(), [
      "登入示範帳戶。",
      "在字體庫選擇款式，再按「啟用」。",
      "在桌面示範版可試用 VAKR Demo Sans / Serif。",
    ]);
    await page.screenshot({ path: join(shots, "view-help.png") });
    await help.getByRole("button", { name: "明白，開始創作" }).click();
    await help.waitFor({ state: "detached" });
    await page.close();
  });

  it("the settings form in test mode applies a mock address and signs out", async () => {
    const { page, problems } = await openPage();
    await page.getByRole("navigation", { name: "主選單" }).getByRole("button", { name: "設定" }).click();
    assert.equal(await text(page, ".device-details"), "瀏覽器互動預覽\n裝置 ID · browser-preview");
    const mode = page.getByLabel("後端模式");
    assert.equal(await mode.inputValue(), "mock");

    await mode.selectOption("api");
    await page.getByLabel("API 位址").fill("https://elsewhere.example");
    await page.getByRole("button", { name: "套用連線設定" }).click();
    const alert = page.locator(".alert[role=alert]");
    await alert.waitFor();
    assert.equal(await alert.locator("span").innerText(), "測試 API 需要使用桌面版；瀏覽器只提供介面示範");
    await alert.getByRole("button", { name: "關閉提示" }).click();

    await mode.selectOption("mock");
    await page.getByRole("button", { name: "套用連線設定" }).click();
    await page.locator(".alert").waitFor({ state: "detached" });
    assert.equal(await mode.inputValue(), "mock");
    assert.deepEqual(await problems(), []);
    await page.close();
  });
});

describe("fonts and layout", () => {
  it("loads both demonstration fonts from /demo/", async () => {
    const { page, problems } = await openPage();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([document.fonts.load("36px 'VAKR Demo Sans'", "字"), document.fonts.load("36px 'VAKR Demo Serif'", "字")]);
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
    });
    assert.deepEqual(loaded.sort(), ["VAKR Demo Sans", "VAKR Demo Serif"]);
    assert.deepEqual(await problems(), []);
    await page.close();
  });

  const style = (page, selector, property) =>
    page.locator(selector).first().evaluate((e, p) => getComputedStyle(e).getPropertyValue(p), property);

  it("follows the three width rules", async () => {
    const cases = [
      [1450, { ".sidebar": ["width", "226px"], ".specimen:not(.serif)": ["min-height", "250px"], ".specimen.serif": ["min-height", "233px"] }],
      [1180, { ".sidebar": ["width", "226px"], ".specimen:not(.serif)": ["min-height", "195px"], ".heading-stamp": ["display", "flex"] }],
      [1000, { ".sidebar": ["width", "194px"], ".heading-stamp": ["display", "none"], ".preview-platforms": ["display", "none"], ".font-card-bottom": ["flex-direction", "column"], ".page-heading h1": ["font-size", "27px"] }],
      [700, { ".sidebar": ["width", "70px"], ".sidebar-bottom": ["display", "none"], ".connection": ["display", "none"], ".size-control": ["display", "none"], ".status-badge": ["display", "none"], ".page-heading h1": ["font-size", "23px"] }],
    ];
    for (const [width, rules] of cases) {
      const { page } = await openPage({ width, height: 900 });
      for (const [selector, [property, value]] of Object.entries(rules)) {
        assert.equal(await style(page, selector, property), value, `${width}px: ${selector} ${property}`);
      }
      const columns = (await style(page, ".font-grid", "grid-template-columns")).split(" ").length;
      assert.equal(columns, width <= 760 ? 1 : 2, `${width}px: card columns`);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width}px: the page is ${overflow}px wider than the window`);
      await settle(page);
      if (width !== 1180) await page.screenshot({ path: join(shots, `width-${width}.png`), fullPage: true });
      await page.close();
    }
  });

  it("switches to the list layout and sets the preview text and size on every card", async () => {
    const { page, problems } = await openPage();
    await page.getByRole("button", { name: "切換列表" }).click();
    assert.equal(await page.locator(".font-grid.list-view").count(), 1);
    assert.equal((await style(page, ".font-grid", "grid-template-columns")).split(" ").length, 1);
    assert.equal(await style(page, ".specimen:not(.serif)", "min-height"), "140px");
    await page.getByLabel("自訂預覽文字").fill("山海港島");
    await page.getByLabel("預覽字級").fill("48");
    assert.deepEqual(await page.locator(".specimen").allInnerTexts(), ["山海港島", "山海港島"]);
    assert.equal(await style(page, ".specimen", "font-size"), "48px");
    assert.equal(await text(page, ".size-control span"), "48px");
    await settle(page);
    await page.screenshot({ path: join(shots, "view-list.png") });
    await page.getByRole("button", { name: "切換網格" }).click();
    assert.equal(await page.locator(".font-grid.list-view").count(), 0);
    assert.deepEqual(await problems(), []);
    await page.close();
  });

  it("gives the sans and the serif specimen one height in the list layout at wide widths", async () => {
    // The serif specimen's lower minimum makes up for its top margin, which the list layout drops.
    const { page, problems } = await openPage({ width: 1500, height: 900 });
    await page.getByRole("button", { name: "切換列表" }).click();
    await page.locator(".font-grid.list-view").waitFor();
    const boxes = await page.locator(".specimen").evaluateAll((all) =>
      all.map((e) => ({ serif: e.classList.contains("serif"), height: e.getBoundingClientRect().height })),
    );
    const sans = boxes.find((b) => !b.serif);
    const serif = boxes.find((b) => b.serif);
    assert.ok(sans && serif, `a sans and a serif card: ${JSON.stringify(boxes)}`);
    assert.equal(serif.height, sans.height, "serif and sans specimen heights");
    assert.ok(sans.height >= 250, `the wide rule's 250px minimum, not the list layout's 140px: ${sans.height}px`);
    await settle(page);
    await page.screenshot({ path: join(shots, "view-list-1500.png") });
    assert.deepEqual(await problems(), []);
    await page.close();
  });

  it("takes a screenshot of every view at the window's size", async () => {
    const { page, problems } = await openPage();
    await page.evaluate(() => document.fonts.ready);
    await settle(page);
    await page.screenshot({ path: join(shots, "view-library.png") });
    const nav = page.getByRole("navigation", { name: "主選單" });
    for (const [label, name] of [
      [/免費字體/, "free"],
      [/已啟用/, "active"],
      ["設定", "settings"],
    ]) {
      await nav.getByRole("button", { name: label }).click();
      await settle(page);
      await page.screenshot({ path: join(shots, `view-${name}.png`), fullPage: name === "free" });
    }
    await nav.getByRole("button", { name: /字體庫/ }).click();
    await page.getByRole("button", { name: "登入開始創作" }).click();
    await settle(page);
    await page.screenshot({ path: join(shots, "view-sign-in.png") });
    assert.deepEqual(await problems(), []);
    await page.close();
  });
});
