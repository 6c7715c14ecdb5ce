import { afterEach, describe, expect, test, vi } from "vitest";

function setServiceMeta(content: string | null) {
  document.head.querySelectorAll('meta[name="zuv-service"]').forEach((m) => m.remove());
  if (content === null) return;
  const meta = document.createElement("meta");
  meta.name = "zuv-service";
  meta.content = content;
  document.head.append(meta);
}

async function freshConfig() {
  vi.resetModules();
  const config = await import("./config");
  const url = await import("./api/url");
  return { ...config, apiUrl: url.apiUrl };
}

afterEach(() => setServiceMeta(null));

describe("service address given by the page's server", () => {
  test("the host's origin gives the endpoint, the /api paths and the public site", async () => {
    setServiceMeta("http://127.0.0.1:7123");
    const c = await freshConfig();
    expect(c.FUNCTIONS_ENDPOINT).toBe("http://127.0.0.1:7123/api");
    expect(c.apiUrl("/api/health")).toBe("http://127.0.0.1:7123/api/api/health");
    expect(c.apiUrl("https://elsewhere.example/x")).toBe("https://elsewhere.example/x");
    expect(c.SITE_URL).toBe("http://127.0.0.1:7123");
  });

  test.each([
    ["none", null],
    ["empty", ""],
    ["a path", "http://127.0.0.1:7123/api"],
    ["another scheme", "javascript:alert(1)"],
    ["not an address", "127.0.0.1:7123"],
  ])("%s keeps the build's defaults", async (_name, content) => {
    setServiceMeta(content);
    const c = await freshConfig();
    expect(c.FUNCTIONS_ENDPOINT).toBe("http://127.0.0.1:7001/api");
    expect(c.SITE_URL).toBe("http://127.0.0.1:7001");
  });
});
