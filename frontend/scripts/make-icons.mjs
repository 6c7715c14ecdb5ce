// Renders the PNG and ICO icons of public/ from the logo mark with headless Chromium.
// Run once after changing the mark: node scripts/make-icons.mjs (needs tests/e2e's playwright-core).
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const here = new URL(".", import.meta.url).pathname;
const { launchChromium } = await import(join(here, "../../tests/e2e/browser.mjs"));

const mark = readFileSync(join(here, "../src/shell/assets/logo-mark.svg"), "utf8");
const out = (name) => join(here, "../public", name);

const browser = await launchChromium(mkdtempSync(join(tmpdir(), "icons-")));
const page = await browser.newPage();

async function render(size, { padding = 0, bg = "transparent" } = {}) {
  await page.setViewportSize({ width: size, height: size });
  const inner = size - 2 * padding;
  await page.setContent(
    `<html><body style="margin:0;background:${bg}"><div style="width:${size}px;height:${size}px;display:flex;align-items:center;justify-content:center">` +
      `<img style="width:${inner}px;height:${inner}px" src="data:image/svg+xml;base64,${Buffer.from(mark).toString("base64")}"></div></body></html>`,
  );
  return page.screenshot({ omitBackground: bg === "transparent" });
}

writeFileSync(out("icon-192.png"), await render(192));
writeFileSync(out("icon-512.png"), await render(512));
writeFileSync(out("icon-maskable-512.png"), await render(512, { padding: 80, bg: "#1e5b3c" }));
writeFileSync(out("apple-touch-icon.png"), await render(180, { bg: "#1e5b3c" }));

// An ICO with one 48 × 48 PNG image.
const png = await render(48);
const header = Buffer.alloc(22);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(1, 4);
header.writeUInt8(48, 6);
header.writeUInt8(48, 7);
header.writeUInt16LE(1, 10);
header.writeUInt16LE(32, 12);
header.writeUInt32LE(png.length, 14);
header.writeUInt32LE(22, 18);
writeFileSync(out("favicon.ico"), Buffer.concat([header, png]));

await browser.close();
