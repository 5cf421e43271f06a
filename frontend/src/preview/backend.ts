import type { Args, Entry, Snapshot } from "../types";
import { demoFontsCopy } from "./demo_fonts";
import { DEMO_ACCOUNT, LOCAL_TEST_ADDRESS } from "./settings";

export type PreviewHandler = (command: string, args?: Args) => Promise<Snapshot>;

function freeDemoEntry(): Entry {
  return {
    ...demoFontsCopy()[0],
    id: "free-demo-sans",
    familyId: "free-demo",
    familyName: "免費字體示範（節錄）",
    name: "免費字體示範（節錄）",
    styleName: "Regular",
    free: true,
    available: true,
    version: "demo",
    author: "Noto contributors",
    license: "OFL-1.1",
    licenseText: "互動預覽使用 Noto 改名節錄；完整授權見 public/demo/OFL-sans.txt。",
    sourceText: "此為流程示範；正式版由 VAKR 網站載入原版免費字體及完整授權。",
  };
}

export function initialPreviewState(): Snapshot {
  return {
    native: false,
    devTools: true,
    config: { mode: "mock", baseUrl: LOCAL_TEST_ADDRESS },
    deviceId: "browser-preview",
    email: null,
    fonts: demoFontsCopy(),
    freeFonts: [freeDemoEntry()],
    freeNotice: null,
    pending: [],
    notice: null,
    online: true,
  };
}

class Refusal extends Error {}

function stringArg(args: Args, key: string): string | undefined {
  const value = args[key];
  return typeof value === "string" ? value : undefined;
}

function findEntry(list: Entry[] | undefined, id: string | undefined): Entry | undefined {
  return id === undefined ? undefined : list?.find((entry) => entry.id === id);
}

/**
 * A simulated backend kept in memory. Each call finishes its work before it
 * returns, so two calls never interleave, and it answers with a deep copy so
 * that the page cannot change the state through what it received.
 */
export function createPreviewBackend(): PreviewHandler {
  const state = initialPreviewState();

  // Nobody signed in means no catalogue font can be active.
  const applySignInRule = () => {
    if (state.email == null) for (const entry of state.fonts ?? []) entry.active = false;
  };

  const apply = (command: string, args: Args) => {
    switch (command) {
      case "snapshot":
      case "refresh":
        return;
      case "login": {
        const email = stringArg(args, "email");
        const password = stringArg(args, "password");
        if (email !== DEMO_ACCOUNT.email || password !== DEMO_ACCOUNT.password) {
          throw new Refusal(`示範帳戶：${DEMO_ACCOUNT.email}；密碼：${DEMO_ACCOUNT.password}`);
        }
        state.email = email;
        state.notice = null;
        state.online = true;
        return;
      }
      case "logout":
        state.email = null;
        state.notice = null;
        state.online = true;
        return;
      case "activate":
      case "deactivate": {
        const entry = findEntry(state.fonts, stringArg(args, "id"));
        if (!entry) throw new Refusal("找不到此字體");
        if (command === "activate" && state.email == null) throw new Refusal("請先登入示範帳戶");
        entry.active = command === "activate";
        return;
      }
      case "activate_free":
      case "deactivate_free": {
        const entry = findEntry(state.freeFonts, stringArg(args, "id"));
        if (!entry) throw new Refusal("找不到免費字體");
        entry.active = command === "activate_free";
        return;
      }
      case "configure": {
        const config = args.config as { mode?: unknown; baseUrl?: unknown } | undefined;
        if (!config || typeof config !== "object" || config.mode !== "mock") {
          throw new Refusal("測試 API 需要使用桌面版；瀏覽器只提供介面示範");
        }
        state.config = structuredClone(config) as Snapshot["config"];
        state.email = null;
        for (const entry of state.freeFonts ?? []) entry.active = false;
        return;
      }
      case "cleanup":
        for (const entry of state.fonts ?? []) entry.active = false;
        return;
      default:
        throw new Refusal("不支援此操作");
    }
  };

  return (command, args = {}) => {
    applySignInRule();
    try {
      apply(command, args ?? {});
    } catch (error) {
      applySignInRule();
      return Promise.reject(error instanceof Refusal ? new Error(error.message) : error);
    }
    applySignInRule();
    return Promise.resolve(structuredClone(state));
  };
}
