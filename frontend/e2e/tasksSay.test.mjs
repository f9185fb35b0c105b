// Saying how a task is going from a board card, against the real backend with the test microphone: the card's
// microphone floats the status line, which starts a dictation by itself and follows it to its end; the words then
// stand in the field (typed there as every dictation's words are), its chip changes the task's status with a
// notice that can undo it. A done said with a note goes through the page's finishing moment with the note already
// in its note box. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp, tempFolder, writeWav16 } from "./harness.mjs";
import { openTasks, taskCalls, until } from "./tasksPage.mjs";

const SAID = "waiting for the plumber";

let bridge;
let open;
let stop;
const { create } = taskCalls(() => bridge);
const detailOf = (id) => bridge.call("task_get", { id });

/** Five seconds of a clear tone, loud enough to count as speech. */
function toneWav(path) {
  writeWav16(path, Array.from({ length: 80000 }, (_, i) => Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / 16000))));
}

before(async () => {
  const clips = tempFolder("voxmere-e2e-say-mic-");
  toneWav(join(clips, "desk-mic.wav"));
  ({ bridge, open, stop } = await setUp({
    settings: { tasks_enabled: true },
    env: { VOXMERE_TEST_MICROPHONE: join(clips, "desk-mic.wav"), VOXMERE_TEST_TRANSCRIPT: SAID },
  }));
});

after(async () => {
  const code = await stop();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

/** Opens the card's status line and lets the dictation it starts run to its end; gives the floating card. */
async function sayOnCard(page, title) {
  const card = page.locator(".vx-card", { hasText: title });
  await card.getByRole("button", { name: "Say how it is going" }).click();
  const line = page.getByRole("dialog", { name: `Status of ${title}` });
  const reading = line.locator(".tk-statusline-reading");
  await reading.getByText("Listening").waitFor();
  await line.getByRole("button", { name: "Stop listening" }).click();
  await reading.getByText("Finishing your words").waitFor();
  return { line, reading };
}

describe("the spoken status line on the board", () => {
  it("changes a card's status from what was said, with a notice that undoes it", async () => {
    const { id } = await create({ title: "Fix the sink" });
    const { page, errors, close } = await openTasks(open, "board");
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
      await page.screenshot({ path: screenshotPath("tasks-say-chip") });

      await field.press("Enter");
      const notice = page.locator(".tk-notice", { hasText: "Moved to Waiting." });
      await notice.waitFor();
      assert.equal(await line.count(), 0, "the status line closes once it has handed the change over");
      await until(async () => (await detailOf(id)).task.status === "waiting", "the task to be waiting");
      await page.locator('[data-drop="col:waiting"] .vx-card', { hasText: "Fix the sink" }).waitFor();
      await page.screenshot({ path: screenshotPath("tasks-say-notice") });

      await notice.getByRole("button", { name: "Undo" }).click();
      await until(async () => (await detailOf(id)).task.status === "todo", "the task to be back in To do");
      await page.locator('[data-drop="col:todo"] .vx-card', { hasText: "Fix the sink" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("finishes a card through the finishing moment with the said note in its box, and Escape closes the line", async () => {
    const { id } = await create({ title: "Paint the fence" });
    const { page, errors, close } = await openTasks(open, "board");
    try {
      let { line, reading } = await sayOnCard(page, "Paint the fence");
      await reading.getByText("Finishing your words").waitFor({ state: "detached" });
      await line.getByRole("textbox", { name: "Say how it is going" }).press("Escape");
      await line.waitFor({ state: "detached" });

      ({ line, reading } = await sayOnCard(page, "Paint the fence"));
      await reading.getByText("Finishing your words").waitFor({ state: "detached" });
      await line.getByRole("textbox", { name: "Say how it is going" }).fill("done, it went fine");
      await reading.getByRole("button", { name: "Done, with your note" }).click();
      const moment = page.getByRole("dialog", { name: 'Marking "Paint the fence" done' });
      const note = moment.getByRole("textbox", { name: /How did it go/ });
      await note.waitFor();
      assert.equal(await note.inputValue(), "it went fine");
      await until(async () => (await detailOf(id)).task.status === "done", "the task to be done");
      await page.screenshot({ path: screenshotPath("tasks-say-done") });
      await note.press("Enter");
      await until(async () => (await detailOf(id)).completion?.note === "it went fine", "the note to be kept");
      await page.locator('[data-drop="col:done"] .vx-card', { hasText: "Paint the fence" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
