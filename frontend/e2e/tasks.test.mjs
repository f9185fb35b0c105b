// The Tasks page against the real backend: the list with its day sections, completing from a row with the note
// box saving a line, the Completed view with that note and a file attached through `task_complete` ("Open"), a
// removal with the Removed view's days left and Restore, Delete all, and the add form reading its typed line.
// Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";

let bridge;
let open;
let stop;
let page;

const pad = (n) => String(n).padStart(2, "0");
const day = (offset) => {
  const at = new Date();
  at.setDate(at.getDate() + offset);
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
};
const tz = -new Date().getTimezoneOffset();
const create = (input) => bridge.call("task_create", { input, tzOffsetMinutes: tz });

before(async () => {
  ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } }));
  await create({ title: "Pay the electricity bill", dueDate: day(-2) });
  await create({ title: "Water the ferns", dueDate: day(0) });
  await create({ title: "Book the dentist", dueDate: day(3) });
  await create({ title: "Learn the cello" });
  const report = await create({ title: "Send the quarterly report" });
  const file = join(bridge.dataDir, "quarterly.txt");
  writeFileSync(file, "numbers");
  await bridge.call("task_complete", {
    id: report.id,
    input: { note: "sent to the board", attachments: [{ kind: "file", name: "quarterly.txt", storedPath: file, size: 0 }] },
    today: day(0),
    tzOffsetMinutes: tz,
  });
  ({ page } = await open("", { height: 800 }));
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
});

after(() => stop?.());

describe("the Tasks page", () => {
  it("keeps its view tabs on one row at 1280 pixels, with nothing left alone below them", async () => {
    const wide = await open("", { width: 1280, height: 800 });
    try {
      await wide.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
      const tabs = wide.page.getByRole("radiogroup", { name: "Tasks view" }).getByRole("radio");
      await tabs.first().waitFor();
      const tops = [];
      for (const tab of await tabs.all()) tops.push((await tab.boundingBox()).y);
      const categories = (await wide.page.getByRole("button", { name: "Categories", exact: true }).boundingBox()).y;
      await wide.page.screenshot({ path: screenshotPath("tasks-tools-1280") });
      assert.ok(Math.max(...tops) - Math.min(...tops) < 2, `rows at ${tops.join(", ")}`);
      assert.ok(categories <= tops[0] + 2, `Categories at ${categories}, below the tabs at ${tops[0]}`);
    } finally {
      await wide.close();
    }
  });

  it("shows the open tasks in their day sections", async () => {
    const sections = page.locator(".tk-section h3");
    await sections.first().waitFor();
    assert.deepEqual(await sections.allTextContents(), ["From earlier", "Today", "Next 7 days", "No date"]);
    await page.screenshot({ path: screenshotPath("tasks-list-sections") });
  });

  it("completes a task from its row and keeps the line of the note box", async () => {
    const row = page.locator(".tk-row", { hasText: "Water the ferns" });
    await row.getByRole("button", { name: "Mark done" }).click();
    const box = row.getByTestId("note-box");
    await box.waitFor();
    await box.getByPlaceholder("A line about how it went").fill("the big fern needed two cans");
    await page.screenshot({ path: screenshotPath("tasks-note-box") });
    await box.getByPlaceholder("A line about how it went").press("Enter");
    await row.waitFor({ state: "detached" });
  });

  it("lists it in Completed with its note, and opens a file attached through task_complete", async () => {
    await page.getByRole("radio", { name: "Completed tasks" }).click();
    const done = page.locator(".tk-completed .tk-row", { hasText: "Water the ferns" });
    await done.waitFor();
    assert.match(await done.textContent(), /the big fern needed two cans/);
    const report = page.locator(".tk-completed .tk-row", { hasText: "Send the quarterly report" });
    await report.getByRole("button", { name: /^Open quarterly\.txt/ }).click();
    await page.screenshot({ path: screenshotPath("tasks-completed") });
    await page.waitForTimeout(200);
    assert.doesNotMatch(await page.locator(".tk-completed").textContent(), /could not be opened/);
  });

  it("removes a task, shows it in Removed with its days left and restores it", async () => {
    await page.getByRole("radio", { name: "List" }).click();
    const row = page.locator(".tk-row", { hasText: "Learn the cello" });
    await row.getByRole("button", { name: "More actions for Learn the cello" }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await page.locator(".tk-notice", { hasText: 'Removed "Learn the cello".' }).waitFor();
    await page.getByRole("radio", { name: "Recently removed" }).click();
    const removed = page.locator(".tk-removed .tk-row", { hasText: "Learn the cello" });
    await removed.waitFor();
    assert.match(await removed.textContent(), /30 days left/);
    await page.screenshot({ path: screenshotPath("tasks-removed") });
    await removed.getByRole("button", { name: "Restore Learn the cello" }).click();
    await page.locator(".tk-notice", { hasText: 'Restored "Learn the cello".' }).waitFor();
    await page.getByText("Nothing has been removed.").waitFor();
  });

  it("deletes everything removed for good after asking", async () => {
    const tasks = (await bridge.call("task_list", { filter: { view: "all" }, today: day(0) })).rows;
    for (const t of tasks.filter((t) => t.title !== "Water the ferns").slice(0, 2)) await bridge.call("task_remove", { id: t.id });
    await page.getByRole("radio", { name: "List" }).click();
    await page.getByRole("radio", { name: "Recently removed" }).click();
    await page.locator(".tk-removed .tk-row").nth(1).waitFor();
    await page.getByRole("button", { name: "Delete all", exact: true }).click();
    const ask = page.getByRole("alertdialog");
    assert.equal(await ask.locator("p").textContent(), "Delete all 2 tasks for good? It cannot be undone.");
    await page.screenshot({ path: screenshotPath("tasks-delete-all") });
    await ask.getByRole("button", { name: "Delete all" }).click();
    await page.locator(".tk-notice", { hasText: "Deleted 2 tasks for good." }).waitFor();
    assert.deepEqual(await bridge.call("task_removed_list"), []);
  });

  // The form's own example, with a time: the line is read as the quick-add window reads it, not kept as a title.
  it("reads the add form's typed line for its day, its time and the reminder at its start", async () => {
    const field = page.getByLabel("New task");
    await field.fill("Call the bank tomorrow at 3pm");
    await page.locator('.vx-add-task .vx-chip[data-chip="when"]', { hasText: "15:00" }).waitFor();
    await page.locator('.vx-add-task .vx-chip[data-chip="at-start"]', { hasText: "At the start" }).waitFor();
    await page.screenshot({ path: screenshotPath("tasks-add-form-reading") });
    await page.getByRole("button", { name: "Add", exact: true }).click();
    let task;
    for (let i = 0; i < 150 && !task; i++) {
      const rows = (await bridge.call("task_list", { filter: { view: "all" }, today: day(0) })).rows;
      task = rows.find((t) => t.title.startsWith("Call the bank"));
      if (!task) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(task, "no task was made");
    assert.equal(task.title, "Call the bank");
    assert.equal(task.dueDate, day(1));
    assert.equal(task.dueTime, "15:00");
    const { reminders } = await bridge.call("task_get", { id: task.id });
    assert.equal(reminders.length, 1);
    assert.equal(reminders[0].offsetMin, 0);
  });
});
