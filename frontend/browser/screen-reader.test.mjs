// What a screen reader gets from the built page in Debian's Chromium, inside a stand-in shell
// that records what the page asks of it: every text in the accessibility tree, and laid out so
// that WebKitGTK keeps it too.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launch } from "./chromium.mjs";
import { serveDist } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const shots = join(here, "..", "test-results");

// A shell with two catalogue families (one of two styles), two free fonts, and whatever
// `window.__setup` asks for. Every call is recorded in `window.__calls` as [command, args].
const STAND_IN_SHELL = `(() => {
  const setup = { email: null, notice: null, freeNotice: null, pending: [], fail: [], hang: [], active: [], manyFonts: 0, ...window.__setup };
  const font = (id, fields) => ({ id, name: id, family: "Real " + id, familyId: "", familyName: "", styleName: "",
    category: "黑體", description: "說明", specimen: "真字", demo: false, active: false, ...fields });
  const fonts = setup.manyFonts
    ? Array.from({ length: setup.manyFonts }, (_, i) => font("f" + i, { name: "字體 " + i }))
    : [
        font("r", { familyId: "fam", familyName: "真字黑", styleName: "Regular" }),
        font("b", { familyId: "fam", familyName: "真字黑", styleName: "Bold" }),
        font("m", { name: "明朝", category: "明體" }),
        font("k", { name: "楷書", category: "楷書" }),
      ];
  for (const f of fonts) f.active = setup.active.includes(f.id);
  const free = [font("free-a", { name: "自由黑", free: true, available: true, author: "作者", license: "OFL-1.1",
    version: "1.0", licenseText: "授權", sourceText: "來源" })];
  let email = setup.email;
  const snap = () => ({ native: true, devTools: false, config: { mode: "api", baseUrl: "https://fonts.vakr.example" },
    deviceId: "dev", email, fonts: email ? structuredClone(fonts) : [], freeFonts: structuredClone(free),
    freeNotice: setup.freeNotice, pending: setup.pending, notice: setup.notice, online: true });
  window.__calls = [];
  window.__shell = { setup, fonts, free };
  globalThis.__VAKR_SHELL__ = Object.freeze({
    invoke(command, args) {
      window.__calls.push([command, structuredClone(args)]);
      if (setup.fail.includes(command)) return Promise.reject("字體下載失敗");
      if (setup.hang.includes(command)) return new Promise(() => {});
      switch (command) {
        case "snapshot":
        case "refresh":
          return Promise.resolve(snap());
        case "window.announce":
          return Promise.resolve(null);
        case "logout":
          email = null;
          return Promise.resolve(snap());
        case "activate":
        case "deactivate":
          fonts.find((f) => f.id === args.id).active = command === "activate";
          return Promise.resolve(snap());
        case "activate_free":
        case "deactivate_free":
          free.find((f) => f.id === args.id).active = command === "activate_free";
          return Promise.resolve(snap());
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
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** The page in the stand-in shell (or, with `shell: false`, on its preview backend). */
async function openPage({ setup = {}, shell = true, reducedMotion = "no-preference" } = {}) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  await page.emulateMedia({ reducedMotion });
  if (shell) {
    await page.addInitScript(`window.__setup = ${JSON.stringify(setup)};`);
    await page.addInitScript(STAND_IN_SHELL);
  }
  await page.goto(server.url);
  await page.waitForSelector(".font-card, .empty");
  return { page, problems };
}

const nav = (page, label) => page.getByRole("navigation", { name: "主選單" }).getByRole("button", { name: label });

// WebKitGTK leaves a plain <span> out of its tree and exposes text only through the object that
// lays it out in lines; a span laid out as a block of its own (a flex or grid item, display
// block) therefore takes its text out of the tree. Elements named from their content (buttons,
// links, headings) carry their text in their name.
const TEXT_LOST_IN_WEBKITGTK = () =>
  [...document.querySelectorAll("span:not([role])")]
    .filter((span) => span.checkVisibility() && span.closest("button, a[href], summary, h1, h2, h3, h4, h5, h6, [aria-hidden=true]") === null)
    .filter((span) => ["block", "flow-root", "list-item"].includes(getComputedStyle(span).display))
    .filter((span) => span.textContent.trim() !== "")
    .map((span) => `${span.parentElement.className} > span "${span.textContent.trim().slice(0, 40)}"`);

// WebKitGTK also leaves out whatever content-visibility skips, such as cards out of view.
const SKIPPED_IN_WEBKITGTK = () =>
  [...document.querySelectorAll("body *")]
    .filter((e) => getComputedStyle(e).contentVisibility !== "visible")
    .map((e) => `${e.tagName.toLowerCase()}.${e.className}`);

// The texts that a reader of the page sees: every non-empty text node that is shown, outside
// what the page hides from assistive technology on purpose.
const SHOWN_TEXTS = () =>
  [...document.querySelectorAll("body *")]
    .filter((e) => e.checkVisibility({ visibilityProperty: true }) && e.closest("[aria-hidden=true], [inert]") === null)
    .flatMap((e) => [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ""))
    .map((n) => n.textContent.trim());

/** Chromium's own accessibility tree of the page, as { role, name } nodes with children. */
async function accessibilityTree(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const build = (node) => ({
    role: node.role?.value ?? "",
    name: node.name?.value ?? "",
    ignored: node.ignored,
    children: (node.childIds ?? []).map((id) => byId.get(id)).filter(Boolean).map(build),
  });
  return build(nodes.find((n) => !n.parentId));
}

/** Every text that the tree's text nodes carry. */
function treeTexts(tree) {
  const out = [];
  const walk = (node) => {
    if (!node.ignored && (node.role === "StaticText" || node.role === "InlineTextBox") && node.name) out.push(node.name);
    node.children.forEach(walk);
  };
  walk(tree);
  return out;
}

/** The tree as indented lines of role and name, leaving out the nodes that only group others. */
function describeTree(tree) {
  const lines = [];
  const skip = new Set(["generic", "none", "InlineTextBox", "LineBreak"]);
  // A text already said by the name of the control or heading around it is left out.
  const namedByContent = new Set(["button", "heading", "link"]);
  const walk = (node, depth, named) => {
    const said = node.role === "StaticText" && named.includes(node.name);
    const shown = !node.ignored && !skip.has(node.role) && !said;
    if (shown) lines.push(`${"  ".repeat(depth)}${node.role}${node.name ? ` "${node.name}"` : ""}`);
    const name = namedByContent.has(node.role) ? node.name : "";
    for (const child of node.children) walk(child, shown ? depth + 1 : depth, shown ? name : named);
  };
  walk(tree, 0, "");
  return lines.join("\n");
}

/** Walks the views and states that carry text, calling `visit(name)` in each. */
async function textStates(page, visit) {
  for (const [label, name] of [
    [/字體庫/, "library"],
    [/免費字體/, "free"],
    [/已啟用/, "active"],
    [/^(關於程式|設定)$/, "settings"],
  ]) {
    await nav(page, label).click();
    await visit(name);
  }
  await nav(page, /字體庫/).click();
}

describe("texts in the accessibility tree", () => {
  it("every shown text is in Chromium's tree, and none sits in a span that WebKitGTK leaves out", async () => {
    const alerts = { notice: "目錄更新失敗", pending: ["x"], freeNotice: "免費字體暫未能載入，請稍後再試。" };
    const cases = [
      ["signed out, with the alerts and the notice", { shell: true, setup: alerts }],
      ["signed in", { shell: true, setup: { email: "user@vakr.example" } }],
      ["in the browser preview", { shell: false }],
    ];
    const lost = [];
    const missing = [];
    for (const [who, options] of cases) {
      const { page, problems } = await openPage(options);
      if (who === "signed in") {
        await page.locator(".font-card").first().getByRole("button", { name: "啟用" }).click();
        await page.locator(".font-card").first().getByRole("button", { name: "停用" }).waitFor();
      }
      await textStates(page, async (view) => {
        for (const span of await page.evaluate(TEXT_LOST_IN_WEBKITGTK)) lost.push(`${who}, ${view}: ${span}`);
        for (const skipped of await page.evaluate(SKIPPED_IN_WEBKITGTK)) lost.push(`${who}, ${view}: skips ${skipped}`);
        const inTree = treeTexts(await accessibilityTree(page)).join("\n");
        for (const text of await page.evaluate(SHOWN_TEXTS)) if (!inTree.includes(text)) missing.push(`${who}, ${view}: "${text}"`);
      });
      assert.deepEqual(problems, []);
      await page.close();
    }
    assert.deepEqual(lost, []);
    assert.deepEqual(missing, []);
  });

  it("the check above finds a text in a flex item span, and Chromium's tree keeps that text", async () => {
    // Positive control: the fault as it stood, and that only the layout rule can see it.
    const { page } = await openPage({ setup: { notice: "目錄更新失敗" } });
    await page.evaluate(() => document.querySelector(".alert > span").removeAttribute("role"));
    assert.deepEqual(await page.evaluate(TEXT_LOST_IN_WEBKITGTK), ['alert > span "目錄更新失敗"']);
    assert.ok(treeTexts(await accessibilityTree(page)).includes("目錄更新失敗"));
    await page.close();
  });

  it("writes the tree of the library view and of an error state to test-results", async () => {
    const { page } = await openPage({ setup: { email: "user@vakr.example", fail: ["activate"] } });
    const library = describeTree(await accessibilityTree(page));
    assert.match(library, /paragraph\n\s+StaticText "VAKR"/);
    assert.match(library, /sectionfooter\n\s+paragraph\n\s+StaticText "字體可以停用，靈感繼續流動。"/);
    await writeFile(join(shots, "ax-library.txt"), library + "\n");
    await page.locator(".font-card").nth(1).getByRole("button", { name: "啟用" }).click();
    await page.locator(".alert[role=alert]").waitFor();
    const error = describeTree(await accessibilityTree(page));
    assert.match(error, /alert\n\s+paragraph\n\s+StaticText "字體下載失敗"\n\s+button "關閉提示"/);
    await writeFile(join(shots, "ax-error.txt"), error + "\n");
    await page.close();
  });
});

describe("reduced motion", () => {
  it("stops the spinner and every transition when the system asks for less motion", async () => {
    const motion = async (reducedMotion) => {
      const { page } = await openPage({ reducedMotion, setup: { hang: ["refresh"] } });
      await nav(page, /免費字體/).click();
      await page.getByRole("button", { name: "重新整理" }).click();
      await page.locator(".text-button .spin").waitFor();
      const seen = await page.evaluate(() => ({
        turning: document.getAnimations().some((a) => a.playState === "running" && a.effect?.target?.matches(".spin")),
        running: document.getAnimations().filter((a) => a.playState === "running").length > 0,
        spinner: getComputedStyle(document.querySelector(".spin")).animationName,
        transitions: [...new Set([...document.querySelectorAll("button")].map((b) => getComputedStyle(b).transitionDuration))],
      }));
      await page.close();
      return seen;
    };
    // As designed: the spinner turns and the buttons fade.
    assert.deepEqual(await motion("no-preference"), { turning: true, running: true, spinner: "spin", transitions: ["0.15s, 0.15s"] });
    assert.deepEqual(await motion("reduce"), { turning: false, running: false, spinner: "none", transitions: ["0s"] });
  });
});

describe("announcements", () => {
  const announced = (page) =>
    page.evaluate(() => window.__calls.filter(([command]) => command === "window.announce").map(([, args]) => args));
  const regions = (page) =>
    page.evaluate(() => ["polite", "assertive"].map((p) => document.querySelector(`[aria-live=${p}]`)?.textContent ?? null));
  const nextPoll = (page) =>
    page.evaluate(async () => {
      const count = () => window.__calls.filter(([command]) => command === "snapshot").length;
      const seen = count();
      while (count() === seen) await new Promise((resolve) => setTimeout(resolve, 100));
      await new Promise((resolve) => setTimeout(resolve, 100));
    });

  it("an activation and a deactivation are each said once, with the font's name, in both channels", async () => {
    const { page, problems } = await openPage({ setup: { email: "user@vakr.example" } });
    const card = page.locator(".font-card").first();
    await card.getByRole("button", { name: "Bold" }).click();
    await card.getByRole("button", { name: "啟用" }).click();
    await page.waitForFunction(() => window.__calls.some(([command]) => command === "window.announce"));
    assert.deepEqual(await regions(page), ["真字黑 Bold 已啟用", ""]);
    // Polls that bring the same state say nothing more.
    await nextPoll(page);
    await nextPoll(page);
    assert.deepEqual(await announced(page), [{ text: "真字黑 Bold 已啟用", priority: "polite" }]);

    await nav(page, /已啟用/).click();
    await page.locator(".font-card").first().getByRole("button", { name: "停用" }).click();
    await page.getByRole("heading", { name: "仲未有啟用字體" }).waitFor();
    await page.waitForFunction(() => window.__calls.filter(([command]) => command === "window.announce").length === 2);
    assert.deepEqual((await announced(page))[1], { text: "真字黑 Bold 已停用", priority: "polite" });
    assert.deepEqual(await regions(page), ["真字黑 Bold 已停用", ""]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("the alert and the free-font notice are said assertively as they appear, and not again", async () => {
    const { page, problems } = await openPage({
      setup: { email: "user@vakr.example", fail: ["activate"], freeNotice: "免費字體暫未能載入，請稍後再試。" },
    });
    await page.locator(".font-card").nth(1).getByRole("button", { name: "啟用" }).click();
    await page.locator(".alert[role=alert]").waitFor();
    await nav(page, /免費字體/).click();
    await page.locator(".alert[role=status]").waitFor();
    await nextPoll(page);
    await page.waitForFunction(() => window.__calls.filter(([command]) => command === "window.announce").length >= 2);
    assert.deepEqual(await announced(page), [
      { text: "字體下載失敗", priority: "assertive" },
      { text: "免費字體暫未能載入，請稍後再試。", priority: "assertive" },
    ]);
    assert.deepEqual(await regions(page), ["", "免費字體暫未能載入，請稍後再試。"]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("a shell that refuses the announcement changes nothing on the page", async () => {
    const { page, problems } = await openPage({ setup: { fail: ["window.announce"] } });
    await page.getByRole("button", { name: "切換列表" }).click();
    await page.waitForFunction(() => document.querySelector("[aria-live=polite]")?.textContent === "已切換為列表");
    assert.equal(await page.locator(".alert").count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  it("in the browser preview the live region alone speaks", async () => {
    const { page, problems } = await openPage({ shell: false });
    await page.getByRole("button", { name: "切換列表" }).click();
    await page.waitForFunction(() => document.querySelector("[aria-live=polite]")?.textContent === "已切換為列表");
    await page.getByRole("button", { name: "切換網格" }).click();
    await page.waitForFunction(() => document.querySelector("[aria-live=polite]")?.textContent === "已切換為網格");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

/** The focused element as its tag and text (a card's, its heading's), and whether a ring shows it. */
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    const name = e.matches("article") ? e.querySelector("h2").textContent : e.textContent;
    const ring = e.matches(":focus-visible") && getComputedStyle(e).outlineStyle !== "none";
    return `${e.tagName.toLowerCase()} ${name}${ring ? " (ring)" : ""}`;
  });

describe("the focus when the focused card leaves", () => {
  const deactivateByKeyboard = async (page, family) => {
    const cards = page.locator(".font-card");
    const before = await cards.count();
    await page.getByRole("article", { name: family }).getByRole("button", { name: "停用" }).focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction((n) => document.querySelectorAll(".font-card").length === n - 1, before);
    await page.waitForFunction(() => document.activeElement !== document.body);
  };

  it("lands on the next card, then the previous one, then the heading, and shows where", async () => {
    const { page, problems } = await openPage({ setup: { email: "user@vakr.example", active: ["r", "m", "k"] } });
    await nav(page, /已啟用/).click();
    await deactivateByKeyboard(page, "真字黑Regular");
    // The card that took the focus shows it.
    assert.equal(await focused(page), "article 明朝主要款式 (ring)");
    await deactivateByKeyboard(page, "楷書主要款式");
    assert.equal(await focused(page), "article 明朝主要款式 (ring)");
    await deactivateByKeyboard(page, "明朝主要款式");
    assert.equal(await focused(page), "h1 準備好，開始創作。");
    // From the heading, Tab goes on through the view.
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "button  同步字體庫 (ring)");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the skip link", () => {
  const box = (page) =>
    page.locator(".skip-link").evaluate((e) => {
      const r = e.getBoundingClientRect();
      return { width: Math.round(r.width), height: Math.round(r.height), clipped: getComputedStyle(e).clipPath !== "none" };
    });

  // The first element of the page that Tab stops at.
  const firstStop = (page) =>
    page.evaluate(() => {
      const all = [...document.querySelectorAll("a[href], button, input, select, summary, [tabindex]")];
      const first = all.find((e) => e.tabIndex >= 0 && !e.disabled && e.checkVisibility());
      return `${first.tagName.toLowerCase()} ${first.textContent}`;
    });

  it("is the first Tab stop of every view, seen only then, and takes the focus to the first card", async () => {
    const { page, problems } = await openPage({ setup: { email: "user@vakr.example" } });
    // The first Tab after the page loads.
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "a 跳到字體 (ring)");
    const cases = [
      [/字體庫/, "跳到字體", "article 真字黑Regular (ring)"],
      [/免費字體/, "跳到字體", "article 自由黑主要款式 (ring)"],
      [/已啟用/, "跳到字體", "h2 仲未有啟用字體"],
      ["關於程式", "跳到內容", "h2 VAKR Font Manager"],
    ];
    for (const [label, link, target] of cases) {
      await nav(page, label).click();
      assert.equal(await firstStop(page), `a ${link}`);
      assert.deepEqual(await box(page), { width: 1, height: 1, clipped: true }, `${link}: hidden until focused`);
      // Back from the sidebar's first stop, as a keyboard user comes to it.
      await nav(page, /字體庫/).focus();
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(page), `a ${link} (ring)`);
      const shown = await box(page);
      assert.ok(shown.width > 40 && shown.height > 20 && !shown.clipped, `${link}: seen while focused ${JSON.stringify(shown)}`);
      await page.keyboard.press("Enter");
      assert.equal(await focused(page), target);
      assert.deepEqual(await box(page), { width: 1, height: 1, clipped: true });
    }
    // From the first card, Tab goes on into it.
    await nav(page, /字體庫/).click();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "button Regular (ring)");
    assert.equal(new URL(page.url()).hash, "", "the page stays where it is");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
