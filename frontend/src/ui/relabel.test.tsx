import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { entry, snapshot } from "../testing/fixtures";
import { renderShellPage } from "../testing/page";
import { RenamedButton } from "./relabel";

afterEach(cleanup);

/** Records every element whose box is dropped and made again (display: none, then back) from now on. */
function watchRenewals() {
  const renewed: Element[] = [];
  const note = (records: MutationRecord[]) => {
    for (const r of records) if (r.oldValue?.includes("display: none")) renewed.push(r.target as Element);
  };
  const observer = new MutationObserver(note);
  observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["style"], attributeOldValue: true });
  return {
    take: () => {
      note(observer.takeRecords());
      return renewed.splice(0);
    },
    stop: () => observer.disconnect(),
  };
}

describe("a button whose name changes", () => {
  it("gets a new accessible object only when its name changes, and keeps its element, look and focus", () => {
    const { rerender } = render(<RenamedButton label="啟用">啟用</RenamedButton>);
    const button = screen.getByRole("button");
    button.focus();
    let focusEvents = 0;
    button.addEventListener("focus", () => focusEvents++);
    const renewals = watchRenewals();

    rerender(<RenamedButton label="啟用">啟用</RenamedButton>);
    expect(renewals.take()).toEqual([]);
    rerender(<RenamedButton label="停用">停用</RenamedButton>);
    expect(renewals.take()).toEqual([button]);
    expect(screen.getByRole("button")).toBe(button);
    expect(button.style.display).toBe("");
    expect(document.activeElement).toBe(button);
    // Focused afresh, so that the screen reader says the new object.
    expect(focusEvents).toBe(1);
    renewals.stop();
  });
});

describe("on the page", () => {
  it("the pressed 啟用 button turns into 停用 as the same element, renewed once, and an unchanged poll renews nothing", async () => {
    const fonts = (active: boolean) => [entry("a", { name: "甲", active }), entry("b", { name: "乙" })];
    const page = await renderShellPage(snapshot({ email: "a@b.c", fonts: fonts(false) }));
    const card = document.querySelector<HTMLElement>(".font-card")!;
    const button = within(card).getByRole("button", { name: /啟用/ });
    button.focus();
    const renewals = watchRenewals();
    fireEvent.click(button);
    await page.answer(snapshot({ email: "a@b.c", fonts: fonts(true) }));
    expect(button.textContent).toContain("停用");
    expect(document.activeElement).toBe(button);
    const renewed = renewals.take();
    // The card's button, and the active count in the navigation.
    expect(renewed).toContain(button);
    expect(renewed.map((e) => e.textContent?.trim())).toEqual(expect.arrayContaining(["停用", "已啟用01"]));
    expect(renewed).toHaveLength(2);

    await page.poll();
    expect(renewals.take()).toEqual([]);
    renewals.stop();
  });
});
