// Runs the browser tests a few files at a time. Each file drives a bridge and a browser of its own; as many at once
// as the machine has cores leaves every one of them too little time to meet its waits on a small or busy machine.
// The files are named one by one (every e2e/*.test.mjs, or those given as arguments): Node 22 and later take a
// name given to --test as a file or a glob, never as a folder to search. The files, their bridges and their browsers
// share a temporary directory of the run's own: whatever is left in it once every test has passed was left behind,
// and the run fails naming it. Every browser keeps a network log in a folder of the run's own: a name other than
// this computer's loopback that a browser's resolver looked up fails the run, naming it and the test file, and so
// does a browser whose log is missing, empty or cannot be read (e2e/net-log.mjs).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { netLogFaults, readNetLogs } from "../e2e/net-log.mjs";

const given = process.argv.slice(2);
const files = given.length
  ? given
  : readdirSync("e2e")
      .filter((name) => name.endsWith(".test.mjs"))
      .sort()
      .map((name) => `e2e/${name}`);
if (files.length === 0) {
  console.error("No browser test files were found in e2e/.");
  process.exit(1);
}
const atOnce = Math.max(2, Math.floor(availableParallelism() / 3));
const temporary = mkdtempSync(join(tmpdir(), "voxmere-e2e-run-"));
const netLogs = mkdtempSync(join(tmpdir(), "voxmere-e2e-net-"));
const run = spawnSync(process.execPath, ["--test", "--test-reporter=spec", `--test-concurrency=${atOnce}`, ...files], {
  stdio: "inherit",
  env: { ...process.env, TMPDIR: temporary, E2E_NET_LOG_DIR: netLogs },
});
const netFaults = netLogFaults(readNetLogs(netLogs));
rmSync(netLogs, { recursive: true, force: true });
// Where no XDG_RUNTIME_DIR is set the sound library makes its runtime folder (pulse-…) here, and the browser keeps
// a scratch folder of its own (.org.chromium.Chromium.…) that a browser ended on a busy machine can leave: the
// machine's and the browser's, not a test's.
const theirs = (name) => name.startsWith("pulse-") || name.startsWith(".org.chromium.Chromium.");
const left = readdirSync(temporary).filter((name) => !theirs(name));
rmSync(temporary, { recursive: true, force: true });
if (run.status === 0 && left.length > 0) {
  console.error(`The browser tests passed but left ${left.length} entries in the temporary directory: ${left.join(", ")}.`);
  process.exit(1);
}
if (netFaults.length > 0) {
  for (const fault of netFaults) console.error(fault);
  process.exit(1);
}
process.exit(run.status ?? 1);
