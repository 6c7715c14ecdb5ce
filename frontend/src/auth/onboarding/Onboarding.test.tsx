import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, freshPage, installFetch, on, type FakeFetch } from "../../core/api/testing";
import { profileRecord, refused, tenantRecord, type TenantRecord } from "../../core/api/testRecords";
import { useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { renderAt } from "../testRoutes";
import { TAXPAYER_TYPES } from "../../domain/taxpayer";
import Onboarding, { doneText, impliedStep, nifErrorShown } from "./Onboarding";

const GOOD_IBAN = "AO06004000001234567890070";
const tenant = (extra: Partial<TenantRecord> = {}) =>
  tenantRecord("t9", {
    nif: "5417000000",
    company: { name: "Kianda Comércio", address: "Talatona", phone: "", email: "", iban: "", bankName: "" },
    feMode: "agt",
    ...extra,
  });
const user = profileRecord("u1", { tenantId: "", email: "ana@kianda.ao" });

let net: FakeFetch;
beforeEach(() => {
  freshPage();
  useAuthStore.setState({ user: { ...user }, loading: false, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const show = () => renderAt("/app/comecar", "/app/comecar", <Onboarding />);
const byPlaceholder = (p: string) => screen.getByPlaceholderText(p) as HTMLInputElement;
const registerButton = () => screen.getByRole("button", { name: /Registar empresa/ }) as HTMLButtonElement;

describe("tax id field", () => {
  it.each([
    ["9 digits, not yet left", "541700000", "colectiva", false, false],
    ["9 digits, left", "541700000", "colectiva", true, true],
    ["10 characters with a letter, shown at once", "54170000A0", "colectiva", false, true],
    ["10 digits", "5417000000", "colectiva", true, false],
    ["empty, left", "", "colectiva", true, false],
    ["a BI number", "000000000LA000", "singular", true, false],
    ["14 characters of the wrong shape", "0000000000A000", "singular", false, true],
  ] as const)("%s", (_n, nif, type, touched, shown) => {
    expect(nifErrorShown(nif, type, touched)).toBe(shown);
  });
});

describe("steps", () => {
  it.each([
    ["no company", null, 0],
    ["a company without logo", tenant(), 1],
    ["a logo but no key", tenant({ hasLogo: true }), 2],
    ["a logo and a key", tenant({ hasLogo: true, fe: { configured: true, updatedAt: null } }), 3],
  ])("%s opens at step %s", (_n, t, step) => {
    expect(impliedStep(t)).toBe(step);
  });

  it.each([
    ["internal mode", tenant({ feMode: "interno", fe: { configured: true, updatedAt: null } }), /^Vai emitir sem AGT/],
    ["a key", tenant({ fe: { configured: true, updatedAt: null } }), /^A facturação electrónica está activa/],
    ["neither", tenant(), /^Já pode emitir pró-formas/],
  ])("the last step's text for %s", (_n, t, text) => {
    expect(doneText(t)).toMatch(text);
  });

  it("a failed company load shows its message and a retry instead of spinning for good", async () => {
    net = installFetch(on("/api/tenant", refused("UNAVAILABLE", "Serviço indisponível."), answer("/tenant", "get", 200, { tenant: null })));
    show();
    expect(await screen.findByText("Serviço indisponível.")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Tentar de novo" })));
    expect(await screen.findByText("Dados fiscais")).toBeTruthy();
  });

  it("loads the company first and resumes a company with a logo at the key step", async () => {
    net = installFetch(on("/api/tenant", answer("/tenant", "get", 200, { tenant: tenant({ hasLogo: true }) })));
    show();
    expect(await screen.findByText("Chave privada da AGT")).toBeTruthy();
  });
});

describe("company step", () => {
  beforeEach(() => {
    useTenant.setState({ tenant: null, loaded: true, error: null });
  });

  function fillCompany() {
    fireEvent.change(byPlaceholder("Ex.: Kianda Comércio, Lda"), { target: { value: "Kianda Comércio" } });
    fireEvent.change(byPlaceholder("Rua, bairro, município, província"), { target: { value: "Talatona" } });
  }

  it("keeps the button off until the company data are valid", () => {
    net = installFetch();
    show();
    expect(registerButton().disabled).toBe(true);
    fillCompany();
    expect(registerButton().disabled).toBe(false);
    fireEvent.change(byPlaceholder("AO06xxxxxxxxxxxxxxxxxxxxx"), { target: { value: "AO0600" } });
    expect(registerButton().disabled).toBe(true);
    fireEvent.change(byPlaceholder("AO06xxxxxxxxxxxxxxxxxxxxx"), { target: { value: GOOD_IBAN } });
    expect(registerButton().disabled).toBe(false);
  });

  it("every field of the company form shows its required mark or says it is optional", () => {
    net = installFetch();
    show();
    const labels = [...document.querySelectorAll("form label")].map((l) => l.textContent ?? "");
    expect(labels).toEqual(expect.arrayContaining(["Tipo de contribuinte*", "NIF da empresa*", "Morada*", "Telefone (opcional)"]));
    for (const label of labels) expect(label).toMatch(/\*$| \(opcional\)$/);
  });

  it("a tax id of the wrong shape is only marked, never sent", async () => {
    net = installFetch();
    show();
    fillCompany();
    fireEvent.change(byPlaceholder("5000000000"), { target: { value: "541 700-000" } });
    expect(byPlaceholder("5000000000").value).toBe("541700000");
    expect(screen.queryByText("O NIF da empresa tem 10 dígitos.")).toBeNull();
    await act(async () => fireEvent.click(registerButton()));
    expect(screen.getByText("O NIF da empresa tem 10 dígitos.")).toBeTruthy();
    expect(net.to("/api/tenant")).toHaveLength(0);
  });

  // What a browser does with a paste: the field's maxlength, when it has one, cuts the text first.
  const paste = (input: HTMLInputElement, text: string) =>
    fireEvent.change(input, { target: { value: input.maxLength >= 0 ? text.slice(0, input.maxLength) : text } });

  it.each([
    ["blanks and a dash", "colectiva", "541 700-9999", "5417009999"],
    ["dots, and more digits than the type holds", "colectiva", "541.700.9999.12", "5417009999"],
  ] as const)("a pasted formatted tax id (%s) is cleaned before it is cut", (_n, type, pasted, kept) => {
    net = installFetch();
    show();
    const field = byPlaceholder(TAXPAYER_TYPES[type].nifPlaceholder);
    paste(field, pasted);
    expect(field.value).toBe(kept);
  });

  it("creates the company, gives the profile its id and moves to the logo", async () => {
    net = installFetch(on("/api/tenant", answer("/tenant", "post", 201, { tenant: tenant() })));
    show();
    fillCompany();
    fireEvent.change(byPlaceholder("5000000000"), { target: { value: "5417000000" } });
    await act(async () => fireEvent.click(registerButton()));
    expect(await screen.findByText("É impresso no topo de cada documento. Pode adicionar mais tarde.")).toBeTruthy();
    expect(net.to("/api/tenant")[0].json).toEqual({
      nif: "5417000000",
      taxpayerType: "colectiva",
      company: { name: "Kianda Comércio", address: "Talatona", phone: "", email: "", iban: "", bankName: "" },
    });
    expect(useAuthStore.getState().user?.tenantId).toBe("t9");
    expect(useTenant.getState().tenant?.id).toBe("t9");
  });

  it.each([
    ["a tax id already registered", "NIF_TAKEN", "Já existe uma empresa registada com este NIF."],
    ["an IBAN the service refuses", "INVALID_IBAN", "IBAN inválido: confirme os dígitos."],
  ] as const)("a refused creation (%s) shows the service's message and keeps the form", async (_n, code, error) => {
    net = installFetch(on("/api/tenant", refused(code, error)));
    show();
    fillCompany();
    fireEvent.change(byPlaceholder("5000000000"), { target: { value: "5417000000" } });
    await act(async () => fireEvent.click(registerButton()));
    expect((await screen.findByRole("alert")).textContent).toContain(error);
    expect(byPlaceholder("Ex.: Kianda Comércio, Lda").value).toBe("Kianda Comércio");
    expect(byPlaceholder("5000000000").value).toBe("5417000000");
    expect(useAuthStore.getState().user?.tenantId).toBe("");
    expect(useTenant.getState().tenant).toBeNull();
    expect(screen.queryByText("É impresso no topo de cada documento. Pode adicionar mais tarde.")).toBeNull();
  });
});

describe("key step", () => {
  beforeEach(() => useTenant.setState({ tenant: tenant({ hasLogo: true }), loaded: true, error: null }));

  it("a failed internal-mode call leaves the step as it was", async () => {
    net = installFetch(on("/api/tenant/fe-mode", refused("INTERNAL", "Falhou.")));
    show();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Só emitir facturas, sem AGT" })));
    expect(screen.getByText("Chave privada da AGT")).toBeTruthy();
    expect(useTenant.getState().tenant?.feMode).toBe("agt");
  });

  it("the internal mode reaches the last step with its text", async () => {
    net = installFetch(on("/api/tenant/fe-mode", answer("/tenant/fe-mode", "patch", 200, { success: true, mode: "interno" })));
    show();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Só emitir facturas, sem AGT" })));
    expect(await screen.findByText("Tudo pronto, Kianda Comércio!")).toBeTruthy();
    expect(screen.getByText(/^Vai emitir sem AGT/)).toBeTruthy();
    expect(net.to("/api/tenant/fe-mode")[0].json).toEqual({ mode: "interno" });
  });

  it("a saved key marks the company configured", async () => {
    net = installFetch(on("/api/tenant/fe-key", answer("/tenant/fe-key", "post", 200, { success: true, configured: true, updatedAt: "2026-12-15T10:00:00.000Z" })));
    show();
    fireEvent.change(screen.getByLabelText("Chave privada da AGT"), { target: { value: "-----BEGIN PRIVATE KEY-----\n" + "A".repeat(64) + "\n-----END PRIVATE KEY-----" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Activar facturação electrónica/ })));
    expect(await screen.findByText(/^A facturação electrónica está activa/)).toBeTruthy();
    expect(useTenant.getState().tenant?.fe.configured).toBe(true);
  });
});
