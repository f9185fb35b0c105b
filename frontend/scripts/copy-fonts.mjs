// Refreshes public/fonts/ from the @fontsource package: the four Instrument Serif files under the names that the
// stylesheet uses, and the font licence. The copies are committed, so the build needs no network or package.
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const from = join(root, "node_modules/@fontsource/instrument-serif");
const to = join(root, "public/fonts");
const files = {
  "files/instrument-serif-latin-400-normal.woff2": "instrument-serif-regular-latin.woff2",
  "files/instrument-serif-latin-ext-400-normal.woff2": "instrument-serif-regular-latin-ext.woff2",
  "files/instrument-serif-latin-400-italic.woff2": "instrument-serif-italic-latin.woff2",
  "files/instrument-serif-latin-ext-400-italic.woff2": "instrument-serif-italic-latin-ext.woff2",
  LICENSE: "OFL.txt",
};
mkdirSync(to, { recursive: true });
for (const [source, target] of Object.entries(files)) copyFileSync(join(from, source), join(to, target));
