import { defineConfig } from "vitest/config";
import { loadEnv, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

// The splash page has no script, so its software certificate number is put in when it is built.
function splashCertificate(certificate: string): Plugin {
  return {
    name: "zuv-splash-certificate",
    transformIndexHtml: (html) => html.replaceAll("%ZUV_AGT_CERTIFICATE%", certificate),
  };
}

// The host embeds dist-desktop/ and runs it in Chromium 102 (Qt WebEngine 6.4).
export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, import.meta.dirname, "VITE_");
  return {
    plugins: [react(), splashCertificate(env.VITE_AGT_CERTIFICATE || "000/AGT/2026")],
    base: "/",
    build: {
      outDir: "dist-desktop",
      emptyOutDir: true,
      target: "chrome102",
      cssTarget: "chrome102",
      rolldownOptions: {
        input: {
          index: resolve(import.meta.dirname, "index.html"),
          splash: resolve(import.meta.dirname, "splash.html"),
        },
        output: {
          // React as a module of its own that index.html preloads. The UI kit is split by use, so
          // the first screen loads only the parts it draws.
          codeSplitting: {
            groups: [
              { name: "react", test: /node_modules[\\/](react|react-dom|scheduler|react-router)[\\/]/, priority: 2 },
            ],
          },
        },
      },
    },
    test: {
      environment: "happy-dom",
      include: ["src/**/*.test.{ts,tsx}"],
      setupFiles: ["src/testSetup.ts"],
      // Room for a machine busy with the C++ build; a hung test still fails.
      testTimeout: 20_000,
      hookTimeout: 30_000,
    },
  };
});
