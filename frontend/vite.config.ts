/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The backend embeds the build output as it is: one page shell, one module bundle, one stylesheet and the files
// of public/. The content-security policy admits no inline script, so the build must emit none (no preload
// polyfill), and the page shell names exactly one script and one stylesheet.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    include: ["tests/**/*.test.{ts,tsx}"],
    environment: "jsdom",
  },
});
