// Reads the network logs that the tests' browsers kept (e2e/chromium-with-profile writes one per browser where
// E2E_NET_LOG_DIR points, beside a mark "NAME.started" made before the browser starts): which names other than
// this computer's loopback their resolvers looked up, and which browsers the check cannot see. A browser that
// kept no log, an empty one or one that cannot be read is a fault of its own: a check that cannot see is no pass.
//
//   node e2e/net-log.mjs DIR
//
// Prints "[net] N browsers looked up only the loopback" and exits 0, or one line per fault and exits 1. The
// browser tests' runner (scripts/e2e.mjs) and the backend's tests that start a browser both read the logs here.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const LOOPBACK = new Set(["127.0.0.1", "[::1]", "localhost"]);

/**
 * The faults of the logs in `dir`: `foreign`, "HOST (NAME)" for each name looked up beyond the loopback, and
 * `blind`, a sentence for each browser whose log shows nothing. NAME is the browser's name as its starter gave it
 * (a test file's, say). `browsers` counts the browsers seen.
 */
export function readNetLogs(dir) {
  let entries;
  try {
    entries = readdirSync(dir);
  } catch (error) {
    return { browsers: 0, foreign: [], blind: [`The folder of the network logs could not be read (${error.code}).`] };
  }
  const logs = new Set(entries.filter((name) => name.endsWith(".json")).map((name) => name.slice(0, -5)));
  for (const name of entries) if (name.endsWith(".started")) logs.add(name.slice(0, -8));
  if (logs.size === 0) return { browsers: 0, foreign: [], blind: ["No browser kept a network log."] };
  const foreign = new Set();
  const blind = [];
  for (const log of [...logs].sort()) {
    const named = log.replace(/-\d+$/, "");
    let text;
    try {
      text = readFileSync(join(dir, `${log}.json`), "utf8");
    } catch (error) {
      blind.push(error.code === "ENOENT" ? `A browser of ${named} kept no network log.` : `The network log of a browser of ${named} could not be read (${error.code}).`);
      continue;
    }
    const hosts = foreignHosts(text);
    if (typeof hosts === "string") blind.push(`The network log of a browser of ${named} ${hosts}.`);
    else for (const host of hosts) foreign.add(`${host} (${named})`);
  }
  return { browsers: logs.size, foreign: [...foreign].sort(), blind };
}

/**
 * The hosts other than the loopback that a network log (Chromium's --log-net-log) shows its resolver looking up;
 * a name its rules refused unlooked-up is logged as "~notfound". The log is read an event a line, so that a
 * browser ended before it closed its log still counts. A log with no header answers why, as a string.
 */
function foreignHosts(text) {
  if (text.trim() === "") return "is empty";
  const lines = text.split("\n");
  let types;
  try {
    types = JSON.parse(`${lines[0].replace(/,\s*$/, "")}}`).constants.logEventTypes;
  } catch {
    return "has no header that can be read";
  }
  const watched = new Set(["HOST_RESOLVER_MANAGER_REQUEST", "HOST_RESOLVER_MANAGER_JOB"].map((t) => types?.[t]));
  if (watched.has(undefined)) return "names no resolver events";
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

/** The sentences that fail a run, none when every browser was seen and looked up only the loopback. */
export function netLogFaults({ foreign, blind }) {
  const faults = [...blind];
  if (foreign.length > 0) faults.push(`A test's browser looked up names beyond this computer: ${foreign.join(", ")}.`);
  return faults;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const read = readNetLogs(process.argv[2] ?? "");
  const faults = netLogFaults(read);
  for (const fault of faults) console.log(`[net] ${fault}`);
  if (faults.length === 0) console.log(`[net] ${read.browsers} browsers looked up only the loopback`);
  process.exit(faults.length ? 1 : 0);
}
