// @vitest-environment node
// Runs the real pre-paint script in a fresh page for each case, with the stored choice and the system setting
// stubbed, and reads the attribute it leaves on the root element.
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";
import { describe, expect, it } from "vitest";

const script = readFileSync(new URL("../public/theme-init.js", import.meta.url), "utf8");

interface Page {
  query?: string;
  stored?: string | null;
  systemDark?: boolean | "no-media-queries";
  storageThrows?: boolean;
}

function runThemeInit({ query = "", stored = null, systemDark = false, storageThrows = false }: Page) {
  const dom = new JSDOM("<!doctype html><html><head></head><body></body></html>", {
    url: `http://127.0.0.1/index.html${query}`,
    runScripts: "outside-only",
  });
  const { window } = dom;
  if (storageThrows) {
    Object.defineProperty(window, "localStorage", {
      get() {
        throw new window.DOMException("The operation is insecure.", "SecurityError");
      },
    });
  } else if (stored !== null) {
    window.localStorage.setItem("vx-theme", stored);
  }
  if (systemDark !== "no-media-queries") {
    window.matchMedia = ((q: string) => ({ matches: systemDark && q === "(prefers-color-scheme: dark)" })) as never;
  }
  window.eval(script);
  return window.document.documentElement.getAttribute("data-theme");
}

describe("theme-init.js", () => {
  it.each([
    ["light", true, "light"],
    ["light", false, "light"],
    ["dark", true, "dark"],
    ["dark", false, "dark"],
    [null, true, "dark"],
    [null, false, "light"],
    ["system", true, "dark"],
    ["sepia", false, "light"],
  ] as const)("stored %s, system dark %s → %s", (stored, systemDark, theme) => {
    expect(runThemeInit({ stored, systemDark })).toBe(theme);
  });

  it("is light when the page cannot evaluate media queries and nothing is stored", () => {
    expect(runThemeInit({ systemDark: "no-media-queries" })).toBe("light");
    expect(runThemeInit({ stored: "dark", systemDark: "no-media-queries" })).toBe("dark");
  });

  it.each(["?overlay=1", "?notepopup=1", "?palette=1", "?taskadd=1", "?overlay=0&taskadd=1"])(
    "gives the small window %s no attribute",
    (query) => {
      expect(runThemeInit({ query, stored: "dark", systemDark: true })).toBeNull();
    },
  );

  it.each(["?overlay=0", "?overlay=true", "?window=main"])("treats %s as the main window", (query) => {
    expect(runThemeInit({ query, stored: "dark" })).toBe("dark");
  });

  it("does nothing and raises nothing when local storage is blocked", () => {
    expect(runThemeInit({ storageThrows: true, systemDark: true })).toBeNull();
  });
});
