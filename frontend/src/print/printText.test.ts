import { afterEach, describe, expect, it, vi } from "vitest";
import { escapeHtml, printFileName } from "./printText";

describe("escapeHtml", () => {
  it.each([
    ["null", null, ""],
    ["undefined", undefined, ""],
    ["zero", 0, "0"],
    ["markup", '<script>alert("x")</script>', "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"],
    ["ampersand first", "&lt;", "&amp;lt;"],
    ["single quote passes", "d'Ávila", "d'Ávila"],
  ])("%s", (_n, value, text) => {
    expect(escapeHtml(value)).toBe(text);
  });
});

describe("printFileName", () => {
  afterEach(() => vi.useRealTimers());

  it("names a job in Luanda time with its parts, characters a file name cannot hold made one hyphen", () => {
    expect(printFileName("2026-03-05T23:30:00Z", "FR 12/2026", "Talão")).toBe("2026-03-06 00h30 FR 12-2026 Talão");
    expect(printFileName(new Date("2026-03-05T10:05:00Z"), "a//b", "c:d?e", "f \t g")).toBe("2026-03-05 11h05 a-b c-d-e f g");
  });

  it.each([
    ["no date", undefined],
    ["null", null],
    ["empty", ""],
    ["invalid", "ontem"],
  ])("%s gives now; empty parts leave no double spaces", (_n, date) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-12-15T16:00:00Z"));
    expect(printFileName(date, "", null, "Talão de teste", undefined)).toBe("2026-12-15 17h00 Talão de teste");
  });
});
