// The accountant CSV's rows as the page builds them: bundles the page's module with the page's own
// bundler; for each pair of files named, reads {documents, expenses} as JSON from the first and
// writes {rows, sales, expenses} as JSON to the second.
// Usage: node accountant_csv.mjs <frontend dir> <input> <output> [<input> <output>...]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [frontend, ...files] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "accountant-csv-"));
try {
  const bundle = join(dir, "exports.mjs");
  execFileSync(join(frontend, "node_modules", ".bin", "rolldown"), [join(frontend, "src", "reports", "accountantExports.ts"), "--format", "esm", "--platform", "node", "--file", bundle], { cwd: frontend, stdio: ["ignore", "ignore", "inherit"] });
  const { accountantCsvRows } = await import(pathToFileURL(bundle).href);
  for (let i = 0; i + 1 < files.length; i += 2) {
    const { documents, expenses } = JSON.parse(readFileSync(files[i], "utf8"));
    writeFileSync(files[i + 1], JSON.stringify(accountantCsvRows(documents, expenses ?? [], (key) => key)));
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
