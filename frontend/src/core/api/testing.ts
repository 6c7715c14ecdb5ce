// Test helpers: a scripted fetch that records what the client sent, and a fresh page life.

import { vi } from "vitest";
import { setIdentity } from "../identity/index";
import { createFakeIdentity, type FakeIdentity } from "../identity/fake";
import { resetNetworkForTests } from "../network";
import { resetSecretsForTest, type SecretBackend, type SecretKey } from "../session/secrets";
import { resetAppCheckForTest } from "./appCheck";
import type { AnswerOf, MethodOf, ServicePath, ServiceRefusal, StatusOf } from "./contract";
import { setApiEndpoint } from "./url";

export interface SentRequest {
  url: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
  json: unknown;
  signal?: AbortSignal | null;
}

export type Reply = Response | Error | (() => Response | Promise<Response>);
export type Route = (req: SentRequest) => Reply | undefined;

export function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json", ...headers } });
}

/**
 * An answer of the service to a route (a path of its contract, relative to /api) as the contract
 * describes it: a mock of a shape the service never sends does not compile.
 */
export function answer<P extends ServicePath, M extends MethodOf<P>, S extends StatusOf<P, M> & number>(
  _path: P,
  _method: M,
  status: S,
  body: AnswerOf<P, M, S>,
  headers: Record<string, string> = {},
): Response {
  return json(status, body, headers);
}

/** A refusal of the service: its error body, with a code of the service's closed table. */
export function refusal(status: number, body: ServiceRefusal, headers: Record<string, string> = {}): Response {
  return json(status, body, headers);
}

export function text(status: number, body: string): Response {
  return new Response(body, { status, headers: { "Content-Type": "text/html" } });
}

export const ENDPOINT = "https://cloud.test/api";

export interface FakeFetch {
  sent: SentRequest[];
  to(path: string): SentRequest[];
  fetch: ReturnType<typeof vi.fn>;
}

/** Replies by route, first match wins; a path without a matching route answers 404. */
export function installFetch(...routes: Route[]): FakeFetch {
  const sent: SentRequest[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k.toLowerCase()] = v));
    let parsed: unknown = undefined;
    if (typeof init?.body === "string") {
      try {
        parsed = JSON.parse(init.body);
      } catch {
        parsed = undefined;
      }
    }
    const req: SentRequest = {
      url,
      path: url.startsWith(ENDPOINT) ? url.slice(ENDPOINT.length) : url,
      method: (init?.method ?? "GET").toUpperCase(),
      headers,
      body: init?.body,
      json: parsed,
      signal: init?.signal,
    };
    sent.push(req);
    if (init?.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    for (const route of routes) {
      const reply = route(req);
      if (reply === undefined) continue;
      if (reply instanceof Error) throw reply;
      return typeof reply === "function" ? reply() : reply;
    }
    return json(404, { success: false, error: "Não encontrado.", code: "NOT_FOUND" });
  });
  vi.stubGlobal("fetch", fn);
  return { sent, to: (path) => sent.filter((r) => r.path === path), fetch: fn };
}

/** Answers `path` (as seen after the endpoint) with the replies in turn; the last one repeats. */
export function on(path: string, ...replies: Reply[]): Route {
  let i = 0;
  return (req) => {
    if (req.path !== path) return undefined;
    const reply = replies[Math.min(i, replies.length - 1)];
    i++;
    return reply instanceof Response ? reply.clone() : reply;
  };
}

export function memorySecrets(initial: Partial<Record<SecretKey, string>> = {}): SecretBackend & { data: Map<string, string> } {
  const data = new Map<string, string>(Object.entries(initial) as [string, string][]);
  return {
    data,
    async get(key) {
      return data.get(key) ?? null;
    },
    async set(key, value) {
      data.set(key, value);
    },
    async delete(key) {
      data.delete(key);
    },
  };
}

export const DEV_ORIGIN = "http://localhost:3000/";
export const APP_ORIGIN = "https://app.zuvarento.ao/";

/** A fresh page life: empty storage, no App Check yet, online, the given secrets. */
export function freshPage(secrets: SecretBackend = memorySecrets(), origin: string = DEV_ORIGIN): FakeIdentity {
  (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(origin);
  localStorage.clear();
  sessionStorage.clear();
  resetSecretsForTest(secrets);
  resetAppCheckForTest();
  resetNetworkForTests();
  setApiEndpoint(ENDPOINT);
  const identity = createFakeIdentity();
  setIdentity(identity);
  return identity;
}

export const failedFetch = () => new TypeError("Failed to fetch");
