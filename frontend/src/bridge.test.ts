import { describe, expect, it, vi } from "vitest";
import { createBridge, findShell } from "./bridge";

describe("findShell", () => {
  it.each([
    [undefined, false],
    [{}, false],
    [{ __VAKR_SHELL__: null }, false],
    [{ __VAKR_SHELL__: { invoke: "not a function" } }, false],
    [{ __VAKR_SHELL__: Object.freeze({ invoke: () => Promise.resolve(null) }) }, true],
  ])("%o marks the shell: %s", (scope, inside) => {
    expect(findShell(scope) !== undefined).toBe(inside);
  });
});

describe("createBridge", () => {
  it("inside the shell hands command and args to invoke unchanged", async () => {
    const invoke = vi.fn(async () => ({ native: true }));
    const preview = vi.fn(async () => ({}));
    const bridge = createBridge({ invoke }, preview);
    expect(bridge.insideShell).toBe(true);
    await expect(bridge.call("activate", { id: "x" })).resolves.toEqual({ native: true });
    await bridge.call("snapshot");
    await bridge.pendingLoginUrl();
    expect(invoke.mock.calls).toEqual([
      ["activate", { id: "x" }],
      ["snapshot", {}],
      ["login_url", {}],
    ]);
    expect(preview).not.toHaveBeenCalled();
  });

  it("passes the shell's rejection through as it is", async () => {
    const bridge = createBridge({ invoke: () => Promise.reject("請先登入") }, vi.fn());
    await expect(bridge.call("activate", { id: "x" })).rejects.toBe("請先登入");
  });

  it("outside the shell uses the preview and never asks for a sign-in address", async () => {
    const preview = vi.fn(async () => ({ native: false }));
    const bridge = createBridge(undefined, preview);
    expect(bridge.insideShell).toBe(false);
    await expect(bridge.call("refresh")).resolves.toEqual({ native: false });
    await expect(bridge.pendingLoginUrl()).resolves.toBeNull();
    expect(preview.mock.calls).toEqual([["refresh", {}]]);
  });
});
