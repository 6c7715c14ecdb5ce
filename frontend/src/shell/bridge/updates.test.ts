import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "./testHost";

const pending = vi.hoisted(() => ({ count: 0, refreshes: 0 }));
vi.mock("../../core/offline/pendingSales", () => ({
  getPendingSaleCount: () => pending.count,
  refreshPendingSaleCount: async () => {
    pending.refreshes++;
    return pending.count;
  },
}));
const online = vi.hoisted(() => ({ value: true }));
vi.mock("../../core/network", () => ({ isOnline: () => online.value }));
const toasts = vi.hoisted(() => ({ list: [] as Record<string, any>[], dismissed: [] as unknown[] }));
vi.mock("../widgets/toaster", () => ({
  toaster: {
    create: (t: Record<string, any>) => {
      toasts.list.push(t);
      return "t" + toasts.list.length;
    },
    dismiss: (id: unknown) => toasts.dismissed.push(id),
  },
}));

const { checkForUpdate, setDesktopPaying, updateBlockReason, watchUpdates } = await import("./updates");

const UPDATE = { rid: 7, version: "0.2.0", currentVersion: "0.1.3", date: null, body: "", rawJson: {} };

function hostWithUpdate(update: unknown = UPDATE, extra: Record<string, (a: any) => unknown> = {}) {
  return installFakeHost({
    "plugin:updater|check": () => update,
    "plugin:resources|close": () => null,
    "plugin:updater|download_and_install": () => null,
    "plugin:process|restart": () => null,
    ...extra,
  });
}

beforeEach(() => {
  pending.count = 0;
  pending.refreshes = 0;
  online.value = true;
  toasts.list = [];
  toasts.dismissed = [];
  setDesktopPaying(false);
});
afterEach(() => removeFakeHost());

describe("updateBlockReason", () => {
  it.each([
    [false, 0, null],
    [false, 1, "Há vendas por emitir neste aparelho"],
    [true, 0, "A caixa está no meio de um pagamento"],
    [true, 3, "A caixa está no meio de um pagamento"],
  ])("paying %s, %i pending sales → %s", (paying, count, expected) => {
    setDesktopPaying(paying);
    pending.count = count;
    expect(updateBlockReason()).toBe(expected);
  });
});

describe("checkForUpdate", () => {
  it.each([
    [true, ["Sem ligação. Verifique a internet e tente de novo."]],
    [false, []],
  ])("offline (manual %s) does not ask the host", async (manual, titles) => {
    online.value = false;
    const host = hostWithUpdate();
    await checkForUpdate(manual);
    expect(host.calls).toEqual([]);
    expect(toasts.list.map((t) => t.title)).toEqual(titles);
  });

  it.each([
    [true, ["Não há actualizações."]],
    [false, []],
  ])("no update (manual %s)", async (manual, titles) => {
    hostWithUpdate(null);
    await checkForUpdate(manual);
    expect(toasts.list.map((t) => t.title)).toEqual(titles);
    expect(pending.refreshes).toBe(1);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("an error is shown only when manual (manual %s)", async (manual, shown) => {
    installFakeHost({ "plugin:updater|check": () => { throw "manifesto inválido"; } });
    await checkForUpdate(manual);
    expect(toasts.list).toHaveLength(shown);
    if (shown) expect(toasts.list[0]).toMatchObject({ type: "error", title: "Não foi possível procurar actualizações.", description: "manifesto inválido" });
  });

  it("with a queued sale the toast's button names the reason, the handle is released, and pressing does nothing", async () => {
    pending.count = 1;
    const host = hostWithUpdate();
    await checkForUpdate(false);
    expect(host.calls).toContainEqual(["plugin:resources|close", { rid: 7 }]);
    const [toast] = toasts.list;
    expect(toast).toMatchObject({ type: "info", title: "Nova versão 0.2.0 disponível", duration: 600000 });
    expect(toast.action.label).toBe("Há vendas por emitir neste aparelho");
    const before = host.calls.length;
    toast.action.onClick();
    await new Promise((r) => setTimeout(r, 0));
    expect(host.calls.length).toBe(before);
    expect(toasts.list).toHaveLength(1);
  });

  it("a payment that starts while the toast is up blocks the install when the button is pressed", async () => {
    const host = hostWithUpdate();
    await checkForUpdate(false);
    const [toast] = toasts.list;
    expect(toast.action.label).toBe("Actualizar e reiniciar");
    expect(host.commands()).not.toContain("plugin:resources|close");
    setDesktopPaying(true);
    toast.action.onClick();
    await vi.waitFor(() => expect(toasts.list).toHaveLength(2));
    expect(toasts.list[1]).toEqual({ type: "warning", title: "A caixa está no meio de um pagamento" });
    expect(host.commands()).not.toContain("plugin:updater|download_and_install");
  });

  it("pressing the button twice starts one install", async () => {
    const host = hostWithUpdate();
    await checkForUpdate(false);
    toasts.list[0].action.onClick();
    toasts.list[0].action.onClick();
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:process|restart"));
    expect(host.commands().filter((c: string) => c === "plugin:updater|download_and_install")).toHaveLength(1);
    expect(host.commands()).not.toContain("plugin:resources|close");
  });

  it.each<[string, (toast: Record<string, any>) => void]>([
    ["the toast closes without the button", (toast) => toast.onStatusChange({ status: "unmounted" })],
    ["the button finds a block", (toast) => { setDesktopPaying(true); toast.action.onClick(); toast.onStatusChange({ status: "unmounted" }); }],
  ])("the handle is released once when %s", async (_name, act) => {
    const host = hostWithUpdate();
    await checkForUpdate(false);
    act(toasts.list[0]);
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:resources|close"));
    toasts.list[0].onStatusChange({ status: "unmounted" });
    await Promise.resolve();
    expect(host.commands().filter((c: string) => c === "plugin:resources|close")).toHaveLength(1);
    expect(host.commands()).not.toContain("plugin:updater|download_and_install");
  });

  it("a toast that goes away after its install started keeps the handle for the install", async () => {
    const host = hostWithUpdate();
    await checkForUpdate(false);
    toasts.list[0].action.onClick();
    toasts.list[0].onStatusChange({ status: "unmounted" });
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:process|restart"));
    expect(host.commands()).not.toContain("plugin:resources|close");
  });

  it("a sale queued while the toast is up is read afresh when the button is pressed", async () => {
    const host = hostWithUpdate();
    await checkForUpdate(false);
    pending.count = 2;
    toasts.list[0].action.onClick();
    await vi.waitFor(() => expect(toasts.list).toHaveLength(2));
    expect(pending.refreshes).toBe(2);
    expect(toasts.list[1].title).toBe("Há vendas por emitir neste aparelho");
    expect(host.commands()).not.toContain("plugin:updater|download_and_install");
  });

  it("no block: the button installs with a progress channel and restarts", async () => {
    const host = hostWithUpdate();
    await checkForUpdate(true);
    toasts.list[0].action.onClick();
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:process|restart"));
    expect(toasts.list[1]).toEqual({ type: "loading", title: "A instalar a actualização…" });
    const install = host.calls.find((c) => c[0] === "plugin:updater|download_and_install")!;
    expect(install[1]).toEqual({ rid: 7, onEvent: "__CHANNEL__:1" });
  });

  it("a failed install shows its error and does not restart", async () => {
    const host = hostWithUpdate(UPDATE, { "plugin:updater|download_and_install": () => { throw "assinatura inválida"; } });
    await checkForUpdate(false);
    toasts.list[0].action.onClick();
    await vi.waitFor(() => expect(toasts.list).toHaveLength(3));
    expect(toasts.list[2]).toEqual({ type: "error", title: "Não foi possível actualizar.", description: "assinatura inválida" });
    expect(toasts.dismissed).toEqual(["t2"]);
    expect(host.commands()).not.toContain("plugin:process|restart");
  });
});

describe("watchUpdates", () => {
  it("checks at once when online, then every 6 hours only when online then", async () => {
    vi.useFakeTimers();
    const host = hostWithUpdate(null);
    watchUpdates();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
    online.value = false;
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(1);
    online.value = true;
    await vi.advanceTimersByTimeAsync(21_600_000);
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(2);
    watchUpdates(); // a second call starts no second watch
    await vi.advanceTimersByTimeAsync(0);
    expect(host.commands().filter((c) => c === "plugin:updater|check")).toHaveLength(2);
    expect(toasts.list).toEqual([]);
    vi.useRealTimers();
  });
});
