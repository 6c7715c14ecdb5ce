import { NETWORK_ERROR_TEXT } from "../../core/api/errors";

export const GENERIC_AUTH_ERROR_TEXT = "Não foi possível concluir o pedido.";

/** A refused sign-in step; `code` is "NETWORK" or the service's code (absent when it gave none). */
export class AuthError extends Error {
  readonly code?: string;
  constructor(message: string, code?: string) {
    super(message);
    this.name = "AuthError";
    this.code = code;
  }
}

export function networkAuthError(): AuthError {
  return new AuthError(NETWORK_ERROR_TEXT, "NETWORK");
}

/** The error of a refused answer: the body's `error` and `code`; an unreadable body counts as empty. */
export async function authErrorFromAnswer(answer: Response): Promise<AuthError> {
  let parsed: unknown;
  try {
    parsed = await answer.json();
  } catch {
    parsed = null;
  }
  const body = typeof parsed === "object" && parsed !== null ? (parsed as { error?: unknown; code?: unknown }) : null;
  const message = typeof body?.error === "string" && body.error ? body.error : GENERIC_AUTH_ERROR_TEXT;
  const code = typeof body?.code === "string" && body.code ? body.code : undefined;
  return new AuthError(message, code);
}
