// Task rows against the real backend: the star of today's three given from a row and refused once three are open,
// the row menu's Category submenu opening the page's category manager, and a half-written completion note that
// the page keeps and saves after its row left the list. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, taskCalls, today, until } from "./tasksPage.mjs";

let bridge;
let open;
let stop;
let page;

const calls = taskCalls(() => bridge);
const ids = {};
const create = async (title, more = {}) => {
  ids[title] = (await calls.create({ title, dueDate: today, ...more })).id;
};
const stored = (title) => calls.taskOf(ids[title]);
const row = (title) => page.locator(".tk-row", { hasText: title });

before(async () => {
  ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } }));
  await create("Plan the week", { starred: true });
  await create("Call the plumber", { starred: true });
  await create("Send the invoice");
  await create("Paint the fence");
  await create("Clean the gutters");
  await create("Water the plants", { dueTime: "09:00", repeat: { kind: "daily", every: 1, anchor: "catch_up" } });
  ({ page } = await open("", { height: 900, storage: { "vx-tasks-view": "list" }, answers: { planning_get: NO_PLANNING_CARD } }));
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  await row("Clean the gutters").waitFor();
});

after(() => stop?.());

describe("task rows", () => {
  it("stars a row into today's three and refuses a fourth while three are open", async () => {
    await row("Send the invoice").getByRole("button", { name: "Make Send the invoice one of today's three" }).click();
    await row("Send the invoice").getByRole("button", { name: "Send the invoice is one of today's three. Take it off" }).waitFor();
    assert.equal((await stored("Send the invoice")).starred, true);

    await row("Paint the fence").getByRole("button", { name: "Make Paint the fence one of today's three" }).click();
    await page.getByRole("status").filter({ hasText: "Today already has its three. Take one off first." }).waitFor();
    await page.screenshot({ path: screenshotPath("tasks-rows-star") });
    assert.equal((await stored("Paint the fence")).starred, false);

    await row("Plan the week").getByRole("button", { name: "Plan the week is one of today's three. Take it off" }).click();
    await row("Plan the week").getByRole("button", { name: "Make Plan the week one of today's three" }).waitFor();
    assert.equal((await stored("Plan the week")).starred, false);
  });

  // Every row's buttons say which task they act on, and the done circle's pointer hint is not read as its
  // description: the keyboard changes the status from the row's More menu.
  it("names each row's star by its task and keeps the circle's pointer hint out of its description", async () => {
    const rows = page.locator(".tk-row").filter({ has: page.locator(".tk-circle") });
    const titles = await rows.locator(".tk-title").allTextContents();
    assert.ok(titles.length >= 6, "the rows are listed");
    const described = (locator) =>
      locator.evaluate((el) => {
        const ids = (el.getAttribute("aria-describedby") ?? "").split(/\s+/).filter(Boolean);
        return [el.getAttribute("title") ?? "", el.getAttribute("aria-description") ?? "", ...ids.map((id) => document.getElementById(id)?.textContent ?? "")].join(" ").trim();
      });
    for (const title of titles) {
      const here = row(title);
      const circle = here.locator(".tk-circle").first();
      assert.match(await circle.getAttribute("aria-label"), new RegExp(`: ${title}$`));
      assert.equal(await described(circle), "", `the circle of ${title} has no description`);
      const star = here.getByRole("button", { name: /one of today's three/ });
      if ((await star.count()) === 0) continue; // a step of another task has no star
      assert.match(await star.getAttribute("aria-label"), new RegExp(title), `the star of ${title} names it`);
    }
    const names = await rows.getByRole("button", { name: /one of today's three/ }).evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
    assert.equal(new Set(names).size, names.length, "no two stars share a name");
    const circle = row("Clean the gutters").locator(".tk-circle").first();
    await circle.hover();
    assert.equal(await circle.evaluate((el) => getComputedStyle(el, "::after").content), '"To do. Right-click to change."');
    await page.screenshot({ path: screenshotPath("tasks-rows-circle-hint") });
    await page.mouse.move(0, 0);
  });

  it("opens the category manager from the row menu's Category submenu", async () => {
    await row("Paint the fence").getByRole("button", { name: "More actions for Paint the fence" }).click();
    await page.getByRole("menu", { name: "More actions for this task" }).getByRole("menuitem", { name: "Category" }).click();
    const categories = page.getByRole("menu", { name: "Category" });
    await categories.getByRole("menuitemcheckbox", { name: "No category" }).waitFor();
    await page.screenshot({ path: screenshotPath("tasks-rows-category-menu") });
    await categories.getByRole("menuitem", { name: "Manage categories" }).click();
    await page.getByRole("dialog", { name: "Categories" }).getByPlaceholder("New category").waitFor();
    await page.keyboard.press("Escape");
  });

  it("keeps a half-written note when its row leaves the list, and saves it from the page", async () => {
    await row("Clean the gutters").getByRole("button", { name: "Mark done" }).click();
    const field = row("Clean the gutters").getByTestId("note-box").getByPlaceholder("A line about how it went");
    await field.fill("the front half is clear");
    await page.getByRole("radiogroup", { name: "Tasks view" }).getByRole("radio", { name: "Board" }).click();

    const kept = page.getByRole("region", { name: "Notes not saved yet" });
    const line = kept.getByPlaceholder("A line about how it went");
    assert.equal(await line.inputValue(), "the front half is clear");
    // Past the note box's own 6 s: a note with words in it does not close by itself.
    await page.waitForTimeout(6500);
    assert.equal(await line.inputValue(), "the front half is clear");
    await page.screenshot({ path: screenshotPath("tasks-rows-carried-note") });

    await line.press("Enter");
    await kept.waitFor({ state: "detached" });
    const detail = await bridge.call("task_get", { id: ids["Clean the gutters"] });
    assert.equal(detail.task.status, "done");
    assert.equal(detail.completion?.note, "the front half is clear");
  });

  it("gives the focus back to the row after an Undo, from the row's note box and from the page's notice", async () => {
    const focused = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        return `${active.closest(".tk-row")?.querySelector(".tk-title")?.textContent ?? "no row"}: ${active.getAttribute("aria-label") ?? active.textContent}`;
      });
    const focusedOn = async (expected) => {
      let last;
      await until(async () => (last = await focused()) === expected, `the focus on ${expected}`).catch(() => assert.equal(last, expected));
    };
    await page.getByRole("radiogroup", { name: "Tasks view" }).getByRole("radio", { name: "List" }).click();
    await row("Paint the fence").getByRole("button", { name: "Mark done" }).click();
    await row("Paint the fence").getByTestId("note-box").getByRole("button", { name: "Undo" }).click();
    await focusedOn("Paint the fence: Mark done: Paint the fence");

    await row("Paint the fence").getByRole("button", { name: "More actions for Paint the fence" }).click();
    await page.getByRole("menu", { name: "More actions for this task" }).getByRole("menuitem", { name: "Remove" }).press("Enter");
    // The removed row takes its More button with it: the notice's Undo holds the focus.
    await focusedOn("no row: Undo");
    await page.locator(".tk-notice", { hasText: 'Removed "Paint the fence".' }).getByRole("button", { name: "Undo" }).click();
    await focusedOn("Paint the fence: Paint the fence");
  });

  it("takes back a repeating round with its Undo without counting the day put back as a move", async () => {
    await page.getByRole("radiogroup", { name: "Tasks view" }).getByRole("radio", { name: "List" }).click();
    await row("Water the plants").getByRole("button", { name: "Mark done" }).click();
    await row("Water the plants").getByTestId("note-box").getByRole("button", { name: "Undo" }).click();
    await row("Water the plants").getByRole("button", { name: "Mark done" }).waitFor();
    let detail;
    await until(async () => {
      detail = await bridge.call("task_get", { id: ids["Water the plants"] });
      return detail.task.dueDate === today;
    }, "the day put back");
    assert.equal(detail.task.dueTime, "09:00");
    assert.equal(detail.movedCount, 0);
  });
});
