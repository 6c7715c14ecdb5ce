// A stand-in for window.__ZUV_HOST__ in tests: answers commands from a table and records the calls.
import { vi } from "vitest";

export type Handler = (args: Record<string, unknown>) => unknown;

export function installFakeHost(handlers: Record<string, Handler> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const channels: ((m: unknown) => void)[] = [];
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    const h = handlers[cmd];
    if (!h) throw `Command ${cmd} not found`;
    return h(args);
  });
  window.__ZUV_HOST__ = {
    invoke: invoke as never,
    createChannel: (fn) => {
      channels.push(fn);
      return `__CHANNEL__:${channels.length}`;
    },
    label: "main",
  };
  return { calls, channels, invoke, commands: () => calls.map((c) => c[0]) };
}

export function removeFakeHost(): void {
  delete window.__ZUV_HOST__;
}
