// The task list follows a change made outside it, by the backend's event alone (the window is never focused): Done
// on the floating reminder card, a completion and a rename from another window. Each row of the table makes its
// change and waits for the List to show it; the time it took is written to the log.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, taskCalls, today } from "./tasksPage.mjs";

let bridge, open, stop, main;
const calls = taskCalls(() => bridge);
const offset = () => -new Date().getTimezoneOffset();

before(async () => {
  ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } }));
  main = await open("", {
    height: 900,
    storage: { "vx-tasks-view": "list" },
    answers: { planning_get: NO_PLANNING_CARD },
    init: () => {
      window.__focusCount = 0;
      window.addEventListener("focus", () => (window.__focusCount += 1));
    },
  });
  await main.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  await main.page.getByRole("heading", { level: 1, name: "Tasks" }).waitFor();
});
after(() => stop?.());

/** Done on the floating reminder card of the task's reminder, in the card's own window; gives the moment of the
 *  press. */
async function doneOnTheCard(task) {
  const [reminder] = (await bridge.call("task_get", { id: task.id })).reminders;
  const item = { reminderId: reminder.id, taskId: task.id, title: task.title, time: "", moment: "start", status: "todo", lengthMin: null, kind: "task" };
  const card = await open("notepopup=1", { events: [["reminder-card", { items: [item], count: 1, later: [], ms: 60000, token: 1 }]], width: 420, height: 320 });
  try {
    const done = card.page.getByRole("button", { name: "Done", exact: true });
    await done.waitFor();
    const pressed = Date.now();
    await done.click();
    await card.page.locator(".nc-after-line").waitFor();
    return pressed;
  } finally {
    await card.close();
  }
}

const row = (title) => main.page.locator(".tk-listview .tk-row", { hasText: title });

const CHANGES = [
  ["Done on the floating reminder card", "Water the ferns", doneOnTheCard, (title) => row(title).waitFor({ state: "detached" })],
  [
    "a completion from another window",
    "Call the bank",
    (task) => bridge.call("task_complete", { id: task.id, input: { completeChildren: false }, today, tzOffsetMinutes: offset() }),
    (title) => row(title).waitFor({ state: "detached" }),
  ],
  [
    "a rename from another window",
    "Book the car",
    (task) => bridge.call("task_update", { id: task.id, patch: { title: "Book the car for Friday" }, tzOffsetMinutes: offset() }),
    () => row("Book the car for Friday").waitFor(),
  ],
];

describe("the task list after a change made outside it", () => {
  for (const [name, title, change, shown] of CHANGES) {
    it(`shows ${name} without a focus`, async () => {
      const task = await calls.create({ title, dueDate: today, dueTime: "23:58", reminder: "at_time" });
      await row(title).waitFor();
      const focused = await main.page.evaluate(() => window.__focusCount);
      const sent = Date.now();
      const made = await change(task);
      const from = typeof made === "number" ? made : sent;
      await shown(title);
      console.log(`${name}: the List showed it ${Date.now() - from} ms after the change was made`);
      assert.equal(await main.page.evaluate(() => window.__focusCount), focused, "the window was not focused");
      const stored = await calls.taskOf(task.id);
      if (name.includes("rename")) assert.equal(stored.title, "Book the car for Friday");
      else assert.equal(stored.status, "done");
    });
  }
});
