// Structural sharing between two answers: every part of `next` that equals the same part of
// `previous` is replaced by the previous object, so an unchanged answer comes back as the very
// object the page already holds, and an entry that did not change keeps its identity. The views
// compare by identity (memoised cards, memoised derived lists), so what they redraw is exactly
// what changed.

type Plain = Record<string, unknown>;

function isPlainObject(value: unknown): value is Plain {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function idOf(value: unknown): string | undefined {
  if (!isPlainObject(value)) return undefined;
  const id = value.id;
  return typeof id === "string" ? id : undefined;
}

function reuseArray(previous: readonly unknown[], next: readonly unknown[]): readonly unknown[] {
  // Lists of entries are matched by id, so that an entry keeps its object when others are
  // added, removed or moved around it; anything else by position.
  let byId: Map<string, unknown> | undefined;
  const lookup = (item: unknown, index: number): unknown => {
    const id = idOf(item);
    if (id === undefined) return previous[index];
    if (idOf(previous[index]) === id) return previous[index];
    if (byId === undefined) {
      byId = new Map();
      for (const old of previous) {
        const oldId = idOf(old);
        if (oldId !== undefined && !byId.has(oldId)) byId.set(oldId, old);
      }
    }
    return byId.get(id);
  };
  let same = previous.length === next.length;
  const out = next.map((item, index) => {
    const reused = reuse(lookup(item, index), item);
    if (reused !== previous[index]) same = false;
    return reused;
  });
  return same ? previous : out;
}

function reuseObject(previous: Plain, next: Plain): Plain {
  const nextKeys = Object.keys(next);
  let same = nextKeys.length === Object.keys(previous).length;
  const out: Plain = {};
  for (const key of nextKeys) {
    const had = Object.prototype.hasOwnProperty.call(previous, key);
    const reused = had ? reuse(previous[key], next[key]) : next[key];
    if (!had || reused !== previous[key]) same = false;
    out[key] = reused;
  }
  return same ? previous : out;
}

/** `next`, with every part that equals its counterpart in `previous` replaced by that part. */
export function reuse<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) return reuseArray(previous, next) as T;
  if (isPlainObject(previous) && isPlainObject(next)) return reuseObject(previous, next) as T;
  return next;
}
