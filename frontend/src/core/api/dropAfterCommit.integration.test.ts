// @vitest-environment node
// Every write the page sends online, through its own REST client, against the real local cloud
// service with the answer lost after the service committed (the service's "drop" fault). The web
// engine sends such a request again by itself when a kept-alive connection closes before the
// answer; the fetch below does what it does, the same request once more. Each row checks what a
// doubled write would change.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

// Node has no web storage nor window; the page's modules read them at load.
await vi.hoisted(async () => (await import("./serviceTesting")).installNodeStorage());

import { setIdentity } from "../identity/index";
import { createFakeIdentity } from "../identity/fake";
import { useAuthStore } from "../../shell/stores";
import { resetNetworkForTests } from "../network";
import { resetSecretsForTest } from "../session/secrets";
import { resetAppCheckForTest } from "./appCheck";
import { cashApi, categoriesApi, customersApi, expensesApi, invoicesApi, productsApi, purchasesApi, stockApi, suppliersApi, teamApi } from "./endpoints";
import { watchAnswers } from "./contractCheck";
import { uuidV4 } from "./helpers";
import { serviceBuilt, startLocalService, type LocalService } from "./serviceTesting";
import { setApiEndpoint } from "./url";

const present = serviceBuilt();

let service: LocalService | null = null;
let base = "";
let token = "";
let answers: ReturnType<typeof watchAnswers> | null = null;

const realFetch = globalThis.fetch;

async function control(method: string, path: string, body?: unknown): Promise<any> {
  const answer = await realFetch(base + path, {
    method,
    headers: { ...(body === undefined ? {} : { "Content-Type": "application/json" }), ...(token ? { Authorization: "Bearer " + token } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const parsed = await answer.json().catch(() => null);
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${JSON.stringify(parsed)}`);
  return parsed;
}

/** The engine's own resend: a request whose connection closed before any answer goes again, as it was. */
async function engineFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  try {
    return await realFetch(input, init);
  } catch (error) {
    if (init?.signal?.aborted) throw error;
    resent.push(String(input));
    return realFetch(input, init);
  }
}
const resent: string[] = [];

const ctx = { warehouse: "", product: "", session: "", number: "", count: "", purchase: "" };
const total = async (path: string) => (await control("GET", path)).total as number;

interface WriteRow {
  name: string;
  path: string;
  write: () => Promise<unknown>;
  /** What a doubled write would change, and by how much one write changes it. */
  held: () => Promise<number>;
  once: number;
}

const today = () => new Date().toISOString().slice(0, 10);
const moves = () => total("/api/stock/moves");

const WRITES: WriteRow[] = [
  {
    name: "product CSV import of 3 rows, two without a code",
    path: "/api/products/import",
    write: () => productsApi.importCsv("nome;tipo;sku;preco;iva;stock\nFeijão 1 kg;fisico;;800;14;10\nAçúcar 1 kg;fisico;;700;14;5\nSal;fisico;SAL-1;200;14;3\n", false),
    held: () => total("/api/products"),
    once: 3,
  },
  { name: "Criar armazém", path: "/api/stock/warehouses", write: () => stockApi.createWarehouse("Armazém do Cazenga"), held: async () => (await control("GET", "/api/stock/warehouses")).warehouses.length, once: 1 },
  { name: "Encomendar o que falta", path: "/api/purchases/from-alerts", write: () => purchasesApi.fromAlerts(ctx.warehouse), held: () => total("/api/purchases"), once: 1 },
  { name: "a category", path: "/api/categories", write: () => categoriesApi.create({ name: "Bebidas" }), held: () => total("/api/categories"), once: 1 },
  { name: "a customer", path: "/api/customers", write: () => customersApi.create({ name: "João Manuel", nif: "005678901LA042" }), held: () => total("/api/customers"), once: 1 },
  {
    name: "a supplier",
    path: "/api/suppliers",
    write: () => suppliersApi.create({ name: "Distribuidora Kwanza, Lda", nif: "5417999001", phone: "", email: "", address: "Luanda", notes: "" }),
    held: () => total("/api/suppliers"),
    once: 1,
  },
  {
    name: "an expense",
    path: "/api/expenses",
    write: () => expensesApi.create({ date: today(), supplierName: "Loja do Bairro", category: "outras", description: "Sacos", total: 1140, iva: 14, paymentMethod: "Dinheiro" }),
    held: () => total("/api/expenses"),
    once: 1,
  },
  { name: "a stock adjustment", path: "/api/stock/adjust", write: () => stockApi.adjust({ warehouseId: ctx.warehouse, productId: ctx.product, qty: 7, expectedQty: 10, reason: "partido" }), held: moves, once: 1 },
  {
    name: "a cash movement",
    path: "/api/cash/",
    write: () => cashApi.movement(ctx.session, { type: "sangria", amount: 100, reason: "banco" }),
    held: async () => (await control("GET", "/api/cash/current")).session.movements.length,
    once: 1,
  },
  {
    name: "a sale from the editor",
    path: "/api/invoices",
    write: async () => {
      const { invoice } = await invoicesApi.emit(
        { invoiceType: "FR", customer: { name: "Consumidor final", nif: "999999999" }, items: [{ description: "Mesa", quantity: 1, unitPrice: 100, iva: 14 }], paymentMethod: "TPA", format: "A4" },
        uuidV4(),
      );
      ctx.number = String(invoice.invoiceNumber);
    },
    held: () => total("/api/documents"),
    once: 1,
  },
  {
    name: "a receipt's print counted",
    path: "/api/invoices/",
    write: () => invoicesApi.printed(ctx.number),
    held: async () => (await control("GET", "/api/invoices/" + encodeURIComponent(ctx.number))).local.printCount,
    once: 1,
  },
  {
    name: "a count saved",
    path: "/api/stock/counts",
    write: async () => {
      const { count } = await stockApi.saveCount(null, { warehouseId: ctx.warehouse, lines: [{ productId: ctx.product, counted: 5 }] });
      ctx.count = String(count.id);
    },
    held: () => total("/api/stock/counts"),
    once: 1,
  },
  { name: "the count applied", path: "/api/stock/counts/", write: () => stockApi.applyCount(ctx.count), held: moves, once: 1 },
  {
    name: "a transfer",
    path: "/api/stock/transfers",
    write: async () => {
      const other = (await control("GET", "/api/stock/warehouses")).warehouses.find((w: { id: string }) => w.id !== ctx.warehouse);
      return stockApi.createTransfer({ from: ctx.warehouse, to: other.id, items: [{ productId: ctx.product, qty: 1 }] });
    },
    held: () => total("/api/stock/transfers"),
    once: 1,
  },
  { name: "a store", path: "/api/team/stores", write: () => teamApi.createStore({ name: "Loja do Lobito" }), held: async () => (await control("GET", "/api/team/stores")).stores.length, once: 1 },
];

describe.skipIf(!present)("every write the page sends, its answer lost after the commit", () => {
  beforeAll(async () => {
    service = await startLocalService("zuv-drop-");
    base = service.origin;
    setApiEndpoint(base);
    localStorage.clear();
    resetSecretsForTest();
    resetAppCheckForTest();
    resetNetworkForTests();
    const identity = createFakeIdentity();
    identity.appCheckTokens = [""];
    setIdentity(identity);
    const email = `perdida-${Date.now()}@teste.ao`;
    const password = "segredo-forte-1";
    await control("POST", "/api/test/users", { email, password, verified: true, name: "Dona", tenant: { name: "Kianda Comércio, Lda", nif: "5417000123" } });
    await useAuthStore.getState().signIn(email, password);
    token = (await control("POST", "/api/auth/proxy/signin", { email, password })).idToken;
    await control("PATCH", "/api/tenant/fe-mode", { mode: "interno" });
    ctx.warehouse = (await control("GET", "/api/stock/warehouses")).current;
    ctx.product = (await control("POST", "/api/products", { name: "Óleo de soja 5 L", type: "fisico", price: 100, iva: 14, stock: 10, stockAlert: 20 })).item.id;
    ctx.session = (await control("POST", "/api/cash/open", { openingFloat: 1000 })).session.id;
    vi.stubGlobal("fetch", engineFetch);
    answers = watchAnswers(() => base);
  }, 60000);

  afterAll(() => {
    answers?.stop();
    vi.unstubAllGlobals();
    service?.stop();
  });

  // What the page receives, the replay of the lost answer included, is what the contract describes.
  afterEach(() => {
    const wrong = answers?.violations.splice(0) ?? [];
    expect(wrong, "answers outside the service's contract").toEqual([]);
  });

  it.each(WRITES)("$name: written once", async (row) => {
    const before = await row.held();
    await control("POST", "/api/test/faults", { pathPrefix: row.path, kind: "drop", count: 1 });
    resent.length = 0;
    await row.write();
    await control("DELETE", "/api/test/faults");
    expect(resent, "the answer was not lost: the row tests nothing").toHaveLength(1);
    expect((await row.held()) - before).toBe(row.once);
  });
});
