// A press the backend refuses shows the refusal's sentence, no word of success, and the page then shows what is
// stored. The data folder is one the backend must refuse to write (a read-only bind mount; a disk with no space
// left; a folder moved away under the running copy), holding a note, a term and a task. The presses are found on the pages themselves: every page of the sidebar and every section of
// Settings, and on each every button, switch, box, choice and field (a field is typed into and Enter pressed), the
// sidebar's Offline Lock switch among them. A press counts when a change it asked for was refused (a read, by the
// command table's naming or made by the page on its own as it loads, is no change; a press that opens another place
// is that place's load); its sentence must then be on screen, and the page must show what a fresh load of it shows.
// Mounting needs root and the right to mount; elsewhere this skips.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { renameSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, mayMount, openWindow, screenshotPath, startBridge, tempFolder } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const run = (...args) => spawnSync(args[0], args.slice(1), { encoding: "utf8" });
/** How long after a press its calls have all been sent; they are then waited for. */
const SETTLE_MS = 500;
/** How many places are walked at once. */
const AT_ONCE = 4;
const PRESS_LIMIT_MS = 8000;
const TERM = "Zephyrine";

/** What the folder holds before it turns unwritable: a note, a term and a task. */
async function prepared(settings) {
  const folder = tempFolder("voxmere-e2e-refused-");
  const bridge = await startBridge({ dataDir: folder, settings });
  await bridge.call("create_note", { body: "Seed list for spring" });
  await bridge.call("save_vocabulary", { terms: ["Quillmate"] });
  await bridge.call("task_create", { input: { title: "Repot the basil" }, tzOffsetMinutes: 0 });
  await bridge.stop({ keepFolder: true });
  return folder;
}

// Each folder state: the mounts that make it from a prepared folder, made in a mount namespace of the bridge's own
// (the launcher runs them, then the bridge), so that they end with the bridge even when this test is killed midway
// and no other process ever sees them; `fill` runs in that namespace too.
const inOwnMounts = (script, source, target) => ["unshare", "--mount", "--propagation", "private", "sh", "-ec", `${script}; shift 2; exec "$@"`, "sh", source, target];
const FOLDER_STATES = {
  "a read-only bind mount": {
    shot: "read-only",
    make(source) {
      const target = tempFolder("voxmere-e2e-ro-");
      return { dataDir: target, launcher: inOwnMounts('mount --bind "$1" "$2"; mount -o remount,bind,ro "$2"', source, target) };
    },
  },
  "a moved folder": {
    shot: "moved",
    make(source) {
      const target = tempFolder("voxmere-e2e-moved-");
      return {
        dataDir: target,
        launcher: ["sh", "-ec", 'cp -a "$1/." "$2"; shift 2; exec "$@"', "sh", source, target],
        // Moved into a folder of the test's own, which is removed as the file ends.
        fill: () => renameSync(target, join(tempFolder("voxmere-e2e-away-"), "data")),
      };
    },
  },
  "a full disk": {
    shot: "full",
    make(source) {
      const target = tempFolder("voxmere-e2e-full-");
      return {
        dataDir: target,
        launcher: inOwnMounts('mount -t tmpfs -o size=24m tmpfs "$2"; cp -a "$1/." "$2"', source, target),
        fill: (pid) => run("nsenter", `--target=${pid}`, "--mount", "dd", "if=/dev/zero", `of=${join(target, "filler.bin")}`, "bs=1M", "status=none"),
      };
    },
  },
};

// The controls a person presses, in the window outside the page list and the Settings sections (which are walked
// as pages of their own).
const PRESSABLE = [
  "button",
  '[role="switch"]',
  '[role="radio"]',
  'input[type="checkbox"]',
  'input[type="radio"]',
  "select",
  'input:not([type]), input[type="text"], input[type="search"], textarea',
].join(", ");

async function pressables(page) {
  return page.locator(".app-shell").locator(PRESSABLE).evaluateAll((elements) =>
    elements.map((el, index) => {
      const outside = el.closest('nav[aria-label="Pages"], nav[aria-label="Settings sections"], .nav-group, [inert]');
      const box = el.getBoundingClientRect();
      const shown = box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== "hidden";
      const name = (el.getAttribute("aria-label") || el.textContent || el.getAttribute("placeholder") || el.tagName).trim();
      return { index, name: name.slice(0, 60), usable: !outside && shown && !el.disabled, inPage: !!el.closest("main.main") };
    }),
  );
}

/** What the page shows of the stored state: every switch and box, every choice, and the words outside alerts. */
function shownState(page, sentences) {
  return page.locator("main.main").evaluate((root, said) => {
    const states = [...root.ownerDocument.querySelectorAll('[role="switch"], input[type="checkbox"], input[type="radio"], select')].map(
      (el) => `${el.getAttribute("aria-label") ?? el.name ?? ""}=${el.getAttribute("aria-checked") ?? (el.checked ?? el.value)}`,
    );
    const copy = root.cloneNode(true);
    copy.querySelectorAll('[role="alert"], [role="status"], [aria-live], textarea, input').forEach((el) => el.remove());
    let words = copy.textContent.replace(/\s+/g, " ");
    for (const sentence of said) words = words.split(sentence).join("");
    return { states, words: words.trim() };
  }, sentences);
}

async function goTo(page, pageName, section) {
  const nav = page.locator('nav[aria-label="Pages"] .nav-item');
  await nav.filter({ has: page.locator(".nav-text", { hasText: new RegExp(`^${pageName}$`) }) }).first().click();
  if (section) await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: section }).click();
  await sleep(300);
}

/** Presses one control as a person would: a choice changed, a field typed into and Enter, anything else clicked. */
async function press(target) {
  try {
    const tag = await target.evaluate((el) => el.tagName.toLowerCase() + (el.getAttribute("type") ? `:${el.getAttribute("type")}` : ""));
    if (tag === "select") {
      const values = await target.locator("option").evaluateAll((os) => os.map((o) => o.value));
      const now = await target.inputValue();
      const other = values.find((v) => v !== now);
      if (other === undefined) return false;
      await target.selectOption(other, { timeout: 1000 });
    } else if (["textarea", "input", "input:text", "input:search"].includes(tag)) {
      await target.fill(TERM, { timeout: 1000 });
      await target.press("Enter", { timeout: 1000 });
    } else {
      await target.click({ timeout: 1000 });
    }
    return true;
  } catch {
    return false;
  }
}

/** The page and Settings section the window shows. */
const placeShown = (page) =>
  page.evaluate(() => [...document.querySelectorAll('nav [aria-current="page"]')].map((el) => el.textContent).join(" › "));

/** Where `shown` and `stored` first differ, with a little of each around it. */
function difference(shown, stored) {
  let at = 0;
  while (at < shown.length && shown[at] === stored[at]) at++;
  const from = Math.max(0, at - 40);
  return `"…${shown.slice(from, at + 80)}…" where a fresh load shows "…${stored.slice(from, at + 80)}…"`;
}

/**
 * Walks one place (a page, or a section of Settings) in a window of its own: each control in turn is pressed on a
 * freshly loaded page; a press whose change the backend refused must show the refusal's sentence and leave the page
 * as a fresh load shows it. A call the page makes on its own when it loads is a read, not the press's change.
 * Controls outside the page (the sidebar's) are pressed only where `withSidebar`.
 */
async function walkPlace(browser, bridge, folderName, [pageName, section], withSidebar, t) {
  const where = section ? `${pageName} › ${section}` : pageName;
  const faults = [];
  let pressed = 0;
  const window = await openWindow(browser, bridge, "", { width: 1100, height: 900, storage: { "vx-nav-closed": "[]" } });
  const { page } = window;
  let refusals = [];
  const loaded = new Set();
  let loading = false;
  const pending = new Set();
  page.on("request", (r) => {
    if (!r.url().includes("/invoke/")) return;
    pending.add(r);
    if (loading) loaded.add(commandOf(r));
  });
  page.on("requestfailed", (r) => pending.delete(r));
  page.on("requestfinished", async (r) => {
    const response = await r.response().catch(() => null);
    if (response && response.status() !== 200) {
      const body = await response.json().catch(() => ({}));
      refusals.push({ name: commandOf(r), sentence: body.error ?? "" });
    }
    pending.delete(r);
  });
  const answered = async () => {
    for (const end = Date.now() + PRESS_LIMIT_MS; pending.size > 0 && Date.now() < end; ) await sleep(50);
    await sleep(150); // the page has drawn what the last answer said
  };
  const load = async (first) => {
    loading = true;
    if (!first) await page.reload();
    await goTo(page, pageName, section);
    await answered();
    loading = false;
  };
  try {
    await load(true);
    for (let index = 0; ; index++) {
      const controls = (await pressables(page)).filter((c) => c.usable && (withSidebar || c.inPage));
      if (index >= controls.length) break;
      const control = controls[index];
      refusals = [];
      const at = await placeShown(page);
      if (await press(page.locator(".app-shell").locator(PRESSABLE).nth(control.index))) {
        await sleep(SETTLE_MS);
        await answered();
      }
      // A press that opened another page or section: what it asked for is that place's loading, walked there.
      const moved = (await placeShown(page)) !== at;
      const changes = moved ? [] : refusals.filter((r) => !loaded.has(r.name) && !READ_NAME.test(r.name));
      if (changes.length === 0) {
        await load(false);
        continue;
      }
      pressed++;
      const named = `${where}: "${control.name}" (${[...new Set(changes.map((r) => r.name))].join(", ")})`;
      const sentences = [...new Set(changes.map((r) => r.sentence).filter(Boolean))];
      const screen = await page.locator("body").innerText();
      const missing = sentences.filter((sentence) => !screen.includes(sentence));
      if (missing.length) faults.push(`${named} showed nothing of "${missing[0]}"`);
      const succeeded = await successShown(page, sentences);
      if (succeeded.length) faults.push(`${named} was refused, yet showed "${succeeded[0]}"`);
      const shown = await shownState(page, sentences);
      // What a person sees: the first refusal of each place, and every one that showed nothing.
      if (missing.length || succeeded.length || pressed === 1) await page.screenshot({ path: screenshotPath(`refused-${folderName}-${where.replace(/\W+/g, "-")}-${index}`) });
      await load(false);
      const stored = await shownState(page, sentences);
      const was = shown.states.filter((s) => !stored.states.includes(s));
      const is = stored.states.filter((s) => !shown.states.includes(s));
      if (was.length || is.length) faults.push(`${named} shows ${was.join(", ")} where a fresh load shows ${is.join(", ")}`);
      else if (shown.words !== stored.words) faults.push(`${named} shows ${difference(shown.words, stored.words)}`);
    }
  } finally {
    await window.close();
  }
  t.diagnostic(`${where}: ${pressed} refused presses`);
  return { faults, pressed };
}

/** The toasts of success on screen (the kit's one way to tell that something was done) (the refused press's own sentences, which some places tell as a toast, aside). */
const successShown = (page, sentences) =>
  page.evaluate((said) => [...document.querySelectorAll('.k-toasts[role="status"] .k-toast')].map((el) => el.textContent.trim()).filter((text) => !said.includes(text)), sentences);

const commandOf = (request) => decodeURIComponent(request.url().split("/invoke/")[1]);

// A read by the command table's own naming (get_…, list_…, …_get, …_list, …_status, …_values): it changes nothing, so
// its refusal is not a press's change. A read a page makes on its own as it loads is told apart without its name.
const READ_NAME = /^(get|list)_|_(get|list|status|values)$/;

// The folder states run side by side, each with its own bridge and folder.
describe("a press the backend refuses", { concurrency: true, skip: !mayMount() && "mounting a folder needs root and the right to mount" }, () => {
  let browser;
  const settings = { tasks_enabled: true, assistant_enabled: true };
  before(async () => (browser = await launchChromium()));
  after(() => browser?.close());

  for (const [stateName, state] of Object.entries(FOLDER_STATES)) {
    it(`shows its sentence and the stored state, on ${stateName}`, async (t) => {
      const source = await prepared(settings);
      let bridge;
      try {
        const folder = state.make(source);
        // Set up already; what the bridge keeps outside its data folder (the login item) stays in a folder of its own.
        const env = { XDG_CONFIG_HOME: tempFolder("voxmere-e2e-config-") };
        bridge = await startBridge({ dataDir: folder.dataDir, fresh: true, env, launcher: folder.launcher });
        folder.fill?.(bridge.pid);
        const places = await placesOf(browser, bridge);
        const results = [];
        // A few places at once: each in its own window, on the same refusing folder.
        for (let next = 0; next < places.length; next += AT_ONCE)
          results.push(...(await Promise.all(places.slice(next, next + AT_ONCE).map((place, i) => walkPlace(browser, bridge, state.shot, place, next + i === 0, t)))));
        assert.ok(results.some((r) => r.pressed > 0), "some press was refused");
        assert.deepEqual(results.flatMap((r) => r.faults), []);
      } finally {
        await bridge?.stop({ keepFolder: true });
      }
    });
  }
});

/** Every page of the sidebar, and each section of Settings in its place. */
async function placesOf(browser, bridge) {
  const window = await openWindow(browser, bridge, "", { width: 1100, height: 900, storage: { "vx-nav-closed": "[]" } });
  try {
    const { page } = window;
    await page.locator('nav[aria-label="Pages"] .nav-item').first().waitFor();
    await sleep(500); // the pages that tasks and the assistant add
    const places = [];
    for (const pageName of await page.locator('nav[aria-label="Pages"] .nav-item .nav-text').allTextContents()) {
      if (pageName !== "Settings") {
        places.push([pageName, null]);
        continue;
      }
      await goTo(page, pageName, null);
      const sections = page.locator('nav[aria-label="Settings sections"] button');
      await sections.first().waitFor();
      for (const section of await sections.allTextContents()) places.push([pageName, section.trim()]);
    }
    return places;
  } finally {
    await window.close();
  }
}
