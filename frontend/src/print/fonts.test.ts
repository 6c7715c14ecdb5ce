import { afterEach, describe, expect, it, vi } from "vitest";
import { builtFaceData, inlinePlexFonts, resetInlinedFonts } from "./fonts";

const FACES = { "ibm-plex-mono-latin-400-normal": "data:font/woff2;base64,AAAA", "ibm-plex-mono-latin-ext-400-normal": "data:font/woff2;base64,BBBB" };

afterEach(() => {
  document.head.innerHTML = "";
  resetInlinedFonts();
  vi.restoreAllMocks();
});

describe("the print's fonts", () => {
  it.each([
    ["the build's hashed name", "/assets/ibm-plex-mono-latin-400-normal-Bx3k9_aZ.woff2", "AAAA"],
    ["the development server's own name", "/node_modules/@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2", "AAAA"],
    ["a full address with a query", "zuvarento://localhost/assets/ibm-plex-mono-latin-ext-400-normal-c0ffee12.woff2?v=1", "BBBB"],
    ["another face", "/assets/ibm-plex-mono-latin-700-normal-c0ffee12.woff2", null],
  ])("a face's file is found among the build's data by its name: %s", (_n, url, data) => {
    expect(builtFaceData(url, FACES)?.slice(-4) ?? null).toBe(data);
  });

  it("the Latin faces travel as the build's data, without a fetch of the page's own files", async () => {
    const fetched = vi.spyOn(globalThis, "fetch").mockRejectedValue(new TypeError("Failed to fetch"));
    const style = document.createElement("style");
    style.textContent =
      "@font-face { font-family: 'IBM Plex Mono'; font-weight: 400; src: url(/assets/ibm-plex-mono-latin-400-normal-Bx3k9aZ1.woff2) format('woff2'); unicode-range: U+0000-00FF; }" +
      "@font-face { font-family: 'IBM Plex Mono'; font-weight: 400; src: url(/assets/ibm-plex-mono-cyrillic-400-normal-Bx3k9aZ1.woff2) format('woff2'); unicode-range: U+0400-045F; }";
    document.head.appendChild(style);
    const text = await inlinePlexFonts();
    expect(text).toMatch(/^@font-face \{.*src: url\("data:font\/woff2;base64,[A-Za-z0-9+/=]{100,}"\) format\("woff2"\);/);
    expect(text).not.toContain("cyrillic");
    expect(text).not.toContain("/assets/");
    expect(fetched).not.toHaveBeenCalled();
  });
});
