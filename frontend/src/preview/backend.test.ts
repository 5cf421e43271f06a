import { describe, expect, it } from "vitest";
import type { Args, Snapshot } from "../types";
import { createPreviewBackend } from "./backend";
import { DEMO_ACCOUNT } from "./settings";

const LOGIN = { email: DEMO_ACCOUNT.email, password: DEMO_ACCOUNT.password };
const WRONG_ACCOUNT = `示範帳戶：${DEMO_ACCOUNT.email}；密碼：${DEMO_ACCOUNT.password}`;

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(Error);
    return (error as Error).message;
  }
  throw new Error("expected a refusal");
}

const activeIds = (s: Snapshot) =>
  [...(s.fonts ?? []), ...(s.freeFonts ?? [])].filter((e) => e.active).map((e) => e.id);

describe("preview backend", () => {
  it("starts signed out, in mock mode, with the two demonstration fonts and one free font", async () => {
    const s = await createPreviewBackend()("snapshot");
    expect(s).toMatchObject({
      native: false,
      devTools: true,
      config: { mode: "mock", baseUrl: "http://127.0.0.1:8787" },
      deviceId: "browser-preview",
      email: null,
      freeNotice: null,
      pending: [],
      notice: null,
      online: true,
    });
    expect(s.fonts?.map((e) => e.id)).toEqual(["demo-sans", "demo-serif"]);
    expect(s.freeFonts).toEqual([
      expect.objectContaining({
        id: "free-demo-sans",
        familyId: "free-demo",
        family: "VAKR Demo Sans",
        demo: true,
        free: true,
        available: true,
        active: false,
      }),
    ]);
    expect(s.freeFonts?.[0]).not.toHaveProperty("weight");
    expect(s.freeFonts?.[0]).not.toHaveProperty("updateAvailable");
  });

  it.each<[string, Args, string]>([
    ["login", { email: DEMO_ACCOUNT.email, password: "wrong-one" }, WRONG_ACCOUNT],
    ["login", { email: "other@x.y", password: DEMO_ACCOUNT.password }, WRONG_ACCOUNT],
    ["login", {}, WRONG_ACCOUNT],
    ["activate", { id: "free-demo-sans" }, "找不到此字體"],
    ["activate", {}, "找不到此字體"],
    ["deactivate", { id: "nope" }, "找不到此字體"],
    ["activate_free", { id: "demo-sans" }, "找不到免費字體"],
    ["deactivate_free", { id: "demo-sans" }, "找不到免費字體"],
    ["configure", { config: { mode: "api", baseUrl: "https://x" } }, "測試 API 需要使用桌面版；瀏覽器只提供介面示範"],
    ["configure", {}, "測試 API 需要使用桌面版；瀏覽器只提供介面示範"],
    ["login_browser", {}, "不支援此操作"],
    ["login_url", {}, "不支援此操作"],
    ["login_cancel", {}, "不支援此操作"],
    ["Snapshot", {}, "不支援此操作"],
  ])("%s %o is refused with its text", async (command, args, text) => {
    expect(await failure(createPreviewBackend()(command, args))).toBe(text);
  });

  it("refuses activation while nobody is signed in, and allows it after login", async () => {
    const backend = createPreviewBackend();
    expect(await failure(backend("activate", { id: "demo-sans" }))).not.toBe("");
    await backend("login", LOGIN);
    const s = await backend("activate", { id: "demo-serif" });
    expect(s.email).toBe(DEMO_ACCOUNT.email);
    expect(activeIds(s)).toEqual(["demo-serif"]);
  });

  it("signing out, configure and cleanup leave no catalogue font active", async () => {
    for (const [command, args, expected] of [
      ["logout", {}, ["free-demo-sans"]],
      ["cleanup", {}, ["free-demo-sans"]],
      // configure also turns the free font off.
      ["configure", { config: { mode: "mock", baseUrl: "anything at all" } }, []],
    ] as const) {
      const backend = createPreviewBackend();
      await backend("login", LOGIN);
      await backend("activate", { id: "demo-sans" });
      await backend("activate_free", { id: "free-demo-sans" });
      const s = await backend(command, args);
      expect(activeIds(s), command).toEqual(expected);
      expect(s.email, command).toBe(command === "cleanup" ? DEMO_ACCOUNT.email : null);
    }
  });

  it("configure keeps the given address unchanged", async () => {
    const backend = createPreviewBackend();
    const s = await backend("configure", { config: { mode: "mock", baseUrl: " not a url " } });
    expect(s.config).toEqual({ mode: "mock", baseUrl: " not a url " });
  });

  it("free fonts need no sign-in and deactivate again", async () => {
    const backend = createPreviewBackend();
    expect(activeIds(await backend("activate_free", { id: "free-demo-sans" }))).toEqual(["free-demo-sans"]);
    expect(activeIds(await backend("deactivate_free", { id: "free-demo-sans" }))).toEqual([]);
  });

  it("answers with copies the page cannot change the state through", async () => {
    const backend = createPreviewBackend();
    const first = await backend("snapshot");
    first.fonts![0].active = true;
    first.email = "intruder@x.y";
    first.freeFonts!.length = 0;
    const second = await backend("snapshot");
    expect(second.email).toBeNull();
    expect(second.fonts![0].active).toBe(false);
    expect(second.freeFonts).toHaveLength(1);
  });

  it("keeps separate states per backend", async () => {
    const a = createPreviewBackend();
    const b = createPreviewBackend();
    await a("login", LOGIN);
    expect((await b("snapshot")).email).toBeNull();
  });
});
