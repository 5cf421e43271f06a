import type { MouseEvent } from "react";
import type { View } from "../types";

/** Where the skip link takes the focus: the first card, else what the view shows instead. */
function skipTarget(): HTMLElement | null {
  return document.querySelector<HTMLElement>(".font-grid > .font-card, .empty h2, .settings-card h2");
}

/**
 * The first stop of the keyboard on every view: past the sidebar and the view's tools to the
 * cards, which are otherwise a dozen stops away. Seen only while it has the focus.
 */
export function SkipLink({ view }: { view: View }) {
  const skip = (event: MouseEvent) => {
    event.preventDefault();
    skipTarget()?.focus();
  };
  return (
    <a className="skip-link visually-hidden" href="#content" onClick={skip}>
      {view === "settings" ? "跳到內容" : "跳到字體"}
    </a>
  );
}
