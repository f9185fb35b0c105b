// Runs the browser tests a few files at a time. Each file drives a bridge and a browser of its own; as many at once
// as the machine has cores leaves every one of them too little time to meet its waits on a small or busy machine.
import { spawnSync } from "node:child_process";
import { availableParallelism } from "node:os";

const atOnce = Math.max(2, Math.floor(availableParallelism() / 3));
const run = spawnSync(process.execPath, ["--test", "--test-reporter=spec", `--test-concurrency=${atOnce}`, "e2e/"], {
  stdio: "inherit",
});
process.exit(run.status ?? 1);
