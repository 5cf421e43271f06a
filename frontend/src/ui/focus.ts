import { useEffect, useRef } from "react";

/** Where a focused element sat, kept so that the focus can go to its neighbour once it is gone. */
interface Place {
  /** The position of its family card among the cards, or null outside the cards. */
  card: number | null;
  /** A dialog keeps its own focus (see `useModalDialog`). */
  inDialog: boolean;
}

const CARDS = ".font-grid > .font-card";

function placeOf(element: HTMLElement): Place {
  const card = element.closest<HTMLElement>(".font-card");
  return {
    card: card === null ? null : [...document.querySelectorAll(CARDS)].indexOf(card),
    inDialog: element.closest("[role=dialog]") !== null,
  };
}

const focusOnPage = () => document.activeElement === null || document.activeElement === document.body;

/**
 * The page's one way of keeping the keyboard's place. When the focused control is disabled (a
 * command runs) or leaves the page (its card goes away), the browser drops the focus to the page,
 * and a keyboard or screen-reader user is lost. The keeper puts it back: on the same control once
 * it is enabled again; if it is gone, on its card, else the next card, else the previous one,
 * else the view's heading. It does nothing once the user has put the focus somewhere, or on what
 * a dialog keeps.
 *
 * WebKitGTK sends no focus event at all when the focused element is removed, so the keeper
 * watches the page's elements, not only its focus events.
 */
class FocusKeeper {
  private last: HTMLElement | null = null;
  private held: HTMLElement | null = null;
  private readonly places = new WeakMap<HTMLElement, Place>();
  private installed = false;

  install(): void {
    if (this.installed) return;
    this.installed = true;
    document.addEventListener("focusin", (event) => {
      if (!(event.target instanceof HTMLElement)) return;
      this.last = event.target;
      this.remember(event.target);
    });
    document.addEventListener("focusout", (event) => {
      const target = event.target;
      if (!(target instanceof HTMLElement)) return;
      // Chromium blurs a control when it is disabled or removed, WebKitGTK when it is disabled;
      // what became of it is known once the change is done.
      setTimeout(() => {
        if (!focusOnPage() || target !== this.last) return;
        if (target.isConnected && !target.matches(":disabled")) this.last = null; // put on the page by the user
        else this.settle();
      }, 0);
    });
    new MutationObserver(() => {
      for (const element of [this.last, this.held]) if (element?.isConnected) this.remember(element);
      this.settle();
    }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
  }

  /** Focuses `target`, or, while it is disabled, once it is enabled again. */
  returnFocus(target: HTMLElement | null): void {
    this.install();
    if (target === null || !target.isConnected) return;
    target.focus();
    if (document.activeElement === target) return;
    this.remember(target);
    this.held = target;
  }

  /** Forgets the page's controls, once the page is gone. */
  reset(): void {
    this.last = null;
    this.held = null;
  }

  /** A command has disabled the focused control: it gets the focus back once enabled. */
  holdDisabled(): void {
    if (this.last?.isConnected && this.last.matches(":disabled")) this.held = this.last;
  }

  private remember(element: HTMLElement): void {
    this.places.set(element, placeOf(element));
  }

  private settle(): void {
    if (!focusOnPage()) {
      this.held = null;
      return;
    }
    const last = this.last;
    const target = this.held ?? (last !== null && (!last.isConnected || last.matches(":disabled")) ? last : null);
    if (target === null) return;
    if (target.isConnected) {
      if (target.matches(":disabled")) this.held = target;
      else {
        this.held = null;
        target.focus();
      }
      return;
    }
    this.held = null;
    this.last = null;
    const place = this.places.get(target);
    if (place !== undefined && !place.inDialog) this.focusNeighbour(place);
  }

  private focusNeighbour(place: Place): void {
    if (place.card !== null) {
      const cards = document.querySelectorAll<HTMLElement>(CARDS);
      const card = cards[place.card] ?? cards[place.card - 1];
      if (card !== undefined) return card.focus();
    }
    document.querySelector<HTMLElement>(".page-heading h1")?.focus();
  }
}

const keeper = new FocusKeeper();

/**
 * Focuses `target`. A control disabled while a command runs takes the focus once it is enabled
 * again, unless the user has put the focus elsewhere meanwhile.
 */
export function returnFocus(target: HTMLElement | null): void {
  keeper.returnFocus(target);
}

/**
 * Keeps the keyboard's place for the page (see `FocusKeeper`). A running command disables the
 * control that started it: once the command ends, the focus goes back to that control (now
 * showing the command's outcome), or to its neighbour if the outcome took it away.
 */
export function useFocusKeeper(busy: boolean): void {
  const started = useRef(false);
  if (!started.current) {
    started.current = true;
    keeper.install();
  }
  useEffect(() => () => keeper.reset(), []);
  useEffect(() => {
    if (busy) keeper.holdDisabled();
  }, [busy]);
}
