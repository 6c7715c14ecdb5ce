// Test helper of the suites that run against the real service: every answer the page receives
// is checked with ajv against the service's contract (cloud/openapi.json).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { Ajv2020, type ValidateFunction } from "ajv/dist/2020.js";

// The contract is JSON walked by its own pointers: its nodes have no static type.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = Record<string, any>;

export const CONTRACT_FILE = resolve(import.meta.dirname, "../../../../cloud/openapi.json");

let doc: Json | null = null;
let ajv: Ajv2020 | null = null;
const compiled = new Map<string, ValidateFunction>();

function contract(): { doc: Json; ajv: Ajv2020 } {
  if (!doc || !ajv) {
    doc = JSON.parse(readFileSync(CONTRACT_FILE, "utf8")) as Json;
    ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false });
    ajv.addSchema(doc, "contract");
  }
  return { doc, ajv };
}

const pointer = (parts: string[]) => parts.map((p) => p.replace(/~/g, "~0").replace(/\//g, "~1")).join("/");

function deref(node: Json): { node: Json; at: string[] | null } {
  const ref = node?.$ref as string | undefined;
  if (!ref) return { node, at: null };
  const at = ref.slice(2).split("/").map((p) => p.replace(/~1/g, "/").replace(/~0/g, "~"));
  let n: Json = contract().doc;
  for (const p of at) n = n[p];
  return { node: n, at };
}

/** The contract's path (with its {placeholders}) that a request path relative to /api matches. */
export function contractPath(path: string): string | null {
  const { doc } = contract();
  const bare = path.split("?")[0]!;
  let best: string | null = null;
  for (const template of Object.keys(doc.paths)) {
    const re = new RegExp("^" + template.replace(/[.*+?^$()|[\]\\]/g, "\\$&").replace(/\{[^}]+\}/g, "[^/]+") + "$");
    // A literal path ("/invoices/refresh-pending") wins over a template that also matches.
    if (re.test(bare) && (best === null || template.split("{").length < best.split("{").length)) best = template;
  }
  return best;
}

/** What is wrong with an answer by the contract; "" when the contract describes it. */
export function contractViolation(method: string, path: string, status: number, type: string, text: string): string {
  const { doc, ajv } = contract();
  const template = contractPath(path);
  if (!template) return `${method} ${path}: no contract entry`;
  const m = method.toLowerCase();
  const op = doc.paths[template][m] as Json | undefined;
  if (!op) return `${method} ${template}: no contract entry`;
  const key = [String(status), String(status)[0] + "XX", "default"].find((k) => k in op.responses);
  if (!key) return `${method} ${template}: status ${status} is not in the contract`;
  const { node: response, at } = deref(op.responses[key]);
  const content = response.content as Json | undefined;
  if (!content) return text ? `${method} ${template} ${status}: a body where the contract has none` : "";
  const media = type.split(";")[0]!.trim();
  if (!(media in content)) return `${method} ${template} ${status}: type ${media} is not in the contract`;
  if (media !== "application/json") return "";
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    return `${method} ${template} ${status}: the body is not JSON`;
  }
  const where = at ?? ["paths", template, m, "responses", key];
  const id = "contract#/" + pointer([...where, "content", media, "schema"]);
  let validate = compiled.get(id);
  if (!validate) {
    validate = ajv.compile({ $ref: id });
    compiled.set(id, validate);
  }
  if (validate(body)) return "";
  return `${method} ${template} ${status}: ` + ajv.errorsText(validate.errors, { separator: "; " }) + " in " + text.slice(0, 300);
}

/**
 * Checks every answer to fetch under `origin`/api (the test controls under /api/test/ aside)
 * against the contract; `violations` lists what the contract does not describe.
 */
export function watchAnswers(origin: () => string): { violations: string[]; stop(): void } {
  const violations: string[] = [];
  const original = globalThis.fetch;
  const watched = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    const answer = await original(input, init);
    const url = new URL(input instanceof Request ? input.url : String(input));
    const base = origin();
    if (base && url.origin === new URL(base).origin && url.pathname.startsWith("/api/") && !url.pathname.startsWith("/api/test/")) {
      const method = (init?.method ?? (input instanceof Request ? input.method : "GET")).toUpperCase();
      const type = answer.headers.get("content-type") ?? "";
      const text = type.includes("json") ? await answer.clone().text() : "";
      const wrong = contractViolation(method, url.pathname.slice(4), answer.status, type, text);
      if (wrong) violations.push(wrong);
    }
    return answer;
  };
  globalThis.fetch = watched as typeof fetch;
  return {
    violations,
    stop: () => {
      globalThis.fetch = original;
    },
  };
}
