// @vitest-environment node
// The page's types of the service's requests and answers are generated from the contract
// (cloud/openapi.json) by `npm run contract`; the checked-in file must be what the contract gives.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const frontend = resolve(import.meta.dirname, "../../..");
const contract = resolve(frontend, "../cloud/openapi.json");
const generated = resolve(import.meta.dirname, "serviceContract.ts");

describe("the service's contract", () => {
  it("is what serviceContract.ts was generated from", () => {
    const dir = mkdtempSync(join(tmpdir(), "zuv-contract-"));
    try {
      const out = join(dir, "serviceContract.ts");
      const cli = resolve(frontend, "node_modules/openapi-typescript/bin/cli.js");
      execFileSync(process.execPath, [cli, contract, "-o", out], { cwd: frontend, stdio: "pipe" });
      const fresh = readFileSync(out, "utf8");
      expect(readFileSync(generated, "utf8") === fresh, "serviceContract.ts differs from cloud/openapi.json: run npm run contract").toBe(true);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);
});
