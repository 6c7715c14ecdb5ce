// Messages of the sign-in screens for failures of the identity SDK and of the service.
import { IdentityError } from "../core/identity/index";
import { AuthError } from "../shell/stores/authError";

export const OFFLINE_START_TEXT = "Sem ligação. Verifique a internet e tente de novo.";

/** Codes that mean the person closed or abandoned the pop-up: no message at all. */
export const GOOGLE_SILENT_CODES = ["auth/popup-closed-by-user", "auth/cancelled-popup-request", "auth/user-cancelled"];

export const GOOGLE_ERRORS: Record<string, string> = {
  "auth/popup-blocked": "Permita janelas pop-up para entrar com o Google.",
  "auth/operation-not-allowed": "O login com Google não está activo.",
  "auth/account-exists-with-different-credential": "Já existe uma conta com este email. Entre com o método que usou antes.",
  "auth/network-request-failed": "Sem ligação. Verifique a internet.",
  "auth/unauthorized-domain": "Este domínio não está autorizado para login com Google.",
};

export const PHONE_ERRORS: Record<string, string> = {
  "auth/invalid-phone-number": "Número de telefone inválido.",
  "auth/missing-phone-number": "Indique o número de telefone.",
  "auth/invalid-verification-code": "Código inválido. Confirme o SMS e tente de novo.",
  "auth/code-expired": "O código expirou. Peça um novo.",
  "auth/too-many-requests": "Demasiadas tentativas. Tente mais tarde.",
  "auth/quota-exceeded": "Limite de SMS atingido. Tente mais tarde.",
  "auth/operation-not-allowed": "O login por telefone não está activo.",
  "auth/captcha-check-failed": "A verificação de segurança falhou. Tente de novo.",
  "auth/unauthorized-domain": "Este domínio não está autorizado para login por telefone.",
  "auth/network-request-failed": "Sem ligação. Verifique a internet.",
};

function sdkCode(error: unknown): string | null {
  if (error instanceof IdentityError) return error.code;
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" && code.startsWith("auth/") ? code : null;
}

/** null: the attempt ends silently. */
export function googleErrorMessage(error: unknown): string | null {
  if (error instanceof AuthError) return error.message;
  const code = sdkCode(error);
  if (code && GOOGLE_SILENT_CODES.includes(code)) return null;
  return (code && GOOGLE_ERRORS[code]) || "Não foi possível entrar com o Google.";
}

export function phoneErrorMessage(error: unknown): string {
  if (error instanceof AuthError) return error.message;
  const code = sdkCode(error);
  return (code && PHONE_ERRORS[code]) || "Não foi possível entrar com o telefone.";
}

export function errorText(error: unknown, fallback = "Não foi possível concluir o pedido."): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
