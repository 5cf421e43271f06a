import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PageController } from "../state/controller";
import { deferred, entry, flush, snapshot, type Deferred } from "../testing/fixtures";
import type { Entry, Snapshot } from "../types";
import { App } from "./App";

// A family card works out its model once per render, so the calls of `cardModel` count the
// renders of each card (by family key), with the page's real memoisation in place.
const renders = vi.hoisted(() => new Map<string, number>());
vi.mock("../state/derive", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../state/derive")>();
  return {
    ...actual,
    cardModel: (...args: Parameters<typeof actual.cardModel>) => {
      renders.set(args[0].id, (renders.get(args[0].id) ?? 0) + 1);
      return actual.cardModel(...args);
    },
  };
});

afterEach(cleanup);

/** Which cards rendered since the last call, by family key. */
function takeRenders(): Record<string, number> {
  const taken = Object.fromEntries(renders);
  renders.clear();
  return taken;
}

/** The page on a controller whose polls answer `state.current` (a fresh copy each time). */
async function renderPage(current: Snapshot) {
  const state = { current };
  const commands: { command: string; answer: Deferred<unknown> }[] = [];
  const controller = new PageController({
    call: (command) => {
      if (command === "snapshot") return Promise.resolve(structuredClone(state.current));
      const answer = deferred<unknown>();
      commands.push({ command, answer });
      return answer.promise;
    },
    pendingLoginUrl: () => Promise.resolve(null),
    writeClipboard: async () => {},
  });
  render(<App controller={controller} insideShell={true} />);
  await act(flush);
  return { controller, state, commands };
}

const fonts = (count: number, fields: (i: number) => Partial<Entry> = () => ({})): Entry[] =>
  Array.from({ length: count }, (_, i) => entry(`font-${i}`, { name: `字體 ${i}`, ...fields(i) }));

describe("card renders", () => {
  it("an answer equal to the last one renders no card, however often it comes", async () => {
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: fonts(40), freeFonts: [] }));
    expect(Object.keys(takeRenders())).toHaveLength(40);
    for (let i = 0; i < 3; i++) {
      page.controller.poll();
      await act(flush);
    }
    expect(takeRenders()).toEqual({});
    expect(document.querySelectorAll(".font-card")).toHaveLength(40);
  });

  it("after an activation only the card of the activated entry renders again", async () => {
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: fonts(30) }));
    takeRenders();
    const button = document.querySelectorAll(".font-card")[7].querySelector(".activate-button")!;
    fireEvent.click(button);
    expect(page.commands.map((c) => c.command)).toEqual(["activate"]);
    // Starting the command disables every card's button, yet renders no card.
    await act(flush);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(takeRenders()).toEqual({});

    const after = snapshot({ email: "a@b.c", fonts: fonts(30, (i) => ({ active: i === 7 })) });
    page.state.current = after;
    await act(async () => {
      page.commands[0].answer.resolve(structuredClone(after));
      await flush();
    });
    expect(takeRenders()).toEqual({ "font-7": 1 });
    expect(document.querySelectorAll(".font-card")[7].className).toBe("font-card font-is-active");
    expect((button as HTMLButtonElement).disabled).toBe(false);

    // The next poll brings the same state: nothing renders.
    page.controller.poll();
    await act(flush);
    expect(takeRenders()).toEqual({});
  });

  it("a change in one entry of a family renders that family's card only", async () => {
    const styles = (activeBold: boolean) => [
      ...fonts(5),
      entry("r", { familyId: "fam", familyName: "家族", styleName: "Regular" }),
      entry("b", { familyId: "fam", familyName: "家族", styleName: "Bold", active: activeBold }),
    ];
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: styles(false) }));
    takeRenders();
    page.state.current = snapshot({ email: "a@b.c", fonts: styles(true) });
    page.controller.poll();
    await act(flush);
    expect(takeRenders()).toEqual({ fam: 1 });
  });

  // The first five names hold "甲", the rest "乙"; every name holds "字".
  const mixed = fonts(20, (i) => ({ name: `${i < 5 ? "甲" : "乙"}字 ${i}` }));
  it.each([
    ["still matches every card: none renders", "", "字", {}],
    ["narrows the list to its first cards, which keep their places", "", "甲", {}],
    ["moves one card to another place; the rest leave", "", "乙字 12", { "font-12": 1 }],
    ["brings cards back: only those render", "甲", "", Object.fromEntries(mixed.slice(5).map((e) => [e.id, 1]))],
  ])("a search keystroke that %s", async (_, before, after, expected) => {
    await renderPage(snapshot({ email: "a@b.c", fonts: mixed }));
    const input = screen.getByLabelText("搜尋字體");
    fireEvent.change(input, { target: { value: before } });
    takeRenders();
    fireEvent.change(input, { target: { value: after } });
    expect(takeRenders()).toEqual(expected);
  });

  it("a change of the preview text renders every card, once", async () => {
    await renderPage(snapshot({ email: "a@b.c", fonts: fonts(12) }));
    takeRenders();
    fireEvent.change(screen.getByLabelText("自訂預覽文字"), { target: { value: "你好" } });
    const counts = takeRenders();
    expect(Object.keys(counts)).toHaveLength(12);
    expect(new Set(Object.values(counts))).toEqual(new Set([1]));
  });
});

describe("cards far from the view", () => {
  // The engine's observer, driven by the test: `enter` reports elements as near the view.
  class FakeObserver {
    static all: FakeObserver[] = [];
    readonly watched = new Set<Element>();
    constructor(private readonly callback: IntersectionObserverCallback) {
      FakeObserver.all.push(this);
    }
    observe(element: Element) {
      this.watched.add(element);
    }
    unobserve(element: Element) {
      this.watched.delete(element);
    }
    disconnect() {
      this.watched.clear();
    }
    enter(elements: Element[]) {
      const entries = elements.map((target) => ({ target, isIntersecting: true }) as IntersectionObserverEntry);
      this.callback(entries, this as unknown as IntersectionObserver);
    }
  }
  const observer = () => FakeObserver.all[FakeObserver.all.length - 1];
  const pending = () => [...document.querySelectorAll(".font-card-pending")];

  afterEach(() => {
    vi.unstubAllGlobals();
    FakeObserver.all = [];
  });

  it("are drawn as their names until they come near the view or take the focus", async () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const page = await renderPage(snapshot({ email: "a@b.c", fonts: fonts(40) }));
    // The first 24 whole, the other 16 as stand-ins of their names, every one watched.
    expect(Object.keys(takeRenders()).sort()).toEqual(fonts(24).map((e) => e.id).sort());
    expect(document.querySelectorAll(".font-card")).toHaveLength(40);
    expect(pending().map((card) => card.textContent)).toEqual(fonts(40).slice(24).map((e) => e.name));
    expect(observer().watched.size).toBe(16);

    // Three come near the view: those three are drawn, and no other card renders.
    await act(async () => observer().enter(pending().slice(0, 3)));
    expect(takeRenders()).toEqual({ "font-24": 1, "font-25": 1, "font-26": 1 });
    expect(pending()).toHaveLength(13);
    expect(observer().watched.size).toBe(13);
    expect(document.querySelectorAll(".font-card")[25].querySelector(".activate-button")).not.toBeNull();

    // The keyboard reaches a stand-in: it is drawn in place and keeps the focus.
    const far = pending()[10] as HTMLElement;
    await act(async () => far.focus());
    expect(takeRenders()).toEqual({ "font-37": 1 });
    expect(document.activeElement).toBe(far);
    expect(far.querySelector(".activate-button")).not.toBeNull();

    // A poll with the same answer draws nothing more.
    page.controller.poll();
    await act(flush);
    expect(takeRenders()).toEqual({});
    expect(pending()).toHaveLength(12);
  });

  it("a short list is drawn whole at once", async () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    await renderPage(snapshot({ email: "a@b.c", fonts: fonts(24) }));
    expect(Object.keys(takeRenders())).toHaveLength(24);
    expect(pending()).toHaveLength(0);
  });
});
