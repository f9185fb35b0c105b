// Benchmark, run by hand: the board rendered over 5,000 tasks in Debian's chromium (render and first layout),
// ten times after two warm-up runs; prints the median and the slowest.
// Run: bash ../scripts/npm exec -- node bench/board.mjs [count]
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { launchChromium } from "../e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const count = Number(process.argv[2] ?? 5000);

const bundle = await build({
  entryPoints: [join(here, "boardEntry.tsx")],
  bundle: true,
  format: "iife",
  target: "es2022",
  jsx: "automatic",
  define: { "process.env.NODE_ENV": '"production"' },
  minify: true,
  write: false,
  outdir: "out",
  logLevel: "silent",
});
const script = bundle.outputFiles.find((f) => f.path.endsWith(".js")).text;
const style = bundle.outputFiles.find((f) => f.path.endsWith(".css"))?.text ?? "";

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.setContent(`<!doctype html><html><head><style>${style}</style></head><body></body></html>`);
  await page.addScriptTag({ content: script });
  const times = [];
  for (let i = 0; i < 12; i++) times.push(await page.evaluate((n) => window.vxBench.run(n), count));
  const measured = times.slice(2).sort((a, b) => a - b);
  const median = measured[Math.floor(measured.length / 2)];
  console.log(`board over ${count} tasks: median ${median.toFixed(1)} ms, slowest ${measured.at(-1).toFixed(1)} ms (${measured.length} runs)`);
} finally {
  await browser.close();
}
