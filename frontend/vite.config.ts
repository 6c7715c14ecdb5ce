import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

// The host embeds dist-desktop/ and runs it in Chromium 102 (Qt WebEngine 6.4).
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist-desktop",
    emptyOutDir: true,
    target: "chrome102",
    cssTarget: "chrome102",
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        splash: resolve(import.meta.dirname, "splash.html"),
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
