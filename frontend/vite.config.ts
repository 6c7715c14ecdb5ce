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
      // The UI kit alone is larger than the default warning size; it is one cached module anyway.
      chunkSizeWarningLimit: 800,
      rolldownOptions: {
        input: {
          index: resolve(import.meta.dirname, "index.html"),
          splash: resolve(import.meta.dirname, "splash.html"),
        },
        output: {
          // The libraries the first screen needs, as modules of their own that index.html preloads.
          codeSplitting: {
            groups: [
              { name: "react", test: /node_modules[\\/](react|react-dom|scheduler|react-router)[\\/]/, priority: 2 },
              { name: "kit", test: /node_modules[\\/](@chakra-ui|@ark-ui|@zag-js|@emotion|@floating-ui|@internationalized|@swc|next-themes|stylis)[\\/]/, priority: 1 },
            ],
          },
        },
      },
    },
    test: {
      environment: "happy-dom",
      include: ["src/**/*.test.{ts,tsx}"],
    },
  };
});
