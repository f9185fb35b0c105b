// The Tasks page's side panel and finishing moment against the real backend: a task opened from a board card, a
// calendar block and the quick-add window's hand-over (also straight into its form); its status changed in the
// panel; the panel closing itself when the task is removed; finishing from the panel with an open sub-task and a
// note; finishing a board card and taking it back to the status it had. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { openTasks as openTasksWith, taskCalls, today, until } from "./tasksPage.mjs";

let bridge;
let open;
let stop;

const { create, taskOf } = taskCalls(() => bridge);
const detailOf = (id) => bridge.call("task_get", { id });

before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } })));

after(async () => {
  const code = await stop?.();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

const openTasks = (view, storage) => openTasksWith(open, view, storage);

const sidePanel = (page, title) => page.getByRole("complementary", { name: `Task: ${title}` });
const finishing = (page, title) => page.getByRole("dialog", { name: `Marking "${title}" done` });

describe("the side panel", () => {
  it("opens from a board card, changes the status, and closes itself when the task is removed", async () => {
    const trip = await create({ title: "Plan the trip", dueDate: today, notes: "Train or bus?" });
    const { page, errors, close } = await openTasks("board");
    try {
      await page.locator(".vx-card", { hasText: "Plan the trip" }).locator(".vx-card-title").click();
      const panel = sidePanel(page, "Plan the trip");
      await panel.getByRole("heading", { name: "Plan the trip" }).waitFor();
      await panel.getByText("Train or bus?").waitFor();
      await page.screenshot({ path: screenshotPath("tasks-side-panel") });

      await panel.getByRole("combobox", { name: "Status" }).selectOption("in_progress");
      await page.getByText("Moved to In progress.").waitFor();
      await until(async () => (await taskOf(trip.id)).status === "in_progress", "the task to be in progress");
      await page.locator('[data-drop="col:in_progress"] .vx-card', { hasText: "Plan the trip" }).waitFor();

      await page.getByRole("button", { name: "More actions for Plan the trip" }).click();
      await page.getByRole("menuitem", { name: "Remove" }).click();
      await panel.waitFor({ state: "detached" });
      assert.equal((await taskOf(trip.id)).status, "removed");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("opens a calendar block, closes on Escape, and opens the task the quick-add window hands over", async () => {
    await create({ title: "Dentist", dueDate: today, dueTime: "10:00" });
    const grandma = await create({ title: "Call grandma" });
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "day" });
    try {
      await page.locator(".vx-cal-block", { hasText: "Dentist" }).click();
      const panel = sidePanel(page, "Dentist");
      await panel.getByRole("heading", { name: "Dentist" }).waitFor();
      await page.keyboard.press("Escape");
      await panel.waitFor({ state: "detached" });

      await bridge.call("task_add_open_task", { id: grandma.id });
      const handed = sidePanel(page, "Call grandma");
      await handed.getByRole("heading", { name: "Call grandma" }).waitFor();
      await page.screenshot({ path: screenshotPath("tasks-side-panel-handed-over") });
      await handed.getByRole("button", { name: "Close this task" }).click();
      await handed.waitFor({ state: "detached" });

      // Handed over to change its start: the task form opens with the day in focus.
      await bridge.call("task_add_open_task", { id: grandma.id, how: "edit_start" });
      await handed.getByRole("button", { name: "Save" }).waitFor();
      await until(() => handed.getByRole("textbox", { name: "Day" }).evaluate((field) => field === document.activeElement), "the day to have the focus");
      await page.keyboard.press("Escape");
      assert.equal(await handed.count(), 1, "Escape in the form leaves the panel open");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the finishing moment", () => {
  it("from the side panel: asks about the open sub-task, completes it too and keeps the note", async () => {
    const pack = await create({ title: "Pack for the trip" });
    const socks = await create({ title: "Pack socks", parentId: pack.id });
    const { page, errors, close } = await openTasks("board");
    try {
      await page.locator(".vx-card", { hasText: "Pack for the trip" }).locator(".vx-card-title").click();
      const panel = sidePanel(page, "Pack for the trip");
      await panel.getByRole("button", { name: "Mark done" }).click();
      const moment = finishing(page, "Pack for the trip");
      await moment.getByText("1 sub-task is still open").waitFor();
      await page.screenshot({ path: screenshotPath("tasks-finishing-ask") });
      assert.equal((await taskOf(pack.id)).status, "todo");

      await moment.getByRole("button", { name: "Complete them too" }).click();
      const note = moment.getByPlaceholder("A line about how it went");
      await note.fill("Packed light");
      await page.screenshot({ path: screenshotPath("tasks-finishing-note") });
      await note.press("Enter");
      await moment.waitFor({ state: "detached" });

      const finished = await detailOf(pack.id);
      assert.equal(finished.task.status, "done");
      assert.equal((await taskOf(socks.id)).status, "done");
      assert.equal(finished.completion?.note, "Packed light");
      await panel.getByRole("button", { name: "Mark done" }).waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("from a board card: Undo gives the task back the status it had", async () => {
    const bike = await create({ title: "Fix the bike", status: "in_progress" });
    const { page, errors, close } = await openTasks("board");
    try {
      await page.getByRole("button", { name: "Mark done: Fix the bike" }).click();
      const moment = finishing(page, "Fix the bike");
      await moment.getByText("Done. How did it go?").waitFor();
      await until(async () => (await taskOf(bike.id)).status === "done", "the task to be done");
      await page.screenshot({ path: screenshotPath("tasks-finishing-done") });

      await moment.getByRole("button", { name: "Undo" }).click();
      await moment.waitFor({ state: "detached" });
      await until(async () => (await taskOf(bike.id)).status === "in_progress", "the task to be in progress again");
      await page.locator('[data-drop="col:in_progress"] .vx-card', { hasText: "Fix the bike" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
