// The company page: when the data tab lets a save through and what a save replaces, the
// e-invoicing badge, and the e-invoicing tab's mode choice and key as the owner sees them.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { tenantApi } from "../../core/api/endpoints";
import type { AnswerOf, Schemas } from "../../core/api/contract";
import { freshPage, memorySecrets } from "../../core/api/testing";
import type { Tenant } from "../../core/session";
import { useTenant } from "../../shell/stores";
import { renderWithKit } from "../../shell/widgets/testKit";
import { toaster } from "../../shell/widgets/toaster";
import CompanySettings from "./CompanySettings";

const GOOD_IBAN = "AO06004000001234567890070";

const TENANT: Schemas["Tenant"] = {
  id: "t1",
  nif: "5417000123",
  taxpayerType: "colectiva",
  company: { name: "Kianda Comércio, Lda", address: "Rua Rainha Ginga 12, Luanda", phone: "", email: "", iban: "", bankName: "" },
  feMode: "agt",
  fe: { configured: false, updatedAt: null },
  hasLogo: false,
  logoUrl: null,
  active: true,
};

function show(tenant: Partial<Tenant> = {}) {
  useTenant.setState({ tenant: { ...TENANT, ...tenant } as Tenant, loaded: true });
  renderWithKit(<CompanySettings />);
}

const save = () => screen.getByRole("button", { name: "Guardar alterações" }) as HTMLButtonElement;
const typeInto = (label: string, value: string) => {
  const field = screen.getByLabelText(new RegExp("^" + label)) as HTMLInputElement;
  fireEvent.focus(field);
  fireEvent.change(field, { target: { value } });
  return field;
};

beforeEach(() => freshPage(memorySecrets()));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useTenant.setState({ tenant: null, loaded: false });
});

describe("company data tab", { timeout: 30000 }, () => {
  it.each([
    ["the data as stored", "IBAN", "", true],
    ["a valid IBAN", "IBAN", GOOD_IBAN, true],
    ["an IBAN of 24 characters", "IBAN", GOOD_IBAN.slice(0, 24), false],
    ["an IBAN with other check digits", "IBAN", "AO07" + GOOD_IBAN.slice(4), false],
    ["an IBAN whose checksum fails", "IBAN", GOOD_IBAN.slice(0, 24) + "1", false],
    ["four digits of a phone", "Telefone", "9230", false],
    ["a phone with +244 and spaces", "Telefone", "+244 923 456 789", true],
    ["a one-letter name within spaces", "Nome da empresa", "  K  ", false],
    ["an address of two characters", "Morada", "Lu", false],
  ])("%s (%s %j): saving allowed is %s", (_n, label, value, enabled) => {
    show();
    typeInto(label, value);
    expect(save().disabled).toBe(!enabled);
  });

  it("emptying a bad IBAN enables saving again", () => {
    show();
    typeInto("IBAN", GOOD_IBAN.slice(0, 24));
    expect(save().disabled).toBe(true);
    typeInto("IBAN", "");
    expect(save().disabled).toBe(false);
  });

  it("a save sends the whole company and replaces the company record with the service's answer", async () => {
    const answer: AnswerOf<"/tenant", "patch"> = { tenant: { ...TENANT, company: { ...TENANT.company, name: "Kianda Serviços, Lda" } } };
    const update = vi.spyOn(tenantApi, "update").mockResolvedValue(answer);
    const toast = vi.spyOn(toaster, "create");
    show();
    typeInto("Nome da empresa", "Kianda Serviços, Lda");
    typeInto("Telefone", "+244 923 456 789");
    await act(async () => fireEvent.click(save()));
    expect(update).toHaveBeenCalledWith(expect.objectContaining({ name: "Kianda Serviços, Lda", address: TENANT.company.address, phone: "923456789" }));
    await waitFor(() => expect(useTenant.getState().tenant).toBe(answer.tenant));
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "success", title: "Dados da empresa actualizados" }));
  });

  it.each([
    ["agt without a key", { feMode: "agt", fe: { configured: false } }, true],
    ["interno without a key", { feMode: "interno", fe: { configured: false } }, false],
    ["agt with a key", { feMode: "agt", fe: { configured: true } }, false],
  ])("the e-invoicing tab's badge in %s: %s", (_n, patch, badge) => {
    show(patch as Partial<Tenant>);
    expect(screen.queryByTestId("fe-badge") !== null).toBe(badge);
  });
});

describe("e-invoicing tab", { timeout: 30000 }, () => {
  const openTab = () => fireEvent.click(screen.getByRole("tab", { name: /Facturação electrónica/ }));

  it("without a key, choosing the tax authority warns and sends nothing; the current mode sends nothing", async () => {
    const setMode = vi.spyOn(tenantApi, "setFeMode").mockResolvedValue({ success: true, mode: "agt" } satisfies AnswerOf<"/tenant/fe-mode", "patch">);
    const toast = vi.spyOn(toaster, "create");
    show({ feMode: "interno" } as Partial<Tenant>);
    openTab();
    fireEvent.click(await screen.findByRole("radio", { name: /Com AGT/ }));
    expect(toast).toHaveBeenCalledWith(expect.objectContaining({ type: "warning", title: "Adicione primeiro a chave privada da AGT" }));
    fireEvent.click(screen.getByRole("radio", { name: /Só emitir facturas/ }));
    expect(setMode).not.toHaveBeenCalled();
    expect((screen.getByRole("radio", { name: /Só emitir facturas/ }) as HTMLInputElement).checked).toBe(true);
  });

  it("a key accepted empties the form, which then offers to replace it, and drops the badge", async () => {
    const setKey = vi.spyOn(tenantApi, "setFeKey").mockResolvedValue({ success: true, configured: true, updatedAt: "2026-12-16T10:00:00Z" } satisfies AnswerOf<"/tenant/fe-key", "post">);
    show();
    openTab();
    expect(screen.getByTestId("fe-badge")).toBeTruthy();
    const area = (await screen.findByLabelText("Chave privada da AGT")) as HTMLTextAreaElement;
    const key = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIK" + "x".repeat(20) + "\n-----END PRIVATE KEY-----";
    fireEvent.change(area, { target: { value: "\n " + key + " \n" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Activar facturação electrónica/ })));
    expect(setKey).toHaveBeenCalledWith(key);
    expect(await screen.findByText("Substituir a chave AGT")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Substituir chave/ })).toBeTruthy();
    expect(area.value).toBe("");
    expect(screen.queryByTestId("fe-badge")).toBeNull();
    expect(within(screen.getByRole("tabpanel")).getByText("Facturação electrónica activa")).toBeTruthy();
  });
});

describe("tabs", { timeout: 30000 }, () => {
  afterEach(() => window.history.replaceState(null, "", "/"));
  it.each([
    ["?tab=backup", "Cópia de segurança da empresa"],
    ["?tab=nada", "Guardar alterações"],
  ])("the address %s opens the tab that shows %s", async (search, text) => {
    vi.spyOn(tenantApi, "backups").mockResolvedValue({ backups: [], failure: null });
    window.history.replaceState(null, "", "/app/empresa" + search);
    show();
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
