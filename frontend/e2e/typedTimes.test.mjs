// A typed time without am or pm, in both add forms against the real backend on a 12-hour clock: the two readings
// are offered as choices, a press adds the task at that time with its reminder, and nothing of the added line stays
// under the emptied field. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { clockLocale, screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, shifted, until } from "./tasksPage.mjs";

const LINE = "Call the bank tomorrow at 3";
const QUESTION = "Which time did you mean? Pick one of the two.";

let run;
before(async () => {
  run = await setUp({ settings: { tasks_enabled: true }, env: clockLocale(true) });
});
after(() => run?.stop());

/** The task made of the line, with the reminders that follow it, once the backend holds it. */
async function madeTask(title) {
  let found = null;
  await until(async () => {
    const list = await run.bridge.call("task_list", { filter: { view: "all" }, today: shifted(0) });
    found = list.rows.find((t) => t.title === title) ?? null;
    return !!found;
  }, `the task "${title}"`);
  const detail = await run.bridge.call("task_get", { id: found.id });
  await run.bridge.call("task_remove", { id: found.id });
  return detail;
}

async function pickAfternoon(page, choices) {
  await page.getByRole("alert").filter({ hasText: QUESTION }).waitFor();
  assert.deepEqual(await choices.getByRole("button").allTextContents(), ["3:00 AM", "3:00 PM"]);
}

describe("a time without am or pm", () => {
  it("offers its two readings in the Tasks page's form; 3:00 PM adds the task at 15:00 and no chip stays", async () => {
    const { page, errors, close } = await run.open("", {
      width: 1280,
      height: 900,
      reducedMotion: "reduce",
      storage: { "vx-tasks-view": "list" },
      answers: { planning_get: NO_PLANNING_CARD },
      leaveFirst: true,
    });
    await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
    const form = page.getByRole("form", { name: "Add a task" });
    const field = form.getByRole("textbox", { name: "New task" });
    await field.fill(LINE);
    await field.press("Enter");
    const choices = form.getByRole("group", { name: QUESTION });
    await pickAfternoon(page, choices);
    await form.screenshot({ path: screenshotPath("typed-time-choices-tasks") });
    await choices.getByRole("button", { name: "3:00 PM" }).click();

    const detail = await madeTask("Call the bank");
    assert.equal(detail.task.dueDate, shifted(1));
    assert.equal(detail.task.dueTime, "15:00");
    assert.equal(detail.reminders.length, 1, "the start reminder of a timed task");
    // The page hears of the add after the backend holds it.
    const settled = async () =>
      (await field.inputValue()) === "" && (await form.locator(".vx-chip").count()) === 0 && (await choices.count()) === 0;
    await until(settled, "the emptied field without the line's chips or choices");
    assert.deepEqual(errors, []);
    await close();
  });

  it("offers its two readings in the quick-add window, for the window's own placeholder", async () => {
    await run.bridge.call("toggle_task_add");
    await until(async () => !!(await run.bridge.call("task_add_pending")), "the open request");
    const { page, errors, close } = await run.open("taskadd=1", { width: 460, height: 560, leaveFirst: true });
    const field = page.locator(".ta-field");
    assert.equal(await field.getAttribute("placeholder"), LINE);
    await field.fill(LINE);
    await field.press("Enter");
    const choices = page.getByRole("group", { name: QUESTION });
    await pickAfternoon(page, choices);
    await page.locator(".ta-card").screenshot({ path: screenshotPath("typed-time-choices-taskadd") });
    // A changed line lets the question go; the same line asks it again.
    await field.press("End");
    await field.press("Space");
    assert.equal(await choices.count(), 0);
    await field.press("Enter");
    await choices.getByRole("button", { name: "3:00 PM" }).click();
    await page.locator(".ta-done").filter({ hasText: "Added: Call the bank, tomorrow, 3:00 PM" }).waitFor();

    const detail = await madeTask("Call the bank");
    assert.equal(detail.task.dueDate, shifted(1));
    assert.equal(detail.task.dueTime, "15:00");
    assert.equal(detail.reminders.length, 1, "the start reminder of a timed task");
    assert.deepEqual(errors, []);
    await close();
  });
});
