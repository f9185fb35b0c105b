// The Goals view of the Tasks page against the real bridge: a goal made with three typed tasks, its page paused,
// resumed, finished, reopened, renamed and deleted, and the finished list.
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

async function openGoals() {
  const window = await run.open("", {
    width: 1100,
    height: 900,
    reducedMotion: "reduce",
    storage: { "vx-tasks-view": "list" },
    answers: { planning_get: NO_PLANNING_CARD },
  });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  await window.page.getByRole("radio", { name: "Goals", exact: true }).click();
  return window;
}

describe("the Goals view", () => {
  it("makes a goal with three typed tasks and walks its page through every status", async () => {
    const { page, errors, close } = await openGoals();
    try {
      await page.getByText("A goal is something you want to finish, like a client project or a trip.").waitFor();
      await page.getByRole("button", { name: "New goal" }).click();
      await page.getByLabel("Goal name").fill("Move house");
      await page.getByLabel("First tasks, one on each line").fill("Pack the books\n- Book the van\n\n3) Change the address");
      await page.getByText("3 tasks", { exact: true }).waitFor();
      await page.screenshot({ path: screenshotPath("goals-new") });
      await page.getByRole("button", { name: "Create goal and 3 tasks" }).click();

      const goalPage = page.getByRole("region", { name: "Move house" });
      await goalPage.getByRole("heading", { name: "Move house" }).waitFor();
      await goalPage.getByRole("list", { name: "To do" }).getByText("Book the van").waitFor();
      await goalPage.getByText("0 of 3 tasks done (0%)").waitFor();
      await page.screenshot({ path: screenshotPath("goals-page") });

      await goalPage.getByRole("button", { name: "Pause" }).click();
      await goalPage.getByText("Paused", { exact: true }).waitFor();
      await goalPage.getByRole("button", { name: "Resume" }).click();
      await goalPage.getByText("Active", { exact: true }).waitFor();
      await goalPage.getByRole("button", { name: "Mark finished" }).click();
      await goalPage.getByText("Finished", { exact: true }).waitFor();
      const listed = await run.bridge.call("goal_list", { today: "2026-01-05" });
      assert.equal(listed.finished.length, 1);
      await goalPage.getByRole("button", { name: "Reopen" }).click();
      await goalPage.getByText("Active", { exact: true }).waitFor();

      await goalPage.getByRole("button", { name: "Rename" }).click();
      await goalPage.getByLabel("Goal name").fill("Move to the coast");
      await goalPage.getByRole("button", { name: "Save" }).click();
      await page.getByRole("heading", { name: "Move to the coast" }).waitFor();

      await page.getByRole("button", { name: "All goals" }).click();
      const row = page.getByRole("list", { name: "Your goals" }).getByRole("listitem");
      await row.getByText("Next up: Pack the books").waitFor();
      await page.screenshot({ path: screenshotPath("goals-list") });
      await row.getByRole("button", { name: "Delete the goal Move to the coast" }).click();
      const confirm = page.getByRole("alertdialog", { name: "Delete this goal" });
      await confirm.getByText("The 3 tasks stay exactly as they are. Only the goal tag comes off them.").waitFor();
      await confirm.getByRole("button", { name: "Delete goal" }).click();
      await page.getByText("A goal is something you want to finish, like a client project or a trip.").waitFor();
      const tasks = await run.bridge.call("task_list", { filter: { view: "all" }, today: "2026-01-05" });
      assert.equal(tasks.rows.filter((t) => t.goalId !== null).length, 0);
      assert.equal(tasks.rows.filter((t) => t.title === "Change the address").length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("lists a finished goal under Finished goals", async () => {
    const made = await run.bridge.call("goal_create", {
      input: { name: "Write the report", tasks: [{ title: "Outline" }] },
      today: "2026-01-05",
      tzOffsetMinutes: 0,
    });
    await run.bridge.call("task_complete", { id: made.tasks[0].id, input: {}, today: "2026-01-05", tzOffsetMinutes: 0 });
    const { page, errors, close } = await openGoals();
    try {
      await page.getByRole("button", { name: "Finished goals, 1" }).click();
      const finished = page.getByRole("list", { name: "Finished goals" });
      await finished.getByText("1 task done, 0 added later, moved 0 times").waitFor();
      await page.screenshot({ path: screenshotPath("goals-finished") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
