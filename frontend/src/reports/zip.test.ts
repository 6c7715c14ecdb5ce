// The stored ZIP read back by an independent reader (Python's zipfile, and unzip -t when there).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { buildZip, crc32, dosDateTime, freePath, pdfEntryName, ZipBuilder } from "./zip";

async function written(entries: { path: string; data: Uint8Array }[], when?: Date): Promise<string> {
  const blob = buildZip(entries, when);
  const file = join(mkdtempSync(join(tmpdir(), "zip-")), "a.zip");
  writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
  return file;
}

const READ_BACK = `
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
print(json.dumps({"bad": bad, "entries": [[i.filename, i.compress_type, i.file_size, i.flag_bits & 0x800, list(i.date_time), z.read(i).hex()] for i in z.infolist()]}))
`;

describe("stored ZIP", () => {
  it("computes the standard CRC-32", () => {
    expect(crc32(new TextEncoder().encode("123456789"))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array())).toBe(0);
  });

  it("is read back entry by entry, stored, with UTF-8 names flagged and the local writing time", async () => {
    const when = new Date(2026, 2, 15, 10, 31, 46);
    const pdf = new TextEncoder().encode("%PDF-1.4 conteúdo");
    const file = await written(
      [
        { path: "Factura-Recibo/FR 2026_1.pdf", data: pdf },
        { path: "Pró-forma/PP 2026_2.pdf", data: new Uint8Array([0, 255, 1, 2]) },
        { path: "NAO_DESCARREGADOS.txt", data: new Uint8Array() },
      ],
      when,
    );
    const out = JSON.parse(execFileSync("python3", ["-c", READ_BACK, file]).toString());
    expect(out.bad).toBeNull();
    expect(out.entries).toEqual([
      ["Factura-Recibo/FR 2026_1.pdf", 0, pdf.length, 0, [2026, 3, 15, 10, 31, 46], Buffer.from(pdf).toString("hex")],
      ["Pró-forma/PP 2026_2.pdf", 0, 4, 0x800, [2026, 3, 15, 10, 31, 46], "00ff0102"],
      ["NAO_DESCARREGADOS.txt", 0, 0, 0, [2026, 3, 15, 10, 31, 46], ""],
    ]);
    const unzip = spawnSync("unzip", ["-t", file]);
    if (!unzip.error) expect(unzip.status, unzip.stdout.toString()).toBe(0);
  });

  it("UnZip lists and extracts the folders' accented names as written, as readable files", async () => {
    const names = ["Nota de Crédito/NC 2026_1.pdf", "Pró-forma/PP 2026_2.pdf", "Factura/FT 2026_3.pdf"];
    const file = await written(names.map((path) => ({ path, data: new Uint8Array([1, 2, 3]) })));
    const listed = execFileSync("unzip", ["-l", file], { env: { ...process.env, LC_ALL: "C.UTF-8" } }).toString();
    for (const name of names) expect(listed).toContain(name);
    expect(listed).not.toMatch(/\+�|├/);
    const into = mkdtempSync(join(tmpdir(), "unzip-"));
    execFileSync("unzip", ["-q", file, "-d", into], { env: { ...process.env, LC_ALL: "C.UTF-8" } });
    expect(readdirSync(into).sort()).toEqual(["Factura", "Nota de Crédito", "Pró-forma"]);
    expect(statSync(join(into, "Nota de Crédito", "NC 2026_1.pdf")).mode & 0o777).toBe(0o644);
  });

  it("an archive without entries is still a valid one", async () => {
    const out = JSON.parse(execFileSync("python3", ["-c", READ_BACK, await written([])]).toString());
    expect(out.entries).toEqual([]);
  });

  it("DOS time keeps two-second steps and dates before 1980 start at 1980", () => {
    expect(dosDateTime(new Date(2026, 0, 1, 0, 0, 59))).toEqual({ time: 29, date: (46 << 9) | (1 << 5) | 1 });
    expect(dosDateTime(new Date(1975, 5, 1)).date >> 9).toBe(0);
  });
});

describe("an archive read a range at a time", () => {
  const zip = new ZipBuilder(new Date(2026, 2, 15, 10, 31, 46));
  zip.add("a.pdf", new Uint8Array(10).map((_, i) => i));
  zip.add("b.pdf", new Uint8Array());
  zip.add("c.pdf", new Uint8Array(7).fill(9));
  const archive = zip.finish();
  it.each([
    ["the whole", 0, Infinity],
    ["inside one entry's bytes", 32, 37],
    ["across entries", 20, 90],
    ["an empty range", 40, 40],
    ["the last bytes", -5, Infinity],
  ])("%s gives the same bytes as the whole archive there", async (_name, start, end) => {
    const whole = new Uint8Array(await archive.slice(0, archive.size).arrayBuffer());
    const from = start < 0 ? archive.size + start : start;
    const to = Math.min(archive.size, end);
    expect(new Uint8Array(await archive.slice(from, to).arrayBuffer())).toEqual(whole.subarray(from, to));
  });

  it("in pieces adds up to every byte, the size it tells", async () => {
    const pieces: Uint8Array[] = [];
    for (let at = 0; at < archive.size; at += 13) pieces.push(new Uint8Array(await archive.slice(at, at + 13).arrayBuffer()));
    const joined = Buffer.concat(pieces);
    expect(joined.length).toBe(archive.size);
    expect(joined.equals(Buffer.from(await archive.slice(0, archive.size).arrayBuffer()))).toBe(true);
  });
});

describe("names inside the archive", () => {
  it.each([
    ["FT 2026/15", "FT 2026_15.pdf"],
    ['A\\B:C*D?E"F<G>H|I', "A_B_C_D_E_F_G_H_I.pdf"],
    ["FR//2026::1", "FR_2026_1.pdf"],
  ])("%s becomes %s", (number, name) => expect(pdfEntryName(number)).toBe(name));

  it("a taken path gets (2), then (3)", () => {
    const taken = new Set<string>();
    expect(freePath(taken, "Factura", "FT 1.pdf")).toBe("Factura/FT 1.pdf");
    expect(freePath(taken, "Factura", "FT 1.pdf")).toBe("Factura/FT 1 (2).pdf");
    expect(freePath(taken, "Factura", "FT 1.pdf")).toBe("Factura/FT 1 (3).pdf");
    expect(freePath(taken, "Recibos", "FT 1.pdf")).toBe("Recibos/FT 1.pdf");
  });
});
