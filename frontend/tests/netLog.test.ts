// The browsers' network-log check: it names what a browser looked up beyond the loopback, and a browser whose log
// shows nothing (none kept, empty, not a log, a folder that cannot be read) fails the check as well.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { netLogFaults, readNetLogs } from "../e2e/net-log.mjs";

const HEADER = JSON.stringify({ constants: { logEventTypes: { HOST_RESOLVER_MANAGER_REQUEST: 7, HOST_RESOLVER_MANAGER_JOB: 8 } } }).slice(0, -1) + ",";
const lookup = (host: string, type = 7) => `${JSON.stringify({ type, params: { host } })},`;
const log = (...events: string[]) => [`${HEADER}`, `"events": [`, ...events].join("\n");

let folders: string[] = [];
afterEach(() => {
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  folders = [];
});

/** A folder of logs: each entry a file name and its text. */
function logs(files: Record<string, string>) {
  const folder = mkdtempSync(join(tmpdir(), "net-log-test-"));
  folders.push(folder);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
  return folder;
}

describe("the network logs' check", () => {
  it.each([
    ["only the loopback and names the rules refused", { "a-1.started": "", "a-1.json": log(lookup("127.0.0.1:4000"), lookup("localhost:80", 8), lookup("~notfound")) }, []],
    [
      "a name beyond the loopback, once per browser's file",
      { "a.test.mjs-1.started": "", "a.test.mjs-1.json": log(lookup("https://example.test:443"), lookup("example.test:443", 8)) },
      ["A test's browser looked up names beyond this computer: example.test (a.test.mjs)."],
    ],
    ["a browser that kept no log", { "a-1.started": "", "b-2.started": "", "b-2.json": log() }, ["A browser of a kept no network log."]],
    ["an empty log", { "a-1.started": "", "a-1.json": "" }, ["The network log of a browser of a is empty."]],
    ["a log cut before its header ended", { "a-1.started": "", "a-1.json": '{"constants": {"logEv' }, ["The network log of a browser of a has no header that can be read."]],
    ["a folder no browser wrote to", {}, ["No browser kept a network log."]],
  ])("%s", (_, files, faults) => {
    expect(netLogFaults(readNetLogs(logs(files)))).toEqual(faults);
  });

  it("fails when the folder cannot be read", () => {
    const missing = join(logs({}), "gone");
    expect(netLogFaults(readNetLogs(missing))).toEqual(["The folder of the network logs could not be read (ENOENT)."]);
  });
});
