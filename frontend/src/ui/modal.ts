import { useEffect, useRef, useState, type RefObject } from "react";
import { returnFocus } from "./focus";

export { returnFocus };

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "summary",
  "[tabindex]",
].join(",");

/** The elements inside `root` that Tab stops at, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (e) => e.tabIndex >= 0 && e.closest("[hidden],[inert]") === null,
  );
}

/**
 * Where Tab (or Shift+Tab) goes from `current`, kept inside `root`: the next stop
 * after it in document order, wrapping round at either end.
 */
export function nextTabStop(root: HTMLElement, current: Element | null, backwards: boolean): HTMLElement | null {
  const stops = tabStops(root);
  if (stops.length === 0) return null;
  if (current === null || !root.contains(current)) return backwards ? stops[stops.length - 1] : stops[0];
  if (backwards) {
    const before = stops.filter((e) => e !== current && (e.compareDocumentPosition(current) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
    return before.length > 0 ? before[before.length - 1] : stops[stops.length - 1];
  }
  const after = stops.find((e) => e !== current && (current.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
  return after ?? stops[0];
}

/** Makes every sibling of `element` and of each of its ancestors inert; returns the undo. */
export function makeRestInert(element: HTMLElement): () => void {
  const changed: HTMLElement[] = [];
  for (let node: HTMLElement | null = element; node !== null && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement?.children ?? []) {
      if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
      // The page's live regions go on speaking for it while the dialog is open.
      if (sibling.hasAttribute("aria-live")) continue;
      sibling.setAttribute("inert", "");
      changed.push(sibling);
    }
  }
  return () => {
    for (const e of changed) e.removeAttribute("inert");
  };
}

export interface ModalOptions {
  /** What Escape does: exactly what the dialog's close button does. */
  onEscape: () => void;
  /** The element focused on opening. */
  initialFocus: (dialog: HTMLElement) => HTMLElement | null;
  /** The element focused on closing, given the control that had the focus on opening. */
  returnTo: (opener: HTMLElement | null) => HTMLElement | null;
}

/**
 * A modal dialog as assistive technology expects one: the focus moves into it on
 * opening and back on closing, Tab and Shift+Tab go round inside it, Escape closes
 * it, and the rest of the page is inert while it is open.
 */
export function useModalDialog(dialog: RefObject<HTMLElement | null>, options: ModalOptions): void {
  // Read while rendering, before the page behind the dialog turns inert and drops the focus.
  const [opener] = useState(() => {
    const active = document.activeElement;
    return active instanceof HTMLElement && active !== document.body ? active : null;
  });
  const latest = useRef(options);
  latest.current = options;
  const lastFocused = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const root = dialog.current;
    if (root === null) return;
    const undoInert = makeRestInert(root.closest<HTMLElement>(".modal-backdrop") ?? root);
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) lastFocused.current = event.target;
    };
    root.addEventListener("focusin", onFocusIn);
    focusFirst(root, latest.current);

    const onKeyDown = (event: KeyboardEvent) => {
      // An input method uses Escape to drop what is being composed.
      if (event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === "Escape") {
        event.preventDefault();
        latest.current.onEscape();
      } else if (event.key === "Tab") {
        event.preventDefault();
        nextTabStop(root, document.activeElement, event.shiftKey)?.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      root.removeEventListener("focusin", onFocusIn);
      undoInert();
      returnFocus(latest.current.returnTo(opener));
    };
  }, [dialog, opener]);

  // A control that had the focus can vanish or be disabled as the dialog changes (the
  // browser sign-in swaps its buttons, a running command disables them); the focus then
  // goes back to where the dialog starts instead of falling out of it.
  useEffect(() => {
    const root = dialog.current;
    if (root !== null && focusWasLost(root, lastFocused.current)) focusFirst(root, latest.current);
  });
}

function focusFirst(root: HTMLElement, options: ModalOptions): void {
  (options.initialFocus(root) ?? tabStops(root)[0] ?? null)?.focus();
}

/** Whether the focus left `root` because the control holding it went away or was disabled. */
export function focusWasLost(root: HTMLElement, last: HTMLElement | null): boolean {
  const active = document.activeElement;
  if (active !== null && active !== document.body) return root.contains(active) && active.matches(":disabled");
  // Focus on the body after a click on the dialog's text is the user's doing: leave it.
  return last !== null && (!last.isConnected || last.matches(":disabled"));
}
