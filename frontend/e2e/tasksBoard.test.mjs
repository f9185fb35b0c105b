// The Tasks page's board and calendar against the real backend: a card dragged to Done is finished, the
// in-progress hint; on the calendar, in week and in day mode, a block dragged to another time (and day), its lower
// edge dragged, and the block dropped on the row (day: the side panel) of tasks without a time; a chip given a time
// in day mode, and moved in month mode (which has neither blocks nor such a row); deleting a category that has
// tasks, with a move. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, openTasks as openTasksWith, shifted, taskCalls, today, until } from "./tasksPage.mjs";

let bridge;
let open;
let stop;

// Another day of this week (weeks start on Monday): tomorrow, or yesterday on a Sunday.
const otherDay = new Date().getDay() === 0 ? shifted(-1) : shifted(1);

const { create, taskOf } = taskCalls(() => bridge);

before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true } })));

after(async () => {
  const code = await stop?.();
  assert.equal(code, 0, `the bridge did not stop cleanly\n${bridge?.stderr()}`);
});

const openTasks = (view, storage) => openTasksWith(open, view, storage);

/** Presses on the element's centre (or a given point) and moves in small steps to the point, then releases. */
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 12;
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  }
  await page.waitForTimeout(50);
  await page.mouse.up();
}

async function centre(locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "the element is on screen");
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

describe("the board", () => {
  it("shows the in-progress hint and finishes a card dragged to Done this week", async () => {
    const report = await create({ title: "Write the report", dueDate: today });
    for (const title of ["Call the bank", "Fix the gate", "Book the dentist"]) await create({ title, status: "in_progress" });
    const { page, errors, close } = await openTasks("board");
    try {
      const inProgress = page.locator('[data-drop="col:in_progress"]');
      await inProgress.getByText("Two at a time keeps things moving.").waitFor();
      const card = page.locator(".vx-card", { hasText: "Write the report" });
      await card.waitFor();
      await page.screenshot({ path: screenshotPath("tasks-board") });

      const done = page.locator('[data-drop="col:done"]');
      const start = await centre(card.locator(".vx-card-meta"));
      const target = await centre(done);
      await drag(page, start, target);
      await done.locator(".vx-card", { hasText: "Write the report" }).waitFor();
      await until(async () => (await taskOf(report.id)).status === "done", "the task to be done");
      await page.screenshot({ path: screenshotPath("tasks-board-finished") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the calendar", () => {
  it("week: moves a block to another day and time, stretches it by its edge, and takes its time off on the row", async () => {
    const block = await create({ title: "Standup", dueDate: today, dueTime: "09:00", timeboxMin: 60, timeboxStart: "09:00" });
    await create({ title: "Water the plants", dueDate: today });
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "week" });
    try {
      const blockEl = page.locator(".vx-cal-block", { hasText: "Standup" });
      await blockEl.waitFor();
      await page.locator(".vx-cal-scroll").evaluate((el) => (el.scrollTop = 7 * 56));
      await page.locator(".vx-cal-tray .vx-cal-chip", { hasText: "Water the plants" }).waitFor();
      await page.screenshot({ path: screenshotPath("tasks-calendar-week") });

      // Grab the block 15 minutes into it and drop it so that it starts at 10:30 on the other day.
      const column = await page.locator(`[data-drop="day:${otherDay}"]`).boundingBox();
      const from = await blockEl.boundingBox();
      const grabY = from.y + 14;
      const targetY = column.y + (10.5 * 56) + 14;
      await drag(page, { x: from.x + from.width / 2, y: grabY }, { x: column.x + column.width / 2, y: targetY });
      await until(async () => {
        const t = await taskOf(block.id);
        return t.dueDate === otherDay && t.dueTime === "10:30";
      }, "the block to move to 10:30 on the other day");
      assert.equal((await taskOf(block.id)).timeboxStart, "10:30");

      // Its lower edge, dragged down to 12:00, makes it 90 minutes long.
      const moved = page.locator(`[data-drop="day:${otherDay}"] .vx-cal-block`, { hasText: "Standup" });
      await moved.waitFor();
      const edge = await centre(moved.locator(".vx-cal-edge"));
      const col = await page.locator(`[data-drop="day:${otherDay}"]`).boundingBox();
      await drag(page, edge, { x: edge.x, y: col.y + 12 * 56 });
      await until(async () => (await taskOf(block.id)).timeboxMin === 90, "the block to last 90 minutes");

      // Dropped on the row of tasks without a time, the same day: the time comes off.
      const grabbed = await centre(moved.locator(".vx-cal-block-title"));
      const tray = await centre(page.locator(`[data-drop="tray:${otherDay}"]`));
      await drag(page, grabbed, tray);
      await page.getByText("Time taken off.").waitFor();
      const untimed = await taskOf(block.id);
      assert.equal(untimed.dueTime, null);
      assert.equal(untimed.dueDate, otherDay);
      await page.screenshot({ path: screenshotPath("tasks-calendar-week-untimed") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("week: each day's tasks without a time sit under that day's column, long titles too", async () => {
    // This week's seven days, Monday first (the weeks of this test start on Monday).
    const monday = -((new Date().getDay() + 6) % 7);
    const week = Array.from({ length: 7 }, (_, i) => shifted(monday + i));
    const long = "Write to the landlord about the dripping kitchen tap and the broken window latch";
    for (const [i, date] of week.entries()) {
      await create({ title: i % 2 ? `Short ${i}` : `${long} (${i})`, dueDate: date });
      if (i === 3) await create({ title: `${long} and the rent`, dueDate: date });
    }
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "week" });
    try {
      await page.locator(`[data-drop="tray:${week[6]}"] .vx-cal-chip`).first().waitFor();
      await page.screenshot({ path: screenshotPath("tasks-calendar-week-untimed-long") });
      for (const date of week) {
        const column = await page.locator(`[data-drop="day:${date}"]`).boundingBox();
        const tray = await page.locator(`[data-drop="tray:${date}"]`).boundingBox();
        assert.ok(Math.abs(tray.x - column.x) <= 1 && Math.abs(tray.width - column.width) <= 1,
          `the row of ${date} spans ${tray.x}+${tray.width}, its column ${column.x}+${column.width}`);
        for (const chip of await page.locator(`[data-drop="tray:${date}"] .vx-cal-chip`).all()) {
          const box = await chip.boundingBox();
          assert.ok(box.x >= column.x - 1 && box.x + box.width <= column.x + column.width + 1,
            `a chip of ${date} spans ${box.x}+${box.width}, outside its column ${column.x}+${column.width}`);
        }
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("day: moves a block to another time, stretches it by its edge, and takes its time off in the side panel", async () => {
    const block = await create({ title: "Review the plan", dueDate: today, dueTime: "09:00", timeboxMin: 60, timeboxStart: "09:00" });
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "day" });
    try {
      const column = page.locator(`[data-drop="day:${today}"]`);
      const blockEl = column.locator(".vx-cal-block", { hasText: "Review the plan" });
      await blockEl.waitFor();
      await page.locator(".vx-cal-scroll").evaluate((el) => (el.scrollTop = 8 * 56));

      // Grabbed 15 minutes into it and dropped so that it starts at 10:30 on the same day.
      const from = await blockEl.boundingBox();
      const col = await column.boundingBox();
      await drag(page, { x: from.x + from.width / 2, y: from.y + 14 }, { x: col.x + col.width / 2, y: col.y + 10.5 * 56 + 14 });
      await until(async () => (await taskOf(block.id)).dueTime === "10:30", "the block to move to 10:30");
      const moved = await taskOf(block.id);
      assert.equal(moved.dueDate, today);
      assert.equal(moved.timeboxStart, "10:30");
      assert.equal(moved.timeboxMin, 60);

      // Its lower edge, dragged down to 12:15, makes it 105 minutes long.
      await until(async () => ((await blockEl.locator(".vx-cal-block-time").textContent()) ?? "").includes("10:30"), "the block to be drawn at 10:30");
      const edge = await centre(blockEl.locator(".vx-cal-edge"));
      const grid = await column.boundingBox();
      await drag(page, edge, { x: edge.x, y: grid.y + 12.25 * 56 });
      await until(async () => (await taskOf(block.id)).timeboxMin === 105, "the block to last 105 minutes");
      await page.locator(".vx-drag-ghost").waitFor({ state: "detached" });
      await page.screenshot({ path: screenshotPath("tasks-calendar-day-moved") });

      // Dropped on the side panel of tasks without a time: the time comes off, the day stays.
      await drag(page, await centre(blockEl.locator(".vx-cal-block-title")), await centre(page.locator(".vx-cal-side")));
      await page.getByText("Time taken off.").waitFor();
      const untimed = await taskOf(block.id);
      assert.equal(untimed.dueTime, null);
      assert.equal(untimed.dueDate, today);
      await page.locator(".vx-cal-side .vx-cal-chip", { hasText: "Review the plan" }).waitFor();
      await page.locator(".vx-drag-ghost").waitFor({ state: "detached" });
      await page.screenshot({ path: screenshotPath("tasks-calendar-day-untimed") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("day: a task without a time dragged from the side panel onto the grid gets one", async () => {
    const chip = await create({ title: "Pay the rent", dueDate: today });
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "day" });
    try {
      const side = page.locator(".vx-cal-side");
      await side.getByText("Drag one onto the day to give it a time.").waitFor();
      await page.locator(".vx-cal-scroll").evaluate((el) => (el.scrollTop = 13 * 56));
      await page.screenshot({ path: screenshotPath("tasks-calendar-day") });
      const from = await centre(side.locator(".vx-cal-chip", { hasText: "Pay the rent" }));
      const column = await page.locator(`[data-drop="day:${today}"]`).boundingBox();
      await drag(page, from, { x: column.x + column.width / 2, y: column.y + 15 * 56 + 3 });
      await until(async () => (await taskOf(chip.id)).dueTime === "15:00", "the task to be timed at 15:00");
      await page.locator(".vx-cal-block", { hasText: "Pay the rent" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("month: a chip dropped on another day keeps its time", async () => {
    const task = await create({ title: "Dinner with Ana", dueDate: today, dueTime: "19:00" });
    const { page, errors, close } = await openTasks("calendar", { "vx-tasks-calendar": "month" });
    try {
      const chipEl = page.locator(`[data-drop="cell:${today}"] .vx-cal-chip`, { hasText: "Dinner with Ana" });
      await chipEl.waitFor();
      await page.screenshot({ path: screenshotPath("tasks-calendar-month") });
      await drag(page, await centre(chipEl), await centre(page.locator(`[data-drop="cell:${otherDay}"]`)));
      await until(async () => (await taskOf(task.id)).dueDate === otherDay, "the task to move to the other day");
      assert.equal((await taskOf(task.id)).dueTime, "19:00");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("calendar blocks", () => {
  // Each block's title, time and name: the boxes of its title and time against their text, inside the block.
  const measured = (block) =>
    block.evaluate((el) => {
      const inner = el.getBoundingClientRect();
      const part = (selector) => {
        const node = el.querySelector(selector);
        const box = node.getBoundingClientRect();
        return {
          text: node.textContent,
          width: box.width,
          height: box.height,
          scrollHeight: node.scrollHeight,
          lineHeight: parseFloat(getComputedStyle(node).lineHeight),
          inside: box.top >= inner.top && box.bottom <= inner.bottom - parseFloat(getComputedStyle(el).borderBottomWidth),
        };
      };
      return { name: el.getAttribute("aria-label"), tip: el.getAttribute("title"), title: part(".vx-cal-block-title"), time: part(".vx-cal-block-time") };
    });

  // Each width at its own time of today, so the blocks of one run do not share the lanes of the other's.
  for (const { width, time } of [{ width: 1024, time: "15:00" }, { width: 1920, time: "16:30" }]) {
    it(`at ${width} px, two timed tasks side by side each show their title's line whole`, async () => {
      const titles = [`Call the plumber about the boiler ${width}`, `Pick up the parcel ${width}`];
      const made = [];
      for (const title of titles) made.push(await create({ title, dueDate: today, dueTime: time }));
      const { page, errors, close } = await open("", {
        width,
        height: 900,
        reducedMotion: "reduce",
        storage: { "vx-tasks-view": "calendar", "vx-tasks-calendar": "week" },
        answers: { planning_get: NO_PLANNING_CARD },
      });
      try {
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
        const blocks = titles.map((title) => page.locator(".vx-cal-block", { hasText: title }));
        for (const block of blocks) await block.waitFor();
        await blocks[0].scrollIntoViewIfNeeded();
        for (const [i, block] of blocks.entries()) {
          const { name, tip, title, time: clock } = await measured(block);
          // Whole lines of the title, at least its first: no line is cut across.
          const lines = title.height / title.lineHeight;
          assert.ok(lines >= 0.98 && Math.abs(lines - Math.round(lines)) < 0.05, `the title's box holds whole lines: ${JSON.stringify(title)}`);
          assert.ok(title.height <= title.scrollHeight + 0.5, `no taller than its text: ${JSON.stringify(title)}`);
          assert.ok(title.inside, `the title's line inside its block: ${JSON.stringify(title)}`);
          // The time gives way to the title; where it shows, it is not cut across either.
          if (clock.width > 0) assert.ok(clock.inside && clock.height >= clock.scrollHeight - 0.5, `the time whole: ${JSON.stringify(clock)}`);
          assert.equal(tip, titles[i], "the full title on hover");
          assert.match(name, new RegExp(`^${titles[i]}, \\S`), "the title and the time in the block's name");
        }
        const [a, b] = await Promise.all(blocks.map((block) => block.boundingBox()));
        assert.ok(Math.abs(a.y - b.y) < 1 && Math.abs(a.x - b.x) >= a.width, "the two blocks stand side by side");
        await page.screenshot({ path: screenshotPath(`tasks-calendar-blocks-${width}`) });
        assert.deepEqual(errors, []);
      } finally {
        await close();
        // Today's month cell shows only a few chips: the others' tests find theirs there.
        for (const { id } of made) await bridge.call("task_remove", { id }).catch(() => {});
      }
    });
  }
});

describe("the focus after an Undo", () => {
  // What holds the focus: the task of the card, chip or block it is on, and which control.
  const focused = (page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      const task = active?.closest("[data-task]");
      return task ? `${task.getAttribute("data-task")} ${active.className.split(" ")[0]}` : `${active?.tagName} ${active?.className}`;
    });
  const focusedOn = async (page, expected) => {
    let last;
    await until(async () => (last = await focused(page)) === expected, `the focus on ${expected}`).catch(() => assert.equal(last, expected));
  };
  const undoNotice = (page, text) => page.locator(".tk-notice", { hasText: text }).getByRole("button", { name: "Undo" }).click();

  it("board: the card takes it back from the note box and from the page's notice", async () => {
    const task = await create({ title: "Oil the hinges", dueDate: today });
    const { page, errors, close } = await openTasks("board");
    try {
      const card = page.locator(".vx-card", { hasText: "Oil the hinges" });
      await card.getByRole("button", { name: "Mark done: Oil the hinges" }).click();
      await page.getByTestId("note-box").getByRole("button", { name: "Undo" }).click();
      await until(async () => (await taskOf(task.id)).status !== "done", "the task to be open again");
      // The card is drawn anew in To do: the focus follows it there.
      const open = page.locator('[data-drop="col:todo"] .vx-card', { hasText: "Oil the hinges" });
      await open.waitFor();
      await focusedOn(page, `${task.id} vx-card-title`);

      await open.getByRole("button", { name: "More actions for Oil the hinges" }).click();
      await page.getByRole("menu", { name: "More actions for Oil the hinges" }).getByRole("menuitem", { name: "Remove" }).press("Enter");
      // The removed card takes its More button with it: the notice's Undo holds the focus.
      const onTheNotice = () => page.evaluate(() => document.activeElement?.closest(".tk-notice")?.textContent ?? "");
      await until(async () => (await onTheNotice()).startsWith('Removed "Oil the hinges".'), "the focus on the notice");
      await page.locator(".vx-card", { hasText: "Oil the hinges" }).waitFor({ state: "detached" });
      assert.match(await onTheNotice(), /^Removed "Oil the hinges"\./);
      await undoNotice(page, 'Removed "Oil the hinges".');
      await focusedOn(page, `${task.id} vx-card-title`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  // The note box's Undo by the keyboard undoes as a click does, and leaves the focus where a click leaves it:
  // Enter there is the button's, not the box's "Enter saves".
  const VIEWS = [
    { view: "list", item: (page, title) => page.locator(".tk-row", { hasText: title }), spot: "tk-circle" },
    { view: "board", item: (page, title) => page.locator(".vx-card", { hasText: title }), spot: "vx-card-title" },
  ];
  const PRESSES = ["click", "Enter", "Space"];
  const focusedPart = (page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      const task = active?.closest("[data-task], [data-task-id]");
      const id = task?.getAttribute("data-task") ?? task?.getAttribute("data-task-id");
      return task ? `${id} ${active.className.split(" ")[0]}` : `${active?.tagName} ${active?.className}`;
    });
  for (const { view, item, spot } of VIEWS) {
    it(`${view}: Undo in the note box by click, Enter and Space opens the task again, the focus on it`, async () => {
      const made = {};
      for (const press of PRESSES) made[press] = await create({ title: `Water the ${view} ferns by ${press}` });
      const { page, errors, close } = await openTasks(view);
      try {
        for (const press of PRESSES) {
          const { id, title } = made[press];
          await item(page, title).getByRole("button", { name: new RegExp(`^Mark done`) }).first().click();
          const box = page.getByTestId("note-box");
          const undo = box.getByRole("button", { name: "Undo" });
          await undo.waitFor();
          if (press === "click") await undo.click();
          else {
            // From the line, Tab on to Undo, as a person would.
            for (let i = 0; i < 4 && !(await undo.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press("Tab");
            assert.ok(await undo.evaluate((el) => el === document.activeElement), "Tab reaches Undo");
            await page.keyboard.press(press);
          }
          await until(async () => (await taskOf(id)).status !== "done", `the task to be open again after ${press}`);
          let last;
          await until(async () => (last = await focusedPart(page)) === `${id} ${spot}`, `the focus on the task after ${press}`)
            .catch(() => assert.equal(last, `${id} ${spot}`, `the focus after ${press}`));
          await box.waitFor({ state: "detached" });
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it("calendar: a moved chip (month) and a moved block (week) take it back", async () => {
    const dinner = await create({ title: "Dinner with Bo", dueDate: today, dueTime: "19:00" });
    const standup = await create({ title: "Morning call", dueDate: today, dueTime: "09:00", timeboxMin: 60, timeboxStart: "09:00" });
    const month = await openTasks("calendar", { "vx-tasks-calendar": "month" });
    try {
      const { page } = month;
      const chip = page.locator(`[data-drop="cell:${today}"] .vx-cal-chip`, { hasText: "Dinner with Bo" });
      await drag(page, await centre(chip), await centre(page.locator(`[data-drop="cell:${otherDay}"]`)));
      await until(async () => (await taskOf(dinner.id)).dueDate === otherDay, "the chip to move");
      await undoNotice(page, "Moved");
      await until(async () => (await taskOf(dinner.id)).dueDate === today, "the chip to come back");
      await focusedOn(page, `${dinner.id} vx-cal-chip`);
      assert.deepEqual(month.errors, []);
    } finally {
      await month.close();
    }
    const week = await openTasks("calendar", { "vx-tasks-calendar": "week" });
    try {
      const { page } = week;
      const block = page.locator(".vx-cal-block", { hasText: "Morning call" });
      await block.waitFor();
      await page.locator(".vx-cal-scroll").evaluate((el) => (el.scrollTop = 7 * 56));
      const from = await block.boundingBox();
      await drag(page, { x: from.x + from.width / 2, y: from.y + 14 }, { x: from.x + from.width / 2, y: from.y + 14 + 2 * 56 });
      await until(async () => (await taskOf(standup.id)).dueTime === "11:00", "the block to move to 11:00");
      await undoNotice(page, "Moved");
      await until(async () => (await taskOf(standup.id)).dueTime === "09:00", "the block to come back");
      await focusedOn(page, `${standup.id} vx-cal-block`);
      assert.deepEqual(week.errors, []);
    } finally {
      await week.close();
    }
  });
});

describe("categories", () => {
  it("deleting a category with tasks offers a move, and the tasks go to the chosen one", async () => {
    const home = await bridge.call("category_create", { name: "Errands", colour: "teal" });
    await bridge.call("category_create", { name: "Work", colour: "blue" });
    const task = await create({ title: "Post the parcel", categoryId: home.id });
    const { page, errors, close } = await openTasks("list");
    try {
      await page.getByRole("button", { name: "Categories" }).click();
      const panel = page.getByRole("dialog", { name: "Categories" });
      await panel.getByRole("button", { name: "Delete Errands" }).click();
      await panel.getByText("Errands has 1 task, completed ones included. Move them to another category first.").waitFor();
      await panel.getByRole("combobox").first().selectOption({ label: "Work" });
      await page.screenshot({ path: screenshotPath("tasks-category-move") });
      await panel.getByRole("button", { name: "Move and delete" }).click();
      await panel.getByRole("button", { name: "Delete Errands" }).waitFor({ state: "detached" });
      assert.equal((await taskOf(task.id)).category, "Work");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
