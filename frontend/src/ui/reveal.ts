import { useEffect, useRef, useState } from "react";

/**
 * The first cards of a collection that are drawn whole at once: more than fill the tallest
 * window, so that a short list is never drawn in two steps.
 */
export const FIRST_DRAWN_CARDS = 24;

/** How far outside the view a card is drawn whole, so that scrolling meets drawn cards. */
const REVEAL_MARGIN = "1200px 0px";

/**
 * Which cards past the first ones are drawn whole. A full catalogue is hundreds of cards, and
 * each drawn card holds its elements, their styles and the page's objects for them for as long
 * as the page lives: a card the user has not come near is drawn as its name alone, in a card of
 * the usual size, and drawn whole once it comes within a window's height or so of the view, or
 * takes the focus. A card once drawn stays drawn.
 *
 * `observe` and `reveal` never change, so handing them to memoised cards costs no render.
 */
export interface Reveal {
  /** Whether the card of `key` at `index` is drawn whole. */
  shown(key: string, index: number): boolean;
  /** Watches a stand-in card, which carries its key in `data-reveal`; null is ignored. */
  observe(element: HTMLElement | null): void;
  /** Draws the card of `key` whole now. */
  reveal(key: string): void;
}

export function useReveal(): Reveal {
  const [revealed, setRevealed] = useState<ReadonlySet<string>>(() => new Set());
  const observer = useRef<IntersectionObserver | null>(null);
  const stable = useRef<Omit<Reveal, "shown"> | null>(null);

  stable.current ??= {
    reveal: (key) =>
      setRevealed((current) => {
        if (current.has(key)) return current;
        const next = new Set(current);
        next.add(key);
        return next;
      }),
    observe: (element) => {
      if (element === null) return;
      if (observer.current === null) {
        observer.current = new IntersectionObserver(
          (entries) => {
            const keys: string[] = [];
            for (const entry of entries) {
              if (!entry.isIntersecting) continue;
              observer.current?.unobserve(entry.target);
              const key = (entry.target as HTMLElement).dataset.reveal;
              if (key !== undefined) keys.push(key);
            }
            if (keys.length === 0) return;
            setRevealed((current) => {
              const next = new Set(current);
              for (const key of keys) next.add(key);
              return next.size === current.size ? current : next;
            });
          },
          { rootMargin: REVEAL_MARGIN },
        );
      }
      observer.current.observe(element);
    },
  };
  useEffect(() => () => observer.current?.disconnect(), []);

  // Without the engine's observer (a test's document) every card is drawn whole.
  const lazy = typeof IntersectionObserver === "function";
  const { observe, reveal } = stable.current;
  return {
    shown: (key, index) => !lazy || index < FIRST_DRAWN_CARDS || revealed.has(key),
    observe,
    reveal,
  };
}
