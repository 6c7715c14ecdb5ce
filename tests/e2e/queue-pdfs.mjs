// The PDFs the private CUPS queue wrote. A receipt printed again under the same title replaces its
// file, so a print is told by a name that is new or a file that changed since the snapshot.
import fs from "node:fs";
import path from "node:path";

/** Each PDF of the folder with the time it was last written. */
export function pdfsIn(dir) {
  const seen = new Map();
  for (const name of fs.readdirSync(dir)) {
    if (!name.endsWith(".pdf")) continue;
    try {
      seen.set(name, fs.statSync(path.join(dir, name)).mtimeMs);
    } catch {
      // removed between the listing and the look
    }
  }
  return seen;
}

/** A PDF written since `before` was taken, or undefined. */
export function pdfWrittenSince(dir, before) {
  for (const [name, written] of pdfsIn(dir)) if (before.get(name) !== written) return name;
  return undefined;
}
