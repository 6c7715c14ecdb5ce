// Test helpers of the print service: a host that records the print commands and answers them, and
// hidden frames with documents of their own (the test DOM loads no frame pages, as a browser's
// about:blank frame would).
import { expect, vi } from "vitest";

export interface PrintHostStub {
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Commands the host refuses, with the host's text. */
  refuse: Record<string, string>;
  /** Commands whose answer the test gives by hand: `answer` is set once the command was called. */
  held: Record<string, { answer: (value: unknown) => void }>;
}

export function stubPrintHost(): PrintHostStub {
  const stub: PrintHostStub = { calls: [], refuse: {}, held: {} };
  window.__ZUV_HOST__ = {
    label: "main",
    createChannel: () => "",
    invoke: (cmd: string, args: object = {}) => {
      stub.calls.push({ cmd, args: args as Record<string, unknown> });
      if (stub.refuse[cmd]) return Promise.reject(stub.refuse[cmd]);
      if (cmd in stub.held) return new Promise((answer) => (stub.held[cmd].answer = answer));
      return Promise.resolve(cmd === "pdf_html" ? "/cache/pdf/x.pdf" : null);
    },
  };
  return stub;
}

const frameDocs = new WeakMap<HTMLIFrameElement, Document>();

export function stubPrintFrames(): void {
  vi.spyOn(HTMLIFrameElement.prototype, "contentDocument", "get").mockImplementation(function (this: HTMLIFrameElement) {
    if (!frameDocs.has(this)) frameDocs.set(this, document.implementation.createHTMLDocument(""));
    return frameDocs.get(this)!;
  });
  vi.spyOn(HTMLIFrameElement.prototype, "contentWindow", "get").mockReturnValue(null);
}

/** Waits until the host got at least `commands` calls, and a little more for what follows them. */
export async function hostCalled(stub: PrintHostStub, commands: number): Promise<void> {
  await vi.waitFor(() => expect(stub.calls.length).toBeGreaterThanOrEqual(commands), { timeout: 4000 });
  await new Promise((r) => setTimeout(r, 20));
}
