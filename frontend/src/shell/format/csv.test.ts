import { beforeEach, describe, expect, it, vi } from "vitest";

const saveFile = vi.fn();
const create = vi.fn();
vi.mock("../bridge/files", () => ({ saveFile: (...a: unknown[]) => saveFile(...a) }));
vi.mock("../widgets/toaster", () => ({ toaster: { create: (...a: unknown[]) => create(...a) } }));

const { buildCsv, csvCell, csvText, downloadCsv, TEXT_MARK } = await import("./csv");

describe("CSV cells", () => {
  it.each([
    ["null is empty", null, ""],
    ["undefined is empty", undefined, ""],
    ["a decimal number takes a comma, in quotes (a comma also separates cells)", 1234.5, '"1234,5"'],
    ["a whole number stays bare", 1998966, "1998966"],
    ["a negative number value is never prefixed", -12.5, '"-12,5"'],
    ["a tiny number is written without an exponent", 1e-7, '"0,0000001"'],
    ["a large number is written without an exponent", 1e21, "1000000000000000000000"],
    ["a number that is not finite is empty", Number.NaN, ""],
    ["a negative number as text", "-12", "-12"],
    ["a negative decimal with a comma", "-12,50", '"-12,50"'],
    ["a text with a comma is quoted", "Luanda, Maianga", '"Luanda, Maianga"'],
    ["a code with leading zeros is marked as text", csvText("00123"), TEXT_MARK + "00123"],
    ["a barcode is marked as text", csvText("0012345678905"), TEXT_MARK + "0012345678905"],
    ["a code that looks like a date is marked as text", csvText("3-4"), TEXT_MARK + "3-4"],
    ["a code that looks like a time is marked as text", csvText("12:30"), TEXT_MARK + "12:30"],
    ["a code in scientific form is marked as text", csvText("1E5"), TEXT_MARK + "1E5"],
    ["a code with a comma is marked and quoted", csvText("1,5"), '"' + TEXT_MARK + '1,5"'],
    ["a code with letters stays as written", csvText("AB-12"), "AB-12"],
    ["a code that begins like a formula keeps the guard", csvText("=A1"), "'=A1"],
    ["a phone number as a code is text without the apostrophe", csvText("+244 923 456 789"), TEXT_MARK + "+244 923 456 789"],
    ["no code is an empty cell", csvText(null), ""],
    ["a negative decimal with a point", "-0.5", "-0.5"],
    ["a phone number with + gets the apostrophe, no quotes", "+244 923 456 789", "'+244 923 456 789"],
    ["a formula gets the apostrophe", "=SUM(A1)", "'=SUM(A1)"],
    ["an at sign", "@user", "'@user"],
    ["a minus that is not a number", "-x", "'-x"],
    ["a tab in front: apostrophe, and the leading apostrophe keeps it unquoted", "\tx", "'\tx"],
    ["a semicolon is quoted", "a;b", '"a;b"'],
    ["a quote is doubled", 'diz "olá"', '"diz ""olá"""'],
    ["a leading space is quoted", " a", '" a"'],
    ["a trailing space is quoted", "a ", '"a "'],
    ["a line break is quoted", "a\nb", '"a\nb"'],
    ["a formula with a semicolon: apostrophe then quotes", "=1;2", "\"'=1;2\""],
    ["a boolean", true, "true"],
  ])("%s", (_name, value, expected) => {
    expect(csvCell(value)).toBe(expected);
  });

  it("starts with the byte order mark and ends every row with CR LF", () => {
    expect(buildCsv([["a", 1], ["b", null]])).toBe("\uFEFFa;1\r\nb;\r\n");
    expect(buildCsv([])).toBe("\uFEFF");
  });
});

describe("downloadCsv", () => {
  beforeEach(() => {
    saveFile.mockReset();
    create.mockReset();
  });

  it("saves a UTF-8 CSV blob under the proposed name", async () => {
    saveFile.mockResolvedValue(true);
    expect(await downloadCsv("vendas.csv", [["x", 1]])).toBe(true);
    const [blob, name] = saveFile.mock.calls[0];
    expect(name).toBe("vendas.csv");
    expect(blob.type).toBe("text/csv;charset=utf-8");
    expect(new Uint8Array(await blob.arrayBuffer()).slice(0, 3)).toEqual(new Uint8Array([0xef, 0xbb, 0xbf]));
    expect(create).not.toHaveBeenCalled();
  });

  it("a cancelled dialog does nothing and tells the caller nothing was saved", async () => {
    saveFile.mockResolvedValue(false);
    expect(await downloadCsv("a.csv", [])).toBe(false);
    expect(create).not.toHaveBeenCalled();
  });

  it.each([
    ["an Error", new Error("Disco cheio"), "Disco cheio"],
    ["a text from the host", "Permissão negada", "Permissão negada"],
  ])("a failure (%s) shows the error toast with its message", async (_n, error, description) => {
    saveFile.mockRejectedValue(error);
    expect(await downloadCsv("a.csv", [])).toBe(false);
    expect(create).toHaveBeenCalledWith({ type: "error", title: "Não foi possível guardar o ficheiro.", description });
  });
});
