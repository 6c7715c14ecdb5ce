import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, freshPage, installFetch, type FakeFetch, type SentRequest } from "../../core/api/testing";
import { customerRecord, pageOf } from "../../core/api/testRecords";
import { listOutbox, openOfflineDb } from "../../core/offline/db";
import type { OutboxRow } from "../../core/offline/rows";
import { freshOfflineStore, signInAs } from "../../core/offline/testing";
import { useAuthStore } from "../../shell/stores/auth";
import { toaster } from "../../shell/widgets/toaster";
import { resetEngineForTests } from "../../core/sync/engine";
import Sync from "./SyncPage";
import { syncPageData } from "./syncPage";
import { showScreen } from "../../shell/screenTesting";


const NOW = "2026-12-15T10:00:00.000Z";
function row(id: string, seq: number, patch: Partial<OutboxRow> = {}): OutboxRow {
  return { id, kind: "customer.create", body: { id, name: "Ana" }, path: "/customers", method: "POST", uid: "u1", tenantId: "t1", storeId: null, postoId: null, createdAt: NOW, status: "pending", label: "Cliente Ana", seq, target: "customer:" + id, ...patch };
}

async function store(...rows: OutboxRow[]): Promise<void> {
  const db = await openOfflineDb();
  for (const r of rows) await db.put("outbox", r);
}

let net: FakeFetch;

function show() {
  showScreen(Sync, "/");
}

// The service's customers as the page's passes and re-reads meet them.
function customers(req: SentRequest): Response | undefined {
  const [path] = req.path.replace(/^\/api/, "").split("?");
  const name = String((req.json as { name?: unknown } | undefined)?.name ?? "Cliente");
  if (path === "/customers") {
    return req.method === "GET" ? answer("/customers", "get", 200, pageOf([])) : answer("/customers", "post", 201, { item: customerRecord("cu_1", { name }) });
  }
  if (path.startsWith("/customers/") && req.method === "PUT") return answer("/customers/{id}", "put", 200, { item: customerRecord(path.slice(11), { name }) });
  return undefined;
}

beforeEach(async () => {
  freshPage();
  await freshOfflineStore();
  resetEngineForTests();
  signInAs("u1", { tenantId: "t1" });
  useAuthStore.setState({ user: { uid: "u1", tenantId: "t1", name: "Ana" } as never, loading: false, offline: false });
  net = installFetch(customers);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the groups of the page", () => {
  it("puts my rows by state and others' by person, in the order first met", () => {
    const data = syncPageData(
      [
        row("a", 1, { status: "failed" }),
        row("b", 2, { status: "conflict" }),
        row("c", 3, { status: "sending" }),
        row("d", 4, { uid: "u2", userName: "Rui", kind: "invoice.emit" }),
        row("e", 5, { uid: "u3" }),
        row("f", 6, { uid: "u2", userName: "Rui B" }),
        row("g", 7, { uid: "u4", tenantId: "t9" }),
      ],
      "u1",
      "t1",
    );
    expect(data.groups.map((g) => [g.title, g.rows.map((r) => r.id)])).toEqual([
      ["Por rever", ["b"]],
      ["Falhou", ["a"]],
      ["Por sincronizar", ["c"]],
    ]);
    expect(data.otherPeople.map((g) => [g.name, g.rows.length, g.sales])).toEqual([
      ["Rui", 2, 1],
      ["Outra pessoa", 1, 0],
    ]);
    expect(data.otherAccounts.map((g) => g.name)).toEqual(["Outra conta"]);
    expect(syncPageData([row("g", 1, { tenantId: "t9" })], "", "").otherAccounts).toEqual([]);
  });
});

describe("the synchronisation page", { timeout: 30000 }, () => {
  it("with only another person's rows shows the empty state and their group, without buttons", async () => {
    await store(row("x", 1, { uid: "u2", userName: "Rui" }));
    show();
    await screen.findByText("Nada por sincronizar");
    const group = await screen.findByTestId("sync-other");
    expect(group.textContent).toContain("Rui");
    expect(group.textContent).toContain("1 operação");
    expect(within(group).queryByRole("button")).toBeNull();
  });

  it("Aplicar o meu sends the edit without its base time and the row leaves the queue", async () => {
    await store(row("op_1", 1, { kind: "customer.update", path: "/customers/cu_1", method: "PUT", body: { name: "B" }, baseUpdatedAt: "2026-01-01", status: "conflict", error: { code: "CONFLICT", message: "Mudou.", current: { name: "A" } } }));
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Aplicar o meu" }));
    await waitFor(async () => expect(await listOutbox()).toHaveLength(0));
    const sent = net.to("/api/customers/cu_1")[0];
    expect(sent.method).toBe("PUT");
    expect(sent.headers["x-base-updated-at"]).toBeUndefined();
  });

  it("Manter o do servidor removes the row without sending it and re-reads the list", async () => {
    await store(row("op_1", 1, { kind: "customer.update", path: "/customers/cu_1", method: "PUT", status: "conflict", error: { code: "CONFLICT", message: "Mudou.", current: { name: "A", keywords: ["x"] } } }));
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Ver diferenças" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("No servidor");
    expect(dialog.textContent).not.toContain("keywords");
    fireEvent.click(within(dialog).getByRole("button", { name: "Fechar" }));
    fireEvent.click(await screen.findByRole("button", { name: "Manter o do servidor" }));
    await waitFor(async () => expect(await listOutbox()).toHaveLength(0));
    expect(net.to("/api/customers/cu_1")).toHaveLength(0);
    await waitFor(() => expect(net.sent.some((r) => r.path.startsWith("/api/customers?"))).toBe(true));
  });

  it("Tentar de novo on a failed create also frees the edit that depended on it; the pass sends both", async () => {
    await store(
      row("cu_1", 1, { status: "failed", error: { code: "VALIDATION", message: "NIF?" } }),
      row("op_2", 2, { kind: "customer.update", path: "/customers/cu_1", method: "PUT", status: "failed", error: { code: "DEPENDS", message: "depende de Cliente Ana" }, waitingFor: "cu_1" }),
    );
    show();
    const [retry] = await screen.findAllByRole("button", { name: "Tentar de novo" });
    fireEvent.click(retry);
    await waitFor(async () => expect(await listOutbox()).toHaveLength(0));
    expect(net.sent.filter((r) => r.method !== "GET").map((r) => r.method + " " + r.path)).toEqual(["POST /api/customers", "PUT /api/customers/cu_1"]);
  });

  it("will not discard a sale the service already issued", async () => {
    await store(row("k-1", 1, { kind: "invoice.emit", status: "failed", error: { code: "X", message: "x" }, body: { customer: {}, items: [] }, path: "/invoices" }));
    const db = await openOfflineDb();
    await db.put("sent", { id: "k-1", invoiceNumber: "FR 1", at: NOW });
    const toast = vi.spyOn(toaster, "create");
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Descartar" }));
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog.textContent).toContain("Esta venda ainda não foi emitida.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Descartar" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "warning", title: "Esta venda já foi emitida e fica neste aparelho." })));
    expect(await listOutbox()).toHaveLength(1);
  });
});
