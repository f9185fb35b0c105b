// Planning in Settings → Assistant and tasks → Tasks, against the real bridge shell: the style and the evening
// review are stored in the tasks database and come back on the next read.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";

let run;

before(async () => {
  run = await setUp();
});

after(async () => {
  await run?.stop();
});

const state = (over) => ({
  style: "top3",
  evening: false,
  name: null,
  card: "none",
  today: "2026-01-05",
  weekStart: "2026-01-05",
  weekEnd: "2026-01-11",
  minute: 540,
  tomorrowFirst: null,
  month: null,
  ...over,
});

/** The Tasks page with the card choice canned: `first` until the card's answer, then no card; answers stay real. */
async function tasksWithCard(first) {
  const window = await run.open("", { width: 1100, height: 800, reducedMotion: "reduce", timeout: 10000, leaveFirst: true });
  let answered = false;
  window.page.on("request", (r) => {
    if (r.url().endsWith("/invoke/planning_answer")) answered = true;
  });
  await window.page.route("**/invoke/planning_get", (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answered ? state({}) : first) }),
  );
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  return window;
}

const row = (page, label) => page.locator(".k-setrow", { has: page.locator(".k-setrow-label", { hasText: label }) });

describe("Planning cards on the Tasks page", () => {
  it("shows last month's review and closes it with a real answer", async () => {
    const month = {
      month: "2025-12",
      total: 3,
      byCategory: [
        { name: "Home", colour: "teal", count: 2 },
        { name: null, colour: null, count: 1 },
      ],
      weeksPlanned: 2,
      goal: null,
      goalsFinished: [{ id: 4, name: "Move house", colour: "plum", finishedAt: "2025-12-20 10:00:00", tasksDone: 5 }],
    };
    const { page, errors, invoked, close } = await tasksWithCard(state({ card: "month", month }));
    try {
      const card = page.getByRole("region", { name: "Last month" });
      await card.getByRole("heading", { name: "December" }).waitFor();
      for (const line of ["In December you finished 3 tasks.", "Home 2", "No category 1", "You planned 2 weeks.",
        "You finished 1 goal.", "Move house, 5 tasks"])
        await card.getByText(line, { exact: true }).waitFor();
      await page.screenshot({ path: screenshotPath("planning-month-card") });
      await card.getByRole("button", { name: "Close" }).click();
      await card.waitFor({ state: "detached" });
      const sent = invoked.filter((call) => call.name === "planning_answer");
      assert.equal(sent.length, 1);
      assert.equal(sent[0].args.card, "month");
      assert.equal(sent[0].args.outcome, "done");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("answers the switch question by switching to Go with the flow", async () => {
    const { page, errors, close } = await tasksWithCard(state({ card: "switch" }));
    try {
      const card = page.getByRole("region", { name: "Planning style" });
      await card.getByRole("heading", { name: "Planning cards don't seem to fit." }).waitFor();
      await page.screenshot({ path: screenshotPath("planning-switch-card") });
      await card.getByRole("button", { name: "Switch" }).click();
      await card.waitFor({ state: "detached" });
      assert.equal((await run.bridge.call("planning_settings_get")).style, "flow");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("Settings → Tasks → Planning", () => {
  it("changes the planning style and the evening review, and refuses the evening switch under flow", async () => {
    await run.bridge.call("planning_settings_set", { style: "top3", evening: false }); // after the switch card's answer
    const { page, errors, close } = await run.open("", { timeout: 10000, leaveFirst: true });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
      const style = row(page, "Planning").getByRole("radiogroup", { name: "Planning style" });
      const evening = row(page, "End of day minute").getByRole("switch", { name: "End of day minute" });
      await style.getByRole("radio", { name: "Top 3" }).and(page.locator(":enabled")).waitFor();
      assert.equal(await style.getByRole("radio", { name: "Top 3" }).getAttribute("aria-checked"), "true");

      await style.getByRole("radio", { name: "Go with the flow" }).click();
      await row(page, "End of day minute").locator(".k-setrow-sub", { hasText: "Needs Top 3 or Time boxes." }).waitFor();
      assert.equal(await evening.isDisabled(), true);
      await page.locator(".k-card", { hasText: "End of day minute" }).scrollIntoViewIfNeeded();
      await page.screenshot({ path: screenshotPath("settings-planning-flow"), fullPage: true });

      await style.getByRole("radio", { name: "Time boxes" }).click();
      await evening.and(page.locator(":enabled")).waitFor();
      await evening.click();
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="End of day minute"]')?.getAttribute("aria-checked") === "true",
      );
      assert.deepEqual(await run.bridge.call("planning_settings_get"), { style: "boxes", evening: true });
      await page.screenshot({ path: screenshotPath("settings-planning-boxes"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
