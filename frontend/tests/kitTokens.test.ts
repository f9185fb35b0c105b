import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const source = (path: string) => readFileSync(new URL(path, import.meta.url), "utf8");
const tokensCss = source("../src/theme/tokens.css");
const darkCss = source("../src/theme/dark.css");
const kitCss = source("../src/kit/kit.css");

let style: HTMLStyleElement;

beforeAll(() => {
  style = document.createElement("style");
  style.textContent = tokensCss + darkCss;
  document.head.append(style);
});

afterAll(() => style.remove());

function tokensIn(theme: "light" | "dark", names: string[]): string[] {
  document.documentElement.setAttribute("data-theme", theme);
  const computed = getComputedStyle(document.documentElement);
  return names.map((name) => computed.getPropertyValue(name).trim().replace(/\s+/g, " "));
}

// Token, light value, dark value.
const THEMED: Array<[string, string, string]> = [
  ["--ground", "#f7f7f4", "#151310"],
  ["--ground-2", "#f1f1ec", "#1c1915"],
  ["--raised", "#ffffff", "#221f1a"],
  ["--sink", "#eeeee8", "#100e0c"],
  ["--ink", "#16171b", "#ece7dc"],
  ["--ink-2", "#585b62", "#b8b0a3"],
  ["--ink-3", "#90939a", "#948c7f"],
  ["--line", "rgba(20, 20, 15, 0.1)", "rgba(236, 231, 220, 0.1)"],
  ["--line-2", "rgba(20, 20, 15, 0.06)", "rgba(236, 231, 220, 0.06)"],
  ["--line-strong", "rgba(20, 20, 15, 0.18)", "rgba(236, 231, 220, 0.2)"],
  ["--toggle-off", "rgba(0, 0, 0, 0.16)", "rgba(236, 231, 220, 0.2)"],
  ["--scrim", "#14140f52", "#00000094"],
  ["--saffron", "#de8259", "#e8a23d"],
  ["--saffron-2", "#c1673e", "#f0b661"],
  ["--saffron-soft", "rgba(222, 130, 89, 0.13)", "rgba(232, 162, 61, 0.14)"],
  ["--saffron-line", "rgba(222, 130, 89, 0.3)", "rgba(232, 162, 61, 0.34)"],
  ["--ok", "#2c9a7b", "#5cc3a5"],
  ["--ok-soft", "rgba(44, 154, 123, 0.13)", "rgba(92, 195, 165, 0.14)"],
  ["--ok-line", "rgba(44, 154, 123, 0.28)", "rgba(92, 195, 165, 0.3)"],
  ["--pending", "#c98a2b", "#e2b15a"],
  ["--danger", "#c0492e", "#ee8a70"],
  ["--danger-soft", "rgba(192, 73, 46, 0.1)", "rgba(238, 138, 112, 0.12)"],
  ["--on-accent", "#ffffff", "#16171b"],
  ["--on-ok", "#ffffff", "#16171b"],
  ["--ember-halo", "rgba(247, 162, 63, 0.34)", "rgba(247, 162, 63, 0.5)"],
  ["--shadow-1", "0 1px 2px rgba(20, 14, 30, 0.06)", "0 1px 2px rgba(0, 0, 0, 0.4)"],
  ["--shadow-2", "0 8px 24px -12px rgba(20, 14, 30, 0.25)", "0 12px 30px -14px rgba(0, 0, 0, 0.7)"],
  ["--shadow-3", "0 14px 40px -10px rgba(0, 0, 0, 0.35)", "0 20px 50px -14px rgba(0, 0, 0, 0.75)"],
];

// Tokens without a dark value, which keep their light value in the dark theme.
const UNTHEMED: Array<[string, string]> = [
  ["--ember-3", "#f7a23f"],
  ["--cat-rose", "#d2667a"],
  ["--serif", '"Instrument Serif", Georgia, "Times New Roman", serif'],
  ["--fs-2xl", "32px"],
  ["--track-label", "0.12em"],
  ["--sp-10", "40px"],
  ["--r-pill", "999px"],
  ["--ctl-h", "34px"],
  ["--ctl-h-sm", "28px"],
  ["--dur-fast", "0.12s"],
  ["--dur-base", "0.18s"],
  ["--dur-slow", "0.3s"],
  ["--ease", "cubic-bezier(0.2, 0.7, 0.2, 1)"],
  ["--col", "1040px"],
  ["--row-pad", "14px"],
];

describe("design tokens", () => {
  it("light and dark take their own values for every themed token", () => {
    const names = THEMED.map(([name]) => name);
    expect(tokensIn("light", names)).toEqual(THEMED.map(([, light]) => light));
    expect(tokensIn("dark", names)).toEqual(THEMED.map(([, , dark]) => dark));
  });

  it("tokens without a dark value keep their light value in the dark theme", () => {
    const names = UNTHEMED.map(([name]) => name);
    const light = UNTHEMED.map(([, value]) => value);
    expect(tokensIn("light", names)).toEqual(light);
    expect(tokensIn("dark", names)).toEqual(light);
  });

  it("the dark theme sets the colour scheme on the root", () => {
    document.documentElement.setAttribute("data-theme", "dark");
    expect(getComputedStyle(document.documentElement).colorScheme).toBe("dark");
  });
});

/** The value that the reduced-motion block of a stylesheet gives `property` on `selector` ("" when none). */
function reducedMotion(css: string, selector: string, property: string): string {
  const element = document.createElement("style");
  element.textContent = css;
  document.head.append(element);
  const sheet = element.sheet!;
  element.remove();
  let value = "";
  for (const rule of Array.from(sheet.cssRules)) {
    if (!(rule instanceof CSSMediaRule) || rule.conditionText !== "(prefers-reduced-motion: reduce)") continue;
    for (const inner of Array.from(rule.cssRules)) {
      if (!(inner instanceof CSSStyleRule) || !inner.selectorText.split(/,\s*/).includes(selector)) continue;
      value = inner.style.getPropertyValue(property).trim() || value;
    }
  }
  return value;
}

describe("reduced motion", () => {
  it("collapses every duration token", () => {
    expect(["--dur-fast", "--dur-base", "--dur-slow"].map((n) => reducedMotion(tokensCss, ":root", n))).toEqual(["0s", "0s", "0s"]);
  });

  it("drops the kit's transitions and entrances, stills the skeleton and slows the spinner to 1.4 s", () => {
    const still = [".k-btn", ".k-input", ".k-toggle", ".k-toggle::after", ".k-seg > button", ".k-tab", ".k-row-main", ".k-row-actions"];
    expect(still.map((selector) => reducedMotion(kitCss, selector, "transition"))).toEqual(still.map(() => "none"));
    expect([".k-pop", ".k-toast", ".k-skel"].map((selector) => reducedMotion(kitCss, selector, "animation"))).toEqual(["none", "none", "none"]);
    expect(reducedMotion(kitCss, ".k-spin", "animation-duration")).toBe("1.4s");
  });
});

// Every custom property that a stylesheet or a component reads is set by a stylesheet or a component: a name that
// nothing sets falls back to its written default, a light colour the dark theme never reaches.
describe("custom properties read by the screens", () => {
  const sources = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) return sources(path);
      return /\.(css|tsx?)$/.test(entry.name) ? [readFileSync(path, "utf8")] : [];
    });
  const texts = sources(resolve(__dirname, "../src"));
  const SET = [/(--[a-z0-9-]+)\s*:/g, /["'](--[a-z0-9-]+)["'](?: as string\])?\s*:/g, /setProperty\(\s*["'`](--[a-z0-9-]+)/g];
  const READ = /var\((--[a-z0-9-]*[a-z0-9])\s*[,)]/g;

  it("are all set somewhere", () => {
    const set = new Set(texts.flatMap((text) => SET.flatMap((pattern) => [...text.matchAll(pattern)].map((m) => m[1]))));
    const unset = new Set(texts.flatMap((text) => [...text.matchAll(READ)].map((m) => m[1]).filter((name) => !set.has(name))));
    expect([...unset].sort()).toEqual([]);
  });
});
