// What the browser tests stand on: the real bridge shell of the built executable with a fresh data folder, and
// Debian's chromium driven by playwright-core (it never downloads a browser of its own).
//
// The common case, one bridge and one browser for a whole file:
//
//   import { screenshotPath, setUp } from "./harness.mjs";
//   let bridge, open, stop;
//   before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } })));
//   after(() => stop());
//
//   it("…", async () => {
//     const task = await bridge.call("task_create", { input: { title: "Water the ferns" }, tzOffsetMinutes: 0 });
//     const { page, errors, invoked, close } = await open("", { width: 1000, height: 800 });
//     try {
//       await page.screenshot({ path: screenshotPath("tasks-list") });
//     } finally {
//       await close();
//     }
//   });
//
// - setUp(options) starts a bridge (options as for startBridge) and chromium side by side and answers
//   { bridge, browser, open, stop }; with `page: { query, …openWindow options }` (or `page: true`) it also opens one
//   window and adds its { page, errors, invoked } to the answer. stop() closes the browser, then stops the bridge
//   and answers its exit code.
// - bridge.call(name, args) runs one command from outside the page and answers its JSON (null when empty); a
//   refusal rejects with an Error that carries `status` and the answer as `body` (its sentence is body.error):
//   `await assert.rejects(bridge.call("task_create", {}), (e) => e.status === 400)`.
// - open(query, options) / openWindow(browser, bridge, query, options) open a window of the app with the token:
//   canned answers, refusals and events, the viewport, colour scheme, local storage and more (see openWindow).
// - shotsDir is build/screenshots/ (made on import); screenshotPath("name") is a PNG in it.
// - startBridge, launchChromium, startKeyring, transportScript and writeWav16 stay for files that need more control.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { request as httpRequest } from "node:http";
import { createInterface } from "node:readline";
import { after } from "node:test";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, "..");
/** The executable under test; VOXMERE_BIN may name another one (relative to frontend/). */
export const voxmereBin = resolve(frontendDir, process.env.VOXMERE_BIN ?? "../build/backend/voxmere");
/** The Python that scripts/install-deps chose, by its path: a test never starts a python3 found first on PATH. */
export const python = resolve(frontendDir, "../third_party/python-choice/python3");
/** Where the tests put their screenshots: build/screenshots/, beside the executable's folder. */
export const shotsDir = resolve(dirname(voxmereBin), "..", "screenshots");
mkdirSync(shotsDir, { recursive: true });

/** The longest a test waits for one thing to come about: CI machines are slower and busier than a desk's. */
export const PATIENCE_MS = 60_000;

/** Waits until `check` (sync or async) holds, asking every 100 ms; fails naming `what` once PATIENCE_MS pass. */
export async function until(check, what, ms = PATIENCE_MS) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (await check()) return;
  if (await check()) return;
  assert.fail(`waited in vain for ${what}`);
}

/**
 * Tests that put items late in today's local day ("23:58") read wrongly once the clock passes them or the day turns
 * under the test. Started in the last ten minutes of a day, such a test waits for the next day to begin first.
 */
export async function clearOfMidnight() {
  const now = new Date();
  if (now.getHours() < 23 || now.getMinutes() < 50) return;
  const nextDay = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 5);
  console.log(`[e2e] waiting ${Math.ceil((nextDay - now) / 1000)} s for the next day: the tests put items at 23:58`);
  await sleep(nextDay - now);
}

/** A PNG file in the screenshot folder; `name` may carry its own extension. */
export const screenshotPath = (name) => join(shotsDir, /\.[a-z]+$/.test(name) ? name : `${name}.png`);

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

/** Settings stored in the data folder before the bridge starts, over whatever the folder already holds. */
function storeSettings(dataDir, settings) {
  const settingsFile = join(dataDir, "settings.json");
  const stored = existsSync(settingsFile) ? JSON.parse(readFileSync(settingsFile, "utf8")) : {};
  writeFileSync(settingsFile, JSON.stringify({ ...stored, ...settings }));
}

/**
 * One command from outside the page, on a connection of its own that closes with the answer (so no idle
 * connection holds a stopping bridge). Answers the command's JSON, or null for an empty answer; a status other
 * than 200 rejects with an Error carrying `status` and the parsed answer as `body`.
 */
function callBridge(bridge, name, args = {}) {
  const body = JSON.stringify(args);
  return new Promise((resolveCall, reject) => {
    const request = httpRequest(
      `${bridge.url}/invoke/${name}`,
      {
        method: "POST",
        agent: false,
        headers: {
          Authorization: `Bearer ${bridge.token}`,
          "Content-Type": "application/json",
          "Content-Length": Buffer.byteLength(body),
          Connection: "close",
        },
      },
      (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => {
          let answer = text;
          try {
            answer = text ? JSON.parse(text) : null;
          } catch {} // a broken answer is shown as it came
          if (response.statusCode === 200) return resolveCall(answer);
          const refusal = new Error(`${name} answered ${response.statusCode}: ${text}`);
          Object.assign(refusal, { status: response.statusCode, body: answer });
          reject(refusal);
        });
      },
    );
    request.on("error", reject);
    request.end(body);
  });
}

/**
 * Starts `voxmere --bridge` and resolves once it has printed its address and token. A test may hand in a data
 * folder it prepared (removed at stop like a fresh one), `settings` to store in it and variables for the
 * bridge's environment. Unless asked for a `fresh` folder, as on a first start, the folder is made that of a
 * person who has finished setup and accepted the terms, so the main window opens at once.
 */
// Every bridge still running. A test that fails between starting a bridge and stopping it would otherwise leave
// the bridge holding the test file's process open until the suite's time limit.
const runningBridges = new Set();
if (process.env.NODE_TEST_CONTEXT) after(() => Promise.all([...runningBridges].map((bridge) => bridge.stop())));

// Every folder tempFolder made, removed as the test file's process ends: after every hook of the file, which may
// still stop a bridge or a keyring that works in one.
const tempFolders = new Set();
process.on("exit", () => tempFolders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

/** Whether a test may mount folders of its own (root, with the right to mount): elsewhere such a test skips. */
export function mayMount() {
  if (process.getuid?.() !== 0) return false;
  const probe = tempFolder("voxmere-e2e-mount-");
  const mounted = spawnSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tmpfs", probe]).status === 0;
  if (mounted) spawnSync("umount", [probe]);
  return mounted;
}

/** A fresh folder in the temporary directory, its name starting with `prefix`, removed as the test file ends. */
export function tempFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  tempFolders.add(folder);
  return folder;
}

/** `launcher`: a command that runs the bridge's command line given after its own arguments (and execs it). */
export async function startBridge({ dataDir = tempFolder("voxmere-e2e-"), env = {}, fresh = false, settings, launcher = [] } = {}) {
  if (settings) storeSettings(dataDir, settings);
  if (!fresh) markSetUp(dataDir);
  const line = [...launcher, voxmereBin, "--bridge", "--data-dir", dataDir];
  const child = spawn(line[0], line.slice(1), {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolveExit) => child.once("exit", resolveExit));
  const printed = [];
  const firstLine = await new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => printed.push(line));
    const timer = setTimeout(() => reject(new Error(`the bridge printed nothing in 15 s\n${stderr}`)), 15000);
    lines.once("line", (line) => {
      clearTimeout(timer);
      resolveLine(line);
    });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`the bridge ended with ${code} before it was ready\n${stderr}`)));
  }).catch((error) => {
    child.kill("SIGKILL");
    throw error;
  });
  const match = /^VOXMERE_BRIDGE url=(\S+) token=(\S+)$/.exec(firstLine);
  if (!match) {
    child.kill("SIGKILL");
    throw new Error(`unexpected first line from the bridge: ${firstLine}`);
  }
  const bridge = {
    dataDir,
    pid: child.pid,
    url: match[1],
    token: match[2],
    stderr: () => stderr,
    /** The lines it has printed on its standard output so far. */
    printed: () => [...printed],
    /** Runs one command as callBridge does: its answer, or a rejection with the refusal. */
    call: (name, args) => callBridge(bridge, name, args),
    /** SIGTERM, then the exit code; a bridge that has not ended 10 s later is killed and answers "hung". The data
     *  folder is removed, unless `keepFolder` (a test that starts another bridge on what this one stored). */
    async stop({ keepFolder = false } = {}) {
      runningBridges.delete(bridge);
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
      if (!keepFolder) rmSync(dataDir, { recursive: true, force: true });
      return code;
    },
  };
  runningBridges.add(bridge);
  return bridge;
}

/**
 * Chromium, with `env` added to its environment (a TZ, say, to read the zone as the bridge does), started through
 * e2e/chromium-with-profile as every test's browser is: its profile, its maker's services off, its resolver kept
 * to the loopback and, where the runner (scripts/e2e.mjs) names a folder, a network log named by the test file.
 */
export function launchChromium(env) {
  const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const named = { E2E_NET_LOG_NAME: basename(process.argv[1] ?? "browser") };
  return chromium.launch({ executablePath: join(here, "chromium-with-profile"), headless: true, args, env: { ...process.env, ...named, ...env } });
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
  for (const program of ["dbus-daemon", "gnome-keyring-daemon", "gdbus"])
    if (!onPath(program)) return { unavailable: `${program} is not installed`, stop() {} };
  const home = tempFolder("voxmere-e2e-keyring-");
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
 * Opens a window of the app with the bridge's token; `query` is added to the address ("overlay=1"). Options:
 * `answers` maps command names to JSON answers in place of the backend's, `failures` to refusal sentences, and
 * `events` is sent once on the page's event stream as [name, payload] pairs; `width`, `height`, `colorScheme`
 * and `reducedMotion` shape the browser context, `storage` holds local-storage entries set before the page's
 * own scripts run and `init` is a script run before them; `slow` maps command names to how many milliseconds
 * later the backend's answer reaches the page, and `hold` names commands whose first answer is kept back until
 * the test lets it go (mapped to an answer in place of the backend's, or to undefined); every wait of the page
 * allows PATIENCE_MS. A window
 * the backend shows only once its page is ready (see SHOWN_ONCE_READY) is answered at that moment. With
 * `leaveFirst`, close() leaves the page and waits a moment before closing it, so the answers to its last calls
 * arrive before a test stops the bridge. With `answersAfterTheirReplies`, every command's answer that names a
 * chat id (a reply it started) reaches the page only once the page has heard that reply stored as ended: the order
 * a busy machine can give them. Answers { page, response, errors, invoked, close, emit, asked, release }: `errors`
 * collects the page's uncaught errors, `invoked` the commands it sent, as { name, args }, emit(name, payload)
 * delivers an event on the page's event stream, and asked and release serve `hold`.
 */
export async function openWindow(
  browser,
  bridge,
  query,
  {
    answers = {},
    failures = {},
    events = [],
    width = 1000,
    height = 720,
    colorScheme = "light",
    reducedMotion,
    storage,
    init,
    leaveFirst = false,
    locale,
    answersAfterTheirReplies = false,
    slow = {},
    hold = {},
  } = {},
) {
  const context = await browser.newContext({
    colorScheme,
    viewport: { width, height },
    ...(reducedMotion && { reducedMotion }),
    ...(locale && { locale }),
  });
  // A link the page opens in a new window (the bridge's way of opening an address) stays in this computer: a page
  // of another host is refused before the browser looks its name up.
  await context.route((url) => !["127.0.0.1", "[::1]", "localhost"].includes(url.hostname) && /^(https?|wss?):$/.test(url.protocol), (route) => route.abort("blockedbyclient"));
  const page = await context.newPage();
  page.setDefaultTimeout(PATIENCE_MS);
  const errors = [];
  const invoked = [];
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (r) => {
    const name = /\/invoke\/([^/?#]+)$/.exec(r.url())?.[1];
    if (!name) return;
    let args = r.postData();
    try {
      args = args ? JSON.parse(args) : null;
    } catch {} // a body that is not JSON is kept as sent
    invoked.push({ name: decodeURIComponent(name), args });
  });
  if (storage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (init) await page.addInitScript(init);
  await page.addInitScript(followEventSources);
  // Routes run newest first: the catch-all goes first, so that the canned and held answers below stand.
  if (answersAfterTheirReplies) await holdAnswersUntilTheirRepliesEnd(page);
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
  for (const [name, ms] of Object.entries(slow)) {
    await page.route(`**/invoke/${name}`, async (route) => {
      await new Promise((r) => setTimeout(r, ms));
      await route.continue().catch(() => {});
    });
  }
  const held = await holdAnswers(page, hold);
  if (events.length) {
    const body = "retry: 600000\n\n" + events.map(([name, payload]) => `event: ${name}\ndata: ${JSON.stringify(payload)}\n\n`).join("");
    await page.route("**/events*", (route) => route.fulfill({ status: 200, contentType: "text/event-stream", body }));
  }
  const response = await page.goto(`${bridge.url}/?token=${bridge.token}${query ? "&" + query : ""}`);
  const shown = SHOWN_ONCE_READY[new URLSearchParams(query).keys().next().value];
  if (shown && !(shown.pending in answers) && !(shown.pending in hold)) await untilReady(bridge, invoked, shown);
  const close = async () => {
    if (leaveFirst) {
      await page.goto("about:blank");
      await page.waitForTimeout(300);
    }
    await context.close();
  };
  /** Delivers one event on the page's own event stream, as the backend would send it. */
  const emit = (name, payload) =>
    page.evaluate(([n, p]) => window.__vxSources.forEach((s) => s.dispatchEvent(new MessageEvent(n, { data: JSON.stringify(p) }))), [
      name,
      payload,
    ]);
  return { page, response, errors, invoked, close, emit, ...held };
}

// The windows the backend shows only once their page has taken the open request it has pending and reported its
// size for that request's token: a person can type into one only then, and what the page holds before it takes the
// request is emptied when it does. openWindow waits for the same moment; a window it opens without a request
// pending, or whose pending request the test answers or holds itself, is not waited for.
const SHOWN_ONCE_READY = { taskadd: { pending: "task_add_pending", ready: "task_add_ready" } };

async function untilReady(bridge, invoked, { pending, ready }) {
  const token = (await callBridge(bridge, pending))?.token;
  for (const until = Date.now() + PATIENCE_MS; token !== undefined; await new Promise((r) => setTimeout(r, 20))) {
    if (invoked.some((call) => call.name === ready && call.args?.token === token)) return;
    if (Date.now() > until) throw new Error(`the page did not report ${ready} for its open request ${token}`);
  }
}

// Run in the page before its own scripts: keeps its event streams (for emit) and the replies it has heard end.
function followEventSources() {
  const Native = window.EventSource;
  window.__vxSources = [];
  window.__vxRepliesEnded = [];
  window.EventSource = class extends Native {
    constructor(...args) {
      super(...args);
      window.__vxSources.push(this);
      this.addEventListener("assistant-message-stored", (event) => {
        const { message } = JSON.parse(event.data);
        if (message.status !== "streaming") window.__vxRepliesEnded.push(message.id);
      });
    }
  };
}

/**
 * See openWindow's `hold`: the backend's first answer to each command named is kept back (once the backend has
 * given it) until release(name), which resolves once the page has run what follows it; asked(name) resolves once
 * the answer is held.
 */
async function holdAnswers(page, hold) {
  const entries = new Map();
  for (const [name, replacement] of Object.entries(hold)) {
    const entry = {};
    entry.asked = new Promise((r) => (entry.wasAsked = r));
    entry.released = new Promise((r) => (entry.release = r));
    entry.delivered = new Promise((r) => (entry.wasDelivered = r));
    let first = true;
    await page.route(`**/invoke/${name}`, async (route) => {
      if (!first) return route.continue().catch(() => {});
      first = false;
      const response = await route.fetch().catch(() => null);
      const body = replacement === undefined ? await response?.text().catch(() => null) : JSON.stringify(replacement);
      if (!response || body === null) return route.abort().catch(() => {}); // the page went while its call was out
      entry.wasAsked();
      await entry.released;
      await route.fulfill({ response, body }).catch(() => {});
      entry.wasDelivered();
    });
    entries.set(name, entry);
  }
  return {
    asked: (name) => entries.get(name).asked,
    async release(name) {
      const entry = entries.get(name);
      entry.release();
      await entry.delivered;
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300))));
    },
  };
}

/** See openWindow's `answersAfterTheirReplies`. */
async function holdAnswersUntilTheirRepliesEnd(page) {
  // A page that is leaving or gone has heard nothing more.
  const endsHeard = () => page.evaluate(() => [...(window.__vxRepliesEnded ?? [])]).catch(() => []);
  await page.route("**/invoke/*", async (route) => {
    const before = (await endsHeard()).length;
    const response = await route.fetch().catch(() => null);
    const body = await response?.text().catch(() => null);
    if (!response || body === null) return route.abort().catch(() => {}); // the page went while its call was out
    let answer = null;
    try {
      answer = JSON.parse(body);
    } catch {} // not JSON: nothing to hold
    const reply = typeof answer?.chatId === "string" ? (answer.reply ?? answer.message) : null;
    for (const until = Date.now() + PATIENCE_MS; reply && Date.now() < until; await new Promise((r) => setTimeout(r, 50)))
      if ((await endsHeard()).slice(before).includes(reply.id)) break;
    await route.fulfill({ response, body }).catch(() => {});
  });
}

/**
 * The environment of a bridge whose locale writes the time of day on a 12-hour clock (`twelve`) or a 24-hour one:
 * the locale compiled from the system's definitions into a folder of its own, since few are installed here.
 */
export function clockLocale(twelve) {
  const name = twelve ? "en_US" : "en_GB";
  return { LOCPATH: compiledLocales([name]), LC_ALL: `${name}.UTF-8` };
}

/** The environment of a bridge in the `language` locale ("en_GB", "en_US") whose clock is the 12-hour one of
 *  en_US (`twelve`) or the 24-hour one of en_GB. */
export function languageAndClock(language, twelve) {
  const clock = twelve ? "en_US" : "en_GB";
  return { LOCPATH: compiledLocales([language, clock]), LC_ALL: "", LANG: `${language}.UTF-8`, LC_TIME: `${clock}.UTF-8` };
}

function compiledLocales(names) {
  const folder = tempFolder("voxmere-locale-");
  for (const name of new Set(names)) {
    const made = spawnSync("localedef", ["-i", name, "-f", "UTF-8", join(folder, `${name}.UTF-8`)], { encoding: "utf8" });
    if (made.status !== 0 && made.status !== 1) throw new Error(`the ${name} locale could not be made: ${made.stderr}`);
  }
  return folder;
}

/**
 * A bridge and chromium for a whole test file, started side by side; `page` (true, or openWindow's options with
 * a `query`) also opens one window; `browserEnv` is added to chromium's environment. The rest of the options are
 * startBridge's. stop() closes the browser, then stops the bridge and answers its exit code.
 */
export async function setUp({ page: pageOptions, browserEnv, ...bridgeOptions } = {}) {
  const [started, launched] = await Promise.allSettled([startBridge(bridgeOptions), launchChromium(browserEnv)]);
  if (started.status === "rejected" || launched.status === "rejected") {
    await launched.value?.close();
    await started.value?.stop();
    throw started.reason ?? launched.reason;
  }
  const [bridge, browser] = [started.value, launched.value];
  const open = (query, options) => openWindow(browser, bridge, query, options);
  const stop = async () => {
    await browser.close();
    return bridge.stop();
  };
  const { query = "", ...windowOptions } = pageOptions === true ? {} : (pageOptions ?? {});
  const window = pageOptions ? await open(query, windowOptions) : {};
  return { bridge, browser, open, stop, page: window.page, errors: window.errors, invoked: window.invoked };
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
