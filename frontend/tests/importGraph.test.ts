// The layering of src/: main/ is the top that composes the main window, so only the entry may import it; the
// pages stand on frame/, kit/ and state/ instead. The graph is read from the sources' import statements.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(__dirname, "../src");
const MAIN = join(SRC, "main");
const ENTRY = join(SRC, "main.tsx");

// Static imports, re-exports, side-effect imports and dynamic imports.
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)["']([^"']+)["']/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

interface Edge {
  from: string;
  to: string;
}

function importEdges(): Edge[] {
  return sourceFiles(SRC).flatMap((file) =>
    [...readFileSync(file, "utf8").matchAll(SPECIFIER)]
      .map((match) => match[1])
      .filter((spec) => spec.startsWith("."))
      .map((spec) => ({ from: file, to: resolve(dirname(file), spec) })),
  );
}

const insideMain = (path: string) => path.startsWith(MAIN + sep);
const shown = (edge: Edge) => `${relative(SRC, edge.from)} -> ${relative(SRC, edge.to)}`;

describe("import graph", () => {
  const edges = importEdges();

  it("reads the entry's import of the main window, so an empty graph cannot pass", () => {
    expect(edges.filter((e) => e.from === ENTRY && insideMain(e.to)).map(shown)).toEqual([
      "main.tsx -> main/MainWindow",
    ]);
  });

  it("lets nothing but the entry import main/", () => {
    const upward = edges.filter((e) => insideMain(e.to) && !insideMain(e.from) && e.from !== ENTRY);
    expect(upward.map(shown)).toEqual([]);
  });
});
