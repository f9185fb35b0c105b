// What the browser tests stand on: the real bridge shell of the built executable with a fresh data folder, and
// Debian's chromium driven by playwright-core (it never downloads a browser of its own).
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, "..");

/** Setup finished and the current terms accepted, keeping whatever else a prepared folder holds. */
function markSetUp(dataDir) {
  const settingsFile = join(dataDir, "settings.json");
  let settings = {};
  if (existsSync(settingsFile)) {
    try {
      settings = JSON.parse(readFileSync(settingsFile, "utf8"));
    } catch {
      settings = null; // a settings file the test made unreadable on purpose stays as it is
    }
  }
  if (settings) writeFileSync(settingsFile, JSON.stringify({ ...settings, setup_completed: true }));
  const agreementFile = join(dataDir, "agreement.json");
  if (!existsSync(agreementFile)) writeFileSync(agreementFile, JSON.stringify({ version: "1.0", acceptedAt: 1767225600 }));
}

/**
 * Starts `voxmere --bridge` and resolves once it has printed its address and token. A test may hand in a data
 * folder it prepared (removed at stop like a fresh one) and variables for the bridge's environment. Unless asked
 * for a `fresh` folder, as on a first start, the folder is made that of a person who has finished setup and
 * accepted the terms, so the main window opens at once.
 */
export async function startBridge({ dataDir = mkdtempSync(join(tmpdir(), "voxmere-e2e-")), env = {}, fresh = false } = {}) {
  const bin = resolve(frontendDir, process.env.VOXMERE_BIN ?? "../build/backend/voxmere");
  if (!fresh) markSetUp(dataDir);
  const child = spawn(bin, ["--bridge", "--data-dir", dataDir], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolveExit) => child.once("exit", resolveExit));
  const firstLine = await new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`the bridge printed nothing in 15 s\n${stderr}`)), 15000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveLine(line);
    });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the bridge ended with ${code} before it was ready\n${stderr}`)));
  });
  const match = /^VOXMERE_BRIDGE url=(\S+) token=(\S+)$/.exec(firstLine);
  if (!match) throw new Error(`unexpected first line from the bridge: ${firstLine}`);
  return {
    dataDir,
    url: match[1],
    token: match[2],
    stderr: () => stderr,
    /** SIGTERM, then the exit code; a bridge that has not ended 10 s later is killed and answers "hung". */
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      let timer;
      const hung = new Promise((resolveHung) => {
        timer = setTimeout(() => {
          child.kill("SIGKILL");
          resolveHung("hung");
        }, 10000);
      });
      const code = await Promise.race([exited, hung]);
      clearTimeout(timer);
      rmSync(dataDir, { recursive: true, force: true });
      return code;
    },
  };
}

export function launchChromium() {
  const args = [
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}

/** The transport module compiled from its source, as a script that puts its exports on `window.vxTransport`. */
export async function transportScript() {
  const result = await build({
    entryPoints: [join(frontendDir, "src/transport.ts")],
    bundle: true,
    format: "iife",
    globalName: "vxTransport",
    target: "es2022",
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const onPath = (program) => spawnSync("sh", ["-c", `command -v ${program}`]).status === 0;

/** A session bus without service activation and a keyring daemon on it, both of the test's own. */
export async function startKeyring() {
  for (const program of ["dbus-daemon", "gnome-keyring-daemon", "gdbus", "python3"])
    if (!onPath(program)) return { unavailable: `${program} is not installed`, stop() {} };
  const home = mkdtempSync(join(tmpdir(), "voxmere-e2e-keyring-"));
  mkdirSync(join(home, "run"), { mode: 0o700 });
  writeFileSync(
    join(home, "bus.conf"),
    `<busconfig><type>session</type><listen>unix:tmpdir=${home}</listen><auth>EXTERNAL</auth>` +
      `<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>` +
      `<allow own="*"/></policy></busconfig>`,
  );
  const bus = spawn("dbus-daemon", [`--config-file=${join(home, "bus.conf")}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolveLine) => {
    const timer = setTimeout(() => resolveLine(""), 5000);
    createInterface({ input: bus.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolveLine(line.trim());
    });
  });
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_RUNTIME_DIR: join(home, "run"),
    DBUS_SESSION_BUS_ADDRESS: address,
  };
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    stdio: ["pipe", "ignore", "ignore"],
    env: { ...process.env, ...env },
  });
  keyring.stdin.end("test");
  const stop = () => {
    keyring.kill("SIGTERM");
    bus.kill("SIGTERM");
    rmSync(home, { recursive: true, force: true });
  };
  for (let i = 0; address && i < 100; i++) {
    const answer = spawnSync(
      "gdbus",
      ["call", "--session", "--timeout", "2", "--dest", "org.freedesktop.secrets", "--object-path",
        "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"],
      { env: { ...process.env, ...env }, encoding: "utf8", timeout: 5000 },
    );
    if (answer.stdout?.includes("login")) return { env, stop };
    await sleep(100);
  }
  stop();
  return { unavailable: "the private keyring did not start", stop() {} };
}

/**
 * Opens a window of the app. `answers` maps command names to JSON answers in place of the backend's, `failures`
 * to refusal sentences, and `events` is sent once on the page's event stream as [name, payload] pairs.
 */
export async function openWindow(browser, bridge, query, { answers = {}, failures = {}, events = [], width = 1000, height = 720 } = {}) {
  const context = await browser.newContext({ colorScheme: "light", viewport: { width, height } });
  const page = await context.newPage();
  const errors = [];
  const invoked = [];
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (r) => {
    const name = /\/invoke\/([a-z_]+)$/.exec(r.url())?.[1];
    if (name) invoked.push({ name, args: r.postData() ? JSON.parse(r.postData()) : null });
  });
  for (const [name, value] of Object.entries(answers)) {
    await page.route(`**/invoke/${name}`, (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(value) }),
    );
  }
  for (const [name, sentence] of Object.entries(failures)) {
    await page.route(`**/invoke/${name}`, (route) =>
      route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: sentence }) }),
    );
  }
  if (events.length) {
    const body = "retry: 600000\n\n" + events.map(([name, payload]) => `event: ${name}\ndata: ${JSON.stringify(payload)}\n\n`).join("");
    await page.route("**/events*", (route) => route.fulfill({ status: 200, contentType: "text/event-stream", body }));
  }
  await page.goto(`${bridge.url}/?token=${bridge.token}${query ? "&" + query : ""}`);
  return { page, errors, invoked, close: () => context.close() };
}

/** Writes 16-bit mono PCM samples (a list of integers) at 16 kHz as a WAV file. */
export function writeWav16(path, samples) {
  const wav = Buffer.alloc(44 + samples.length * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples.length * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(16000, 24);
  wav.writeUInt32LE(32000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples.length * 2, 40);
  samples.forEach((s, i) => wav.writeInt16LE(s, 44 + i * 2));
  writeFileSync(path, wav);
}
