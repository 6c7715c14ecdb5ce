import { describe, expect, it, vi } from "vitest";

// The shell module held back until the test lets it load; the sign-in screen's module noted.
const seen = vi.hoisted(() => {
  let release!: () => void;
  const gate = new Promise<void>((r) => (release = r));
  return { gate, release: () => release(), signIn: false, shell: false };
});
vi.mock("./routes/AppRoutes", async () => {
  await seen.gate;
  seen.shell = true;
  return { default: () => null, preloadFirstScreen: () => Promise.resolve() };
});
vi.mock("../auth/SignIn", () => {
  seen.signIn = true;
  return { default: () => null };
});

describe("preloadShell", { timeout: 30_000 }, () => {
  it("fetches the first screen's module together with the shell, not after it, and waits for both", async () => {
    window.history.replaceState(null, "", "/entrar");
    const { preloadShell } = await import("./AppRoot");
    let done = false;
    const ready = preloadShell().then(() => (done = true));
    await vi.waitFor(() => expect(seen.signIn).toBe(true), { timeout: 10_000 });
    expect(seen.shell).toBe(false);
    expect(done).toBe(false);
    seen.release();
    await ready;
    expect(seen.shell).toBe(true);
  });
});
