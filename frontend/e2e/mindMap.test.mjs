// The Tasks page's mind map against the real bridge: a goal's map with its tasks and sub-tasks, a dragged task
// kept after reopening, Reset layout and its undo, the map of all open tasks, the arrow keys in a map too big to
// draw whole, and a focus on a task done before the map opened.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, today, until } from "./tasksPage.mjs";

let run, goalId;
const offset = () => -new Date().getTimezoneOffset();

before(async () => {
  run = await setUp({ settings: { tasks_enabled: true } });
  const made = await run.bridge.call("goal_create", {
    input: { name: "Move house", tasks: [{ title: "Pack the books" }, { title: "Book the van" }, { title: "Change the address" }] },
    today,
    tzOffsetMinutes: offset(),
  });
  goalId = made.goal.id;
  for (const title of ["Fiction", "Cookbooks"]) {
    await run.bridge.call("task_create", {
      input: { title, notes: "", source: "typed", parentId: made.tasks[0].id },
      tzOffsetMinutes: offset(),
    });
  }
  await run.bridge.call("task_create", { input: { title: "Water the ferns", notes: "", source: "typed" }, tzOffsetMinutes: offset() });
});

after(async () => {
  await run?.stop();
});

async function openMap(filter) {
  const window = await run.open("", {
    width: 1200,
    height: 900,
    reducedMotion: "reduce",
    storage: { "vx-tasks-view": "mindmap", "vx-tasks-goal-filter": filter },
    answers: { planning_get: NO_PLANNING_CARD },
  });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  return window;
}

const node = (page, label) => page.getByRole("treeitem", { name: label });
/** A node's place on the map, in map units. */
const placeOf = (locator) => locator.evaluate((el) => [el.style.left, el.style.top]);

describe("the mind map", () => {
  it("maps a goal, keeps a dragged task, and resets the layout with an undo", async () => {
    let window = await openMap(String(goalId));
    try {
      const { page } = window;
      await page.getByRole("tree", { name: "Mind Map of the goal Move house" }).waitFor();
      await node(page, "Move house, goal, 3 tasks").waitFor();
      await node(page, "Fiction, sub-task, To do").waitFor();
      await node(page, /^Pack the books, To do, 0 of 2 sub-tasks done$/).waitFor();
      await page.screenshot({ path: screenshotPath("mindmap-goal") });

      const van = node(page, /^Book the van/);
      const placed = await placeOf(van);
      const before = await van.boundingBox();
      await page.mouse.move(before.x + 20, before.y + 10);
      await page.mouse.down();
      await page.mouse.move(before.x + 60, before.y + 90, { steps: 6 });
      await page.mouse.up();
      await until(async () => Object.keys((await run.bridge.call("map_layout_get", { goalId })).offsets).length > 0, "the place stored");
      const stored = (await run.bridge.call("map_layout_get", { goalId })).offsets;
      assert.ok(Object.keys(stored).some((k) => k.startsWith("t:")), JSON.stringify(stored));
      const moved = await placeOf(van);
      assert.notDeepEqual(moved, placed);
      assert.deepEqual(window.errors, []);
      await window.close();

      window = await openMap(String(goalId));
      const again = window.page;
      await again.getByRole("tree", { name: "Mind Map of the goal Move house" }).waitFor();
      assert.deepEqual(await placeOf(node(again, /^Book the van/)), moved);
      await again.screenshot({ path: screenshotPath("mindmap-goal-kept") });

      await again.getByRole("button", { name: "Reset layout" }).click();
      await again.getByText("Layout reset.").waitFor();
      await until(async () => Object.keys((await run.bridge.call("map_layout_get", { goalId })).offsets).length === 0, "the reset stored");
      await again.getByRole("button", { name: "Reset layout" }).waitFor({ state: "detached" });
      assert.deepEqual(await placeOf(node(again, /^Book the van/)), placed);
      await again.getByRole("button", { name: "Undo" }).click();
      await again.getByRole("button", { name: "Reset layout" }).waitFor();
      await until(
        async () => JSON.stringify((await run.bridge.call("map_layout_get", { goalId })).offsets) === JSON.stringify(stored),
        "the undo stored",
      );
      assert.deepEqual(await placeOf(node(again, /^Book the van/)), moved);
      assert.deepEqual(window.errors, []);
    } finally {
      await window.close();
    }
  });

  it("maps every open task by category when no goal is chosen", async () => {
    const { page, errors, close } = await openMap("all");
    try {
      await page.getByRole("tree", { name: "Mind Map of your open tasks" }).waitFor();
      await node(page, "Open tasks, 1 category").waitFor();
      await node(page, "No category, category, 4 tasks").waitFor();
      await node(page, /^Water the ferns, To do/).waitFor();
      assert.equal(await page.getByRole("button", { name: "Reset layout" }).count(), 0);

      await node(page, /^Water the ferns/).focus();
      await page.keyboard.press("f");
      await page.getByRole("tree", { name: "Mind Map of one task and its sub-tasks" }).waitFor();
      await page.getByText("Showing Water the ferns and its sub-tasks.").waitFor();
      // A task without sub-tasks offers an empty slot beside it; it opens the same input as A.
      const slot = node(page, /^Water the ferns/).locator(".tk-mm-slot").getByRole("button", { name: "Add a sub-task to Water the ferns" });
      await node(page, /^Water the ferns/).hover();
      await slot.click();
      const input = page.getByRole("textbox", { name: "New sub-task" });
      await input.press("Escape");
      await input.waitFor({ state: "detached" });
      await node(page, /^Water the ferns/).focus();
      await page.keyboard.press("a");
      await input.fill("Fill the can");
      await input.press("Enter");
      await page.getByText("Sub-task added.").waitFor();
      await node(page, "Fill the can, sub-task, To do").waitFor();
      await input.press("Escape");
      await input.waitFor({ state: "detached" });
      assert.equal(await node(page, /^Water the ferns/).locator(".tk-mm-slot").count(), 0);
      await node(page, "Fill the can, sub-task, To do").focus();
      await page.keyboard.press("a");
      await page.getByText("A sub-task cannot have sub-tasks of its own.").waitFor();
      await page.screenshot({ path: screenshotPath("mindmap-focus") });
      await page.getByRole("button", { name: "Back to all tasks" }).click();
      await page.getByRole("tree", { name: "Mind Map of your open tasks" }).waitFor();
      await node(page, "Open tasks, 1 category").focus();
      await page.keyboard.press("a");
      await page.getByText("Choose a task to add a sub-task to.").waitFor();
      await node(page, "No category, category, 4 tasks").click();
      await node(page, /^Water the ferns/).waitFor({ state: "detached" });
      // With reduced motion folded-away nodes leave at once, without ghosts.
      assert.equal(await page.locator(".tk-mm-ghost").count(), 0);
      assert.equal(await node(page, "No category, category, 4 tasks").getAttribute("aria-expanded"), "false");
      await page.screenshot({ path: screenshotPath("mindmap-all") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("keeps the keyboard focus on the map while the arrow keys walk a map too big to draw whole", async () => {
    const tasks = Array.from({ length: 100 }, (_, i) => ({ title: `Step ${i} of the long plan, with a title that wraps` }));
    const big = await run.bridge.call("goal_create", { input: { name: "Long plan", tasks }, today, tzOffsetMinutes: offset() });
    const { page, errors, close } = await openMap(String(big.goal.id));
    try {
      await page.getByRole("tree", { name: "Mind Map of the goal Long plan" }).waitFor();
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);
      await node(page, "Long plan, goal, 100 tasks").focus();
      // The first task on the right stands far above the part of the map that is drawn.
      await page.keyboard.press("ArrowRight");
      await until(async () => (await focused()) === "Step 0 of the long plan, with a title that wraps, To do", "the first task focused");
      for (let i = 0; i < 12; i++) await page.keyboard.press("ArrowDown");
      await until(async () => (await focused()) === "Step 12 of the long plan, with a title that wraps, To do", "the 13th task focused");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("ends the focus on a task that was done before the map opened", async () => {
    const task = await run.bridge.call("task_create", { input: { title: "Return the keys", notes: "", source: "typed" }, tzOffsetMinutes: offset() });
    await run.bridge.call("task_complete", { id: task.id, input: {}, today, tzOffsetMinutes: offset() });
    const window = await run.open("", {
      width: 1200,
      height: 900,
      reducedMotion: "reduce",
      storage: { "vx-tasks-view": "mindmap", "vx-tasks-goal-filter": "all", "vx-tasks-mindmap-focus": String(task.id) },
      answers: { planning_get: NO_PLANNING_CARD },
    });
    const { page, errors } = window;
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
      await page.getByRole("tree", { name: "Mind Map of your open tasks" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("vx-tasks-mindmap-focus")), "");
      assert.deepEqual(errors, []);
    } finally {
      await window.close();
    }
  });
});
