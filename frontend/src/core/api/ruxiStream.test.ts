import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadSecrets } from "../session";
import { ID_TOKEN_KEY, REFRESH_TOKEN_KEY } from "../session/secrets";
import type { RuxiStreamEvent } from "./endpoints/ruxi";
import { ApiError, NETWORK_ERROR_TEXT } from "./errors";
import { streamRuxiChat } from "./ruxiStream";
import { failedFetch, freshPage, installFetch, json, memorySecrets, on } from "./testing";
import { refused } from "./testRecords";

const encoder = new TextEncoder();

/** An event-stream answer whose body arrives in exactly these byte pieces. */
function scripted(pieces: (string | Uint8Array)[], options: { failAfter?: boolean } = {}): Response {
  let next = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (next < pieces.length) {
        const p = pieces[next++];
        controller.enqueue(typeof p === "string" ? encoder.encode(p) : p);
      } else if (options.failAfter) {
        controller.error(new TypeError("network error"));
      } else {
        controller.close();
      }
    },
  });
  return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } });
}

function bytes(text: string): Uint8Array {
  return encoder.encode(text);
}

async function run(answer: Response | (() => Response), onEvent?: (e: RuxiStreamEvent) => void) {
  const events: RuxiStreamEvent[] = [];
  installFetch(on("/api/ruxi/chat", answer));
  await streamRuxiChat({ message: "olá", history: [] }, onEvent ?? ((e) => events.push(e)));
  return events;
}

beforeEach(async () => {
  freshPage(memorySecrets());
  await loadSecrets();
});
afterEach(() => vi.unstubAllGlobals());

describe("reading the stream", () => {
  const meta = 'data: {"type":"meta","conversationId":"c1","mode":"owner"}\n\n';
  const olaBytes = bytes('data: {"type":"delta","text":"Olá"}\n\n');
  const cut = olaBytes.indexOf(0xc3) + 1; // inside the two bytes of "á"
  const cases: { name: string; pieces: (string | Uint8Array)[]; expected: RuxiStreamEvent[] }[] = [
    {
      name: "a record split across two pieces is handled whole",
      pieces: ['data: {"type":"del', 'ta","text":"ab"}\n', "\n"],
      expected: [{ type: "delta", text: "ab" }],
    },
    {
      name: "a multi-byte character split across two pieces is decoded whole",
      pieces: [olaBytes.slice(0, cut), olaBytes.slice(cut)],
      expected: [{ type: "delta", text: "Olá" }],
    },
    {
      name: "records are split only at an empty line",
      pieces: [meta + 'data: {"type":"delta","text":"a\\nb"}\n\ndata: {"type":"tool","name":"validar"}\n\n'],
      expected: [{ type: "meta", conversationId: "c1", mode: "owner" }, { type: "delta", text: "a\nb" }, { type: "tool", name: "validar" }],
    },
    {
      name: "only the first data line of a record counts; event and comment lines are ignored",
      pieces: [': ping\nevent: message\ndata: {"type":"delta","text":"1"}\ndata: {"type":"delta","text":"2"}\n\n'],
      expected: [{ type: "delta", text: "1" }],
    },
    {
      name: "a record without data and one that does not parse are skipped, reading goes on",
      pieces: [": só um comentário\n\ndata: {não é json\n\ndata: 42\n\n", 'data: {"type":"delta","text":"ok"}\n\n'],
      expected: [{ type: "delta", text: "ok" }],
    },
    {
      name: "an unfinished last record is dropped",
      pieces: ['data: {"type":"delta","text":"a"}\n\n', 'data: {"type":"delta","text":"b"}\n'],
      expected: [{ type: "delta", text: "a" }],
    },
    {
      name: "an error record does not end the stream",
      pieces: ['data: {"type":"error","message":"Falhou a ferramenta.","code":"X"}\n\ndata: {"type":"delta","text":"depois"}\n\n'],
      expected: [{ type: "error", message: "Falhou a ferramenta.", code: "X" }, { type: "delta", text: "depois" }],
    },
  ];
  it.each(cases)("$name", async ({ pieces, expected }) => {
    expect(await run(() => scripted(pieces))).toEqual(expected);
  });

  it("a failure inside the event handler is ignored and the next record still arrives", async () => {
    const seen: string[] = [];
    await run(
      () => scripted(['data: {"type":"delta","text":"a"}\n\ndata: {"type":"delta","text":"b"}\n\n']),
      (e) => {
        seen.push((e as { text: string }).text);
        if (seen.length === 1) throw new Error("falha do ecrã");
      },
    );
    expect(seen).toEqual(["a", "b"]);
  });
});

describe("refusals and failures", () => {
  const refusal = async (answer: Response | Error): Promise<ApiError> => {
    installFetch(on("/api/ruxi/chat", answer));
    const error = await streamRuxiChat({ message: "olá" }, () => undefined).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  };

  it.each([
    { name: "a refusal with the error body", answer: () => refused("NOT_FOUND", "Conversa não encontrada."), message: "Conversa não encontrada.", code: "NOT_FOUND", status: 404 },
    // Not the stream the contract promises: how the page takes a wrong answer.
    { name: "an answer that is not an event stream", answer: () => json(200, { ok: true }), message: "Erro 200. Tente novamente.", code: "ERROR", status: 200 },
    { name: "a refusal whose body is not JSON", answer: () => new Response("<html>", { status: 502 }), message: "Erro 502. Tente novamente.", code: "ERROR", status: 502 },
    { name: "no connection", answer: () => failedFetch(), message: NETWORK_ERROR_TEXT, code: "NETWORK", status: 0 },
  ])("$name", async ({ answer, message, code, status }) => {
    const e = await refusal(answer());
    expect([e.message, e.code, e.status]).toEqual([message, code, status]);
  });

  it("a connection that drops while reading keeps what came and reports no network", async () => {
    const events: RuxiStreamEvent[] = [];
    installFetch(on("/api/ruxi/chat", () => scripted(['data: {"type":"delta","text":"meio"}\n\n'], { failAfter: true })));
    const error = await streamRuxiChat({ message: "olá" }, (e) => events.push(e)).catch((e: unknown) => e);
    expect(events).toEqual([{ type: "delta", text: "meio" }]);
    expect((error as ApiError).code).toBe("NETWORK");
  });

  it("an abort before the answer returns quietly with no events", async () => {
    installFetch(on("/api/ruxi/chat", () => scripted(['data: {"type":"delta","text":"x"}\n\n'])));
    const controller = new AbortController();
    controller.abort();
    const events: RuxiStreamEvent[] = [];
    await expect(streamRuxiChat({ message: "olá" }, (e) => events.push(e), controller.signal)).resolves.toBeUndefined();
    expect(events).toEqual([]);
  });

  it("an abort while reading returns quietly after the events already read", async () => {
    const controller = new AbortController();
    let source: ReadableStreamDefaultController<Uint8Array> | null = null;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        source = c;
      },
    });
    // As the web view's fetch does: an abort fails the body being read.
    controller.signal.addEventListener("abort", () => source?.error(new DOMException("The operation was aborted.", "AbortError")));
    installFetch(on("/api/ruxi/chat", () => new Response(body, { headers: { "Content-Type": "text/event-stream" } })));
    const events: RuxiStreamEvent[] = [];
    const done = streamRuxiChat({ message: "olá" }, (e) => {
      events.push(e);
      controller.abort();
    }, controller.signal);
    await vi.waitFor(() => expect(source).not.toBeNull());
    source!.enqueue(encoder.encode('data: {"type":"delta","text":"a"}\n\ndata: {"type":"delta","text":"b"}\n\n'));
    await expect(done).resolves.toBeUndefined();
    expect(events).toEqual([{ type: "delta", text: "a" }]);
  });
});

describe("who is asking", () => {
  it("sends the session token when there is one, and only App Check without it", async () => {
    const fake = installFetch(on("/api/ruxi/chat", () => scripted([])));
    await streamRuxiChat({ message: "sem sessão" }, () => undefined);
    expect(fake.sent[0].headers.authorization).toBeUndefined();
    expect(fake.sent[0].json).toEqual({ message: "sem sessão" });

    freshPage(memorySecrets({ [ID_TOKEN_KEY]: "id-1", [REFRESH_TOKEN_KEY]: "r-1" }));
    await loadSecrets();
    const signed = installFetch(on("/api/ruxi/chat", () => scripted([])));
    await streamRuxiChat({ message: "com sessão", conversationId: "c1" }, () => undefined);
    expect(signed.sent[0].headers.authorization).toBe("Bearer id-1");
    expect(signed.sent[0].headers["content-type"]).toBe("application/json");
  });
});
