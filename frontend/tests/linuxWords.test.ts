// Every text a person meets speaks of this computer and this desktop: no screen string, backend sentence,
// notification, tray entry, coach line or line of the README names the other system, its settings panes, its key
// store, its menu bar or its key names, in any case. Only the texts are read: the string literals and JSX text of
// the front end, the string literals of the backend (less the log tags and the names of included headers), the
// coach's voice files and the README, so that the code's own names for things (`keychain_probe`) stay free.
// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const ROOT = resolve(__dirname, "../..");

// A scan reads every source of a side; it is given the time it needs, so that only a hang fails it.
const SCAN_LIMIT_MS = 120_000;

const WORDS: [string, RegExp][] = [
  ["the system's name", /macOS|Mac OS|\bMacs?\b|MacBook/i],
  ["its settings", /System Settings|System Preferences|Privacy (&|&amp;) Security/i],
  ["its key store", /Keychain/i],
  ["its key store's button", /Always Allow/i],
  ["its menu bar", /menu[- ]?bar/i],
  ["its file manager", /\bFinder\b/i],
  ["its backup tool", /Time Machine/i],
  ["its key names", /[⌘⌥]|\bCmd\b|\b(Command|Option)\s*[+-]\s*\w/i],
  ["its maker's recogniser", /\bApple\b/i],
];

// Literals that are values the program stores, sends or compares, never shown to a person as they stand: the
// platform's answer and mark, the on-device engine's stored name, the stored shortcut choice, a refused file kind,
// a common password the rating refuses, and the other system's keyboard domain that the Fn probe reads there.
const STORED = new Set(["macos", "mac", "apple", "cmd+shift+d", "cmd", "macbook", "com.apple.HIToolbox"]);

// A text of a file: where it starts (1-based line) and what it says.
interface Text {
  line: number;
  text: string;
}

function files(dir: string, ends: RegExp): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return files(path, ends);
    return ends.test(entry.name) ? [path] : [];
  });
}

// The 1-based line of an offset, found among the offsets where the source's lines start (read once per file).
function lineFinder(source: string): (offset: number) => number {
  const starts = [0];
  for (let i = source.indexOf("\n"); i >= 0; i = source.indexOf("\n", i + 1)) starts.push(i + 1);
  return (offset) => {
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= offset) low = middle;
      else high = middle - 1;
    }
    return low + 1;
  };
}

// The texts of a TypeScript or TSX source: its string and template literals and its JSX text, but not the names
// of the modules it imports.
function scriptTexts(source: string, tsx: boolean): Text[] {
  const file = ts.createSourceFile("x." + (tsx ? "tsx" : "ts"), source, ts.ScriptTarget.Latest, true,
    tsx ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const lineAt = lineFinder(source);
  const out: Text[] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return;
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node) || ts.isTemplateHead(node) ||
        ts.isTemplateMiddle(node) || ts.isTemplateTail(node) || ts.isJsxText(node)) {
      out.push({ line: lineAt(node.getStart(file)), text: node.text });
    }
    ts.forEachChild(node, visit);
  };
  visit(file);
  return out;
}

// The string literals of a C++ source (raw strings too), less the names of included headers and the tag that
// opens a log call (`vx::log("keychain", …)`: a developer's tag, not a sentence). Comments are skipped, so that a
// "//" inside a literal stays part of it. The same reading serves the quoted strings of a style sheet.
function quotedTexts(source: string): Text[] {
  const out: Text[] = [];
  let line = 1;
  for (let i = 0; i < source.length; ) {
    const two = source.slice(i, i + 2);
    if (source[i] === "\n") {
      line++;
      i++;
    } else if (two === "//") {
      while (i < source.length && source[i] !== "\n") i++;
    } else if (two === "/*") {
      const end = source.indexOf("*/", i + 2);
      const stop = end < 0 ? source.length : end + 2;
      line += source.slice(i, stop).split("\n").length - 1;
      i = stop;
    } else if (source[i] === "#" && /(^|\n)[ \t]*$/.test(source.slice(Math.max(0, i - 80), i))) {
      while (i < source.length && source[i] !== "\n") i++;
    } else if (two === 'R"' && !/\w/.test(source[i - 1] ?? "")) {
      const open = source.indexOf("(", i);
      const close = source.indexOf(")" + source.slice(i + 2, open) + '"', open);
      const end = close < 0 ? source.length : close;
      out.push({ line, text: source.slice(open + 1, end) });
      const stop = close < 0 ? source.length : close + open - i;
      line += source.slice(i, stop).split("\n").length - 1;
      i = stop;
    } else if (source[i] === '"' || (source[i] === "'" && !/\w/.test(source[i - 1] ?? ""))) {
      const quote = source[i];
      let j = i + 1;
      while (j < source.length && source[j] !== quote && source[j] !== "\n") j += source[j] === "\\" ? 2 : 1;
      const isLogTag = quote === '"' && /\blog\(\s*$/.test(source.slice(Math.max(0, i - 40), i));
      if (!isLogTag) out.push({ line, text: source.slice(i + 1, j) });
      i = j + 1;
    } else {
      i++;
    }
  }
  return out;
}

// Every string value of a JSON document (the coach's voice files), with the line where it stands.
function jsonTexts(source: string): Text[] {
  const lineAt = lineFinder(source);
  return [...source.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)].map((m) => ({ line: lineAt(m.index!), text: m[1] }));
}

function wholeLines(source: string): Text[] {
  return source.split("\n").map((text, index) => ({ line: index + 1, text }));
}

function textsOf(path: string): Text[] {
  const source = readFileSync(path, "utf8");
  if (/\.tsx?$/.test(path)) return scriptTexts(source, path.endsWith(".tsx"));
  if (/\.(cpp|hpp|css)$/.test(path)) return quotedTexts(source);
  if (path.endsWith(".json")) return jsonTexts(source);
  return wholeLines(source.replace(/<!--[\s\S]*?-->/g, ""));
}

function findings(paths: string[]): string[] {
  return paths.flatMap((path) =>
    textsOf(path).flatMap(({ line, text }) =>
      WORDS.filter(([, word]) => word.test(text) && !STORED.has(text)).map(
        ([what]) => `${relative(ROOT, path)}:${line} names ${what}: ${text.trim()}`,
      ),
    ),
  );
}

describe("texts a person meets", () => {
  it("are read from the literals alone, whatever the case", () => {
    const cpp = [
      '#include "platform/keychain.hpp"',
      'vx::log("keychain", "slot {} is unreadable");',
      'keychain_probe(kService); // the macOS Keychain',
      'auto t = R"(// the Keychain)"; /* Finder */',
      'notify("Keep awake", "Choose it in the Menu-Bar icon\'s menu.");',
    ].join("\n");
    expect(quotedTexts(cpp)).toEqual([
      { line: 2, text: "slot {} is unreadable" },
      { line: 4, text: "// the Keychain" },
      { line: 5, text: "Keep awake" },
      { line: 5, text: "Choose it in the Menu-Bar icon's menu." },
    ]);
    const tsx = [
      'import { keychainWord } from "../keychain";',
      "const a = <p>kept on this {machineWord}, in its keychain. {keychainWord}</p>;",
      "const b = `on this ${machineWord} in its keychain`; // the menu bar",
    ].join("\n");
    const texts = scriptTexts(tsx, true).map((t) => t.text);
    expect(texts).toContain(", in its keychain. ");
    expect(texts).toContain(" in its keychain");
    expect(texts.join("|")).not.toMatch(/\.\.\/keychain|menu bar/);
    expect(scriptTexts(tsx, true).find((t) => t.text === " in its keychain")?.line).toBe(3);
    expect(jsonTexts('{\n"lines": [\n"the Keychain",\n\n  "the Finder"]}')).toEqual([
      { line: 2, text: "lines" },
      { line: 3, text: "the Keychain" },
      { line: 5, text: "the Finder" },
    ]);
    expect(WORDS.filter(([, word]) => word.test("the KEYCHAIN and the Menu Bar")).map(([what]) => what)).toEqual([
      "its key store",
      "its menu bar",
    ]);
  });

  it("never name the other system in the front end", () => {
    const screens = files(join(ROOT, "frontend/src"), /\.(ts|tsx|css|html)$/).concat(join(ROOT, "frontend/index.html"));
    expect(findings(screens)).toEqual([]);
  }, SCAN_LIMIT_MS);

  it("never name the other system in the backend's sentences, notifications, tray entries and coach lines", () => {
    const sources = files(join(ROOT, "backend/src"), /\.(cpp|hpp|json)$/);
    expect(sources.some((path) => path.endsWith(".json"))).toBe(true);
    expect(findings(sources)).toEqual([]);
  }, SCAN_LIMIT_MS);

  it("never name the other system in the README", () => {
    expect(findings([join(ROOT, "README.md")])).toEqual([]);
  }, SCAN_LIMIT_MS);
});
