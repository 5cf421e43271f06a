import { useEffect, useRef } from "react";

/**
 * A running command disables the control that started it, and the browser then drops
 * the focus to the page. Once the command ends, the focus goes back to that control
 * (now showing the command's outcome), unless the user has put it somewhere meanwhile.
 */
export function useFocusThroughBusy(busy: boolean): void {
  const lastFocused = useRef<HTMLElement | null>(null);
  const held = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) lastFocused.current = event.target;
    };
    document.addEventListener("focusin", onFocusIn);
    return () => document.removeEventListener("focusin", onFocusIn);
  }, []);

  useEffect(() => {
    if (busy) {
      const last = lastFocused.current;
      held.current = last !== null && last.matches(":disabled") ? last : null;
      return;
    }
    const target = held.current;
    held.current = null;
    const active = document.activeElement;
    const dropped = active === null || active === document.body;
    if (target !== null && dropped && target.isConnected && !target.matches(":disabled")) {
      target.focus({ preventScroll: true });
    }
  }, [busy]);
}
