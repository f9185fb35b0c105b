// Saying how a task is going from a board card, against the real backend with the test microphone: the card's
// microphone floats the status line, which starts a dictation by itself and follows it to its end; the words then
// stand in the field (typed there as every dictation's words are), its chip changes the task's status with a
// notice that can undo it. A done said with a note finishes the task and keeps the note. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { frontendDir, launchChromium, startBridge, writeWav16 } from "./harness.mjs";

const bin = resolve(frontendDir, process.env.VOXMERE_BIN ?? "../build/backend/voxmere");
const shotsDir = resolve(dirname(bin), "..", "screenshots");
mkdirSync(shotsDir, { recursive: true });

const SAID = "waiting for the plumber";

let bridge;
let browser;

async function call(name, args = {}) {
  const response = await fetch(`${bridge.url}/invoke/${name}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${bridge.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (!response.ok) throw new Error(`${name}: ${JSON.stringify(body)}`);
  return body;
}

const create = (input) =>
  call("task_create", { input: { notes: "", source: "typed", ...input }, tzOffsetMinutes: -new Date().getTimezoneOffset() });
const detailOf = (id) => call("task_get", { id });

/** Five seconds of a clear tone, loud enough to count as speech. */
function toneWav(path) {
  writeWav16(path, Array.from({ length: 80000 }, (_, i) => Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / 16000))));
}

before(async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "voxmere-e2e-say-"));
  writeFileSync(join(dataDir, "settings.json"), JSON.stringify({ tasks_enabled: true }));
  const clips = mkdtempSync(join(tmpdir(), "voxmere-e2e-say-mic-"));
  toneWav(join(clips, "desk-mic.wav"));
  [bridge, browser] = await Promise.all([
    startBridge({ dataDir, env: { VOXMERE_TEST_MICROPHONE: join(clips, "desk-mic.wav"), VOXMERE_TEST_TRANSCRIPT: SAID } }),
    launchChromium(),
  ]);
});

after(async () => {
  await browser?.close();
  const code = await bridge?.stop();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

async function openBoard() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, reducedMotion: "reduce" });
  await context.addInitScript(() => window.localStorage.setItem("vx-tasks-view", "board"));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${bridge.url}/?token=${bridge.token}`);
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  await page.getByRole("heading", { level: 1, name: "Tasks" }).waitFor();
  return { page, errors, close: () => context.close() };
}

async function until(check, what) {
  for (let i = 0; i < 80; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`waited in vain for ${what}`);
}

/** Opens the card's status line and lets the dictation it starts run to its end; gives the floating card. */
async function sayOnCard(page, title) {
  const card = page.locator(".vx-card", { hasText: title });
  await card.getByRole("button", { name: "Say how it is going" }).click();
  const line = page.getByRole("dialog", { name: `Status of ${title}` });
  const reading = line.locator(".tk-statusline-reading");
  await reading.getByText("Listening").waitFor({ timeout: 10000 });
  await line.getByRole("button", { name: "Stop listening" }).click();
  await reading.getByText("Finishing your words").waitFor();
  return { line, reading };
}

describe("the spoken status line on the board", () => {
  it("changes a card's status from what was said, with a notice that undoes it", async () => {
    const { id } = await create({ title: "Fix the sink" });
    const { page, errors, close } = await openBoard();
    try {
      // The cleaned text of the finished dictation, as every window hears it.
      const corrected = page.evaluate(
        (token) =>
          new Promise((resolveText) => {
            const source = new EventSource(`/events?token=${token}`);
            const stop = (text) => {
              source.close();
              resolveText(text);
            };
            source.addEventListener("corrected", (e) => stop(JSON.parse(e.data)));
            setTimeout(() => stop(null), 15000);
          }),
        bridge.token,
      );
      const { line, reading } = await sayOnCard(page, "Fix the sink");
      assert.equal((await corrected)?.toLowerCase().replace(/[^a-z ]/g, ""), SAID);
      await reading.getByText("Finishing your words").waitFor({ state: "detached" });
      // The finished dictation's words are typed into the focused field, as into any other.
      const field = line.getByRole("textbox", { name: "Say how it is going" });
      assert.ok(await field.evaluate((el) => el === document.activeElement), "the field keeps the focus");
      await field.pressSequentially(SAID);
      const chip = reading.getByRole("button", { name: "Waiting" });
      await chip.waitFor();
      await page.screenshot({ path: join(shotsDir, "tasks-say-chip.png") });

      await field.press("Enter");
      const notice = page.locator(".tk-notice", { hasText: "Moved to Waiting." });
      await notice.waitFor();
      assert.equal(await line.count(), 0, "the status line closes once it has handed the change over");
      await until(async () => (await detailOf(id)).task.status === "waiting", "the task to be waiting");
      await page.locator('[data-drop="col:waiting"] .vx-card', { hasText: "Fix the sink" }).waitFor();
      await page.screenshot({ path: join(shotsDir, "tasks-say-notice.png") });

      await notice.getByRole("button", { name: "Undo" }).click();
      await until(async () => (await detailOf(id)).task.status === "todo", "the task to be back in To do");
      await page.locator('[data-drop="col:todo"] .vx-card', { hasText: "Fix the sink" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("finishes a card with the note that was given, and Escape closes the line", async () => {
    const { id } = await create({ title: "Paint the fence" });
    const { page, errors, close } = await openBoard();
    try {
      let { line, reading } = await sayOnCard(page, "Paint the fence");
      await reading.getByText("Finishing your words").waitFor({ state: "detached", timeout: 10000 });
      await line.getByRole("textbox", { name: "Say how it is going" }).press("Escape");
      await line.waitFor({ state: "detached" });

      ({ line, reading } = await sayOnCard(page, "Paint the fence"));
      await reading.getByText("Finishing your words").waitFor({ state: "detached", timeout: 10000 });
      const field = line.getByRole("textbox", { name: "Say how it is going" });
      await field.fill("done, it went fine");
      await reading.getByRole("button", { name: "Done, with your note" }).click();
      await page.locator(".tk-notice", { hasText: "Done." }).waitFor();
      await until(async () => (await detailOf(id)).task.status === "done", "the task to be done");
      assert.equal((await detailOf(id)).completion?.note, "it went fine");
      await page.locator('[data-drop="col:done"] .vx-card', { hasText: "Paint the fence" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
