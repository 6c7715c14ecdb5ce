// The error model of every REST call.

import type { ServiceErrorCode } from "./serviceErrors";

export const NETWORK_ERROR_TEXT = "Sem ligação. Verifique a internet e tente de novo.";

/** Codes the client raises itself; the service's own codes (serviceErrors.ts) travel unchanged in `code`. */
export type ClientErrorCode =
  | "NETWORK"
  | "ERROR"
  | "OFFLINE_NO_DATA"
  | "NEEDS_ONLINE"
  | "OFFLINE_QUEUE_OFF"
  | "NOT_FOUND"
  | "TIMEOUT"
  | "DEVICE_STORAGE_FULL";

export interface ApiErrorBody {
  success: false;
  error?: string;
  code?: string;
  current?: unknown;
  [member: string]: unknown;
}

export class ApiError extends Error {
  readonly code: ClientErrorCode | ServiceErrorCode | (string & {});
  readonly status: number;
  readonly body?: ApiErrorBody;

  constructor(message: string, code: string, status: number, body?: ApiErrorBody) {
    super(message);
    this.name = "ApiError";
    this.code = code;
    this.status = status;
    this.body = body;
  }
}

export function networkError(): ApiError {
  return new ApiError(NETWORK_ERROR_TEXT, "NETWORK", 0);
}

const FAILED_FETCH_PATTERN = /fetch|network|load|internet/i;

/** True for every failure for lack of network, including the offline store's own status-0 answers. */
export function isNetworkError(error: unknown): boolean {
  if (error instanceof ApiError) return error.code === "NETWORK" || error.status === 0;
  return error instanceof TypeError && FAILED_FETCH_PATTERN.test(error.message);
}

/** A refused answer, from its status and parsed body (`{}` when the body was not JSON). */
export function errorFromAnswer(status: number, body: unknown, attachBody = true): ApiError {
  const b = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  const message = typeof b.error === "string" && b.error ? b.error : `Erro ${status}. Tente novamente.`;
  const code = typeof b.code === "string" && b.code ? b.code : "ERROR";
  return new ApiError(message, code, status, attachBody && typeof body === "object" && body !== null ? (b as ApiErrorBody) : undefined);
}
