import { describe, expect, it } from "vitest";
import { ApiError, networkError } from "./errors";
import { outcomeUnknown, writeKey } from "./writeKey";

describe("a write's key across the user's presses", () => {
  it.each([
    ["no answer", networkError(), true],
    ["a time-out", new ApiError("O serviço não respondeu a tempo. Tente de novo.", "TIMEOUT", 0), true],
    ["trouble on the service", new ApiError("Erro 503. Tente novamente.", "ERROR", 503), true],
    ["too many requests", new ApiError("Erro 429. Tente novamente.", "ERROR", 429), true],
    ["a refusal", new ApiError("Já existe um funcionário com este utilizador.", "USERNAME_TAKEN", 409), false],
    ["a fault of the page", new Error("boom"), false],
  ])("after %s the same body goes again under the same key: %s", (_, failure, kept) => {
    const keys = writeKey();
    const first = keys.keyFor({ name: "Caixa 1" });
    keys.settle(failure);
    expect(outcomeUnknown(failure)).toBe(kept);
    expect(keys.keyFor({ name: "Caixa 1" }) === first).toBe(kept);
  });

  it("an answer ends the key: the same body pressed again later is a new write", () => {
    const keys = writeKey();
    const first = keys.keyFor(null);
    keys.settle();
    expect(keys.keyFor(null)).not.toBe(first);
  });

  it("a body changed after a lost answer takes a new key, and going back to the first body does not bring the old one", () => {
    const keys = writeKey();
    const first = keys.keyFor({ name: "Caixa 1" });
    keys.settle(networkError());
    const second = keys.keyFor({ name: "Caixa 2" });
    expect(second).not.toBe(first);
    keys.settle(networkError());
    expect(keys.keyFor({ name: "Caixa 2" })).toBe(second);
    expect(keys.keyFor({ name: "Caixa 1" })).not.toBe(first);
  });
});
