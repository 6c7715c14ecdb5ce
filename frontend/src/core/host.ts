// The page's only road to the desktop host. In the host, `window.__ZUV_HOST__` exists from document
// creation; in a plain browser it is absent, and every call here rejects with NO_HOST_TEXT instead of
// failing at load.

export interface ZuvHost {
  invoke(cmd: string, args?: object): Promise<unknown>;
  createChannel(onMessage: (message: unknown) => void): string;
  label: string;
}

declare global {
  interface Window {
    __ZUV_HOST__?: ZuvHost;
  }
}

export const NO_HOST_TEXT = "Disponível apenas na aplicação para computador.";

/** A refusal or failure of a host command; `message` is the host's own text. */
export class HostError extends Error {
  constructor(message: string, readonly command: string) {
    super(message);
    this.name = "HostError";
  }
}

function host(): ZuvHost | undefined {
  return typeof window === "undefined" ? undefined : window.__ZUV_HOST__;
}

export function isDesktopHost(): boolean {
  return host() !== undefined;
}

/** The window label the host gave this page ("main"), or null outside the host. */
export function hostWindowLabel(): string | null {
  return host()?.label ?? null;
}

/** Calls a host command; rejects with a HostError carrying the host's text (a string rejection). */
export async function invokeHost<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const h = host();
  if (!h) throw new HostError(NO_HOST_TEXT, cmd);
  try {
    return (await h.invoke(cmd, args)) as T;
  } catch (error) {
    if (error instanceof Error) throw error;
    throw new HostError(typeof error === "string" ? error : String(error), cmd);
  }
}

/** A channel reference ("__CHANNEL__:<id>") to pass as an argument value, e.g. the updater's progress. */
export function createHostChannel(onMessage: (message: unknown) => void): string {
  const h = host();
  if (!h) throw new HostError(NO_HOST_TEXT, "createChannel");
  return h.createChannel(onMessage);
}
