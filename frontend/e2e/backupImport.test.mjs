// The Import page's backup section against the real bridge shell: a locked backup made by one data folder is
// brought into an empty one, through a wrong and then the right passphrase, its facts and toggles, the running
// import and its report. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, tempFolder } from "./harness.mjs";

const passphrase = "Saffron-Kettle-Orbit-7391!";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A data folder with a task and a vocabulary term, and one locked backup of it made by the app itself. */
async function lockedBackup() {
  const source = await startBridge({ dataDir: tempFolder("voxmere-e2e-backup-source-") });
  const folder = tempFolder("voxmere-e2e-backups-");
  try {
    await source.call("task_create", { input: { title: "Water the ferns" }, tzOffsetMinutes: 0 });
    await source.call("save_vocabulary", { terms: ["Tollanvik"] });
    await source.call("backup_start", { folder, includeAudio: true, passphrase, isSetup: true });
    for (let i = 0; i < 600; i++) {
      const files = readdirSync(folder).filter((name) => name.endsWith(".vxbackup"));
      if (files.length === 1 && (await source.call("backup_job", {})) === null) return join(folder, files[0]);
      await sleep(100);
    }
    throw new Error("the source folder never finished its backup");
  } finally {
    await source.stop();
  }
}

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

describe("bringing back a backup", () => {
  it("opens a locked file after a wrong passphrase and imports what is missing", async () => {
    const file = await lockedBackup();
    const dataDir = tempFolder("voxmere-e2e-restore-");
    mkdirSync(dataDir, { recursive: true });
    const bridge = await startBridge({ dataDir });
    const { page, errors, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 1200,
      storage: { "vx-nav-closed": "[]" },
    });
    try {
      // No dialog can open in a headless browser: the shell's file dialog answers with the file.
      await page.route(/\/invoke\/plugin%3Adialog%7Copen$/, (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(file) }),
      );
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Import", exact: true }).click();
      await page.getByRole("heading", { name: "Bring back a backup" }).waitFor();
      await page.getByRole("button", { name: "Choose a backup file…" }).click();

      const field = page.getByLabel("Passphrase", { exact: true });
      await field.waitFor();
      await field.fill("not the passphrase");
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.getByText("That passphrase did not open this backup. Check it and try again.").waitFor();
      assert.equal(await field.isVisible(), true, "the file is kept and the passphrase asked again");
      await page.screenshot({ path: screenshotPath("import-backup-passphrase"), fullPage: true });

      await field.fill(passphrase);
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.getByText("1 task", { exact: true }).waitFor();
      await page.getByText("One file in this set.", { exact: false }).waitFor();
      for (const name of ["Dictations", "Notes", "Recordings", "Prompts", "Snippets and vocabulary", "Tasks", "Assistant conversations"])
        await page.getByRole("switch", { name }).waitFor();
      await page.getByRole("switch", { name: "Notes" }).click();
      assert.equal(await page.getByRole("switch", { name: "Notes" }).getAttribute("aria-checked"), "false");
      await page.screenshot({ path: screenshotPath("import-backup-facts"), fullPage: true });

      await page.locator(".bi-section").getByRole("button", { name: "Import", exact: true }).click();
      await page.getByRole("heading", { name: "Bringing back a backup" }).waitFor();
      await page.screenshot({ path: screenshotPath("import-backup-running"), fullPage: true });
      await page.getByRole("heading", { name: "Backup imported" }).waitFor({ timeout: 60000 });
      await page.getByText("1 task added").waitFor();
      await page.getByText("1 vocabulary term added").waitFor();
      await page.screenshot({ path: screenshotPath("import-backup-finished"), fullPage: true });

      const listed = await bridge.call("task_list", { filter: {}, today: "2026-01-05" });
      assert.ok(JSON.stringify(listed).includes("Water the ferns"), "the task is in the store");
      await page.getByRole("button", { name: "Done" }).click();
      await page.getByRole("button", { name: "Choose a backup file…" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
