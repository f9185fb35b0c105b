// Runs the browser tests a few files at a time. Each file drives a bridge and a browser of its own; as many at once
// as the machine has cores leaves every one of them too little time to meet its waits on a small or busy machine.
// The files are named one by one (every e2e/*.test.mjs, or those given as arguments): Node 22 and later take a
// name given to --test as a file or a glob, never as a folder to search. The files, their bridges and their browsers
// share a temporary directory of the run's own: whatever is left in it once every test has passed was left behind,
// and the run fails naming it. Every browser keeps a network log in a folder of the run's own: a name other than
// this computer's loopback that a browser's resolver looked up fails the run, naming it and the test file.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";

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
const LOOPBACK = new Set(["127.0.0.1", "[::1]", "localhost"]);
const temporary = mkdtempSync(join(tmpdir(), "voxmere-e2e-run-"));
const netLogs = mkdtempSync(join(tmpdir(), "voxmere-e2e-net-"));
const run = spawnSync(process.execPath, ["--test", "--test-reporter=spec", `--test-concurrency=${atOnce}`, ...files], {
  stdio: "inherit",
  env: { ...process.env, TMPDIR: temporary, E2E_NET_LOG_DIR: netLogs },
});
// Each log is named by the test file whose browser kept it: "history.test.mjs-PID-N.json".
const foreign = [
  ...new Set(
    readdirSync(netLogs).flatMap((name) =>
      foreignHosts(readFileSync(join(netLogs, name), "utf8")).map((host) => `${host} (${name.replace(/-\d+-\d+\.json$/, "")})`),
    ),
  ),
];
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
if (foreign.length > 0) {
  console.error(`A test's browser looked up names beyond this computer: ${foreign.sort().join(", ")}.`);
  process.exit(1);
}
process.exit(run.status ?? 1);

/**
 * The hosts other than the loopback that a browser's network log (Chromium's --log-net-log) shows its resolver
 * looking up; a name its rules refused unlooked-up is logged as "~notfound". The log is read an event a line, so
 * that a browser ended before it closed its log still counts.
 */
function foreignHosts(text) {
  const lines = text.split("\n");
  let types;
  try {
    types = JSON.parse(`${lines[0].replace(/,\s*$/, "")}}`).constants.logEventTypes;
  } catch {
    return [];
  }
  const watched = new Set(["HOST_RESOLVER_MANAGER_REQUEST", "HOST_RESOLVER_MANAGER_JOB"].map((t) => types[t]));
  const hosts = [];
  for (const line of lines.slice(1)) {
    if (!line.startsWith("{")) continue;
    let event;
    try {
      event = JSON.parse(line.replace(/,\s*$/, ""));
    } catch {
      continue;
    }
    if (!watched.has(event.type)) continue;
    const host = hostOf(event.params?.host ?? "");
    if (host && host !== "~notfound" && !LOOPBACK.has(host)) hosts.push(host);
  }
  return hosts;
}

/** "https://name:443", "name:443", "ws://name/path" → "name"; an empty answer for what names no host on a
 *  network (about:, data:, the browser's own pages). */
function hostOf(value) {
  try {
    const url = new URL(/^[a-z][a-z0-9+.-]*:/i.test(value) && value.includes(":/") ? value : `http://${value}`);
    return ["http:", "https:", "ws:", "wss:"].includes(url.protocol) ? url.hostname : "";
  } catch {
    return "";
  }
}
