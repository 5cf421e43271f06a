import { demoFonts } from "../preview/demo_fonts";
import type { Args, Entry, Snapshot } from "../types";

/** How urgently a screen reader should say an announcement. */
export type Politeness = "polite" | "assertive";

/** Says a text to whoever listens: the page's live regions and the shell. */
export type Announce = (text: string, politeness: Politeness) => void;

export const LINK_COPIED_TEXT = "已複製連結";

/** The font as its card names it: the family, then the style when it has one. */
export function fontLabel(entry: Entry): string {
  const family = entry.familyName || entry.name || entry.id;
  return entry.styleName ? `${family} ${entry.styleName}` : family;
}

function findEntry(id: unknown, snapshots: readonly (Snapshot | null)[]): Entry | undefined {
  for (const snapshot of snapshots) {
    const found = [...(snapshot?.fonts ?? []), ...(snapshot?.freeFonts ?? [])].find((entry) => entry.id === id);
    if (found) return found;
  }
  return demoFonts.find((entry) => entry.id === id);
}

/**
 * What a screen reader says once a command has succeeded, in the page's own words; null when
 * the page shows nothing new. `before` and `after` are the snapshots around the command.
 */
export function outcomeText(command: string, args: Args, before: Snapshot | null, after: Snapshot | null): string | null {
  const font = () => {
    const entry = findEntry(args.id, [after, before]);
    return entry ? fontLabel(entry) : "字體";
  };
  switch (command) {
    case "activate":
      return `${font()} 已啟用`;
    case "activate_free":
      // "更新字體" sends the same command for a font that is already active.
      return findEntry(args.id, [before])?.active === true ? `${font()} 已更新` : `${font()} 已啟用`;
    case "deactivate":
    case "deactivate_free":
      return `${font()} 已停用`;
    case "login":
    case "login_browser":
      return "已登入";
    case "logout":
      return "已登出";
    case "refresh":
      return "已重新整理";
    case "cleanup":
      // Records still outstanding come back as the notice, which speaks for itself.
      return (after?.pending ?? []).length === 0 ? "字體記錄已清理" : null;
    case "configure":
      return "已套用連線設定";
    default:
      return null;
  }
}

export function layoutText(listView: boolean): string {
  return listView ? "已切換為列表" : "已切換為網格";
}
