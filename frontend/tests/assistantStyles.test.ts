// The assistant's style sheets draw with the theme's tokens only: a token the theme does not define falls back to
// its light colour, which in the dark theme puts light text on a light bubble or card.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = join(dirname(fileURLToPath(import.meta.url)), "../src/");
const defined = (css: string) => new Set([...css.matchAll(/(--[a-z0-9-]+)\s*:/g)].map((m) => m[1]));

function cssFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? cssFiles(join(dir, entry.name)) : entry.name.endsWith(".css") ? [join(dir, entry.name)] : [],
  );
}

describe("assistant styles", () => {
  it("use only tokens that the theme or the sheet itself defines", () => {
    const theme = defined(readFileSync(join(src, "theme/tokens.css"), "utf8"));
    const unknown = cssFiles(join(src, "assistant")).flatMap((file) => {
      const css = readFileSync(file, "utf8");
      const own = defined(css);
      return [...css.matchAll(/var\((--[a-z0-9-]+)/g)]
        .map((m) => m[1])
        .filter((name) => !theme.has(name) && !own.has(name))
        .map((name) => `${file.slice(src.length)}: ${name}`);
    });
    expect([...new Set(unknown)]).toEqual([]);
  });
});
