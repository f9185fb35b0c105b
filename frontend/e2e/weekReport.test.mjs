// The week report against the real bridge: this week's tasks done, moved, removed, left open and logged through
// the commands, read on the Tasks page with compare on and off, an empty week further back, the Insights page's
// report tab, and both gone once the weekly report is switched off.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, shifted, today } from "./tasksPage.mjs";

let run;
const offset = () => -new Date().getTimezoneOffset();

before(async () => {
  run = await setUp({ settings: { tasks_enabled: true } });
  const create = (title) =>
    run.bridge.call("task_create", { input: { title, notes: "", source: "typed", dueDate: today }, tzOffsetMinutes: offset() });
  const [done, moved, dropped] = [await create("Send the invoice"), await create("Call the plumber"), await create("Sort the shed")];
  // The journal counts to the second: a task changed in the second it was made never stood on its day.
  await new Promise((r) => setTimeout(r, 1100));
  await run.bridge.call("task_complete", { id: done.id, input: {}, today, tzOffsetMinutes: offset() });
  await run.bridge.call("task_update", { id: moved.id, patch: { dueDate: shifted(8) }, tzOffsetMinutes: offset() });
  await run.bridge.call("task_remove", { id: dropped.id });
  await create("Book the dentist");
  await run.bridge.call("task_log_done", { input: { title: "Wrote the report", lengthMin: 30 }, today, tzOffsetMinutes: offset() });
});

after(async () => {
  await run?.stop();
});

const nav = (page, name) => page.locator('nav[aria-label="Pages"]').getByRole("button", { name });

async function openWindow() {
  return run.open("", {
    width: 1100,
    height: 1000,
    reducedMotion: "reduce",
    storage: { "vx-tasks-view": "list", "vx-nav-closed": "[]" },
    answers: { planning_get: NO_PLANNING_CARD },
  });
}

async function showThisWeek(page) {
  await nav(page, /^Tasks/).click();
  await page.getByRole("radio", { name: "Week report", exact: true }).click();
  // On a Monday the report opens on last week.
  if (new Date().getDay() === 1) await page.getByRole("button", { name: "The next week" }).click();
  await page.getByText("This week so far").waitFor();
}

const tile = (page, label) => page.locator(".wr-tile").filter({ has: page.getByText(label, { exact: true }) });

describe("the week report", () => {
  it("tells this week on the Tasks page, compared and not, and an empty week further back", async () => {
    const { page, errors, invoked, close } = await openWindow();
    try {
      await showThisWeek(page);
      const { week } = await run.bridge.call("week_report", { weekStart: today, tzOffsetMinutes: offset() });
      assert.deepEqual(
        [week.scheduled, week.done, week.movedToNextWeek, week.dropped, week.stillOpen, week.loggedAfterwards],
        [5, 2, 1, 1, 1, 1],
      );
      await tile(page, "Scheduled").locator(".wr-tile-number").getByText("5", { exact: true }).waitFor();
      await tile(page, "Done").getByText("finished so far").waitFor();
      await page.getByText("1 more is still open.").waitFor();
      await page.getByRole("heading", { name: "How the 2 finished tasks began" }).waitFor();
      await page.getByText(week.paragraph).waitFor();
      assert.match(week.paragraph, /^You scheduled 5 tasks this week and finished 2\. One moved to next week and one was dropped\./);
      await page.getByText("What you scheduled, finished and moved. Worked out on this computer.").waitFor();
      const what = page.getByRole("button", { name: "What these mean" });
      await what.click();
      assert.equal(await what.getAttribute("aria-expanded"), "true");
      await page.getByText("Made already done, using \"I already did this\".").waitFor();
      await page.screenshot({ path: screenshotPath("week-report"), fullPage: true });

      await page.getByRole("switch", { name: "Compare with last week" }).click();
      await page.getByText(/Gray numbers are last week's\.$/).waitFor();
      await tile(page, "Scheduled").getByText("last week 0").waitFor();
      assert.equal(invoked.filter((c) => c.name === "week_report").at(-1).args.compare, true);
      await page.screenshot({ path: screenshotPath("week-report-compare"), fullPage: true });
      await page.getByRole("switch", { name: "Compare with last week" }).click();
      await page.getByText(/Gray numbers are/).waitFor({ state: "detached" });
      assert.equal(await page.getByText("last week 0").count(), 0);

      assert.equal(await page.getByRole("button", { name: "The next week" }).isDisabled(), true);
      await page.getByRole("button", { name: "The week before" }).click();
      await page.getByText("Last week", { exact: true }).waitFor();
      await page.getByRole("button", { name: "The week before" }).click();
      await page.getByText("2 weeks ago").waitFor();
      await page.getByText(/^No task had a day in the week of Mon \d+ [A-Z][a-z]+, and none was finished\.$/).waitFor();
      await page.getByText("Every number is worked out on this computer, from your own task records.").waitFor();
      assert.equal(await page.locator(".wr-tile").count(), 0);
      await page.screenshot({ path: screenshotPath("week-report-empty"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("has an Insights tab while the weekly report is on, and neither tab nor view once it is off", async () => {
    const { page, errors, close } = await openWindow();
    try {
      await nav(page, /^Insights/).click();
      const tabs = page.getByRole("tablist", { name: "Insights" });
      await tabs.getByRole("tab", { name: "Week report" }).click();
      await page.getByText("Counted from your own task records on this PC. Nothing here leaves this PC.").waitFor();
      if (new Date().getDay() === 1) await page.getByRole("button", { name: "The next week" }).click();
      await page.getByText("This week so far").waitFor();
      await tile(page, "Done").locator(".wr-tile-number").getByText("2", { exact: true }).waitFor();
      await page.screenshot({ path: screenshotPath("week-report-insights"), fullPage: true });

      await nav(page, "Settings").click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
      await page.getByRole("switch", { name: "Weekly report" }).click();
      await page.getByText("Turn on the weekly report to use this.").waitFor();

      await nav(page, /^Insights/).click();
      await page.getByRole("tablist", { name: "Insights" }).waitFor({ state: "detached" });
      await nav(page, /^Tasks/).click();
      await page.getByRole("radio", { name: "List", exact: true }).waitFor();
      assert.equal(await page.getByRole("radio", { name: "Week report", exact: true }).count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
