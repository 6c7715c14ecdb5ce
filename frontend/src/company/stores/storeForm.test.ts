import { describe, expect, it } from "vitest";
import { cleanPrefixes, storeBody, storeForm, storeFormError, stationDeviceOf } from "./storeForm";

describe("store editor", () => {
  it.each([
    ["one letter with spaces", { name: " a  " }, "Indique o nome da loja."],
    ["eight-digit phone", { name: "Loja", phone: "92345678" }, "Telefone inválido (9XX XXX XXX)."],
    ["good, spaces kept", { name: " Loja 1 " }, null],
  ])("%s", (_n, patch, error) => {
    expect(storeFormError({ ...storeForm(null), ...patch })).toBe(error);
  });
  it("keeps only digits, commas and spaces in the prefixes", () => {
    expect(cleanPrefixes("2;a, 21 x")).toBe("2, 21 ");
  });
  it("leaves an empty phone out and sends the prefixes even with the scale off", () => {
    const body = storeBody({ ...storeForm(null), name: "Loja", scale: { mode: "off", prefixes: "21" } });
    expect(body).toEqual({ name: "Loja", address: "", idleMinutes: 15, scale: { mode: "off", prefixes: "21" } });
    expect(storeBody({ id: "s1", name: "L", active: true, main: false, phone: "923456789" }, false)).toMatchObject({ phone: "923456789", active: false, idleMinutes: 15 });
  });
  it("opens an existing store with its values and the defaults for what it lacks", () => {
    expect(storeForm({ id: "s1", name: "L", active: true, main: true, phone: "+244923456789" })).toEqual({ name: "L", address: "", phone: "923456789", idleMinutes: 15, scale: { mode: "off", prefixes: "2" } });
  });
});

it("a registration becomes this computer's station device", () => {
  expect(stationDeviceOf({ tenantId: "t1", secret: "zps_x", posto: { id: "p1", storeId: "s1", name: "Caixa 1" } }, "Loja")).toEqual({ tenantId: "t1", postoId: "p1", secret: "zps_x", storeId: "s1", postoName: "Caixa 1", storeName: "Loja" });
});
