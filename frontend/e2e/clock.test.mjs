// One clock on every screen, the one the system's locale writes: with a 12-hour and with a 24-hour locale in the
// bridge's environment, the morning card's start chips, the task list's times and Settings' pause line all follow
// it. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { clockLocale, screenshotPath, setUp } from "./harness.mjs";
import { NO_PLANNING_CARD, shifted, today } from "./tasksPage.mjs";

const offset = () => -new Date().getTimezoneOffset() || 0;

/** A backup of the bridge's data folder, made by the app itself without a passphrase; the file's path. */
async function backupOf(bridge) {
  const folder = mkdtempSync(join(tmpdir(), "voxmere-e2e-clock-backup-"));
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
    evening: "After 5 PM:", workday: "9:00 AM to 6:00 PM", made: /^Made \S+, \d{1,2}:\d{2} [AP]M by version /,
  },
  {
    name: "24-hour", twelve: false, chip: "After lunch, 14:00", row: "16:00", pause: "Paused until tomorrow, 00:09.",
    evening: "After 17:00:", workday: "09:00 to 18:00", made: /^Made \S+, \d{2}:\d{2} by version /,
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
