import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { RuxiAction, RuxiMessage } from "../../core/api/endpoints/ruxi";
import { freshPage, installFetch, json, on, type FakeFetch } from "../../core/api/testing";
import { useQueryCache } from "../../core/queryCache";
import { RUXI_VISITOR_KEY, useAuthStore } from "../../shell/stores/auth";
import { useTenant } from "../../shell/stores/tenant";
import { historyOf, useRuxiStore } from "./store";

const encoder = new TextEncoder();
const record = (event: object) => "data: " + JSON.stringify(event) + "\n\n";

/** A chat answer whose pieces the test sends when it wants. */
function liveStream() {
  let source!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (source = c) });
  return {
    response: new Response(body, { headers: { "Content-Type": "text/event-stream" } }),
    push: (...events: object[]) => source.enqueue(encoder.encode(events.map(record).join(""))),
    close: () => source.close(),
    abortWith: () => source.error(new DOMException("The operation was aborted.", "AbortError")),
  };
}

const whole = (...events: object[]) => () => new Response(events.map(record).join(""), { headers: { "Content-Type": "text/event-stream" } });

const action = (id: string, status: RuxiAction["status"] = "PENDING", extra: Partial<RuxiAction> = {}): RuxiAction => ({
  id,
  status,
  card: { title: "Criar cliente", lines: [{ label: "Nome", value: "Maria" }] },
  ...extra,
});

const message = (role: "user" | "assistant", content: string, extra: Partial<RuxiMessage> = {}): RuxiMessage => ({ id: "m-" + Math.random(), role, content, ...extra });

function resetAll() {
  useRuxiStore.getState().reset();
  useRuxiStore.setState({ open: false, listVersion: 0 });
}

let fake: FakeFetch;
beforeEach(() => {
  freshPage();
  resetAll();
});
afterEach(() => vi.unstubAllGlobals());

const state = () => useRuxiStore.getState();
const shape = () => state().messages.map((m) => (m.action ? "card:" + m.action.id : m.role + ":" + m.content));

describe("a chat turn", () => {
  it("does nothing for blank text or while a turn runs", async () => {
    const live = liveStream();
    fake = installFetch(on("/api/ruxi/chat", () => live.response));
    await state().send("   ");
    expect(fake.sent).toHaveLength(0);
    const first = state().send("olá");
    await vi.waitFor(() => expect(fake.sent).toHaveLength(1));
    await state().send("outra");
    expect(fake.sent).toHaveLength(1);
    live.push({ type: "delta", text: "Olá!" });
    live.close();
    await first;
    expect(shape()).toEqual(["user:olá", "assistant:Olá!"]);
  });

  it.each([
    {
      name: "text, then a card, then more text, in three messages",
      events: [{ type: "delta", text: "Preparei:" }, { type: "action", action: action("a1") }, { type: "delta", text: "Confirme." }],
      shape: ["user:cria", "assistant:Preparei:", "card:a1", "assistant:Confirme."],
    },
    {
      name: "an answer made only of a card ends with the card and no empty bubble",
      events: [{ type: "action", action: action("a1") }],
      shape: ["user:cria", "card:a1"],
    },
    {
      name: "records of an unknown type are ignored",
      events: [{ type: "outro", text: "x" }, { type: "delta", text: "ok" }],
      shape: ["user:cria", "assistant:ok"],
    },
  ])("$name", async ({ events, shape: expected }) => {
    installFetch(on("/api/ruxi/chat", whole(...events)));
    await state().send("cria");
    expect(shape()).toEqual(expected);
    expect(state().sending).toBe(false);
  });

  it("keeps an error record's message with the text already received", async () => {
    installFetch(on("/api/ruxi/chat", whole({ type: "delta", text: "Parte" }, { type: "error", message: "Falhou a consulta.", code: "X" })));
    await state().send("olá");
    expect(shape()).toEqual(["user:olá", "assistant:Parte"]);
    expect(state().error).toBe("Falhou a consulta.");
  });

  it("a refused request shows the service's text, keeps the user's message and drops the empty bubble", async () => {
    installFetch(on("/api/ruxi/chat", () => json(400, { success: false, error: "Esta conversa já vai longa.", code: "INVALID_VALUE" })));
    await state().send("olá");
    expect(shape()).toEqual(["user:olá"]);
    expect(state().error).toBe("Esta conversa já vai longa.");
  });

  it("stopping after some text keeps the text and shows no error", async () => {
    const live = liveStream();
    installFetch(on("/api/ruxi/chat", () => live.response));
    const turn = state().send("olá");
    await vi.waitFor(() => expect(state().sending).toBe(true));
    live.push({ type: "delta", text: "Meio" });
    await vi.waitFor(() => expect(shape()).toContain("assistant:Meio"));
    state().stop();
    live.abortWith();
    await turn;
    expect(shape()).toEqual(["user:olá", "assistant:Meio"]);
    expect(state().error).toBeNull();
    expect(state().sending).toBe(false);
  });

  it("a tool shows its progress text until the next piece of text", async () => {
    const live = liveStream();
    installFetch(on("/api/ruxi/chat", () => live.response));
    const turn = state().send("quanto vendi hoje");
    live.push({ type: "tool", name: "resumo_painel" });
    await vi.waitFor(() => expect(state().status).toBe("A ver o painel…"));
    live.push({ type: "tool", name: "desconhecida" });
    await vi.waitFor(() => expect(state().status).toBe("A consultar…"));
    live.push({ type: "delta", text: "Vendas" });
    await vi.waitFor(() => expect(state().status).toBeNull());
    live.close();
    await turn;
  });
});

describe("the request", () => {
  it("sends up to 12 earlier messages with content and no card, each cut to 4000 code units", () => {
    const earlier: RuxiMessage[] = Array.from({ length: 13 }, (_, i) => message(i % 2 ? "assistant" : "user", "m" + i));
    earlier[12] = message("user", "x".repeat(5000));
    earlier.splice(5, 0, message("assistant", "", { action: action("c") }), message("assistant", ""));
    const history = historyOf(earlier);
    expect(history).toHaveLength(12);
    expect(history[0].content).toBe("m1");
    expect(history[11].content).toHaveLength(4000);
    expect(history.every((h) => h.content !== "")).toBe(true);
  });

  it("sends the conversation id once the service gave one, and the history only before", async () => {
    fake = installFetch(on("/api/ruxi/chat", whole({ type: "meta", conversationId: "c1", mode: "owner" }, { type: "delta", text: "ok" })));
    await state().send("primeira");
    await state().send("segunda");
    expect(fake.sent[0].json).toEqual({ message: "primeira", history: [] });
    expect(fake.sent[1].json).toEqual({ message: "segunda", conversationId: "c1" });
  });

  it("raises the list version once for a new conversation id, not for the same one again", async () => {
    installFetch(on("/api/ruxi/chat", whole({ type: "meta", conversationId: "c1", mode: "owner" }, { type: "delta", text: "ok" })));
    await state().send("a");
    expect(state().listVersion).toBe(1);
    await state().send("b");
    expect(state().listVersion).toBe(1);
    expect(state().conversationId).toBe("c1");
  });
});

describe("settling a proposal", () => {
  async function withCard(id = "a1") {
    installFetch(on("/api/ruxi/chat", whole({ type: "action", action: action(id) })));
    await state().send("cria");
  }

  it.each([
    { name: "done with tenant in invalidate: cache emptied and the company reloaded", invalidate: ["tenant", "customers"], cleared: true, tenantLoads: 1 },
    { name: "done with an empty list: nothing cleared", invalidate: [], cleared: false, tenantLoads: 0 },
  ])("$name", async ({ invalidate, cleared, tenantLoads }) => {
    await withCard();
    useQueryCache.getState().put("customers:x", [1]);
    const epoch = useQueryCache.getState().epoch;
    const original = useTenant.getState().load;
    const load = vi.fn().mockResolvedValue(null);
    useTenant.setState({ load });
    onTestFinished(() => useTenant.setState({ load: original }));
    installFetch(on("/api/ruxi/actions/a1/confirm", () => json(200, { action: action("a1", "DONE", { result: { text: "Feito.", invalidate } }) })));
    await state().confirm("a1");
    expect(state().messages.find((m) => m.action)?.action?.status).toBe("DONE");
    expect(useQueryCache.getState().entries.has("customers:x")).toBe(!cleared);
    expect(useQueryCache.getState().epoch > epoch).toBe(cleared);
    expect(load).toHaveBeenCalledTimes(tenantLoads);
  });

  it("shows RUNNING at once and returns to PENDING with the failure's text", async () => {
    await withCard();
    let answer!: (r: Response) => void;
    installFetch(on("/api/ruxi/actions/a1/confirm", () => new Promise<Response>((r) => (answer = r))));
    const settling = state().confirm("a1");
    expect(state().messages.find((m) => m.action)?.action?.status).toBe("RUNNING");
    await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
    answer(json(403, { success: false, error: "Não tem permissão para criar clientes.", code: "FORBIDDEN" }));
    await settling;
    const card = state().messages.find((m) => m.action)?.action;
    expect([card?.status, card?.error]).toEqual(["PENDING", "Não tem permissão para criar clientes."]);
  });

  it("a cancellation takes the state the service answers", async () => {
    await withCard();
    installFetch(on("/api/ruxi/actions/a1/cancel", () => json(200, { action: action("a1", "CANCELLED") })));
    await state().cancel("a1");
    expect(state().messages.find((m) => m.action)?.action?.status).toBe("CANCELLED");
  });
});

describe("conversations and users", () => {
  it("drops the answer of a conversation that is no longer the current one", async () => {
    let first!: (r: Response) => void;
    installFetch(
      on("/api/ruxi/conversations/c1", () => new Promise<Response>((r) => (first = r))),
      on("/api/ruxi/conversations/c2", () => json(200, { conversation: { id: "c2", title: "Dois", messages: [message("user", "da c2")] } })),
    );
    const loadingFirst = state().load("c1");
    await state().load("c2");
    await vi.waitFor(() => expect(first).toBeTypeOf("function"));
    first(json(200, { conversation: { id: "c1", title: "Um", messages: [message("user", "da c1")] } }));
    await loadingFirst;
    expect(shape()).toEqual(["user:da c2"]);
    expect(state().mode).toBe("owner");
  });

  it("a conversation that cannot be opened says so under an empty chat", async () => {
    installFetch(on("/api/ruxi/conversations/c9", () => json(500, {})));
    await state().load("c9");
    expect(state().messages).toEqual([]);
    expect(state().error).toBe("Erro 500. Tente novamente.");
  });

  it("a visitor's chat is kept for the window and signing out shows it again after a user's chat", async () => {
    installFetch(on("/api/ruxi/chat", whole({ type: "meta", mode: "visitante" }, { type: "delta", text: "IVA de 14 %" })));
    await state().send("Que taxas de IVA existem?");
    const copy = JSON.parse(sessionStorage.getItem(RUXI_VISITOR_KEY) ?? "[]") as RuxiMessage[];
    expect(copy.map((m) => m.content)).toEqual(["Que taxas de IVA existem?", "IVA de 14 %"]);

    useAuthStore.setState({ user: { uid: "u1" } as never });
    expect(state().messages).toEqual([]);
    useRuxiStore.setState({ messages: [message("user", "da empresa")], conversationId: "c1", mode: "owner" });
    useAuthStore.setState({ user: null });
    expect(state().conversationId).toBeNull();
    expect(state().messages.map((m) => m.content)).toEqual(["Que taxas de IVA existem?", "IVA de 14 %"]);
  });

  it("a new conversation empties the visitor's copy, but not an owner's chat elsewhere", () => {
    sessionStorage.setItem(RUXI_VISITOR_KEY, JSON.stringify([message("user", "x")]));
    useRuxiStore.setState({ mode: "visitante", messages: [message("user", "x")] });
    state().newConversation();
    expect(sessionStorage.getItem(RUXI_VISITOR_KEY)).toBeNull();
    expect(state().messages).toEqual([]);
    expect(state().mode).toBe("visitante");
  });
});
