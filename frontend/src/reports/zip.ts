// A ZIP archive of stored entries (method 0, no compression: PDFs hardly compress): CRC-32, names
// in UTF-8 with the language-encoding flag for any name that is not plain ASCII, the writing time
// as each entry's modification time (local DOS time), no folder entries, no comments. Entries are
// marked as made on Unix (with plain file permissions): UnZip translates the names of entries made
// on MS-DOS from the old DOS code page, whatever their UTF-8 flag says.
export interface ZipEntry {
  path: string;
  data: Uint8Array;
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** DOS time and date of a local time (two-second steps, years from 1980). */
export function dosDateTime(when: Date): { time: number; date: number } {
  const year = Math.max(1980, when.getFullYear());
  return {
    time: (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
  };
}

const UTF8_FLAG = 0x0800;
// Made by Unix (3), ZIP version 2.0; a regular file readable by all, writable by its owner.
const MADE_BY_UNIX = (3 << 8) | 20;
const UNIX_FILE_ATTRIBUTES = 0o100644 * 0x10000;
// Entries above 4 GiB or 65,535 entries need ZIP64, which this writer does not make.
const MAX_SIZE = 0xffffffff;

/**
 * The bytes of a finished archive, read a range at a time: each range becomes a Blob of its own
 * only when it is written, so the whole archive never sits in the engine's Blob store (which
 * lives in the host's process) beside the page's copy.
 */
export class ZipArchive {
  readonly size: number;
  constructor(private readonly parts: readonly Uint8Array[]) {
    this.size = parts.reduce((n, p) => n + p.length, 0);
  }

  slice(start: number, end: number): Blob {
    const out: BlobPart[] = [];
    let at = 0;
    for (const p of this.parts) {
      const from = Math.max(start, at);
      const to = Math.min(end, at + p.length);
      if (from < to) out.push(p.subarray(from - at, to - at) as BlobPart);
      at += p.length;
      if (at >= end) break;
    }
    return new Blob(out, { type: "application/zip" });
  }
}

/**
 * An archive written front to back as the entries come: each entry's header and bytes go out at
 * once, and only the central directory (a short record per entry) is kept until the end.
 */
export class ZipStream {
  private readonly encoder = new TextEncoder();
  private readonly time: number;
  private readonly date: number;
  private readonly central: Uint8Array[] = [];
  private offset = 0;

  constructor(when: Date = new Date()) {
    ({ time: this.time, date: this.date } = dosDateTime(when));
  }

  get count(): number {
    return this.central.length;
  }

  /** The entry's local header and its bytes, to write next. */
  entry(path: string, data: Uint8Array): [Uint8Array, Uint8Array] {
    if (this.central.length >= 0xffff) throw new Error("Demasiados ficheiros para um ZIP.");
    if (data.length > MAX_SIZE) throw new Error("Ficheiro demasiado grande para um ZIP.");
    const name = this.encoder.encode(path);
    // eslint-disable-next-line no-control-regex
    const flags = /^[\x00-\x7f]*$/.test(path) ? 0 : UTF8_FLAG;
    const crc = crc32(data);
    const local = new Uint8Array(30 + name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 10, true);
    lv.setUint16(6, flags, true);
    lv.setUint16(8, 0, true);
    lv.setUint16(10, this.time, true);
    lv.setUint16(12, this.date, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, data.length, true);
    lv.setUint32(22, data.length, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    const head = new Uint8Array(46 + name.length);
    const cv = new DataView(head.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, MADE_BY_UNIX, true);
    cv.setUint16(6, 10, true);
    cv.setUint16(8, flags, true);
    cv.setUint16(12, this.time, true);
    cv.setUint16(14, this.date, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, data.length, true);
    cv.setUint32(24, data.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(38, UNIX_FILE_ATTRIBUTES, true);
    cv.setUint32(42, this.offset, true);
    head.set(name, 46);
    if (this.offset + local.length + data.length > MAX_SIZE) throw new Error("O ZIP passaria de 4 GB.");
    this.central.push(head);
    this.offset += local.length + data.length;
    return [local, data];
  }

  /** The central directory and its end record, to write last. */
  end(): Uint8Array {
    const centralSize = this.central.reduce((n, c) => n + c.length, 0);
    const out = new Uint8Array(centralSize + 22);
    let at = 0;
    for (const c of this.central) {
      out.set(c, at);
      at += c.length;
    }
    const ev = new DataView(out.buffer, centralSize);
    ev.setUint32(0, 0x06054b50, true);
    ev.setUint16(8, this.central.length, true);
    ev.setUint16(10, this.central.length, true);
    ev.setUint32(12, centralSize, true);
    ev.setUint32(16, this.offset, true);
    return out;
  }
}

/** An archive built entry by entry in memory, with no copy of the entries' bytes. */
export class ZipBuilder {
  private readonly stream: ZipStream;
  private readonly parts: Uint8Array[] = [];

  constructor(when: Date = new Date()) {
    this.stream = new ZipStream(when);
  }

  get count(): number {
    return this.stream.count;
  }

  add(path: string, data: Uint8Array): void {
    this.parts.push(...this.stream.entry(path, data));
  }

  /** The archive: the entries, their central directory and its end record. */
  finish(): ZipArchive {
    return new ZipArchive([...this.parts, this.stream.end()]);
  }
}

/** The archive of the entries, in their order, as one Blob. */
export function buildZip(entries: readonly ZipEntry[], when: Date = new Date()): Blob {
  const zip = new ZipBuilder(when);
  for (const e of entries) zip.add(e.path, e.data);
  const archive = zip.finish();
  return archive.slice(0, archive.size);
}

const UNSAFE_RUN = /[\\/:*?"<>|]+/g;

/** A document's file name inside the archive: its number with every unsafe run made one "_". */
export function pdfEntryName(number: string): string {
  return number.replace(UNSAFE_RUN, "_") + ".pdf";
}

/** The path itself when free, else with " (2)", " (3)"... before ".pdf"; records the one it gives. */
export function freePath(taken: Set<string>, folder: string, fileName: string): string {
  const stem = fileName.replace(/\.pdf$/i, "");
  let path = `${folder}/${fileName}`;
  for (let n = 2; taken.has(path); n++) path = `${folder}/${stem} (${n}).pdf`;
  taken.add(path);
  return path;
}
