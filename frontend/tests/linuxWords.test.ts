// Every text a person meets speaks of this computer and this desktop: no screen string and no backend sentence
// names the other system, its settings panes, its key store or its key names. The sources are read with their
// comments removed, so that only what the program says (and its names for things) is left.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const ROOT = resolve(__dirname, "../..");

const WORDS: [string, RegExp][] = [
  ["the system's name", /macOS|Mac OS|\bMacs?\b|MacBook/],
  ["its settings", /System Settings|System Preferences|Privacy (&|&amp;) Security/],
  ["its key store", /Keychain Access|\bKeychain\b|Always Allow/],
  ["its file manager", /\bFinder\b/],
  ["its backup tool", /Time Machine/],
  ["its key names", /[⌘⌥]|\bCmd\b|\b(Command|Option)\s*[+-]\s*\w/],
  ["its maker's recogniser", /\bApple\b/],
];

// Stored identifiers that may keep their words: none is shown to a person as it stands.
const ALLOWED: [string, string][] = [];

function files(dir: string, ends: RegExp): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return files(path, ends);
    return ends.test(entry.name) ? [path] : [];
  });
}

// The source without its comments; string literals (C++ raw strings too) are kept whole, so that "//" in an
// address or a "/*" in a text is not taken for a comment.
function withoutComments(source: string, cpp: boolean): string {
  let out = "";
  for (let i = 0; i < source.length; ) {
    const two = source.slice(i, i + 2);
    if (two === "//") {
      while (i < source.length && source[i] !== "\n") i++;
    } else if (two === "/*") {
      const end = source.indexOf("*/", i + 2);
      const comment = source.slice(i, end < 0 ? source.length : end + 2);
      out += comment.replace(/[^\n]/g, "");
      i += comment.length;
    } else if (cpp && two === 'R"' && !/\w/.test(source[i - 1] ?? "")) {
      const open = source.indexOf("(", i);
      const close = source.indexOf(")" + source.slice(i + 2, open) + '"', open);
      const end = close < 0 ? source.length : close + open - i;
      out += source.slice(i, end);
      i = end;
    } else if (source[i] === '"' || source[i] === "'" || (!cpp && source[i] === "`")) {
      const quote = source[i];
      let j = i + 1;
      while (j < source.length && source[j] !== quote && (quote === "`" || source[j] !== "\n")) j += source[j] === "\\" ? 2 : 1;
      out += source.slice(i, j + 1);
      i = j + 1;
    } else {
      out += source[i++];
    }
  }
  return out;
}

function findings(path: string, cpp: boolean): string[] {
  const name = relative(ROOT, path);
  return withoutComments(readFileSync(path, "utf8"), cpp)
    .split("\n")
    .flatMap((line, index) =>
      WORDS.filter(([, word]) => word.test(line))
        .filter(() => !ALLOWED.some(([file, text]) => file === name && line.includes(text)))
        .map(([what]) => `${name}:${index + 1} names ${what}: ${line.trim()}`),
    );
}

describe("texts a person meets", () => {
  it("keeps comments apart from texts", () => {
    expect(withoutComments('a("https://x") // macOS\nb /* Finder */ c', false)).toBe('a("https://x") \nb  c');
    expect(withoutComments('x = R"(// not a comment)"; // gone', true)).toBe('x = R"(// not a comment)"; ');
  });

  it("never name the other system in the front end", () => {
    const screens = files(join(ROOT, "frontend/src"), /\.(ts|tsx|css|html)$/).concat(join(ROOT, "frontend/index.html"));
    expect(screens.flatMap((path) => findings(path, false))).toEqual([]);
  });

  it("never name the other system in the backend's sentences", () => {
    const sources = files(join(ROOT, "backend/src"), /\.(cpp|hpp|table)$/);
    expect(sources.length).toBeGreaterThan(0);
    expect(sources.flatMap((path) => findings(path, true))).toEqual([]);
  });
});
