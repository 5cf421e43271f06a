import type { Announce, Politeness } from "../state/announcements";

/** The most characters that the shell takes in one announcement. */
export const ANNOUNCEMENT_MAX_CHARS = 500;

/** How long a said text stays in its live region, where reading the page would meet it again. */
export const ANNOUNCEMENT_KEPT_MS = 7000;

/** One line of text, at most the shell's limit (counted in characters, not UTF-16 units). */
export function announcementText(text: string): string {
  return Array.from(text.replace(/\s+/g, " ").trim()).slice(0, ANNOUNCEMENT_MAX_CHARS).join("").trim();
}

/**
 * The page's two channels to a screen reader, used together for every announcement: a visually
 * hidden live region of each politeness (for screen readers that follow live regions, and for
 * the page in a browser), and the shell, whose window says the text itself (WebKitGTK passes no
 * live region on to Orca). The regions sit outside the page's root, so that a dialog's inert
 * background does not silence them.
 *
 * The text goes out on the next task, once the focus has settled where the outcome put it, so
 * that saying the newly focused control does not cut the announcement short.
 */
export function createAnnouncer(doc: Document, shell: (text: string, politeness: Politeness) => void): Announce {
  const regions = new Map<Politeness, HTMLElement>();
  const timers = new Map<Politeness, ReturnType<typeof setTimeout>>();
  const region = (politeness: Politeness): HTMLElement => {
    let element = regions.get(politeness);
    if (element === undefined || !element.isConnected) {
      element = doc.createElement("div");
      element.className = "visually-hidden";
      element.setAttribute("aria-live", politeness);
      doc.body.append(element);
      regions.set(politeness, element);
    }
    return element;
  };
  // Made at once: a live region must be in the page before the text it is to say.
  region("polite");
  region("assertive");

  return (text, politeness) => {
    const said = announcementText(text);
    if (said === "") return;
    setTimeout(() => {
      const target = region(politeness);
      // A new element each time, so that the same text said twice is said twice.
      const line = doc.createElement("p");
      line.textContent = said;
      target.replaceChildren(line);
      clearTimeout(timers.get(politeness));
      timers.set(
        politeness,
        setTimeout(() => line.remove(), ANNOUNCEMENT_KEPT_MS),
      );
      shell(said, politeness);
    }, 0);
  };
}
