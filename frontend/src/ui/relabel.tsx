import { useLayoutEffect, useRef, type ButtonHTMLAttributes, type RefObject } from "react";

/**
 * Gives `element` a new accessible object, keeping the element, its place and its focus: its box
 * is dropped and made again within one task, so nothing is painted in between.
 *
 * Orca 43 (Debian 12) keeps the first name it read for an object, and WebKitGTK 2.50 reports no
 * change of a button's text or aria-label, so a button that turns from 啟用 into 停用 went on
 * being read as 啟用. WebKitGTK makes a new accessible object for a new box, which the screen
 * reader reads afresh.
 */
export function renewAccessible(element: HTMLElement): void {
  const focused = document.activeElement === element;
  const display = element.style.display;
  element.style.display = "none";
  element.getBoundingClientRect();
  element.style.display = display;
  element.getBoundingClientRect();
  if (focused) {
    // The new object is said only once it takes the focus itself.
    element.blur();
    element.focus({ preventScroll: true });
  }
}

/** A ref for an element that gets a new accessible object whenever `label` changes. */
export function useRenewedAccessible<T extends HTMLElement>(label: string): RefObject<T | null> {
  const ref = useRef<T>(null);
  const shown = useRef(label);
  useLayoutEffect(() => {
    if (shown.current === label) return;
    shown.current = label;
    if (ref.current !== null) renewAccessible(ref.current);
  }, [label]);
  return ref;
}

type Props = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type"> & {
  /** What a screen reader names the button by: its text, or its aria-label. */
  label: string;
};

/** A button whose name changes with the page's state (a count, 登入 and 登出). */
export function RenamedButton({ label, ...rest }: Props) {
  const ref = useRenewedAccessible<HTMLButtonElement>(label);
  return <button type="button" ref={ref} {...rest} />;
}
