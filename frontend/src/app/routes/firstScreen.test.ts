import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UserProfile } from "../../core/session";
import { useAuthStore } from "../../shell/stores/auth";

// The layout module, held back until a test lets it load.
const layout = vi.hoisted(() => {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  return { loaded: false, gate, release: () => release() };
});
vi.mock("../layout/AppLayout", async () => {
  await layout.gate;
  layout.loaded = true;
  return { AppLayout: () => null };
});

const ana: UserProfile = { uid: "u1", tenantId: "t1", name: "Ana", email: "", phone: "", avatarUrl: "", kind: "owner", tourDoneAt: null };

async function pending(p: Promise<void>): Promise<boolean> {
  let done = false;
  void p.then(() => (done = true));
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 20));
  return !done;
}

describe("the first screen's modules", { timeout: 30_000 }, () => {
  beforeEach(() => useAuthStore.setState({ user: null, loading: true, offline: false }));
  afterEach(() => useAuthStore.setState({ user: null, loading: false, offline: false }));

  it("signed out: nothing of the layout is waited for or loaded", async () => {
    const { preloadFirstScreen } = await import("./AppRoutes");
    const ready = preloadFirstScreen();
    expect(await pending(ready)).toBe(true); // the user store has not said yet
    useAuthStore.setState({ user: null, loading: false });
    await ready;
    expect(layout.loaded).toBe(false);
  });

  it("signed in: ready only once the layout has loaded", async () => {
    const { preloadFirstScreen } = await import("./AppRoutes");
    useAuthStore.setState({ user: ana, loading: false });
    const ready = preloadFirstScreen();
    expect(await pending(ready)).toBe(true);
    layout.release();
    await ready;
    expect(layout.loaded).toBe(true);
  });
});
