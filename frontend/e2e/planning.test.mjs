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
async function tasksWithCard(first, { beforeTasks, ...options } = {}) {
  const window = await run.open("", {
    width: 1100, height: 800, reducedMotion: "reduce", leaveFirst: true, ...options,
  });
  await beforeTasks?.(window.page);
  let answered = false;
  window.page.on("request", (r) => {
    if (/\/invoke\/planning_(answer|save_day|save_week|save_evening)$/.test(r.url())) answered = true;
  });
  await window.page.route("**/invoke/planning_get", (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answered ? state({}) : first) }),
  );
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  return window;
}

const pad = (n) => String(n).padStart(2, "0");
const dateOf = (at) => `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
const daysFrom = (days) => {
  const at = new Date();
  at.setDate(at.getDate() + days);
  return dateOf(at);
};
/** Today, its week's Monday and Sunday, as the page's own clock reads them. */
function thisWeek() {
  const now = new Date();
  const back = (now.getDay() + 6) % 7;
  return { today: dateOf(now), weekStart: daysFrom(-back), weekEnd: daysFrom(6 - back) };
}
const create = async (input) => (await run.bridge.call("task_create", { input, tzOffsetMinutes: 0 })).id;
const taskOf = async (id) => (await run.bridge.call("task_get", { id })).task;
const openTitles = async () =>
  (await run.bridge.call("task_list", { filter: { view: "all" }, today: thisWeek().today })).rows.map((t) => t.title);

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

  it("reads the card choice again when the date turns while the page stays open", async () => {
    const lateEvening = new Date();
    lateEvening.setHours(23, 59, 0, 0);
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...thisWeek(), card: "none" }), {
      beforeTasks: (page) => page.clock.install({ time: lateEvening }),
    });
    try {
      const reads = () => invoked.filter((call) => call.name === "planning_get").length;
      await page.waitForFunction(() => document.querySelector(".tk-view") !== null);
      await page.waitForTimeout(300);
      const before = reads();
      assert.ok(before >= 1);
      await page.clock.runFor(2 * 60 * 1000);
      await page.waitForTimeout(300);
      assert.ok(reads() > before, `planning_get was sent ${reads()} times`);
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

describe("Planning saves from the cards", () => {
  it("saves a morning plan, shows its confirmation and takes it back with Undo", async () => {
    const earlier = await create({ title: "Old report", dueDate: daysFrom(-3) });
    const picked = await create({ title: "Write the proposal" });
    const starred = await create({ title: "Call the dentist", starred: true });
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...thisWeek(), card: "morning", name: "Ada" }));
    try {
      const card = page.getByRole("region", { name: "Plan your day" });
      await card.getByRole("heading", { name: /Plan today\?$/ }).waitFor();
      await card.getByText("From earlier", { exact: true }).waitFor();
      await card.getByRole("button", { name: /Call the dentist/ }).and(page.locator('[aria-pressed="true"]')).waitFor();
      await card.getByRole("combobox", { name: "What to do with Old report" }).selectOption("let_go");
      await card.getByText("Let go puts it in Someday. Nothing is deleted.").waitFor();
      assert.equal(await card.getByRole("button", { name: "Old report" }).isDisabled(), true);
      await card.getByRole("button", { name: "Write the proposal" }).click();
      await card.getByLabel("If this happens").fill("Email pulls me in");
      assert.equal(await card.getByRole("button", { name: "Start my day" }).isDisabled(), true); // one half only
      await card.getByLabel("Then I will do this").fill("reply after 10:30");
      await page.screenshot({ path: screenshotPath("planning-morning-card") });
      await card.getByRole("button", { name: "Start my day" }).click();

      const confirmation = page.getByRole("status").filter({ hasText: "Your day is set." });
      await confirmation.waitFor();
      await card.waitFor({ state: "detached" });
      const sent = invoked.find((call) => call.name === "planning_save_day").args.input;
      assert.deepEqual(sent.carried, [{ taskId: earlier, action: "let_go", to: null }]);
      assert.deepEqual(sent.three.map((p) => p.taskId), [starred, picked]);
      assert.equal((await taskOf(earlier)).status, "someday");
      assert.equal((await taskOf(picked)).starred, true);
      await page.screenshot({ path: screenshotPath("planning-morning-saved") });

      await confirmation.getByRole("button", { name: "Undo" }).click();
      await confirmation.waitFor({ state: "detached" });
      assert.equal((await taskOf(earlier)).status, "todo");
      assert.equal((await taskOf(picked)).starred, false);
      assert.equal((await taskOf(starred)).starred, true);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      for (const id of [earlier, picked, starred]) await run.bridge.call("task_remove", { id }).catch(() => {});
    }
  });

  it("saves the evening review: a task done, a line about the day and tomorrow's first task", async () => {
    const today = thisWeek().today;
    const done = await create({ title: "Send the invoice", dueDate: today });
    const next = await create({ title: "Plan the trip", dueDate: daysFrom(1) });
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...thisWeek(), card: "evening", minute: 1100 }));
    try {
      const card = page.getByRole("region", { name: "The end of your day" });
      await card.getByRole("heading", { name: "A minute to close the day" }).waitFor();
      await card.getByRole("group", { name: "Anything to mark done?" }).getByRole("button", { name: "Send the invoice" }).click();
      await card.getByLabel("One line about today").fill("  A good, long day  ");
      const tomorrow = card.getByRole("group", { name: "Tomorrow's first task" });
      assert.equal(await tomorrow.getByRole("button", { name: "Send the invoice" }).count(), 0); // marked done
      await tomorrow.getByRole("button", { name: "Plan the trip" }).click();
      await page.screenshot({ path: screenshotPath("planning-evening-card") });
      await card.getByRole("button", { name: "Save" }).click();
      await page.getByRole("status").filter({ hasText: "That is saved." }).waitFor();
      const sent = invoked.find((call) => call.name === "planning_save_evening").args.input;
      assert.deepEqual(sent, { done: [done], note: "A good, long day", firstTomorrow: next });
      assert.equal((await taskOf(done)).status, "done");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      for (const id of [done, next]) await run.bridge.call("task_remove", { id }).catch(() => {});
    }
  });

  it("plans the week in four steps", async () => {
    const week = thisWeek();
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...week, card: "week" }));
    try {
      const card = page.getByRole("region", { name: "Plan your week" });
      await card.getByRole("heading", { name: "Everything on your mind" }).waitFor();
      await card.getByLabel("Everything on your mind, one thing on each line").fill("- Investor update\nBook flights. Pay rent");
      await card.getByText("3 things", { exact: true }).waitFor();
      await page.screenshot({ path: screenshotPath("planning-week-step1") });
      await card.getByRole("button", { name: "Next" }).click();

      await card.getByRole("heading", { name: "When does each one belong?" }).waitFor();
      await card.getByRole("combobox", { name: "Where Investor update belongs" }).selectOption("week");
      assert.equal(await card.getByRole("combobox", { name: "Where Book flights belongs" }).inputValue(), "later");
      await card.getByRole("combobox", { name: "Where Pay rent belongs" }).selectOption("someday");
      await page.screenshot({ path: screenshotPath("planning-week-step2") });
      await card.getByRole("button", { name: "Next" }).click();

      await card.getByRole("heading", { name: "Which three matter most this week?" }).waitFor();
      await card.getByRole("button", { name: "Investor update" }).click();
      await page.screenshot({ path: screenshotPath("planning-week-step3") });
      await card.getByRole("button", { name: "Next" }).click();

      await card.getByRole("heading", { name: "Anything likely to get in the way?" }).waitFor();
      await card.getByLabel("If this happens").fill("a client calls during my morning slot");
      await card.getByLabel("Then I will do this").fill("call back at 12");
      await card.getByText("Your week: 1 to finish, 1 for later, 1 parked for someday.").waitFor();
      await page.screenshot({ path: screenshotPath("planning-week-step4") });
      await card.getByRole("button", { name: "Start the week" }).click();
      await page.getByRole("status").filter({ hasText: "Your week is set." }).waitFor();

      const sent = invoked.find((call) => call.name === "planning_save_week").args.input;
      assert.deepEqual(sent.items.map((i) => [i.title, i.bucket]).slice(0, 3), [
        ["Investor update", "week"],
        ["Book flights", "later"],
        ["Pay rent", "someday"],
      ]);
      assert.deepEqual(sent.top, [0]);
      const titles = await openTitles();
      assert.ok(titles.includes("Investor update") && titles.includes("Book flights"), titles.join(", "));
      const plan = await run.bridge.call("plan_get", { kind: "week", startsOn: week.weekStart });
      assert.equal(plan.ifthenThen, "call back at 12");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("keeps the cards readable in the dark theme", async () => {
    const open = await create({ title: "Water the ferns" });
    const { page, errors, close } = await tasksWithCard(state({ ...thisWeek(), card: "morning" }), { colorScheme: "dark" });
    try {
      const card = page.getByRole("region", { name: "Plan your day" });
      await card.getByRole("button", { name: "Water the ferns" }).waitFor();
      await page.screenshot({ path: screenshotPath("planning-morning-dark") });
      // The contrast of each kind of text in the card against the card's own background.
      const contrasts = await card.evaluate((section) => {
        const rgb = (text) => (text.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
        const luminance = (text) => {
          const [r, g, b] = rgb(text).map((c) => {
            const v = c / 255;
            return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const ground = luminance(getComputedStyle(section).backgroundColor);
        return Object.fromEntries(
          [".pl-title", ".pl-lbl", ".pl-sub", ".pl-pick"].map((selector) => {
            const ink = luminance(getComputedStyle(section.querySelector(selector)).color);
            return [selector, (Math.max(ink, ground) + 0.05) / (Math.min(ink, ground) + 0.05)];
          }),
        );
      });
      for (const [selector, ratio] of Object.entries(contrasts)) assert.ok(ratio >= 4.5, `${selector}: ${ratio.toFixed(2)}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await run.bridge.call("task_remove", { id: open }).catch(() => {});
    }
  });

  it("keeps the Another task menu inside the card, however long the titles in it", async () => {
    const ids = [];
    for (let n = 1; n <= 8; n++) ids.push(await create({ title: `Errand ${n}` }));
    ids.push(await create({ title: "Prepare the quarterly update with every figure the board asked for, the hiring plan and the roadmap" }));
    const { page, errors, close } = await tasksWithCard(state({ ...thisWeek(), card: "morning" }), { width: 800 });
    try {
      const card = page.getByRole("region", { name: "Plan your day" });
      const menu = card.getByRole("combobox", { name: "Another task" });
      await menu.waitFor();
      const [inner, outer] = [await menu.boundingBox(), await card.boundingBox()];
      assert.ok(inner.x + inner.width <= outer.x + outer.width, `menu ends at ${inner.x + inner.width}, card at ${outer.x + outer.width}`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      for (const id of ids) await run.bridge.call("task_remove", { id }).catch(() => {});
    }
  });

  it("places a task the person names on the week card even when Next comes before the task list", async () => {
    const week = thisWeek();
    const rent = await create({ title: "Pay the rent" });
    const slowList = (page) =>
      page.route("**/invoke/task_list", async (route) => {
        await new Promise((resolve) => setTimeout(resolve, 1500));
        await route.continue().catch(() => {}); // the page may have closed meanwhile
      });
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...week, card: "week" }), { beforeTasks: slowList });
    try {
      const card = page.getByRole("region", { name: "Plan your week" });
      await card.getByLabel("Everything on your mind, one thing on each line").fill("pay the rent");
      await card.getByRole("button", { name: "Next" }).click();
      await card.getByRole("combobox", { name: "Where Pay the rent belongs" }).selectOption("week");
      await card.getByRole("button", { name: "Next" }).click();
      await card.getByRole("button", { name: "Next" }).click();
      await card.getByRole("button", { name: "Start the week" }).click();
      await page.getByRole("status").filter({ hasText: "Your week is set." }).waitFor();
      const sent = invoked.find((call) => call.name === "planning_save_week").args.input;
      assert.deepEqual(sent.items.filter((i) => i.taskId === rent).map((i) => i.bucket), ["week"]);
      assert.equal(sent.items.filter((i) => i.taskId === null).length, 0);
      assert.equal((await openTitles()).filter((t) => t.toLowerCase() === "pay the rent").length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await run.bridge.call("task_remove", { id: rent }).catch(() => {});
    }
  });

  it("opens the morning card from the Plan my day button and closes it without an answer", async () => {
    const open = await create({ title: "Water the ferns" });
    const { page, errors, invoked, close } = await tasksWithCard(state({ ...thisWeek(), card: "button" }));
    try {
      await page.getByRole("button", { name: "Plan my day" }).click();
      const card = page.getByRole("region", { name: "Plan your day" });
      await card.getByRole("button", { name: "Water the ferns" }).waitFor();
      await card.getByRole("button", { name: "Close" }).click();
      await card.waitFor({ state: "detached" });
      assert.equal(invoked.filter((call) => call.name === "planning_answer").length, 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await run.bridge.call("task_remove", { id: open }).catch(() => {});
    }
  });
});

describe("Settings → Tasks → Planning", () => {
  it("changes the planning style and the evening review, and refuses the evening switch under flow", async () => {
    await run.bridge.call("planning_settings_set", { style: "top3", evening: false }); // after the switch card's answer
    const { page, errors, close } = await run.open("", { leaveFirst: true });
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
