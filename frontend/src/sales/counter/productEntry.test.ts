// enterCode over fake lookups: the by-code road with its name-search fallback, scale labels, the
// offline catalogue, and scans in quick succession; and the store's stock check.
import { describe, expect, it, vi } from "vitest";
import type { Product } from "../../domain/product";
import type { Store } from "../../core/session/types";
import { addToCartLines, type CartLine } from "./cart";
import { lookupOf } from "./catalogueIndex";
import { createCodeEntry, createStockCheck, createStockRecheck, heldStockAllows, indexCatalogue, stockRefusal, type EntryDeps } from "./productEntry";

const product = (id: string, extra: Partial<Product> = {}): Product => ({ id, name: "Produto " + id, type: "fisico", price: 1000, iva: 0, ...extra }) as Product;
const notFound = () => Promise.reject(Object.assign(new Error("Produto não encontrado."), { code: "NOT_FOUND" }));

function setup({ codes, names, catalogue, ...over }: Partial<Omit<EntryDeps, "catalogue">> & { codes?: Record<string, Product>; names?: Product[]; catalogue?: Product[] } = {}) {
  const added: [string, number][] = [];
  const shown: { items: string[]; text: string }[] = [];
  const warned: string[] = [];
  const byCode = vi.fn((code: string) => (codes?.[code] ? Promise.resolve({ item: codes[code] }) : notFound()));
  const search = vi.fn(async () => names ?? []);
  const deps: EntryDeps = {
    store: () => null,
    online: () => true,
    canSellOffline: () => false,
    catalogue: async () => lookupOf(catalogue ?? []),
    byCode,
    search,
    addWithCheck: async (p, q) => void added.push([p.id, q]),
    showResults: (items, text) => shown.push({ items: items.map((p) => p.id), text }),
    warn: (t) => warned.push(t),
    ...over,
  };
  return { enterCode: createCodeEntry(deps), added, shown, warned, byCode, search };
}

const weighing: Store = { id: "s1", name: "Loja", active: true, main: true, scale: { mode: "weight", prefixes: "2, 21" } };
const pricing: Store = { ...weighing, scale: { mode: "price", prefixes: "2, 21" } };
const noScale: Store = { ...weighing, scale: { mode: "off", prefixes: "2, 21" } };

describe("enterCode online", () => {
  it("a known code adds its product with the typed quantity", async () => {
    const t = setup({ codes: { "5601": product("p1") } });
    await t.enterCode("3*5601");
    expect(t.added).toEqual([["p1", 3]]);
    expect(t.byCode).toHaveBeenCalledWith("5601");
  });

  it("an unknown code whose name search finds one product adds it", async () => {
    const t = setup({ names: [product("p2")] });
    await t.enterCode("2*arroz");
    expect(t.search).toHaveBeenCalledWith("arroz");
    expect(t.added).toEqual([["p2", 2]]);
  });

  it("two hits are shown with the text given back, and nothing is added", async () => {
    const t = setup({ names: [product("p2"), product("p3")] });
    await t.enterCode(" arroz ");
    expect(t.added).toEqual([]);
    expect(t.shown).toEqual([{ items: ["p2", "p3"], text: "arroz" }]);
    expect(t.warned).toEqual([]);
  });

  it("no hit warns without catalogue words; a failed name search counts as no hit", async () => {
    const t = setup({ search: () => Promise.reject(new TypeError("Failed to fetch")) });
    await t.enterCode("xyz");
    expect(t.warned).toEqual(['Nada encontrado para "xyz".']);
  });

  it.each([
    ["weight: by the plu", weighing, { "00123": product("p1") }, [["p1", 1.25]]],
    ["weight: by the plu without its zeros", weighing, { "123": product("p1") }, [["p1", 1.25]]],
    ["price: Kz with VAT over the gross unit price", pricing, { "00123": product("p1", { price: 500, iva: 0 }) }, [["p1", 2.5]]],
    ["off: looked up as an ordinary barcode", noScale, { "2100123012505": product("p9") }, [["p9", 1]]],
  ] as [string, Store, Record<string, Product>, [string, number][]][])("scale label, %s", async (_name, store, codes, added) => {
    const t = setup({ store: () => store, codes });
    await t.enterCode("2100123012505");
    expect(t.added).toEqual(added);
  });

  it("two scans in quick succession both land, in the order scanned, though the first answers last", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const t = setup({
      byCode: async (code: string) => {
        if (code === "A") await slow;
        return { item: product(code) };
      },
    });
    const first = t.enterCode("A");
    const second = t.enterCode("B");
    await new Promise((r) => setTimeout(r, 5));
    expect(t.added).toEqual([]);
    release();
    await Promise.all([first, second]);
    expect(t.added).toEqual([["A", 1], ["B", 1]]);
  });

  it("a failing addition does not stop the scans after it", async () => {
    const t = setup({ codes: { A: product("A"), B: product("B") } });
    const real = t.added;
    const enterCode = createCodeEntry({
      store: () => null,
      online: () => true,
      canSellOffline: () => false,
      catalogue: async () => lookupOf([]),
      byCode: async (c) => ({ item: product(c) }),
      search: async () => [],
      addWithCheck: async (p, q) => {
        if (p.id === "A") throw new Error("boom");
        real.push([p.id, q]);
      },
      showResults: () => {},
      warn: () => {},
    });
    await expect(enterCode("A")).rejects.toThrow("boom");
    await enterCode("B");
    expect(real).toEqual([["B", 1]]);
  });
});

describe("enterCode with the catalogue the page holds", () => {
  const catalogue = [product("p1", { barcode: "5601", code: "A1" }), product("p2", { barcode: "A1" }), product("p3", { code: "5601" })];

  it.each([
    ["a barcode before a code", "5601", "p1"],
    ["a code another product holds as barcode goes to that barcode", "A1", "p2"],
    ["a code alone", "nada", null],
  ])("the index reads codes as findByCode does: %s", (_n, code, id) => {
    expect(indexCatalogue(catalogue)(code)?.id ?? null).toBe(id);
  });

  function heldSetup(over: Partial<Omit<EntryDeps, "catalogue">> & { codes?: Record<string, Product>; catalogue?: Product[] } = {}) {
    const heldAdds: [string, number, Promise<Product | null>][] = [];
    const index = indexCatalogue(catalogue);
    const t = setup({
      codes: { "5601": product("p1", { price: 1200 }) },
      held: index,
      addHeld: async (p, q, fresh) => void heldAdds.push([p.id, q, fresh()]),
      ...over,
    });
    return { ...t, heldAdds };
  }

  it("a held code goes in at once, the service asked when the line is in and its answer handed on", async () => {
    const t = heldSetup();
    let answered = false;
    t.byCode.mockImplementationOnce(() => new Promise(() => undefined));
    const done = t.enterCode("2*5601").then(() => (answered = true));
    // The service never answers here: the line does not wait for it.
    await done;
    expect(answered).toBe(true);
    expect(t.heldAdds.map(([id, q]) => [id, q])).toEqual([["p1", 2]]);
    expect(t.byCode).toHaveBeenCalledWith("5601");
    expect(t.added).toEqual([]);
  });

  it("a held code goes in within the call itself, yet after a scan before it that still waits for the service", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const order: string[] = [];
    const t = heldSetup({
      codes: { "7777": product("p7") },
      addHeld: async (p) => void order.push(p.id),
      addWithCheck: async (p) => void order.push(p.id),
    });
    void t.enterCode("5601");
    expect(order).toEqual(["p1"]);
    t.byCode.mockImplementationOnce(async (code) => (await slow, { item: product(code === "7777" ? "p7" : "?") }));
    const first = t.enterCode("7777");
    const second = t.enterCode("A1");
    await Promise.resolve();
    expect(order).toEqual(["p1"]);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(["p1", "p7", "p2"]);
    // Once nothing waits, the next held code goes in at once again.
    void t.enterCode("5601");
    expect(order).toEqual(["p1", "p7", "p2", "p1"]);
  });

  it("the service's answer is the fresh product, or null when it has none", async () => {
    const t = heldSetup({ codes: {} });
    await t.enterCode("A1");
    expect(await t.heldAdds[0][2]).toBeNull();
    const u = heldSetup();
    await u.enterCode("5601");
    expect((await u.heldAdds[0][2])?.price).toBe(1200);
  });

  it.each([
    ["a code the copy does not hold", "7777", () => true, null],
    ["a scale label", "2000001002507", () => true, pricing],
    ["offline with offline selling on", "5601", () => false, null],
  ])("goes the usual road: %s", async (_n, code, online, store) => {
    const t = heldSetup({ online, canSellOffline: () => true, store: () => store, catalogue });
    await t.enterCode(code);
    expect(t.heldAdds).toEqual([]);
  });
});

describe("the stock the page holds", () => {
  const deps = (allowNegative: boolean, cart: CartLine[] = []) => ({ allowNegative: () => allowNegative, cart: () => cart });

  it.each([
    ["enough held", new Map([["p1", 3]]), false, 2, true],
    ["two in the cart and a level of 2: one more is no", new Map([["p1", 2]]), false, 1, false],
    ["the copy does not hold the product: the service says", new Map([["p9", 2]]), false, 1, null],
    ["no copy", null, false, 1, null],
    ["negative stock allowed", null, true, 50, true],
  ] as const)("%s", (_n, held, negative, added, expected) => {
    const cart = _n.startsWith("two") ? addToCartLines([], product("p1"), 2).lines : [];
    expect(heldStockAllows(held, deps(negative, cart), product("p1"), added)).toBe(expected);
  });

  it("a service's product is never limited", () => {
    expect(heldStockAllows(null, deps(false), product("p1", { type: "servico" }), 9)).toBe(true);
  });

  it.each([
    ["the level covers the cart", 3, null],
    ["the level no longer covers what was added", 2, "Só há 2 de Água nesta loja."],
  ])("the recheck after a held addition: %s", async (_n, qty, title) => {
    // The cart holds 3, of which the held addition put 1.
    const recheck = createStockRecheck({
      allowNegative: () => false,
      online: () => true,
      store: () => ({ ...weighing, warehouseId: "w1" }),
      levels: async () => ({ levels: [{ warehouseId: "w1", qty }] }),
      cart: () => addToCartLines([], product("p1"), 3).lines,
      refuse: () => undefined,
    });
    const refusal = await recheck("p1", "fisico", "Água", 1);
    expect(refusal?.title ?? null).toBe(title);
    if (refusal) expect(refusal.description).toBe("Já tem 2 nesta venda.");
  });
});

describe("enterCode offline with offline selling on", () => {
  const catalogue = [product("p1", { code: "00123", barcode: "5601" }), product("p2", { name: "Açúcar", code: "777" }), product("p3", { name: "Açúcar mascavado" })];
  const offline = (extra: Partial<Omit<EntryDeps, "catalogue">> = {}) => setup({ online: () => false, canSellOffline: () => true, catalogue, ...extra });

  it("finds by barcode and by label in the catalogue, never asking the service", async () => {
    const t = offline({ store: () => weighing });
    await t.enterCode("2*5601");
    await t.enterCode("2100123012505");
    expect(t.added).toEqual([["p1", 2], ["p1", 1.25]]);
    expect(t.byCode).not.toHaveBeenCalled();
  });

  it("a name with several hits shows them; a name found nowhere warns with the catalogue words", async () => {
    const t = offline();
    await t.enterCode("acucar");
    expect(t.shown[0].items).toEqual(["p2", "p3"]);
    await t.enterCode("feijão");
    expect(t.warned).toEqual(['Nada encontrado para "feijão" na cópia do catálogo.']);
  });

  it("offline with offline selling off goes the online road (answered from cached data)", async () => {
    const t = setup({ online: () => false, canSellOffline: () => false, catalogue, codes: { "5601": product("p1") } });
    await t.enterCode("5601");
    expect(t.byCode).toHaveBeenCalledWith("5601");
    expect(t.added).toEqual([["p1", 1]]);
  });
});

describe("checkStoreStock", () => {
  it.each([
    ["level 2, 2 in the cart, one more", 2, 2, 1, { title: "Só há 2 de Água nesta loja.", description: "Já tem 2 nesta venda." }],
    ["level 0, none in the cart", 0, 0, 1, { title: "Água está esgotado nesta loja.", description: "Dê entrada em Compras ou faça uma transferência de outro armazém." }],
    ["level 1,5 and 2 asked", 1.5, 0, 2, { title: "Só há 1,5 de Água nesta loja.", description: "Dê entrada em Compras ou faça uma transferência de outro armazém." }],
    ["exactly what is there", 3, 2, 1, null],
    ["rounding noise within 3 decimals", 0.3, 0.1, 0.2, null],
  ])("%s", (_name, available, inCart, added, expected) => {
    expect(stockRefusal(available, inCart, added, "Água")).toEqual(expected);
  });

  function check(over: { allowNegative?: boolean; online?: boolean; levels?: () => Promise<{ levels: { warehouseId: string; qty: number }[] }>; store?: Store | null; cart?: CartLine[] } = {}) {
    const refused: string[] = [];
    const levels = vi.fn(over.levels ?? (async () => ({ levels: [{ warehouseId: "w1", qty: 2 }, { warehouseId: "s1", qty: 50 }] })));
    const run = createStockCheck({
      allowNegative: () => over.allowNegative ?? false,
      online: () => over.online ?? true,
      store: () => (over.store === undefined ? { ...weighing, warehouseId: "w1" } : over.store),
      levels,
      cart: () => over.cart ?? addToCartLines([], product("p1"), 2).lines,
      refuse: (r) => refused.push(r.title),
    });
    return { run, refused, levels };
  }

  it("counts every line of the product against the store's warehouse", async () => {
    const c = check();
    expect(await c.run("p1", "fisico", "Água", 1)).toBe(false);
    expect(c.refused).toEqual(["Só há 2 de Água nesta loja."]);
  });

  it.each([
    ["negative stock allowed", { allowNegative: true }, "fisico"],
    ["a service", {}, "servico"],
    ["offline", { online: false }, "fisico"],
  ])("allowed at once: %s", async (_name, over, type) => {
    const c = check(over);
    expect(await c.run("p1", type, "Água", 5)).toBe(true);
    expect(c.levels).not.toHaveBeenCalled();
  });

  it("an absent type counts as physical", async () => {
    expect(await check().run("p1", undefined, "Água", 1)).toBe(false);
  });

  it("a failed request lets the product in", async () => {
    expect(await check({ levels: () => Promise.reject(new Error("500")) }).run("p1", "fisico", "Água", 9)).toBe(true);
  });

  it("without a store nothing is available", async () => {
    const c = check({ store: null, cart: [] });
    expect(await c.run("p1", "fisico", "Água", 1)).toBe(false);
    expect(c.refused).toEqual(["Água está esgotado nesta loja."]);
  });

  it("a store without its own warehouse sells from its id", async () => {
    expect(await check({ store: { ...weighing, warehouseId: undefined }, cart: [] }).run("p1", "fisico", "Água", 40)).toBe(true);
  });
});
