// One clock for the screens and the backend under a TZ that the browser cannot read as the C library does (a
// fixed offset and a rule written out): browser and bridge under the same TZ, a line typed in the add form rings
// at its time by the computer's clock, and a fired reminder's card counts from the computer's time now, as its
// spoken line does. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { clockLocale, screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, until } from "./tasksPage.mjs";

// Each TZ with the zone of the system's database that keeps the same clock, to work the expected answers out by.
const ZONES = [
  { tz: "XXX-10", same: "Etc/GMT-10", name: "fixed" },
  { tz: "CET-1CEST,M3.5.0,M10.5.0/3", same: "Europe/Berlin", name: "rule" },
];

/** The wall clock of a moment in a zone: its date "YYYY-MM-DD" and time "HH:MM". */
function wallOf(ms, zone) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-CA", {
      timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23",
    })
      .formatToParts(ms)
      .map((p) => [p.type, p.value]),
  );
  return { date: `${parts.year}-${parts.month}-${parts.day}`, time: `${parts.hour}:${parts.minute}` };
}

const dayAfter = (date) => new Date(Date.parse(`${date}T12:00Z`) + 86_400_000).toISOString().slice(0, 10);

/** The UTC stamp "YYYY-MM-DD HH:MM:00" of a wall-clock date and time in a zone. */
function utcOf(date, time, zone) {
  const asUtc = Date.parse(`${date}T${time}Z`);
  let utc = asUtc;
  for (let i = 0; i < 2; i++) {
    const wall = wallOf(utc, zone);
    utc = asUtc - (Date.parse(`${wall.date}T${wall.time}Z`) - utc);
  }
  return new Date(utc).toISOString().slice(0, 19).replace("T", " ");
}

const offsetOf = (zone) => (Date.parse(`${wallOf(Date.now(), zone).date}T${wallOf(Date.now(), zone).time}Z`) - Math.floor(Date.now() / 60_000) * 60_000) / 60_000;

/** The next "task-reminder" event of the bridge, read from its event stream. */
async function nextReminder(bridge, { timeout = 120_000 } = {}) {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeout);
  try {
    const response = await fetch(`${bridge.url}/events?token=${encodeURIComponent(bridge.token)}`, { signal: abort.signal });
    const decoder = new TextDecoder();
    let text = "";
    for await (const chunk of response.body) {
      text += decoder.decode(chunk, { stream: true });
      const found = /event: task-reminder\ndata: (.*)\n/.exec(text);
      if (found) return JSON.parse(found[1]);
    }
  } catch (error) {
    if (abort.signal.aborted) assert.fail(`no reminder fired within ${timeout / 1000} s`);
    throw error;
  } finally {
    clearTimeout(timer);
    abort.abort();
  }
  assert.fail("the event stream ended before a reminder fired");
}

describe("one clock under every TZ", () => {
  for (const zone of ZONES) {
    it(`rings a typed line at its time and counts a fired card from the computer's time, TZ ${zone.name}`, async () => {
      const run = await setUp({
        settings: { tasks_enabled: true },
        env: { TZ: zone.tz, ...clockLocale(true) },
        browserEnv: { TZ: zone.tz },
      });
      try {
        const { page, errors, close } = await run.open("", {
          width: 1280, height: 900, reducedMotion: "reduce", storage: { "vx-tasks-view": "list" },
          answers: { planning_get: NO_PLANNING_CARD }, leaveFirst: true,
        });
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
        const form = page.getByRole("form", { name: "Add a task" });
        await form.getByRole("textbox", { name: "New task" }).fill("Call the bank tomorrow at 3pm");
        await form.getByRole("textbox", { name: "New task" }).press("Enter");

        const today = wallOf(Date.now(), zone.same).date;
        let made = null;
        await until(async () => {
          const list = await run.bridge.call("task_list", { filter: { view: "all" }, today });
          made = list.rows.find((t) => t.title === "Call the bank") ?? null;
          return !!made;
        }, "the typed task");
        const detail = await run.bridge.call("task_get", { id: made.id });
        const tomorrow = dayAfter(today);
        assert.deepEqual([detail.task.dueDate, detail.task.dueTime], [tomorrow, "15:00"]);
        assert.deepEqual(detail.reminders.map((r) => r.fireAt), [utcOf(tomorrow, "15:00", zone.same)]);
        // Every command carries the computer's offset, whatever the browser makes of TZ.
        const offset = offsetOf(zone.same);
        await page.locator(".tk-row", { hasText: "Call the bank" }).waitFor();
        await page.screenshot({ path: screenshotPath(`zone-${zone.name}-tasks`) });
        assert.deepEqual(errors, []);
        await close();

        // A reminder ten minutes before a start: the card counts the minutes left from the computer's time now.
        const card = await run.open("notepopup=1", { width: 420, height: 320 });
        const start = wallOf(Date.now() + 10.5 * 60_000, zone.same);
        await run.bridge.call("followups_quiet_hours_set", { start: null, end: null });
        const fired = nextReminder(run.bridge);
        await run.bridge.call("task_create", {
          input: { title: "Stretch", notes: "", dueDate: start.date, dueTime: start.time, reminder: "10_min_before", source: "typed" },
          tzOffsetMinutes: offset,
        });
        const spoken = await fired;
        const dialog = card.page.getByRole("dialog", { name: /Stretch/ });
        await dialog.waitFor();
        const label = await dialog.getAttribute("aria-label");
        assert.match(label, /^In (10|11|9) minutes\. Stretch\./, `the card's words: ${label}`);
        // The card and the spoken line name one time: the start by the computer's clock.
        const clockIn = (text) => /\d{1,2}:\d{2} [AP]M/.exec(text ?? "")?.[0];
        const [hour, minute] = start.time.split(":").map(Number);
        const startText = `${hour % 12 || 12}:${String(minute).padStart(2, "0")} ${hour < 12 ? "AM" : "PM"}`;
        assert.deepEqual([clockIn(label), clockIn(spoken.text) ?? spoken.time], [startText, startText], `"${label}" and "${spoken.text}"`);
        await card.page.screenshot({ path: screenshotPath(`zone-${zone.name}-card`) });
        assert.deepEqual(card.errors, []);
        await card.close();
      } finally {
        await run.stop();
      }
    });
  }
});

/** This year's 30 December, the day the rules below change their clocks on; next year's once it has gone by. */
function nextDecember30() {
  const now = new Date();
  const year = now.getUTCMonth() === 11 && now.getUTCDate() > 30 ? now.getUTCFullYear() + 1 : now.getUTCFullYear();
  return `${year}-12-30`;
}

/** A bridge and browser under `tz` on a 24-hour clock, with one task "Call the bank" made by `input`. */
async function runWithTask(tz, input, tzOffsetMinutes) {
  const run = await setUp({ settings: { tasks_enabled: true }, env: { TZ: tz, ...clockLocale(false) }, browserEnv: { TZ: tz } });
  try {
    await run.bridge.call("task_create", { input: { title: "Call the bank", notes: "", source: "typed", ...input }, tzOffsetMinutes });
  } catch (error) {
    await run.stop();
    throw error;
  }
  return run;
}

const PAGE = { width: 1280, height: 900, reducedMotion: "reduce", answers: { planning_get: NO_PLANNING_CARD }, leaveFirst: true };

/** The calendar's week view on the week that shows `day`, and that day's column. */
async function calendarColumn(run, day) {
  const calendar = await run.open("", { ...PAGE, storage: { "vx-tasks-view": "calendar", "vx-tasks-calendar": "week" } });
  await calendar.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  const column = calendar.page.locator(`[data-drop="day:${day}"]`);
  for (let weeks = 0; weeks < 54 && !(await column.count()); weeks++)
    await calendar.page.getByRole("button", { name: "Next week" }).click();
  return { ...calendar, column };
}

// A summer time of a single day: under "EST5EDT,J364/2,J365/2" the clocks skip 02:00 to 03:00 on 30 December, so
// an hour from 01:30 that day ends at 03:30 by the clock, and the list, the calendar and the time-is-up card say so.
describe("a time box across a daylight change", () => {
  it("names the end the clock shows on the list, the calendar and the time-is-up card", async () => {
    const day = nextDecember30();
    const run = await runWithTask("EST5EDT,J364/2,J365/2", { dueDate: day, dueTime: "01:30", timeboxMin: 60, timeboxStart: "01:30" }, -300);
    try {
      const list = await run.open("", { ...PAGE, storage: { "vx-tasks-view": "list" } });
      await list.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
      await list.page.locator(".tk-row", { hasText: "Call the bank" }).getByText(/01:30 to 03:30$/).waitFor();
      await list.page.screenshot({ path: screenshotPath("zone-short-day-list") });
      assert.deepEqual(list.errors, []);
      await list.close();

      const calendar = await calendarColumn(run, day);
      const block = calendar.column.locator(".vx-cal-block", { hasText: "Call the bank" });
      await block.waitFor();
      assert.equal(await block.locator(".vx-cal-block-time").textContent(), "01:30 to 03:30");
      await calendar.page.screenshot({ path: screenshotPath("zone-short-day-calendar") });
      assert.deepEqual(calendar.errors, []);
      await calendar.close();

      const slot = { taskId: 1, title: "Call the bank", startTime: "01:30", startDate: day, lengthMin: 60, extendMin: 15, ms: 60000 };
      const card = await run.open("notepopup=1", { width: 420, height: 320, events: [["slot-card", { ...slot, token: 2 }]] });
      await card.page.getByRole("dialog", { name: "Time is up. Call the bank. 01:30 to 03:30. Finished?" }).waitFor();
      await card.page.screenshot({ path: screenshotPath("zone-short-day-card") });
      assert.deepEqual(card.errors, []);
      await card.close();
    } finally {
      await run.stop();
    }
  });
});

// Under "AAA-10BBB-10:30,J364/23:30,J365/23:30" the clocks skip from 23:30 on 30 December to 00:00 on the 31st: a
// task at 23:45 that day rings at the next day's 00:00, where the list names it and the calendar draws it.
describe("a time in a gap across midnight", () => {
  it("is drawn on the next day at 00:00 and on no other day", async () => {
    const day = nextDecember30();
    const run = await runWithTask("AAA-10BBB-10:30,J364/23:30,J365/23:30", { dueDate: day, dueTime: "23:45" }, 600);
    try {
      const calendar = await calendarColumn(run, dayAfter(day));
      const block = calendar.column.locator(".vx-cal-block", { hasText: "Call the bank" });
      await block.waitFor();
      assert.equal(await block.locator(".vx-cal-block-time").textContent(), "00:00");
      assert.equal(await calendar.page.locator(`[data-drop="day:${day}"] .vx-cal-block`).count(), 0);
      await block.scrollIntoViewIfNeeded();
      await calendar.page.screenshot({ path: screenshotPath("zone-gap-across-midnight-calendar") });
      assert.deepEqual(calendar.errors, []);
      await calendar.close();
    } finally {
      await run.stop();
    }
  });
});
