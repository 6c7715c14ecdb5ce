import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, failedFetch, freshPage, installFetch, on, type FakeFetch } from "../core/api/testing";
import { refused } from "../core/api/testRecords";
import AuthAction, { INCOMPLETE_LINK_TEXT } from "./AuthAction";
import RecoverPassword from "./RecoverPassword";
import { renderAt } from "./testRoutes";

let net: FakeFetch;
let codeSeq = 0;
// The check is shared for the page's life per link, so every test uses codes of its own.
const freshCode = () => `oob-code-${++codeSeq}-xxxxxxxx`;

beforeEach(() => {
  freshPage();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const open = (query: string) => renderAt("/auth/action" + query, "/auth/*", <AuthAction />);

describe("e-mail links", () => {
  it.each([
    ["an unknown mode", "?mode=recoverEmail&oobCode=" + "a".repeat(20)],
    ["a code of 10 characters", "?mode=verifyEmail&oobCode=" + "a".repeat(10)],
    ["no code", "?mode=resetPassword"],
  ])("%s is incomplete and checks nothing", (_n, query) => {
    net = installFetch();
    open(query);
    expect(screen.getByText(INCOMPLETE_LINK_TEXT)).toBeTruthy();
    expect(net.sent).toHaveLength(0);
  });

  it("confirms an address once per page life and offers the sign-in with the e-mail", async () => {
    const code = freshCode();
    net = installFetch(on("/api/auth/proxy/action", answer("/auth/proxy/action", "post", 200, { email: "ana@kianda.ao", done: true })));
    open(`?mode=verifyEmail&oobCode=${code}`);
    expect(await screen.findByText("ana@kianda.ao confirmado.")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Entrar no Zuvarento" }).getAttribute("href")).toBe("/entrar?email=ana%40kianda.ao");
    cleanup();
    open(`?mode=verifyEmail&oobCode=${code}`);
    expect(await screen.findByText("Email confirmado")).toBeTruthy();
    expect(net.to("/api/auth/proxy/action")).toHaveLength(1);
    expect(net.to("/api/auth/proxy/action")[0].json).toEqual({ mode: "verifyEmail", oobCode: code });
  });

  it("a refused check shows its message", async () => {
    net = installFetch(on("/api/auth/proxy/action", refused("INVALID_OOB_CODE", "Este link já foi usado.")));
    open(`?mode=verifyEmail&oobCode=${freshCode()}`);
    expect(await screen.findByText("Este link já foi usado.")).toBeTruthy();
    expect(screen.getByText("Não foi possível confirmar")).toBeTruthy();
  });

  describe("new password", () => {
    const fill = (a: string, b: string) => {
      const [first, second] = document.querySelectorAll("input[type=password]");
      fireEvent.change(first, { target: { value: a } });
      fireEvent.change(second, { target: { value: b } });
    };
    it.each([
      ["7 characters, even when both differ", "1234567", "x", "A palavra-passe deve ter pelo menos 8 caracteres."],
      ["a mismatch", "12345678", "12345679", "As palavras-passe não coincidem."],
    ])("%s is refused before any request", async (_n, a, b, message) => {
      net = installFetch(on("/api/auth/proxy/action", answer("/auth/proxy/action", "post", 200, { email: "ana@kianda.ao", done: false })));
      open(`?mode=resetPassword&oobCode=${freshCode()}`);
      expect(await screen.findByText("Escolha uma nova palavra-passe para ana@kianda.ao.")).toBeTruthy();
      fill(a, b);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Guardar palavra-passe" })));
      expect(screen.getByRole("alert").textContent).toContain(message);
      expect(net.to("/api/auth/proxy/action")).toHaveLength(1);
    });

    it("saves the new password with the code", async () => {
      const code = freshCode();
      net = installFetch(on("/api/auth/proxy/action", answer("/auth/proxy/action", "post", 200, { email: "ana@kianda.ao", done: false }), answer("/auth/proxy/action", "post", 200, { email: "ana@kianda.ao", done: true })));
      open(`?mode=resetPassword&oobCode=${code}`);
      await screen.findByText("Escolha uma nova palavra-passe para ana@kianda.ao.");
      fill("novasenha1", "novasenha1");
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Guardar palavra-passe" })));
      expect(await screen.findByText("Palavra-passe guardada.")).toBeTruthy();
      expect(net.to("/api/auth/proxy/action")[1].json).toEqual({ mode: "resetPassword", oobCode: code, newPassword: "novasenha1" });
    });
  });
});

describe("forgotten password", () => {
  it.each([
    ["success", answer("/auth/proxy/reset", "post", 200, { success: true }), "Se existir uma conta com ana@kianda.ao, recebe o link em poucos minutos. Veja também a pasta de spam."],
    ["no network", failedFetch(), "Sem ligação. Verifique a internet e tente de novo."],
  ])("%s", async (_n, reply, message) => {
    net = installFetch(on("/api/auth/proxy/reset", reply));
    renderAt("/recuperar-senha", "/recuperar-senha", <RecoverPassword />);
    fireEvent.change(screen.getByPlaceholderText("geral@suaempresa.ao"), { target: { value: " ana@kianda.ao " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enviar link" })));
    expect(await screen.findByText(message)).toBeTruthy();
    expect(net.to("/api/auth/proxy/reset")[0].json).toEqual({ email: "ana@kianda.ao" });
  });
});
