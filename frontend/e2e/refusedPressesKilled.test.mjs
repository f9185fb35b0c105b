// The refused-press check killed midway (a suite's time limit, a person's Ctrl-C) leaves no folder mounted: its
// mounts are made where they end with its bridges. The check runs in a process group of its own, in a temporary
// folder of its own, and is killed outright once a bridge runs on a folder it mounted.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { frontendDir, mayMount, tempFolder } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Mount points under `folder` in this process's view of the mounts. */
const mountsUnder = (folder) =>
  readFileSync("/proc/self/mountinfo", "utf8")
    .split("\n")
    .map((line) => line.split(" ")[4])
    .filter((point) => point?.startsWith(`${folder}/`));
/** The command lines of the processes that name `folder` in theirs. */
function commandLinesNaming(folder) {
  const lines = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const line = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").join(" ");
      if (line.includes(folder)) lines.push(line);
    } catch {
      // ended meanwhile
    }
  }
  return lines;
}
const bridgeRunsIn = (folder) =>
  commandLinesNaming(folder).some((line) => line.includes("--bridge") && new RegExp(`--data-dir ${folder}/voxmere-e2e-(ro|full)-`).test(line));

describe("the refused-press check, killed midway", { skip: !mayMount() && "mounting a folder needs root and the right to mount" }, () => {
  it("leaves no folder mounted", async () => {
    const temporary = tempFolder("voxmere-e2e-killed-");
    // A test file run on its own, not as a part of this one's run.
    const env = { ...process.env, TMPDIR: temporary };
    delete env.NODE_TEST_CONTEXT;
    const check = spawn(process.execPath, ["e2e/refusedPresses.test.mjs"], {
      cwd: frontendDir,
      detached: true,
      stdio: ["ignore", "ignore", "pipe"],
      env,
    });
    let said = "";
    check.stderr.on("data", (chunk) => (said += chunk));
    const ended = new Promise((resolve) => check.once("exit", resolve));
    try {
      for (const end = Date.now() + 120000; !bridgeRunsIn(temporary) && check.exitCode === null; ) {
        assert.ok(Date.now() < end, "no bridge ran on a mounted folder within two minutes");
        await sleep(100);
      }
      assert.equal(check.exitCode, null, `the check ended before a bridge ran on a mounted folder\n${said}`);
    } finally {
      try {
        process.kill(-check.pid, "SIGKILL");
      } catch {
        // every process of the group has ended already
      }
      await ended;
      // The bridges, and the browser (a group of its own, ending as its pipe closes), end a moment after the check.
      for (const end = Date.now() + 20000; commandLinesNaming(temporary).length > 0 && Date.now() < end; ) await sleep(100);
    }
    const left = mountsUnder(temporary);
    for (const point of left.reverse()) spawnSync("umount", ["-l", point]);
    assert.deepEqual(left, []);
  });
});
