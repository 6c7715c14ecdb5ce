import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bootApp, type BootSteps } from "./bootApp";

function steps(log: string[], overrides: Partial<BootSteps> = {}): BootSteps {
  return {
    restoreUser: async () => {
      await Promise.resolve();
      log.push("user");
    },
    render: (root) => {
      log.push("render:" + root.childNodes.length);
    },
    loadBridge: async () => ({
      appReady: async () => void log.push("ready"),
      watchUpdates: () => void log.push("watch"),
    }),
    loadSync: async () => ({ startOffline: () => void log.push("offline") }),
    watchNetwork: () => void log.push("network"),
    ...overrides,
  };
}

describe("bootApp", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="root"><p>a carregar</p></div>';
  });
  afterEach(() => vi.useRealTimers());

  it("restores the user, renders into an emptied root, then watch, offline and the network check; ready 50 ms later", async () => {
    const log: string[] = [];
    await bootApp(steps(log));
    expect(log).toEqual(["user", "render:0", "watch", "offline", "network"]);
    await vi.advanceTimersByTimeAsync(49);
    expect(log).not.toContain("ready");
    await vi.advanceTimersByTimeAsync(1);
    expect(log.at(-1)).toBe("ready");
  });

  it("an error of the user store never blocks the render", async () => {
    const log: string[] = [];
    await bootApp(steps(log, { restoreUser: async () => { throw new Error("rede"); } }));
    expect(log).toEqual(["render:0", "watch", "offline", "network"]);
  });

  it.each(["loadBridge", "loadSync"] as const)("when %s fails: rendered, but no ready signal, watch or engine", async (which) => {
    const log: string[] = [];
    await bootApp(steps(log, { [which]: () => Promise.reject(new Error("chunk")) }));
    await vi.advanceTimersByTimeAsync(100);
    expect(log).toEqual(["user", "render:0"]);
  });

  it("nothing is rendered before the user is restored", async () => {
    const log: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const done = bootApp(steps(log, { restoreUser: () => gate }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(log).toEqual([]);
    release();
    await done;
    expect(log[0]).toBe("render:0");
  });
});

describe("bootApp and the shell module", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="root"></div>';
  });
  afterEach(() => vi.useRealTimers());

  it("starts loading the shell before the user is restored, and signals ready only once it has loaded", async () => {
    const log: string[] = [];
    let shellDone!: () => void;
    const shell = new Promise<void>((r) => (shellDone = r));
    const done = bootApp({
      ...steps(log),
      preload: () => {
        log.push("preload");
        return shell;
      },
    });
    await vi.advanceTimersByTimeAsync(200);
    expect(log).toEqual(["preload", "user", "render:0"]);
    shellDone();
    await done;
    await vi.advanceTimersByTimeAsync(50);
    expect(log).toEqual(["preload", "user", "render:0", "watch", "offline", "network", "ready"]);
  });
});
