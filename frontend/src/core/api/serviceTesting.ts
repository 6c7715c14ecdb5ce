// What the page's tests against the real local cloud service share: where its program is, web
// storage for Node (the page's modules read it at load), and the service started in test mode on a
// free port with a home of its own.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const SERVICE_BINARY = process.env.ZUV_CLOUD_BIN || resolve(import.meta.dirname, "../../../../build/cloud/zuvarento-cloud");

/** True when the service is built; in CI its absence is an error, elsewhere the suites skip. */
export function serviceBuilt(): boolean {
  const present = existsSync(SERVICE_BINARY);
  if (!present && process.env.CI) throw new Error(`O serviço local não foi construído: ${SERVICE_BINARY} não existe (CI exige-o).`);
  if (!present) console.warn(`[integração] ${SERVICE_BINARY} não existe: testes contra o serviço local saltados.`);
  return present;
}

/** Gives Node the `localStorage`, `sessionStorage` and `window` a browser has; call it from `vi.hoisted`. */
export function installNodeStorage(): void {
  class MemoryStorage {
    private map = new Map<string, string>();
    get length() {
      return this.map.size;
    }
    key(i: number) {
      return [...this.map.keys()][i] ?? null;
    }
    getItem(k: string) {
      return this.map.get(k) ?? null;
    }
    setItem(k: string, v: string) {
      this.map.set(k, String(v));
    }
    removeItem(k: string) {
      this.map.delete(k);
    }
    clear() {
      this.map.clear();
    }
  }
  const g = globalThis as Record<string, unknown>;
  g.localStorage ??= new MemoryStorage();
  g.sessionStorage ??= new MemoryStorage();
  g.window ??= new EventTarget();
}

export interface LocalService {
  /** The service's origin, where it answers its paths. */
  origin: string;
  /** Ends the service and removes its home. */
  stop(): void;
}

/** The service in test mode on a free port, its home a new folder under the system's temporary one. */
export function startLocalService(homePrefix: string): Promise<LocalService> {
  const home = mkdtempSync(join(tmpdir(), homePrefix));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") };
  const child = spawn(SERVICE_BINARY, ["--port", "0", "--test-mode"], { env, stdio: ["ignore", "pipe", "pipe"] });
  const stop = () => {
    child.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  };
  return new Promise((resolveService, reject) => {
    let out = "";
    let err = "";
    // A service that never says where it listens is ended here: no caller holds it to stop.
    const timer = setTimeout(() => {
      stop();
      reject(new Error("o serviço não arrancou em 30 s: " + err));
    }, 30000);
    child.stderr.on("data", (d) => (err += d));
    child.stdout.on("data", (d) => {
      out += d;
      const m = /zuvarento-cloud listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveService({ origin: m[1]!, stop });
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
      reject(new Error(`o serviço terminou (${code}): ${err}`));
    });
  });
}
