// One clock on every screen, the one the system's locale writes: with a 12-hour and with a 24-hour locale in the
// bridge's environment, the morning card's start chips, the task list's times and Settings' pause line all follow
// it. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { clockLocale, languageAndClock, screenshotPath, setUp, tempFolder, until } from "./harness.mjs";
import { NO_PLANNING_CARD, shifted, today } from "./tasksPage.mjs";

const offset = () => -new Date().getTimezoneOffset() || 0;

/** A backup of the bridge's data folder, made by the app itself without a passphrase; the file's path. */
async function backupOf(bridge) {
  const folder = tempFolder("voxmere-e2e-clock-backup-");
  await bridge.call("backup_start", { folder, includeAudio: false, passphrase: null, isSetup: true });
  for (let i = 0; i < 600; i++) {
    const files = readdirSync(folder).filter((name) => name.endsWith(".vxbackup"));
    if (files.length === 1 && (await bridge.call("backup_job", {})) === null) return join(folder, files[0]);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the backup never finished");
}

const CLOCKS = [
  {
    name: "12-hour", twelve: true, chip: "After lunch, 2:00 PM", row: "4:00 PM", pause: "Paused until tomorrow, 12:09 AM.",
    evening: "After 5 PM:", workday: "9:00 AM to 6:00 PM", made: /^Made [A-Z][a-z]{2} \d{1,2} [A-Z][a-z]{2}( \d{4})?, \d{1,2}:\d{2} [AP]M by version /,
  },
  {
    name: "24-hour", twelve: false, chip: "After lunch, 14:00", row: "16:00", pause: "Paused until tomorrow, 00:09.",
    evening: "After 17:00:", workday: "09:00 to 18:00", made: /^Made [A-Z][a-z]{2} \d{1,2} [A-Z][a-z]{2}( \d{4})?, \d{2}:\d{2} by version /,
  },
];

describe("the person's clock", () => {
  for (const clock of CLOCKS) {
    it(`follows a ${clock.name} locale on the planning chips, the task list, Settings' times and a backup's making time`, async () => {
      const run = await setUp({ settings: { tasks_enabled: true }, env: clockLocale(clock.twelve) });
      try {
        assert.equal(await run.bridge.call("get_24_hour_clock"), !clock.twelve);
        const call = (name, args) => run.bridge.call(name, { ...args, tzOffsetMinutes: offset() });
        await call("task_create", { input: { title: "Call the plumber", dueDate: today, dueTime: "16:00", notes: "" } });
        await call("task_create", { input: { title: "Write the letter", notes: "" } });
        await call("followups_pause_set", { untilLocal: `${shifted(1)} 00:09` });

        const { page, errors, close } = await run.open("", { width: 1100, height: 900, reducedMotion: "reduce", leaveFirst: true });
        let answered = false;
        page.on("request", (r) => /\/invoke\/planning_(answer|save_day)$/.test(r.url()) && (answered = true));
        const morning = { ...NO_PLANNING_CARD, card: "morning", minute: 540 };
        await page.route("**/invoke/planning_get", (route) =>
          route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answered ? NO_PLANNING_CARD : morning) }),
        );
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
        const card = page.getByRole("region", { name: "Plan your day" });
        await card.getByRole("button", { name: "Write the letter" }).click();
        await card.getByRole("button", { name: clock.chip, exact: true }).waitFor();
        await page.locator(".tk-row", { hasText: "Call the plumber" }).getByText(clock.row, { exact: true }).waitFor();
        await page.screenshot({ path: screenshotPath(`clock-${clock.name}-tasks`) });

        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
        await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
        await page.getByText(clock.pause, { exact: true }).waitFor();
        await page.getByText(clock.evening).waitFor();
        await page.screenshot({ path: screenshotPath(`clock-${clock.name}-settings`) });

        await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Floating icon" }).click();
        const progress = page.locator(".k-setrow", { hasText: "Today's progress" });
        await progress.getByText("More about this").click();
        await progress.getByText(`or ${clock.workday} when you have none`).waitFor();
        await page.screenshot({ path: screenshotPath(`clock-${clock.name}-floating-icon`) });

        // No dialog can open in a headless browser: the shell's file dialog answers with the file.
        const file = await backupOf(run.bridge);
        await page.route(/\/invoke\/plugin%3Adialog%7Copen$/, (route) =>
          route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(file) }),
        );
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Import", exact: true }).click();
        await page.getByRole("button", { name: "Choose a backup file…" }).click();
        const made = page.locator(".bi-text", { hasText: /^Made / });
        await made.waitFor();
        assert.match(await made.textContent(), clock.made);
        await page.screenshot({ path: screenshotPath(`clock-${clock.name}-import`) });
        assert.deepEqual(errors, []);
        await close();
      } finally {
        await run.stop();
      }
    });
  }
});

// One date form with one clock: the add field's chip, the list's row, the board's card and the backend's own
// sentence about the day name the task's date alike, in every language and with either clock, and a 24-hour clock
// shows no 12-hour time anywhere on those screens.
const SHORT_DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const shortDateOf = (day) => {
  const [y, m, d] = day.split("-").map(Number);
  const at = new Date(Date.UTC(y, m - 1, d));
  const text = `${SHORT_DAYS[at.getUTCDay()]} ${d} ${SHORT_MONTHS[m - 1]}`;
  return y === new Date().getFullYear() ? text : `${text} ${y}`;
};
const TWELVE_HOUR = /\b\d{1,2}(:\d{2})? ?([AaPp][Mm]|[ap]\.m\.)(?![A-Za-z])/;

describe("one date form and one clock", () => {
  for (const [language, twelve] of [["en_GB", false], ["en_GB", true], ["en_US", false], ["en_US", true]]) {
    const name = `${language}, ${twelve ? "12" : "24"}-hour`;
    it(`${name}: the chip, the list, the board's card and the backend's sentence name one date`, async () => {
      const run = await setUp({ settings: { tasks_enabled: true }, env: languageAndClock(language, twelve) });
      try {
        const time = twelve ? "3:00 PM" : "15:00";
        const options = {
          width: 1280,
          height: 900,
          reducedMotion: "reduce",
          locale: language.replace("_", "-"),
          answers: { planning_get: NO_PLANNING_CARD },
          leaveFirst: true,
        };
        const { page, errors, close } = await run.open("", { ...options, storage: { "vx-tasks-view": "list" } });
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
        const form = page.getByRole("form", { name: "Add a task" });
        const field = form.getByRole("textbox", { name: "New task" });
        await field.fill(`Paint the fence in two weeks at ${twelve ? "3pm" : "15:00"}`);
        const chip = form.locator(".vx-chip").first();
        await chip.waitFor();
        const chipText = (await chip.textContent()).trim();
        await field.press("Enter");
        let task;
        await until(async () => {
          const list = await run.bridge.call("task_list", { filter: { view: "all" }, today });
          task = list.rows.find((t) => t.title === "Paint the fence");
          return !!task;
        }, "the added task");
        const when = `${shortDateOf(task.dueDate)}, ${time}`;
        assert.equal(chipText, when, "the chip");
        const row = page.locator(".tk-row", { hasText: "Paint the fence" });
        await row.getByText(when, { exact: true }).waitFor();
        await page.screenshot({ path: screenshotPath(`clock-dates-${language}-${twelve ? 12 : 24}-list`) });

        const suggestion = await run.bridge.call("task_suggest_start", {
          deadlineDate: task.dueDate, deadlineTime: "17:00", lengthMin: 60, tzOffsetMinutes: offset(),
        });
        // The follow-ups' day phrase writes no year, even for a day of the next one.
        const day = shortDateOf(task.dueDate).replace(/ \d{4}$/, "");
        const [five, four] = twelve ? ["5:00 PM", "4:00 PM"] : ["17:00", "16:00"];
        assert.equal(suggestion.text, `To finish by ${day} at ${five}, start ${day} at ${four}. Remind me then?`);

        if (!twelve) assert.doesNotMatch(await page.locator("main").innerText(), TWELVE_HOUR);
        assert.deepEqual(errors, []);
        await close();

        const board = await run.open("", { ...options, storage: { "vx-tasks-view": "board" } });
        await board.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
        const card = board.page.locator(".vx-card", { hasText: "Paint the fence" });
        await card.getByText(when, { exact: true }).waitFor();
        await board.page.screenshot({ path: screenshotPath(`clock-dates-${language}-${twelve ? 12 : 24}-board`) });
        if (!twelve) assert.doesNotMatch(await board.page.locator("main").innerText(), TWELVE_HOUR);
        assert.deepEqual(board.errors, []);
        await board.close();
      } finally {
        await run.stop();
      }
    });
  }
});
