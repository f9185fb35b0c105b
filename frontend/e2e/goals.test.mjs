// The Goals view of the Tasks page against the real bridge: a goal made with three typed tasks and its page
// paused, resumed, finished, reopened, renamed and deleted; the filter and a completion that finishes a goal with
// the finished list after it; a goal made from the task form's goal choice; a long strip and the days of What happened
// drawn whole; a failed Undo.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD } from "./tasksPage.mjs";

let run;

before(async () => {
  run = await setUp({ settings: { tasks_enabled: true } });
});

after(async () => {
  await run?.stop();
});

async function openTasks(view = "list", answers = {}, failures = {}) {
  const window = await run.open("", {
    width: 1100,
    height: 900,
    reducedMotion: "reduce",
    storage: { "vx-tasks-view": "list" },
    answers: { planning_get: NO_PLANNING_CARD, ...answers },
    failures,
  });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  if (view === "goals") await window.page.getByRole("radio", { name: "Goals", exact: true }).click();
  return window;
}

const today = () => new Date().toLocaleDateString("en-CA");
const dayAfter = (day, n) => new Date(Date.parse(`${day}T12:00:00Z`) + n * 86400000).toISOString().slice(0, 10);
const allTasks = () => run.bridge.call("task_list", { filter: { view: "all" }, today: today() });

describe("the Goals view", () => {
  it("makes a goal with three typed tasks and walks its page through every status", async () => {
    const { page, errors, close } = await openTasks("goals");
    try {
      await page.getByText("A goal is something you want to finish, like a client project or a trip.").waitFor();
      await page.getByRole("button", { name: "New goal" }).click();
      const flow = page.getByRole("group", { name: "New goal" });
      await flow.getByLabel("Name").fill("Move house");
      // The finish-by day is read by the date reader: a day only, today or later.
      const finishBy = flow.getByLabel("Finish by", { exact: true });
      for (const [words, refusal] of [
        ["yesterday", "Pick today or a later day."],
        ["tomorrow at 5pm", "Type a day only, like tomorrow or 15 Oct."],
        ["soonish", "That is not a day I can read. Try tomorrow, 15 Oct or next Friday."],
      ]) {
        await finishBy.fill(words);
        await finishBy.press("Enter");
        await flow.getByRole("alert").filter({ hasText: refusal }).waitFor();
      }
      await finishBy.fill("tomorrow");
      await finishBy.press("Tab");
      await flow.locator(".gl-away").filter({ hasText: "tomorrow" }).waitFor();
      assert.equal(await finishBy.inputValue(), dayAfter(today(), 1));
      await flow.getByRole("button", { name: "Next" }).click();
      await flow.getByLabel("Tasks, one to a line").fill("Pack the books\n- Book the van tomorrow\n\n3) Change the address");
      const read = flow.getByRole("list", { name: "What was read" });
      await read.getByText("Book the van", { exact: true }).waitFor();
      await page.screenshot({ path: screenshotPath("goals-new") });
      await flow.getByRole("button", { name: "Next" }).click();
      await flow.getByRole("list", { name: "The tasks that will be made" }).getByText("Change the address").waitFor();
      await flow.getByRole("button", { name: "Create goal and 3 tasks" }).click();
      await page.getByText("Done. Your goal is ready.").waitFor();
      await page.getByRole("button", { name: "Open the goal" }).click();

      const goalPage = page.getByRole("region", { name: "Move house" });
      await goalPage.getByRole("heading", { name: "Move house" }).waitFor();
      await goalPage.getByRole("list", { name: "To do" }).getByText("Book the van").waitFor();
      await goalPage.getByRole("img", { name: "0 of 3 tasks done" }).waitFor();
      await goalPage.getByText("Started the goal with 3 tasks.").waitFor();
      await page.screenshot({ path: screenshotPath("goals-page") });
      // One add bar: the goal's own, seeded with the goal, and not a second one of the Tasks page above it.
      await goalPage.getByRole("button", { name: "Add task" }).click();
      await goalPage.getByLabel("New task").waitFor();
      assert.equal(await page.getByLabel("New task").count(), 1);
      await page.screenshot({ path: screenshotPath("goals-page-add") });
      await goalPage.getByRole("button", { name: "Add task" }).click();
      const van = (await allTasks()).rows.find((t) => t.title === "Book the van");
      assert.ok(van.dueDate, "the typed day is kept");

      const menu = async (item) => {
        await goalPage.getByRole("button", { name: "More about this goal" }).click();
        await page.getByRole("menuitem", { name: item }).click();
      };
      await menu("Pause goal");
      await goalPage.getByText(/^Paused\. The pace line is off/).waitFor();
      await page.screenshot({ path: screenshotPath("goals-page-paused") });
      await goalPage.getByRole("button", { name: "Resume", exact: true }).click();
      await goalPage.getByText(/^Paused\. The pace line is off/).waitFor({ state: "detached" });
      await menu("Finish goal");
      await page.getByText("Goal finished.").waitFor();
      const listed = await run.bridge.call("goal_list", { today: today() });
      assert.equal(listed.finished.length, 1);
      await menu("Reopen goal");
      // Open again, the goal no longer says it is finished, nor offers to undo that.
      await page.getByText("Goal finished.").waitFor({ state: "detached" });
      await goalPage.getByRole("button", { name: "More about this goal" }).click();
      await page.getByRole("menuitem", { name: "Pause goal" }).waitFor();
      await page.keyboard.press("Escape");

      await menu("Rename goal");
      const edit = goalPage.getByRole("group", { name: "Edit this goal" });
      await edit.getByLabel("Name").fill("Move to the coast");
      // A day picked on the calendar: the 15th of next month.
      const target = new Date();
      target.setMonth(target.getMonth() + 1, 15);
      await edit.getByLabel("Finish by", { exact: true }).press("ArrowDown");
      const calendar = page.getByRole("dialog", { name: "Finish by" });
      await calendar.getByRole("group").waitFor();
      await page.screenshot({ path: screenshotPath("goals-finish-calendar") });
      const month = target.toLocaleDateString("en-GB", { month: "long", year: "numeric" });
      if ((await calendar.locator(".k-cal-title").innerText()) !== month)
        await calendar.getByRole("button", { name: "Next month" }).click();
      const long = `${target.toLocaleDateString("en-GB", { weekday: "long" })} ${target.getDate()} ${target.toLocaleDateString("en-GB", { month: "long" })} ${target.getFullYear()}`;
      await calendar.getByRole("button", { name: long }).click();
      await edit.getByRole("button", { name: "Save" }).click();
      await page.getByRole("heading", { name: "Move to the coast" }).waitFor();
      const saved = (await run.bridge.call("goal_list", { today: today() })).goals[0].goal;
      assert.equal(saved.finishBy, target.toLocaleDateString("en-CA"));
      // Words typed and Save pressed at once: the words are read before the save.
      const renamed = page.getByRole("region", { name: "Move to the coast" });
      await renamed.getByRole("button", { name: "More about this goal" }).click();
      await page.getByRole("menuitem", { name: "Change finish-by date" }).click();
      const dateEdit = renamed.getByRole("group", { name: "Edit this goal" });
      await dateEdit.getByLabel("Finish by", { exact: true }).fill("tomorrow");
      await dateEdit.getByRole("button", { name: "Save" }).click();
      await dateEdit.waitFor({ state: "detached" });
      const again = (await run.bridge.call("goal_list", { today: today() })).goals[0].goal;
      assert.equal(again.finishBy, dayAfter(today(), 1));

      await page.getByRole("button", { name: "All goals" }).click();
      const row = page.getByRole("list", { name: "Your goals" }).getByRole("listitem").first();
      await row.getByRole("img", { name: "0 of 3 tasks done" }).waitFor();
      // The dated task comes first.
      await row.getByText("Book the van").waitFor();
      await page.screenshot({ path: screenshotPath("goals-list") });
      await row.getByRole("button", { name: "Delete the goal Move to the coast" }).click();
      const confirm = page.getByRole("alertdialog", { name: "Delete this goal" });
      await confirm.getByText("The 3 tasks stay exactly as they are. Only the goal tag comes off them.").waitFor();
      await confirm.getByRole("button", { name: "Delete goal" }).click();
      await page.getByText("A goal is something you want to finish, like a client project or a trip.").waitFor();
      const tasks = await allTasks();
      assert.equal(tasks.rows.filter((t) => t.goalId !== null).length, 0);
      assert.equal(tasks.rows.filter((t) => t.title === "Change the address").length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("filters by goal, finishes a goal by completing its last task and lists it as finished", async () => {
    const made = await run.bridge.call("goal_create", {
      input: { name: "Write the report", tasks: [{ title: "Outline" }, { title: "Draft the summary" }] },
      today: today(),
      tzOffsetMinutes: 0,
    });
    await run.bridge.call("task_create", { input: { title: "Buy stamps" }, tzOffsetMinutes: 0 });
    await run.bridge.call("task_complete", { id: made.tasks[0].id, input: {}, today: today(), tzOffsetMinutes: 0 });
    const { page, errors, close } = await openTasks();
    try {
      const row = (title) => page.locator(".tk-row", { hasText: title });
      await row("Buy stamps").waitFor();
      const filter = page.getByRole("button", { name: "Filter by goal" });
      await filter.click();
      await page.getByRole("menu", { name: "Filter by goal" }).getByRole("menuitemradio", { name: "Write the report" }).click();
      await filter.getByText("Goal: Write the report").waitFor();
      await row("Buy stamps").waitFor({ state: "detached" });
      await row("Draft the summary").getByRole("button", { name: "Mark done" }).click();
      await page.getByText("Both tasks for Write the report are done.").waitFor();
      await page.screenshot({ path: screenshotPath("goals-finished-notice") });
      // The finished goal is no longer offered: the filter reads as all goals, and with no goal left it hides.
      await row("Buy stamps").waitFor();
      await filter.waitFor({ state: "detached" });

      await page.getByRole("radio", { name: "Goals", exact: true }).click();
      await page.getByRole("button", { name: "Finished goals, 1" }).click();
      const finished = page.getByRole("list", { name: "Finished goals" });
      await finished.getByText("Write the report").waitFor();
      assert.match(await finished.locator(".gl-facts").innerText(), /Tasks done\s*2/);
      await page.screenshot({ path: screenshotPath("goals-finished") });

      // Marking a done task not done on the finished goal's page opens the goal again; its Undo finishes it again
      // and says so in place of the notice that it was open.
      await finished.getByText("Write the report").click();
      const goalPage = page.getByRole("region", { name: "Write the report" });
      await goalPage.getByRole("button", { name: /^Done/ }).click();
      await goalPage.getByRole("button", { name: 'Mark "Draft the summary" not done' }).click();
      await page.getByText("Write the report is open again.").waitFor();
      await page.locator(".tk-notice", { hasText: "Moved to To do." }).getByRole("button", { name: "Undo" }).click();
      await page.getByText("Both tasks for Write the report are done.").waitFor();
      assert.equal(await page.getByText("Write the report is open again.").count(), 0);
      assert.equal((await run.bridge.call("goal_list", { today: today() })).finished.length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("makes a goal from the task form's goal choice and adds the task to it", async () => {
    const { page, errors, close } = await openTasks();
    try {
      await page.getByRole("button", { name: "Details" }).click();
      await page.getByLabel("Goal", { exact: true }).selectOption("new");
      const flow = page.getByRole("group", { name: "New goal" });
      await flow.getByLabel("Name").fill("Pick a school");
      await flow.getByRole("button", { name: "Next" }).click();
      await flow.getByRole("button", { name: "Skip planning" }).click();
      await page.screenshot({ path: screenshotPath("goals-popover") });
      await flow.getByRole("button", { name: "Create goal" }).click();
      await flow.waitFor({ state: "detached" });
      const goalId = (await run.bridge.call("goal_list", { today: today() })).goals.find((c) => c.goal.name === "Pick a school").goal.id;
      assert.equal(await page.getByLabel("Goal", { exact: true }).inputValue(), String(goalId));
      await page.getByLabel("New task").fill("Visit the open day");
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await page.locator(".tk-row", { hasText: "Visit the open day" }).waitFor();
      const task = (await allTasks()).rows.find((t) => t.title === "Visit the open day");
      assert.equal(task.goalId, goalId);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("draws a long strip's rail at one height and every day of What happened on one line", async () => {
    const made = await run.bridge.call("goal_create", {
      input: { name: "Plant the hedge", tasks: [{ title: "Dig the trench" }] },
      today: today(),
      tzOffsetMinutes: 0,
    });
    // The page's own detail with a strip of 30 days, most of them unlabelled, and a trail on wide day names.
    const detail = await run.bridge.call("goal_detail", { id: made.goal.id, today: today(), tzOffsetMinutes: 0 });
    const days = Array.from({ length: 30 }, (_, i) => ({
      date: dayAfter("2026-11-02", i),
      today: false,
      finishBy: false,
      tasks: [],
      movedFrom: [],
    }));
    detail.strip = { from: days[0].date, to: days[29].date, days };
    detail.trail = ["2026-11-25", "2026-11-04", "2026-11-02"].map((day) => ({
      kind: "finished",
      at: `${day} 10:00:00`,
      day,
      taskId: made.tasks[0].id,
      title: "Dig the trench",
      fromDay: null,
      toDay: null,
    }));
    const { page, errors, close } = await openTasks("goals", { goal_detail: detail });
    try {
      // The goal filter narrows the task views, not the goals themselves.
      await page.getByRole("list", { name: "Your goals" }).getByText("Plant the hedge").waitFor();
      assert.equal(await page.getByRole("button", { name: "Filter by goal" }).count(), 0);
      await page.getByRole("list", { name: "Your goals" }).getByText("Plant the hedge").click();
      const strip = page.getByRole("region", { name: "The days of this goal" });
      await page.getByRole("region", { name: "What happened" }).getByText("Wed 25").waitFor();
      const rails = await strip.locator(".gl-rail").evaluateAll((all) =>
        all.map((rail) => {
          const box = rail.getBoundingClientRect();
          return Math.round(box.top + box.height / 2);
        }),
      );
      assert.equal(rails.length, 30);
      assert.deepEqual(new Set(rails).size, 1, `rails at ${rails}`);
      const dayLines = await page
        .getByRole("region", { name: "What happened" })
        .locator(".gl-trail-day")
        .evaluateAll((all) =>
          all.map((day) => {
            const text = document.createRange();
            text.selectNodeContents(day);
            return [day.textContent, text.getClientRects().length];
          }),
        );
      assert.deepEqual(dayLines, [["Wed 25", 1], ["Wed 4", 1], ["Mon 2", 1], [dayLines[3][0], 1]]);
      await page.screenshot({ path: screenshotPath("goals-strip") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows a failed Undo on a goal's page as a sentence", async () => {
    await run.bridge.call("goal_create", { input: { name: "Sort the shed" }, today: today(), tzOffsetMinutes: 0 });
    const { page, errors, close } = await openTasks("goals", {}, { goal_resume: "That goal no longer exists." });
    try {
      await page.getByRole("list", { name: "Your goals" }).getByText("Sort the shed").click();
      const goalPage = page.getByRole("region", { name: "Sort the shed" });
      await goalPage.getByRole("button", { name: "More about this goal" }).click();
      await page.getByRole("menuitem", { name: "Pause goal" }).click();
      await page.locator(".tk-notice", { hasText: "Goal paused." }).getByRole("button", { name: "Undo" }).click();
      await goalPage.getByRole("alert").filter({ hasText: "That goal no longer exists." }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
