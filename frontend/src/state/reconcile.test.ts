import { describe, expect, it } from "vitest";
import { entry, snapshot } from "../testing/fixtures";
import { reuse } from "./reconcile";

describe("reuse", () => {
  it("gives back the previous object for an equal answer, at every depth", () => {
    const before = snapshot({ email: "a@b.c", fonts: [entry("a"), entry("b")], pending: ["x"] });
    expect(reuse(before, structuredClone(before))).toBe(before);
  });

  it("keeps each unchanged entry's object and replaces the changed one", () => {
    const before = snapshot({ fonts: [entry("a"), entry("b"), entry("c")] });
    const next = structuredClone(before);
    next.fonts![1].active = true;
    const out = reuse(before, next);
    expect(out).not.toBe(before);
    expect(out).toEqual(next);
    expect(out.fonts![0]).toBe(before.fonts![0]);
    expect(out.fonts![1]).not.toBe(before.fonts![1]);
    expect(out.fonts![2]).toBe(before.fonts![2]);
    expect(out.config).toBe(before.config);
    expect(out.freeFonts).toBe(before.freeFonts);
  });

  it.each([
    ["one removed", ["a", "b", "c"], ["a", "c"]],
    ["one added in front", ["a", "b"], ["z", "a", "b"]],
    ["order reversed", ["a", "b", "c"], ["c", "b", "a"]],
  ])("matches entries by id when the list changes: %s", (_, ids, nextIds) => {
    const before = ids.map((id) => entry(id));
    const out = reuse(before, structuredClone(nextIds.map((id) => entry(id))));
    expect(out.map((e) => e.id)).toEqual(nextIds);
    for (const item of out) {
      const old = before.find((e) => e.id === item.id);
      if (old) expect(item).toBe(old);
      else expect(ids).not.toContain(item.id);
    }
  });

  it.each([
    ["a member dropped", { a: 1, b: 2 }, { a: 1 }],
    ["a member added", { a: 1 }, { a: 1, b: undefined }],
    ["null for an object", { a: { b: 1 } }, { a: null }],
    ["an array for an object", { a: { 0: 1 } }, { a: [1] }],
    ["a number for a string", { a: "1" }, { a: 1 }],
    ["a longer array", { a: [1] }, { a: [1, 1] }],
    ["the same id with other fields", [{ id: "x", n: 1 }], [{ id: "x", n: 2 }]],
  ])("does not take %s for equal", (_, before, next) => {
    const out = reuse(before, next);
    expect(out).not.toBe(before);
    expect(out).toEqual(next);
  });

  it("takes a first answer as it is", () => {
    const next = snapshot();
    expect(reuse(null, next)).toBe(next);
    expect(reuse(next, null)).toBe(null);
  });
});
