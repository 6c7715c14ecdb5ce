// The assistant's chat request, answered as server-sent events read piece by piece. Records are
// split only at an empty line; of each record the first "data:" line is the event. A record
// that does not parse, or whose handler fails, is skipped and reading goes on.
import { getIdToken } from "../session";
import type { RuxiChatRequest, RuxiStreamEvent } from "./endpoints/ruxi";
import { errorFromAnswer, networkError } from "./errors";
import { appCheckFetch, authFetch, isRecordedFetchFailure } from "./fetch";

function isAbort(error: unknown, signal?: AbortSignal): boolean {
  return signal?.aborted === true || (error as { name?: unknown } | null)?.name === "AbortError";
}

function handleRecord(record: string, onEvent: (event: RuxiStreamEvent) => void): void {
  const line = record.split("\n").find((l) => l.startsWith("data:"));
  if (line === undefined) return;
  let event: unknown;
  try {
    event = JSON.parse(line.slice(5).trim());
  } catch {
    return;
  }
  if (typeof event !== "object" || event === null) return;
  try {
    onEvent(event as RuxiStreamEvent);
  } catch {
    /* a fault of one event's handling does not stop the stream */
  }
}

/** The records complete so far; what follows the last empty line stays for the next piece. */
export function splitRecords(buffer: string): { records: string[]; rest: string } {
  const parts = buffer.split("\n\n");
  const rest = parts.pop() ?? "";
  return { records: parts, rest };
}

export async function streamRuxiChat(
  request: RuxiChatRequest,
  onEvent: (event: RuxiStreamEvent) => void,
  signal?: AbortSignal,
): Promise<void> {
  const init: RequestInit = {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(request),
    signal,
  };
  let answer: Response;
  try {
    answer = getIdToken() ? await authFetch("/api/ruxi/chat", init) : await appCheckFetch("/api/ruxi/chat", init);
  } catch (error) {
    if (isAbort(error, signal)) return;
    if (isRecordedFetchFailure(error)) throw networkError();
    throw error;
  }
  const type = answer.headers.get("Content-Type") ?? "";
  if (!answer.ok || !type.includes("text/event-stream")) {
    const body: unknown = await answer.json().catch(() => ({}));
    throw errorFromAnswer(answer.status, body, false);
  }
  if (!answer.body) return;
  const reader = answer.body.getReader();
  const decoder = new TextDecoder("utf-8");
  let buffer = "";
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      const { records, rest } = splitRecords(buffer);
      buffer = rest;
      for (const record of records) {
        // Once aborted, no further record reaches the handler, even from the piece at hand.
        if (signal?.aborted) return;
        handleRecord(record, onEvent);
      }
    }
  } catch (error) {
    if (isAbort(error, signal)) return;
    throw networkError();
  }
  // An unfinished last record, without its empty line, is dropped.
}
