import { beforeEach, describe, expect, it, vi } from "vitest";
import { fnKey, offlineInfo, useQueryCache } from "./queryCache";
import * as network from "./network";

describe("query cache", () => {
  beforeEach(() => {
    useQueryCache.setState({ entries: new Map(), epoch: 0 });
  });

  const keys = ["document", "document:FR 2026/1", "document/x", "documents", "documents:{}", "documentsX", "stock:levels:a"];

  it.each([
    [["document"], ["document", "document:FR 2026/1", "document/x"]],
    [["documents"], ["documents", "documents:{}"]],
    [["stock"], ["stock:levels:a"]],
    [["document", "documents"], ["document", "document:FR 2026/1", "document/x", "documents", "documents:{}"]],
    [[], []],
  ])("clearPrefix %j removes exactly %j and raises the epoch", (prefixes, removed) => {
    const cache = useQueryCache.getState();
    for (const k of keys) cache.put(k, k);
    cache.clearPrefix(prefixes);
    const left = [...useQueryCache.getState().entries.keys()];
    expect(left).toEqual(keys.filter((k) => !removed.includes(k)));
    expect(useQueryCache.getState().epoch).toBe(1);
  });

  it("put and clear keep the epoch; getQuery reads what put stored", () => {
    const cache = useQueryCache.getState();
    cache.put("a", { n: 1 });
    expect(useQueryCache.getState().getQuery("a")).toEqual({ n: 1 });
    useQueryCache.getState().clear();
    expect(useQueryCache.getState().getQuery("a")).toBeUndefined();
    expect(useQueryCache.getState().epoch).toBe(0);
  });

  it("notifies subscribers synchronously in subscription order", () => {
    const order: string[] = [];
    const a = useQueryCache.subscribe(() => order.push("a"));
    const b = useQueryCache.subscribe(() => order.push("b"));
    useQueryCache.getState().put("k", 1);
    a();
    b();
    expect(order).toEqual(["a", "b"]);
  });

  it("fnKey gives each function object its own stable key", () => {
    const f = () => 1;
    const g = () => 2;
    const kf = fnKey(f);
    expect(kf).toMatch(/^fn:\d+$/);
    expect(fnKey(f)).toBe(kf);
    const kg = fnKey(g);
    expect(kg).not.toBe(kf);
    expect(Number(kg.slice(3))).toBe(Number(kf.slice(3)) + 1);
  });

  it.each([
    ["a service answer", { items: [] }, undefined],
    ["an offline copy", { items: [], __offline: { at: "2026-01-02T10:00:00Z" } }, { at: "2026-01-02T10:00:00Z" }],
    ["a marker without a text date", { __offline: { at: 5 } }, undefined],
    ["a marker that is not an object", { __offline: "yes" }, undefined],
    ["null", null, undefined],
    ["a number", 3, undefined],
  ])("offlineInfo of %s", (_name, answer, expected) => {
    expect(offlineInfo(answer)).toEqual(expected);
  });

  it("raises the epoch on each window online event only while the page is online", () => {
    const spy = vi.spyOn(network, "isOnline");
    spy.mockReturnValue(true);
    window.dispatchEvent(new Event("online"));
    window.dispatchEvent(new Event("online"));
    expect(useQueryCache.getState().epoch).toBe(2);
    spy.mockReturnValue(false);
    window.dispatchEvent(new Event("online"));
    expect(useQueryCache.getState().epoch).toBe(2);
    spy.mockRestore();
  });
});
