// The Tasks page against the real backend: the list with its day sections, completing from a row with the note
// box saving a line, the Completed view with that note and a file attached through `task_complete` ("Open"), a
// removal with the Removed view's days left and Restore, and Delete all. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { frontendDir, launchChromium, startBridge } from "./harness.mjs";

const bin = resolve(frontendDir, process.env.VOXMERE_BIN ?? "../build/backend/voxmere");
const shotsDir = resolve(dirname(bin), "..", "screenshots");
mkdirSync(shotsDir, { recursive: true });

let bridge;
let browser;
let page;

async function call(name, args = {}) {
  const response = await fetch(`${bridge.url}/invoke/${name}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${bridge.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  assert.equal(response.status, 200, `${name}: ${JSON.stringify(body)}`);
  return body;
}

const pad = (n) => String(n).padStart(2, "0");
const day = (offset) => {
  const at = new Date();
  at.setDate(at.getDate() + offset);
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
};
const tz = -new Date().getTimezoneOffset();
const create = (input) => call("task_create", { input, tzOffsetMinutes: tz });

before(async () => {
  const dataDir = mkdtempSync(join(tmpdir(), "voxmere-e2e-tasks-"));
  writeFileSync(join(dataDir, "settings.json"), JSON.stringify({ tasks_enabled: true }));
  bridge = await startBridge({ dataDir });
  browser = await launchChromium();
  await create({ title: "Pay the electricity bill", dueDate: day(-2) });
  await create({ title: "Water the ferns", dueDate: day(0) });
  await create({ title: "Book the dentist", dueDate: day(3) });
  await create({ title: "Learn the cello" });
  const report = await create({ title: "Send the quarterly report" });
  const file = join(bridge.dataDir, "quarterly.txt");
  writeFileSync(file, "numbers");
  await call("task_complete", {
    id: report.id,
    input: { note: "sent to the board", attachments: [{ kind: "file", name: "quarterly.txt", storedPath: file, size: 0 }] },
    today: day(0),
    tzOffsetMinutes: tz,
  });
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  page = await context.newPage();
  await page.goto(`${bridge.url}/?token=${bridge.token}`);
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe("the Tasks page", () => {
  it("shows the open tasks in their day sections", async () => {
    const sections = page.locator(".tk-section h3");
    await sections.first().waitFor();
    assert.deepEqual(await sections.allTextContents(), ["From earlier", "Today", "Next 7 days", "No date"]);
    await page.screenshot({ path: join(shotsDir, "tasks-list-sections.png") });
  });

  it("completes a task from its row and keeps the line of the note box", async () => {
    const row = page.locator(".tk-row", { hasText: "Water the ferns" });
    await row.getByRole("button", { name: "Mark done" }).click();
    const box = row.getByTestId("note-box");
    await box.waitFor();
    await box.getByPlaceholder("A line about how it went").fill("the big fern needed two cans");
    await page.screenshot({ path: join(shotsDir, "tasks-note-box.png") });
    await box.getByPlaceholder("A line about how it went").press("Enter");
    await row.waitFor({ state: "detached" });
  });

  it("lists it in Completed with its note, and opens a file attached through task_complete", async () => {
    await page.getByRole("radio", { name: "Completed" }).click();
    const done = page.locator(".tk-completed .tk-row", { hasText: "Water the ferns" });
    await done.waitFor();
    assert.match(await done.textContent(), /the big fern needed two cans/);
    const report = page.locator(".tk-completed .tk-row", { hasText: "Send the quarterly report" });
    await report.getByRole("button", { name: /^Open quarterly\.txt/ }).click();
    await page.screenshot({ path: join(shotsDir, "tasks-completed.png") });
    await page.waitForTimeout(200);
    assert.doesNotMatch(await page.locator(".tk-completed").textContent(), /could not be opened/);
  });

  it("removes a task, shows it in Removed with its days left and restores it", async () => {
    await page.getByRole("radio", { name: "List" }).click();
    const row = page.locator(".tk-row", { hasText: "Learn the cello" });
    await row.getByRole("button", { name: "More actions for this task" }).click();
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await page.locator(".tk-notice", { hasText: 'Removed "Learn the cello".' }).waitFor();
    await page.getByRole("radio", { name: "Removed" }).click();
    const removed = page.locator(".tk-removed .tk-row", { hasText: "Learn the cello" });
    await removed.waitFor();
    assert.match(await removed.textContent(), /30 days left/);
    await page.screenshot({ path: join(shotsDir, "tasks-removed.png") });
    await removed.getByRole("button", { name: "Restore Learn the cello" }).click();
    await page.locator(".tk-notice", { hasText: 'Restored "Learn the cello".' }).waitFor();
    await page.getByText("Nothing has been removed.").waitFor();
  });

  it("deletes everything removed for good after asking", async () => {
    const tasks = (await call("task_list", { filter: { view: "all" }, today: day(0) })).rows;
    for (const t of tasks.filter((t) => t.title !== "Water the ferns").slice(0, 2)) await call("task_remove", { id: t.id });
    await page.getByRole("radio", { name: "List" }).click();
    await page.getByRole("radio", { name: "Removed" }).click();
    await page.locator(".tk-removed .tk-row").nth(1).waitFor();
    await page.getByRole("button", { name: "Delete all", exact: true }).click();
    const ask = page.getByRole("alertdialog");
    assert.equal(await ask.locator("p").textContent(), "Delete all 2 tasks for good? It cannot be undone.");
    await page.screenshot({ path: join(shotsDir, "tasks-delete-all.png") });
    await ask.getByRole("button", { name: "Delete all" }).click();
    await page.locator(".tk-notice", { hasText: "Deleted 2 tasks for good." }).waitFor();
    assert.deepEqual(await call("task_removed_list"), []);
  });
});
