// The task detail panel against the real backend: an edit that gives a task another day shows "Moved to …" and
// its Undo puts the day back; a sub-task's day dialog sets a reminder and the bell shows beside its day; the side
// panel of the board shows the detail's inline look, whose status pill changes the status. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, shifted as day, taskCalls, until } from "./tasksPage.mjs";

let bridge;
let open;
let stop;
let page;
let party;
let chairs;

const weekday = (offset) => {
  const at = new Date();
  at.setDate(at.getDate() + offset);
  return at.toLocaleDateString("en-US", { weekday: "long" });
};
const { create } = taskCalls(() => bridge);
const read = (id) => bridge.call("task_get", { id });

/** Waits until `check` of the task's detail holds, and answers that detail. */
async function detailWhen(id, check) {
  let detail;
  await until(async () => check((detail = await read(id))), `task ${id} to reach the expected state`);
  return detail;
}

before(async () => {
  ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } }));
  party = await create({ title: "Plan the garden party", dueDate: day(0), dueTime: "10:00", timeboxMin: 60, timeboxStart: "10:00" });
  chairs = await create({ title: "Order the chairs", parentId: party.id, dueDate: day(1), dueTime: "09:00" });
  ({ page } = await open("", { width: 1100, height: 900, answers: { planning_get: NO_PLANNING_CARD } }));
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
});

after(() => stop?.());

const partyRow = () => page.locator(".tk-row").filter({ has: page.getByRole("button", { name: "Plan the garden party", exact: true }) });

describe("the task detail panel", () => {
  it("moves a task by an edit, says where to, and its Undo puts the day back", async () => {
    const row = partyRow();
    await row.getByRole("button", { name: "Plan the garden party", exact: true }).click();
    const panel = row.locator(".tk-detail");
    await panel.getByRole("button", { name: "Edit this task" }).click();
    await panel.getByLabel("Day", { exact: true }).fill(day(2));
    await panel.getByRole("button", { name: "Save" }).click();

    const notice = page.locator(".tk-notice", { hasText: "Moved to" });
    await notice.waitFor();
    assert.equal((await notice.locator("span").first().textContent()).trim(), `Moved to ${weekday(2)}, 10:00.`);
    const moved = await detailWhen(party.id, (d) => d.task.dueDate === day(2));
    assert.equal(moved.task.dueTime, "10:00");
    await page.screenshot({ path: screenshotPath("tasks-detail-moved") });

    await notice.getByRole("button", { name: "Undo" }).click();
    const back = await detailWhen(party.id, (d) => d.task.dueDate === day(0));
    assert.deepEqual([back.task.dueTime, back.task.timeboxMin, back.task.timeboxStart], ["10:00", 60, "10:00"]);
  });

  it("gives a sub-task a reminder in its day dialog and shows the bell beside its day", async () => {
    const row = partyRow();
    const panel = row.locator(".tk-detail");
    // The Undo above puts the task back under Today, where its row (and its open detail) is drawn again.
    await row.locator(".tk-facts", { hasText: /^10:00 to 11:00/ }).waitFor();
    const title = row.getByRole("button", { name: "Plan the garden party", exact: true });
    if ((await title.getAttribute("aria-expanded")) !== "true") await title.click();
    await panel.getByRole("button", { name: 'Change the day of "Order the chairs"' }).click();
    const dialog = page.getByRole("dialog", { name: "step of Plan the garden party" });
    await dialog.waitFor();
    await dialog.getByLabel("Reminder").selectOption("10_min_before");
    await page.screenshot({ path: screenshotPath("tasks-detail-day-dialog") });
    // The notice shows for a few seconds only: watch for it before saving, so a slow dialog close cannot hide it.
    const noticed = page.locator(".tk-notice", { hasText: "Set for" }).waitFor();
    await dialog.getByRole("button", { name: "Save" }).click();
    await Promise.all([noticed, dialog.waitFor({ state: "detached" })]);

    // The sub-task's time gave it a reminder at the time when it was made; the bell follows the new choice.
    await panel.locator(".tk-bell", { hasText: "10 minutes before" }).waitFor();
    assert.equal(await panel.locator(".tk-bell").count(), 1);
    const step = await detailWhen(chairs.id, (d) => d.reminders.some((r) => r.offsetMin === 10 && !r.firedAt));
    assert.equal(step.task.dueDate, day(1));
    await page.screenshot({ path: screenshotPath("tasks-detail-bell") });
  });

  it("shows the inline look in the board's side panel, whose status pill changes the status", async () => {
    await page.getByRole("radio", { name: "Board" }).click();
    await page.getByRole("button", { name: "Plan the garden party", exact: true }).first().click();
    const side = page.locator(".tk-panel");
    const pill = side.locator(".tk-detail-inline").getByLabel("Status");
    await pill.waitFor();
    assert.equal(await side.locator(".tk-detail h3").textContent(), "Plan the garden party");
    await pill.selectOption("in_progress");
    await page.locator(".tk-notice", { hasText: "Moved to In progress." }).waitFor();
    await detailWhen(party.id, (d) => d.task.status === "in_progress");
    await page.waitForFunction(() => document.querySelector('.tk-detail-inline select[aria-label="Status"]')?.value === "in_progress");
    assert.ok(await side.getByRole("button", { name: "Edit", exact: true }).isVisible());
    await page.screenshot({ path: screenshotPath("tasks-detail-inline") });
  });
});
