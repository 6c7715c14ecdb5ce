import { describe, expect, it } from "vitest";
import type { Role } from "../../core/session";
import { memberFormError, ownerOnlyMember, permissionTicked, suggestUsername, toggledOverrides, USERNAME_PATTERN, PIN_PATTERN } from "./staffRules";

describe("suggestUsername", () => {
  it.each([
    ["two words with accents", "João Conceição", "joao.conceicao"],
    ["only the first two words", "Ana Maria dos Santos", "ana.maria"],
    ["one word", "Bruno", "bruno"],
    ["spaces around and between", "  Zé   Gonçalves ", "ze.goncalves"],
    ["characters outside the pattern dropped", "O'Neil Dias!", "oneil.dias"],
    ["at most 30 characters", "Abcdefghijklmnopqrstu Vwxyzabcdefghij", "abcdefghijklmnopqrstu.vwxyzabc"],
  ])("%s", (_n, name, expected) => {
    expect(suggestUsername(name)).toBe(expected);
  });
});

describe("user names and PINs", () => {
  it.each([
    ["ana", true],
    ["ana.bela_2-x", true],
    ["9ana", true],
    ["ab", false],
    ["joão", false],
    [".ana", false],
    ["Ana", false],
    ["a".repeat(31), false],
  ])("user name %s: %s", (name, ok) => {
    expect(USERNAME_PATTERN.test(name)).toBe(ok);
  });
  it.each([
    ["123", false],
    ["1234", true],
    ["123456", true],
    ["1234567", false],
    ["12a4", false],
  ])("PIN %s: %s", (pin, ok) => {
    expect(PIN_PATTERN.test(pin)).toBe(ok);
  });
});

describe("permission overrides", () => {
  const caixa: Role = { id: "caixa", label: "Caixa", perms: ["sell", "cash"], discount: 5 };
  it("clearing a permission the role grants stores false; ticking it again removes the key", () => {
    const off = toggledOverrides(caixa, {}, "sell", false);
    expect(off).toEqual({ sell: false });
    expect(permissionTicked(caixa, off, "sell")).toBe(false);
    expect(toggledOverrides(caixa, off, "sell", true)).toEqual({});
  });
  it("ticking one the role lacks stores true", () => {
    const on = toggledOverrides(caixa, {}, "refund", true);
    expect(on).toEqual({ refund: true });
    expect(permissionTicked(caixa, on, "refund")).toBe(true);
    expect(permissionTicked(caixa, on, "cash")).toBe(true);
    expect(permissionTicked(caixa, on, "team")).toBe(false);
  });
});

describe("ownerOnlyMember", () => {
  const plain = { id: "m2", effectivePerms: ["sell"] };
  const manager = { id: "m3", effectivePerms: ["sell", "team"] };
  it.each([
    ["the owner, any member", { owner: true, memberId: null }, manager, false],
    ["the owner, himself listed", { owner: true, memberId: "m3" }, manager, false],
    ["a manager, himself", { owner: false, memberId: "m3" }, manager, true],
    ["a manager, another with team", { owner: false, memberId: "m1" }, manager, true],
    ["a manager, a cashier", { owner: false, memberId: "m1" }, plain, false],
  ])("%s", (_n, viewer, member, expected) => {
    expect(ownerOnlyMember(member, viewer)).toBe(expected);
  });
});

describe("memberFormError", () => {
  const good = { name: "Ana", username: "ana", storeIds: ["s1"], pin: "2468", password: "" };
  it.each([
    ["one-letter name", { name: " a " }, "Indique o nome."],
    ["bad user name", { username: "ab" }, "Utilizador: 3 a 30 letras sem acentos, números, ponto, hífen ou sublinhado."],
    ["no store", { storeIds: [] }, "Escolha pelo menos uma loja."],
    ["three-digit PIN", { pin: "123" }, "O PIN tem 4 a 6 algarismos."],
    ["short password", { password: "curta" }, "A palavra-passe tem pelo menos 8 caracteres."],
    ["all good", {}, null],
  ])("%s", (_n, patch, expected) => {
    expect(memberFormError({ ...good, ...patch }, true)).toBe(expected);
  });
  it("an existing member needs no PIN", () => {
    expect(memberFormError({ ...good, pin: "" }, false)).toBeNull();
  });
});
