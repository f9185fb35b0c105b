// The quick-add page against the real backend: an open from the backend, today's list, adding a line, logging
// work and the Undo of a reminder item. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { clearOfMidnight, screenshotPath, setUp } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pad = (n) => String(n).padStart(2, "0");
await clearOfMidnight();
const now = new Date();
const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const offset = -now.getTimezoneOffset();

let bridge;
let open;
let stop;

/** A fresh open of the quick-add window by the backend, then its page. */
async function openQuickAdd(options = {}) {
  await bridge.call("task_add_close");
  await bridge.call("toggle_task_add");
  for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
  const window = await open("taskadd=1", { width: 460, height: 560, ...options });
  await window.page.locator(".ta-list").waitFor();
  return window;
}

before(async () => {
  ({ bridge, open, stop } = await setUp());
  for (const [title, dueTime] of [["Water the ferns", "23:58"], ["Send the invoice", null], ["Book the dentist", null], ["Pack the bags", null]])
    await bridge.call("task_create", { input: { title, dueDate: today, dueTime }, tzOffsetMinutes: offset });
});

after(() => stop?.());

describe("the quick-add page", () => {
  it("opens on the backend's request, reports its size and shows today's list collapsed", async () => {
    const { page, errors, invoked, close } = await openQuickAdd();
    await page.locator(".ta-row").first().waitFor();
    assert.equal(await page.locator(".ta-row").count(), 3);
    assert.equal(await page.locator(".ta-more").textContent(), "1 more");
    assert.equal(await page.locator(".ta-row-title").first().textContent(), "Water the ferns");
    assert.equal(await page.locator(".ta-field").evaluate((el) => el === document.activeElement), true);
    await page.waitForFunction(() => true);
    await sleep(200);
    const pending = await bridge.call("task_add_pending");
    const report = invoked.find((c) => c.name === "task_add_ready");
    assert.ok(report, "the page reported its size");
    assert.equal(report.args.token, pending.token);
    assert.ok(report.args.width >= 280 && report.args.inset === 10);
    await page.locator(".ta-card").screenshot({ path: screenshotPath("taskadd-list") });
    await page.locator(".ta-more").click();
    assert.equal(await page.locator(".ta-group-label").first().textContent(), "Today");
    assert.equal(await page.locator(".ta-row").count(), 4);
    assert.deepEqual(errors, []);
    await close();
  });

  it("adds a typed line and says what was added", async () => {
    const { page, errors, invoked, close } = await openQuickAdd();
    await page.locator(".ta-field").fill("Call the bank tomorrow at 11pm");
    assert.match(await page.locator(".ta-hint").textContent(), /to add/);
    await page.locator(".ta-field").press("Enter");
    await page.locator(".ta-done").waitFor();
    assert.equal(await page.locator(".ta-done").textContent(), "Added: Call the bank, tomorrow, 23:00");
    await page.locator(".ta-card").screenshot({ path: screenshotPath("taskadd-added") });
    const created = invoked.find((c) => c.name === "task_add_created");
    assert.deepEqual(created.args, { reminder: true });
    const list = await bridge.call("task_list", { filter: { view: "all" }, today });
    assert.ok(list.rows.some((t) => t.title === "Call the bank" && t.dueTime === "23:00" && t.dueDate !== today));
    await page.waitForFunction(() => true);
    await sleep(1500);
    assert.ok(invoked.some((c) => c.name === "task_add_close"), "closed 1.3 s after the add");
    assert.deepEqual(errors, []);
    await close();
  });

  it("shows the reading as chips and offers the goals while an @ is typed", async () => {
    // The goal list is the one command here without a body yet: it alone is answered by the page's route. The open
    // request reaches the page late, as on a busy machine: the line is typed once the window shows.
    const goals = [{ id: 41, name: "Home renovation", status: "active", finishBy: null, createdAt: "2025-01-01 08:00:00" }];
    const { page, errors, close } = await openQuickAdd({ answers: { goal_list: goals }, slow: { task_add_pending: 1500 } });
    await page.locator(".ta-field").fill("Call the bank tomorrow at 3pm for 30 minutes #Errands");
    await page.locator(".vx-chip").first().waitFor();
    await page.waitForFunction(() => document.querySelectorAll(".vx-chip").length >= 3);
    const chips = await page.locator(".vx-chip").allTextContents();
    assert.match(chips[0], /15:00 to 15:30$/);
    assert.ok(chips.includes("30 min"), chips.join(" | "));
    assert.equal(chips.at(-1), "Create Errands");
    await page.locator(".ta-field").press("End");
    await page.locator(".ta-field").pressSequentially(" @ho");
    await page.locator('[role="option"]').first().waitFor();
    assert.deepEqual(await page.locator('[role="option"]').allTextContents(), ["Home renovation"]);
    assert.match((await page.locator(".vx-chip").allTextContents())[0], /15:00/, "the reading stays while the line changes");
    await page.locator(".ta-card").screenshot({ path: screenshotPath("taskadd-reading") });
    await page.locator(".ta-field").press("Enter");
    assert.match(await page.locator(".ta-field").inputValue(), /@Home renovation $/);
    assert.equal(await page.locator(".ta-done").count(), 0, "Enter took the goal and added nothing");
    assert.deepEqual(errors, []);
    await close();
  });

  it("logs work with its note and length in the store, and its Undo erases it", async () => {
    const { page, errors, invoked, close } = await openQuickAdd();
    await page.locator(".ta-switch").click();
    assert.equal(await page.locator(".ta-switch").textContent(), "Add a task instead");
    await page.locator(".ta-field").press("Enter");
    assert.equal(await page.locator(".ta-problem").textContent(), "Say what you did.");
    await page.locator(".ta-field").fill("Wrote the report");
    await page.locator(".ta-note").fill("Went well");
    await page.locator(".ta-pickers select").nth(1).selectOption("30");
    await page.locator(".ta-card").screenshot({ path: screenshotPath("taskadd-log") });
    const reply = page.waitForResponse((r) => r.url().includes("/invoke/task_log_done"));
    await page.locator(".ta-log-it").click();
    const logged = await (await reply).json();
    await page.locator(".ta-done").waitFor();
    assert.match(await page.locator(".ta-done").textContent(), /^Logged\. It counts in this week's report\./);
    const stored = await bridge.call("task_get", { id: logged.id });
    assert.equal(stored.task.title, "Wrote the report");
    assert.equal(stored.task.status, "done");
    assert.equal(stored.task.began, "logged");
    assert.equal(stored.task.dueDate, today);
    assert.equal(stored.task.timeboxMin, 30);
    assert.match(JSON.stringify(stored.completion), /Went well/);
    await page.locator(".ta-undo").click();
    await page.waitForFunction(() => true);
    for (let i = 0; i < 40 && !invoked.some((c) => c.name === "task_add_close"); i++) await sleep(50);
    await assert.rejects(bridge.call("task_get", { id: logged.id }), /no longer exists/);
    const removed = await bridge.call("task_removed_list");
    assert.ok(!removed.some((r) => r.id === logged.id), "erased, not only removed");
    const names = invoked.map((c) => c.name);
    assert.ok(names.indexOf("task_set_status") < names.indexOf("task_remove"));
    assert.ok(names.lastIndexOf("task_add_close") > names.indexOf("task_erase_removed"));
    assert.deepEqual(errors, []);
    await close();
  });

  it("adds a reminder item to the store, offers Undo and closes after it", async () => {
    const { page, errors, invoked, close } = await openQuickAdd();
    await page.locator(".ta-field").fill("Remind me to stretch tomorrow at 11:30pm");
    await page.locator(".vx-chip").first().waitFor();
    assert.equal(await page.locator(".vx-chip").first().textContent(), "Just a reminder");
    const reply = page.waitForResponse((r) => r.url().includes("/invoke/task_create"));
    await page.locator(".ta-field").press("Enter");
    const item = await (await reply).json();
    await page.locator(".ta-done").waitFor();
    assert.match(await page.locator(".ta-done").textContent(), /^Reminder added\./);
    await page.locator(".ta-card").screenshot({ path: screenshotPath("taskadd-reminder") });
    const stored = await bridge.call("task_get", { id: item.id });
    assert.equal(stored.task.kind, "reminder");
    assert.equal(stored.task.title, "stretch");
    assert.equal(stored.task.dueTime, "23:30");
    assert.notEqual(stored.task.dueDate, today);
    assert.deepEqual(invoked.find((c) => c.name === "task_add_created").args, { reminder: false });
    await page.locator(".ta-undo").click();
    for (let i = 0; i < 40 && !invoked.some((c) => c.name === "task_add_close"); i++) await sleep(50);
    await assert.rejects(bridge.call("task_get", { id: item.id }), /no longer exists/);
    const after = invoked.map((c) => c.name);
    assert.ok(after.indexOf("task_remove") < after.indexOf("task_erase_removed"));
    assert.ok(after.lastIndexOf("task_add_close") > after.indexOf("task_erase_removed"));
    assert.deepEqual(invoked.filter((c) => c.name === "task_add_created").at(-1).args, { reminder: false });
    assert.deepEqual(errors, []);
    await close();
  });
});
