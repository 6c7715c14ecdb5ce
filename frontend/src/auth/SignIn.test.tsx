import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, failedFetch, freshPage, installFetch, on, type FakeFetch } from "../core/api/testing";
import { profileRecord, refused, tokensRecord } from "../core/api/testRecords";
import { SITE_URL } from "../core/config";
import { useAuthStore } from "../shell/stores/auth";
import { useTenant } from "../shell/stores/tenant";
import type { FakeIdentity } from "../core/identity/fake";
import { IdentityError } from "../core/identity/index";
import { ExternalLinkGuard } from "../shell/bridge/ExternalLinkGuard";
import SignIn from "./SignIn";
import { renderAt } from "./testRoutes";

const profile = (extra: Parameters<typeof profileRecord>[1] = {}) => profileRecord("u1", { email: "ana@kianda.ao", ...extra });
const synced = (extra: Parameters<typeof profileRecord>[1] = {}) => answer("/auth/sync", "post", 200, profile(extra));
const tokens = answer("/auth/proxy/signin", "post", 200, tokensRecord("id-1", "refresh-1"));

let fake: FakeIdentity;
let net: FakeFetch;

beforeEach(() => {
  fake = freshPage();
  useAuthStore.setState({ user: null, loading: false, offline: false });
  useTenant.setState({ tenant: null, loaded: false, error: null });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const show = (state?: unknown, path = "/entrar") => renderAt(path, "/entrar", <SignIn />, state);
const landed = () => screen.findByTestId("landed").then((el) => el.textContent);

async function signInWith(email: string, password: string) {
  fireEvent.change(screen.getByPlaceholderText("geral@suaempresa.ao"), { target: { value: email } });
  fireEvent.change(screen.getByPlaceholderText("A sua palavra-passe"), { target: { value: password } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Entrar" })));
}

describe("e-mail sign-in", () => {
  it.each([
    ["a wrong password", refused("INVALID_CREDENTIALS", "Email ou palavra-passe incorrectos."), "Email ou palavra-passe incorrectos."],
    ["no network", failedFetch(), "Sem ligação. Verifique a internet e tente de novo."],
    ["a refusal without a body", new Response("", { status: 500 }), "Não foi possível concluir o pedido."],
  ])("shows the message of %s and stays", async (_n, reply, message) => {
    net = installFetch(on("/api/auth/proxy/signin", reply));
    show();
    await signInWith("ana@kianda.ao", "errada");
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(message);
    expect(screen.queryByTestId("landed")).toBeNull();
    // both fields are marked and read with the error
    for (const field of [screen.getByPlaceholderText("geral@suaempresa.ao"), screen.getByPlaceholderText("A sua palavra-passe")]) {
      expect(field.getAttribute("aria-invalid")).toBe("true");
      expect(field.getAttribute("aria-describedby")).toBe(alert.id);
    }
  });

  it("an unverified e-mail shows the notice, and resending sends the trimmed e-mail and the password", async () => {
    net = installFetch(
      on("/api/auth/proxy/signin", refused("EMAIL_NOT_VERIFIED", "Confirme o email.")),
      on("/api/auth/proxy/resend-verification", answer("/auth/proxy/resend-verification", "post", 200, { success: true })),
    );
    show();
    await signInWith("  ana@kianda.ao ", "segredo123");
    expect(await screen.findByText("Confirme o seu email")).toBeTruthy();
    expect(screen.getByText("Enviámos um link para ana@kianda.ao. Abra-o e volte a entrar.")).toBeTruthy();
    expect(net.to("/api/auth/proxy/signin")[0].json).toEqual({ email: "ana@kianda.ao", password: "segredo123" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reenviar email de verificação" })));
    expect(await screen.findByText("Enviámos outro link para ana@kianda.ao.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Reenviar email de verificação" })).toBeNull();
    expect(net.to("/api/auth/proxy/resend-verification")[0].json).toEqual({ email: "ana@kianda.ao", password: "segredo123" });
  });

  it.each([
    ["a company account", "/app", profile(), undefined],
    ["a company account sent from /app/stock", "/app/stock", profile(), { from: "/app/stock" }],
    ["a company account sent from /posto", "/app", profile(), { from: "/posto" }],
    ["an account without a company", "/app/comecar", profile({ tenantId: "" }), { from: "/app/stock" }],
  ])("%s lands on %s", async (_n, where, me, state) => {
    net = installFetch(on("/api/auth/proxy/signin", tokens), on("/api/auth/sync", answer("/auth/sync", "post", 200, me)));
    show(state);
    await signInWith("ana@kianda.ao", "segredo123");
    expect(await landed()).toBe(where);
  });

  it("pre-fills the e-mail from the address and warns of an offline start", () => {
    useAuthStore.setState({ offline: true });
    show(undefined, "/entrar?email=ana%40kianda.ao");
    expect((screen.getByPlaceholderText("geral@suaempresa.ao") as HTMLInputElement).value).toBe("ana@kianda.ao");
    expect(screen.getByText("Sem ligação. Verifique a internet e tente de novo.")).toBeTruthy();
  });
});

describe("Google sign-in", () => {
  it.each([
    ["the closed pop-up", new IdentityError("auth/popup-closed-by-user"), null],
    ["a cancelled pop-up request", new IdentityError("auth/cancelled-popup-request"), null],
    ["a blocked pop-up", new IdentityError("auth/popup-blocked"), "Permita janelas pop-up para entrar com o Google."],
    ["an unknown SDK code", new IdentityError("auth/internal-error"), "Não foi possível entrar com o Google."],
    ["any other failure", new Error("boom"), "Não foi possível entrar com o Google."],
  ])("%s", async (_n, failure, message) => {
    fake.googleResult = failure;
    net = installFetch();
    show();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Continuar com Google/ })));
    if (message) expect((await screen.findByRole("alert")).textContent).toContain(message);
    else expect(screen.queryByRole("alert")).toBeNull();
  });

  it("hands the SDK's tokens and name to the sync call and lands", async () => {
    fake.googleResult = { idToken: "g-id", refreshToken: "g-ref", displayName: "Ana", photoUrl: "https://p.test/a.png" };
    net = installFetch(on("/api/auth/sync", synced()));
    show();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Continuar com Google/ })));
    expect(await landed()).toBe("/app");
    expect(net.to("/api/auth/sync")[0].headers.authorization).toBe("Bearer g-id");
    expect(net.to("/api/auth/sync")[0].json).toEqual({ name: "Ana", avatarUrl: "https://p.test/a.png" });
  });

  it("a refused sync shows the service's message", async () => {
    net = installFetch(on("/api/auth/sync", refused("USER_DISABLED", "Conta bloqueada.")));
    show();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Continuar com Google/ })));
    expect((await screen.findByRole("alert")).textContent).toContain("Conta bloqueada.");
  });
});

describe("SMS sign-in", () => {
  const openPhone = () => fireEvent.click(screen.getByLabelText(/Telefone/));
  const number = () => screen.getByPlaceholderText("923 000 000") as HTMLInputElement;

  it.each([
    ["+244 923 000 000", "923000000", true],
    ["00244 923 000 000", "923000000", true],
    ["923 000 0001", "923000000", true],
    ["823000000", "823000000", false],
    ["9230", "9230", false],
  ])("the number %j becomes %j (button enabled %s)", (typed, kept, enabled) => {
    show();
    openPhone();
    fireEvent.change(number(), { target: { value: typed } });
    expect(number().value).toBe(kept);
    expect((screen.getByRole("button", { name: "Receber código" }) as HTMLButtonElement).disabled).toBe(!enabled);
  });

  it("sends to +244, holds the resend for 60 s and confirms a pasted code at once", async () => {
    net = installFetch(on("/api/auth/sync", synced()));
    show();
    openPhone();
    fireEvent.change(number(), { target: { value: "923000000" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Receber código" })));
    expect(fake.calls.phone).toEqual(["+244923000000"]);
    expect(screen.getByText("+244 923 000 000")).toBeTruthy();
    const resend = screen.getByRole("button", { name: /Reenviar em 60s/ }) as HTMLButtonElement;
    expect(resend.disabled).toBe(true);
    await act(async () => {
      fireEvent.paste(screen.getByLabelText("Dígito 1 do código"), { clipboardData: { getData: () => "123456" } });
    });
    expect(await landed()).toBe("/app");
    expect(net.to("/api/auth/sync")[0].headers.authorization).toBe("Bearer phone-id");
  });

  it("a wrong code shows its message and keeps the code form", async () => {
    fake.phoneResult = new IdentityError("auth/invalid-verification-code");
    net = installFetch();
    show();
    openPhone();
    fireEvent.change(number(), { target: { value: "923000000" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Receber código" })));
    await act(async () => {
      fireEvent.paste(screen.getByLabelText("Dígito 1 do código"), { clipboardData: { getData: () => "000000" } });
    });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Código inválido. Confirme o SMS e tente de novo."));
    expect(screen.getByText("Alterar número")).toBeTruthy();
  });
});

describe("the public site's links", () => {
  it.each([
    ["Crie uma grátis", "/registar"],
    ["Termos", "/termos"],
    ["Política de privacidade", "/privacidade"],
  ])("%s opens %s in the computer's browser once", (name, path) => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    renderAt("/entrar", "/entrar", <><ExternalLinkGuard /><SignIn /></>);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    screen.getByRole("link", { name }).dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledTimes(1);
    expect(open.mock.calls[0][0]).toBe(SITE_URL + path);
  });
});
