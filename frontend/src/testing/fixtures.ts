import type { Entry, Snapshot } from "../types";

/** A promise the test settles by hand, to control the order of answers. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every already-settled promise callback run. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

export function entry(id: string, fields: Partial<Entry> = {}): Entry {
  return { id, name: id, family: id, category: "黑體", active: false, ...fields };
}

export function snapshot(fields: Partial<Snapshot> = {}): Snapshot {
  return {
    native: true,
    devTools: false,
    config: { mode: "api", baseUrl: "https://fonts.vakr.example" },
    deviceId: "device-1",
    email: null,
    fonts: [],
    freeFonts: [],
    freeNotice: null,
    pending: [],
    notice: null,
    online: true,
    ...fields,
  };
}
