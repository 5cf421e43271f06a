import { describe, expect, it } from "vitest";
import { entry, snapshot } from "../testing/fixtures";
import type { View } from "../types";
import {
  activeCount,
  cardModel,
  cardTag,
  catalogueList,
  categoryTabs,
  demoMode,
  groupFamilies,
  navCounts,
  pad2,
  signedIn,
  StableFamilies,
  visibleList,
} from "./derive";

const ids = (list: { id: string }[]) => list.map((e) => e.id);

describe("account and mode flags", () => {
  it.each([
    [null, false],
    [snapshot({ email: null }), false],
    [snapshot({ email: "" }), false],
    [snapshot({ email: "a@b.c" }), true],
  ])("signedIn(%o) is %s", (snap, expected) => {
    expect(signedIn(snap)).toBe(expected);
  });

  it.each([
    [true, "mock", true],
    [true, "api", false],
    [false, "mock", false],
  ])("demoMode with devTools %s and mode %s is %s", (devTools, mode, expected) => {
    expect(demoMode(snapshot({ devTools, config: { mode, baseUrl: "" } }))).toBe(expected);
  });
});

describe("catalogueList", () => {
  it("falls back to the demonstration entries only in mock mode", () => {
    const mock = snapshot({ config: { mode: "mock", baseUrl: "" } });
    expect(ids(catalogueList(mock))).toEqual(["demo-sans", "demo-serif"]);
    expect(catalogueList(snapshot())).toEqual([]);
    expect(catalogueList(null)).toEqual([]);
    const listed = snapshot({ config: { mode: "mock", baseUrl: "" }, fonts: [entry("a")] });
    expect(ids(catalogueList(listed))).toEqual(["a"]);
  });
});

describe("visibleList", () => {
  const snap = snapshot({
    fonts: [
      entry("sans-1", { family: "Noto Sans TC", category: "黑體", active: true }),
      entry("serif-1", { name: "明朝", family: "Serif One", category: "明體" }),
      entry("round-1", { name: "圓體", family: "Round", styleName: "Bold", category: "圓體", active: true }),
    ],
    freeFonts: [entry("free-a", { free: true, familyName: "Free Family", category: "明體", active: true })],
  });

  it.each<[View, string, string, string[]]>([
    ["library", "全部", "", ["sans-1", "serif-1", "round-1"]],
    ["library", "明體", "", ["serif-1"]],
    ["free", "全部", "", ["free-a"]],
    ["active", "全部", "", ["sans-1", "round-1", "free-a"]],
    ["active", "明體", "", ["free-a"]],
    ["library", "全部", "sans", ["sans-1"]],
    ["library", "全部", "SANS tc", ["sans-1"]],
    // An absent familyName still takes its place between family and styleName.
    ["library", "全部", "round  bold", ["round-1"]],
    ["library", "全部", "round bold", []],
    // The joined text is "name family familyName styleName": a trailing space only
    // matches where another part follows.
    ["library", "全部", "round ", ["round-1"]],
    ["library", "全部", "serif one ", ["serif-1"]],
    ["library", "全部", "bold ", []],
    ["free", "全部", "free family", ["free-a"]],
    ["library", "不存在", "", []],
    ["settings", "全部", "", ["sans-1", "serif-1", "round-1"]],
  ])("view %s, category %s, search %j", (view, category, search, expected) => {
    expect(ids(visibleList(view, snap, category, search))).toEqual(expected);
  });
});

describe("groupFamilies", () => {
  it("keys by familyId, else by id, in first-seen order", () => {
    const families = groupFamilies([
      entry("a1", { familyId: "fam-a", familyName: "家族甲", name: "甲一" }),
      entry("lonely", { familyId: "", name: "單獨" }),
      entry("b1", { familyId: "fam-b", familyName: "", name: "乙名" }),
      entry("a2", { familyId: "fam-a", familyName: "另一名", name: "甲二" }),
      entry("lonely2", { name: "也單獨" }),
    ]);
    expect(families.map((f) => [f.id, f.name, ids(f.fonts)])).toEqual([
      ["fam-a", "家族甲", ["a1", "a2"]],
      ["lonely", "單獨", ["lonely"]],
      ["fam-b", "乙名", ["b1"]],
      ["lonely2", "也單獨", ["lonely2"]],
    ]);
  });

  it("joins a catalogue and a free entry that share a familyId", () => {
    const snap = snapshot({
      fonts: [entry("c", { familyId: "shared", active: true })],
      freeFonts: [entry("free-c", { familyId: "shared", free: true, active: true })],
    });
    const families = groupFamilies(visibleList("active", snap, "全部", ""));
    expect(families).toHaveLength(1);
    expect(ids(families[0].fonts)).toEqual(["c", "free-c"]);
  });
});

describe("numbers", () => {
  it.each([
    [1, "01"],
    [9, "09"],
    [10, "10"],
    [100, "100"],
  ])("pad2(%d) = %s", (n, text) => {
    expect(pad2(n)).toBe(text);
  });

  const withActive = (n: number) =>
    snapshot({
      fonts: Array.from({ length: n }, (_, i) => entry(`c${i}`, { active: i % 2 === 0 })),
      freeFonts: Array.from({ length: n }, (_, i) => entry(`free-${i}`, { active: i % 2 === 1 })),
    });

  it.each([
    [null, 0, "00"],
    [withActive(0), 0, "00"],
    [withActive(9), 9, "09"],
    [withActive(10), 10, "10"],
  ])("active count of %#", (snap, count, text) => {
    expect(activeCount(snap)).toBe(count);
    expect(navCounts(snap).active).toBe(text);
  });

  it("counts families, not entries, in the navigation", () => {
    const snap = snapshot({
      fonts: [entry("a", { familyId: "f" }), entry("b", { familyId: "f" }), entry("c")],
      freeFonts: [entry("free-x")],
    });
    expect(navCounts(snap)).toEqual({ library: "2", free: "1", active: "00" });
    expect(navCounts(null)).toEqual({ library: "0", free: "0", active: "00" });
  });
});

describe("categoryTabs", () => {
  const snap = snapshot({
    fonts: [
      entry("a", { category: "黑體", familyId: "fa", active: true }),
      entry("b", { category: "黑體", familyId: "fa", active: true }),
      entry("c", { category: "明體" }),
    ],
    freeFonts: [entry("free-d", { category: "手寫", active: false })],
  });

  it.each<[View, string[], number]>([
    ["library", ["全部", "黑體", "明體"], 2],
    ["free", ["全部", "手寫"], 1],
    // Tabs name every category of the view; the count takes only the active entries.
    ["active", ["全部", "黑體", "明體", "手寫"], 1],
  ])("in view %s", (view, names, allCount) => {
    const tabs = categoryTabs(view, snap);
    expect(tabs.map((t) => t.category)).toEqual(names);
    expect(tabs[0].count).toBe(allCount);
    expect(tabs.slice(1).every((t) => t.count === undefined)).toBe(true);
  });
});

describe("family cards", () => {
  const family = groupFamilies([
    entry("r", { familyId: "f", styleName: "Regular", active: true }),
    entry("b", { familyId: "f", styleName: "Bold", active: true }),
    entry("l", { familyId: "f", styleName: "Light" }),
  ])[0];

  it("shows the picked style while it is listed, else the first", () => {
    expect(cardModel(family, 1, {}).shown.id).toBe("r");
    expect(cardModel(family, 1, { f: "l" }).shown.id).toBe("l");
    expect(cardModel(family, 1, { f: "gone" }).shown.id).toBe("r");
    expect(cardModel(family, 1, { other: "l" }).shown.id).toBe("r");
  });

  it.each([
    [family, true, "2／3 款已啟用"],
    [family, false, "2／3 款已啟用 · 模擬"],
    [groupFamilies([entry("x", { active: true })])[0], true, "已啟用"],
    [groupFamilies([entry("x", { demo: true, free: true })])[0], true, "示範字體"],
    [groupFamilies([entry("x", { free: true })])[0], false, "免費字體"],
    [groupFamilies([entry("x")])[0], false, "桌面字體"],
  ])("tag %#", (fam, insideShell, tag) => {
    expect(cardTag(cardModel(fam, 1, {}), insideShell)).toBe(tag);
  });

  it("numbers cards by position", () => {
    expect([1, 10, 100].map((n) => cardModel(family, n, {}).number)).toEqual(["01", "10", "100"]);
  });
});

describe("StableFamilies", () => {
  it("keeps a family's object while its name and entries are the same objects", () => {
    const a = entry("a", { familyId: "f", familyName: "甲" });
    const b = entry("b", { familyId: "f", familyName: "甲" });
    const c = entry("c");
    const stable = new StableFamilies();
    const [f1, c1] = stable.stabilise(groupFamilies([a, b, c]));
    const [f2, c2] = stable.stabilise(groupFamilies([a, b, c]));
    expect(f2).toBe(f1);
    expect(c2).toBe(c1);
    // One entry of the family is a new object: the family is new, the other stays.
    const [f3, c3] = stable.stabilise(groupFamilies([a, { ...b, active: true }, c]));
    expect(f3).not.toBe(f1);
    expect(c3).toBe(c1);
    // A style filtered out of the family changes it too.
    const [f4] = stable.stabilise(groupFamilies([a, c]));
    expect(f4.fonts).toEqual([a]);
    expect(f4).not.toBe(f3);
  });
});
