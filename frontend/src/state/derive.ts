import { demoFonts } from "../preview/demo_fonts";
import type { Entry, Snapshot, View } from "../types";

export const ALL_CATEGORIES = "全部";

export interface Family {
  id: string;
  name: string;
  fonts: Entry[];
}

export function signedIn(snapshot: Snapshot | null): boolean {
  return typeof snapshot?.email === "string" && snapshot.email !== "";
}

export function testMode(snapshot: Snapshot | null): boolean {
  return snapshot?.devTools === true;
}

export function demoMode(snapshot: Snapshot | null): boolean {
  return testMode(snapshot) && snapshot?.config?.mode === "mock";
}

export function freeList(snapshot: Snapshot | null): Entry[] {
  return snapshot?.freeFonts ?? [];
}

export function catalogueList(snapshot: Snapshot | null): Entry[] {
  const fonts = snapshot?.fonts ?? [];
  if (fonts.length > 0) return fonts;
  if (snapshot?.config?.mode === "mock") return demoFonts as Entry[];
  return [];
}

export function activeCount(snapshot: Snapshot | null): number {
  const count = (list: Entry[] | undefined) => (list ?? []).filter((e) => e.active === true).length;
  return count(snapshot?.fonts) + count(snapshot?.freeFonts);
}

export function viewList(view: View, snapshot: Snapshot | null): Entry[] {
  if (view === "free") return freeList(snapshot);
  if (view === "active") return [...catalogueList(snapshot), ...freeList(snapshot)];
  return catalogueList(snapshot);
}

function searchTextOf(entry: Entry): string {
  return [entry.name, entry.family, entry.familyName, entry.styleName].map((part) => part ?? "").join(" ");
}

export function matchesSearch(entry: Entry, searchText: string): boolean {
  return searchTextOf(entry).toLowerCase().includes(searchText.toLowerCase());
}

export function visibleList(
  view: View,
  snapshot: Snapshot | null,
  selectedCategory: string,
  searchText: string,
): Entry[] {
  return viewList(view, snapshot).filter(
    (entry) =>
      (view !== "active" || entry.active === true) &&
      (selectedCategory === ALL_CATEGORIES || entry.category === selectedCategory) &&
      matchesSearch(entry, searchText),
  );
}

export function familyKey(entry: Entry): string {
  return entry.familyId ? entry.familyId : entry.id;
}

/** Groups entries into families in first-seen order of their keys. */
export function groupFamilies(entries: readonly Entry[]): Family[] {
  const families = new Map<string, Family>();
  for (const entry of entries) {
    const key = familyKey(entry);
    let family = families.get(key);
    if (!family) {
      family = { id: key, name: entry.familyName ? entry.familyName : (entry.name ?? ""), fonts: [] };
      families.set(key, family);
    }
    family.fonts.push(entry);
  }
  return [...families.values()];
}

/** Decimal, padded with a leading "0" to at least two digits. */
export function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

export interface Tab {
  category: string;
  /** Only the "all" tab carries a count. */
  count?: number;
}

export function categoryTabs(view: View, snapshot: Snapshot | null): Tab[] {
  const list = viewList(view, snapshot);
  const categories: string[] = [];
  for (const entry of list) {
    const category = entry.category;
    if (category && !categories.includes(category)) categories.push(category);
  }
  const counted = view === "active" ? list.filter((entry) => entry.active === true) : list;
  return [
    { category: ALL_CATEGORIES, count: groupFamilies(counted).length },
    ...categories.filter((c) => c !== ALL_CATEGORIES).map((category) => ({ category })),
  ];
}

export interface NavCounts {
  library: string;
  free: string;
  active: string;
}

export function navCounts(snapshot: Snapshot | null): NavCounts {
  return {
    library: String(groupFamilies(catalogueList(snapshot)).length),
    free: String(groupFamilies(freeList(snapshot)).length),
    active: pad2(activeCount(snapshot)),
  };
}

export interface CardModel {
  number: string;
  shown: Entry;
  styles: number;
  activeStyles: number;
}

/** The entry a family card shows: the picked style while it is listed, else the first. */
export function shownEntry(family: Family, selectedStyles: Readonly<Record<string, string>>): Entry {
  const picked = selectedStyles[family.id];
  return family.fonts.find((entry) => entry.id === picked) ?? family.fonts[0];
}

export function cardModel(
  family: Family,
  position: number,
  selectedStyles: Readonly<Record<string, string>>,
): CardModel {
  return {
    number: pad2(position),
    shown: shownEntry(family, selectedStyles),
    styles: family.fonts.length,
    activeStyles: family.fonts.filter((entry) => entry.active === true).length,
  };
}

/** The card's tag text (without the green dot). */
export function cardTag(model: CardModel, insideShell: boolean): string {
  if (model.activeStyles > 0) {
    const base = model.styles === 1 ? "已啟用" : `${model.activeStyles}／${model.styles} 款已啟用`;
    return insideShell ? base : `${base} · 模擬`;
  }
  if (model.shown.demo === true) return "示範字體";
  if (model.shown.free === true) return "免費字體";
  return "桌面字體";
}

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

/**
 * Hands out the previous call's family object for every family whose name and entries are the
 * same objects as then, so that a card of an unchanged family gets the same props and skips
 * its render.
 */
export class StableFamilies {
  private last = new Map<string, Family>();

  stabilise(families: readonly Family[]): Family[] {
    const next = new Map<string, Family>();
    const out = families.map((family) => {
      const old = this.last.get(family.id);
      const kept = old !== undefined && old.name === family.name && sameItems(old.fonts, family.fonts) ? old : family;
      next.set(family.id, kept);
      return kept;
    });
    this.last = next;
    return out;
  }
}
