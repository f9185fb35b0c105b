// The Backup screen against the real bridge shell: home with its schedule select and protection row, a backup
// made by hand followed to "Backup saved" and written into the folder, and the setup view with a generated
// passphrase. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { python, screenshotPath, setUp, startKeyring, tempFolder } from "./harness.mjs";

const dataDir = tempFolder("voxmere-e2e-backup-");
const folder = join(dataDir, "Backups");
mkdirSync(folder);
writeFileSync(
  join(dataDir, "backup-prefs.json"),
  JSON.stringify({ configured: true, folder, includeAudio: true, protected: false, schedule: "off" }),
);

// Dictations with recordings enough that a backup runs for a few seconds, in the history's own table layout.
const fillHistory = (path, rows) => {
  const script =
    "import os, sqlite3, sys\n" +
    "db = sqlite3.connect(sys.argv[1])\n" +
    "db.execute('CREATE TABLE History (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT NOT NULL, asrText TEXT, " +
    "formattedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB)')\n" +
    "db.executemany('INSERT INTO History(timestamp, asrText, audio) VALUES (?, ?, ?)', " +
    "[('2026-01-01 10:00:%02d.000 +00:00' % (i % 60), 'words %d' % i, os.urandom(1 << 19)) for i in range(int(sys.argv[2]))])\n" +
    "db.commit()\n";
  assert.equal(spawnSync(python, ["-c", script, path, String(rows)]).status, 0);
};

let open, stop;
before(async () => ({ open, stop } = await setUp({ dataDir })));
after(() => stop());

async function openBackup(page) {
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Backup" }).click();
}

describe("backup screen", () => {
  it("backs up by hand and shows the saved file", async () => {
    const { page, errors, close } = await open("", { width: 1100, height: 900 });
    try {
      await openBackup(page);
      await page.getByText("No backup in this folder yet.", { exact: false }).waitFor();
      await page.getByRole("combobox", { name: "Automatic backups" }).waitFor();
      await page.getByText("No passphrase. Anyone who gets a backup file can read it.").waitFor();
      await page.screenshot({ path: screenshotPath("backup-home") });

      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByRole("heading", { name: "Backup saved" }).waitFor();
      await page.getByText("It was opened again and checked after it was saved.", { exact: false }).waitFor();
      await page.screenshot({ path: screenshotPath("backup-saved") });
      const files = readdirSync(folder).filter((name) => name.endsWith(".vxbackup"));
      assert.equal(files.length, 1);

      await page.getByRole("button", { name: "Done" }).click();
      await page.getByText("Last backup just now", { exact: false }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("names the list a damaged file kept out of the backup, there and in the status", async () => {
    writeFileSync(join(dataDir, "snippets.json"), '[{"trigger":');
    const { page, errors, close } = await open("", { width: 1100, height: 900 });
    const notice = "Your snippets are not in this backup: their file could not be read.";
    try {
      await openBackup(page);
      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByRole("heading", { name: "Backup saved" }).waitFor();
      await page.getByRole("status").filter({ hasText: notice }).waitFor();
      await page.screenshot({ path: screenshotPath("backup-saved-left-out") });
      await page.getByRole("button", { name: "Done" }).click();
      await page.getByText(notice).waitFor();
      await page.screenshot({ path: screenshotPath("backup-home-left-out") });
      assert.deepEqual(errors, []);
    } finally {
      writeFileSync(join(dataDir, "snippets.json"), "[]");
      await close();
    }
  });

  it("sets up a lock with a generated passphrase", async () => {
    const { page, errors, close } = await open("", { width: 1100, height: 1100 });
    try {
      await openBackup(page);
      await page.getByRole("button", { name: "Change settings" }).click();
      await page.getByRole("heading", { name: "Backup settings" }).waitFor();
      await page.getByRole("radio", { name: "Passphrase" }).click();
      await page.getByRole("button", { name: "Generate one for me" }).click();
      const field = page.getByLabel("Passphrase", { exact: true });
      await page.waitForFunction(() => {
        const input = document.querySelector('input[aria-label="Passphrase"]');
        return input && input.value.length >= 12;
      });
      assert.ok((await field.inputValue()).length >= 12);
      const save = page.getByRole("button", { name: "Save and back up now" });
      assert.equal(await save.isDisabled(), true, "a generated passphrase needs the saved toggle first");
      await page.getByRole("switch", { name: "I have saved this passphrase somewhere safe, such as a password manager." }).click();
      await page.waitForFunction(() => {
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Save and back up now");
        return button && !button.disabled;
      });
      await page.screenshot({ path: screenshotPath("backup-setup") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("asks for the passphrase when the kept one is gone, and backs up with it", async () => {
    const lostDir = tempFolder("voxmere-e2e-backup-lost-");
    const lostFolder = join(lostDir, "Backups");
    mkdirSync(lostFolder);
    writeFileSync(
      join(lostDir, "backup-prefs.json"),
      JSON.stringify({ configured: true, folder: lostFolder, includeAudio: true, protected: true, schedule: "off", rememberPassphrase: true }),
    );
    // A keychain of its own that holds no passphrase (or none at all): the kept passphrase cannot be had.
    const keyring = await startKeyring();
    const lost = await setUp({ dataDir: lostDir, env: keyring.env ?? {} });
    const { page, errors, close } = await lost.open("", { width: 1100, height: 900 });
    try {
      await openBackup(page);
      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByRole("heading", { name: "The backup needs your passphrase" }).waitFor();
      await page.getByRole("button", { name: "Enter the passphrase" }).click();
      await page.getByRole("heading", { name: "Back up now" }).waitFor();
      await page.getByLabel("Passphrase", { exact: true }).fill("Saffron-Kettle-Orbit-7391!");
      await page.getByRole("button", { name: "Back up", exact: true }).click();
      await page.getByRole("heading", { name: "Backup saved" }).waitFor();
      assert.equal(readdirSync(lostFolder).filter((name) => name.endsWith(".vxbackup")).length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await lost.stop();
      keyring.stop();
    }
  });

  it("shows the passphrase as no longer kept when the keychain would not let it go", async () => {
    const keptDir = tempFolder("voxmere-e2e-backup-kept-");
    const keptFolder = join(keptDir, "Backups");
    mkdirSync(keptFolder);
    writeFileSync(
      join(keptDir, "backup-prefs.json"),
      JSON.stringify({ configured: true, folder: keptFolder, includeAudio: true, protected: true, schedule: "daily", rememberPassphrase: true }),
    );
    // No session bus answers at that address, so the keychain cannot be read or cleared.
    const kept = await setUp({ dataDir: keptDir, env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(keptDir, "no-bus")}` } });
    const { page, errors, close } = await kept.open("", { width: 1100, height: 900 });
    try {
      await openBackup(page);
      await page.getByRole("button", { name: "Stop keeping it" }).click();
      await page.getByText("the keyring would not let it be removed", { exact: false }).waitFor();
      await page.getByRole("button", { name: "Keep it", exact: true }).waitFor();
      await page.getByText("Locked with a passphrase. You enter it each time, so backups cannot run by themselves.").waitFor();
      assert.equal(await page.getByRole("combobox", { name: "Automatic backups" }).inputValue(), "off");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await kept.stop();
    }
  });

  it("stops a running backup and says nothing was saved", async () => {
    const bigDir = tempFolder("voxmere-e2e-backup-stop-");
    const bigFolder = join(bigDir, "Backups");
    mkdirSync(bigFolder);
    fillHistory(join(bigDir, "voxmere-history.sqlite"), 400);
    writeFileSync(
      join(bigDir, "backup-prefs.json"),
      JSON.stringify({ configured: true, folder: bigFolder, includeAudio: true, protected: false, schedule: "off" }),
    );
    const big = await setUp({ dataDir: bigDir });
    // The running view for the screenshot, as a screen opened while a backup runs elsewhere shows it: a real
    // backup of this size may end while a screenshot is taken.
    const shown = await big.open("", { width: 1100, height: 900, answers: { backup_job: "backup" } });
    try {
      await openBackup(shown.page);
      await shown.page.getByRole("heading", { name: "Backing up" }).waitFor();
      await shown.page.getByRole("button", { name: "Stop" }).waitFor();
      await shown.page.screenshot({ path: screenshotPath("backup-running") });
    } finally {
      await shown.close();
    }
    const { page, errors, close } = await big.open("", { width: 1100, height: 900 });
    try {
      await openBackup(page);
      await page.getByRole("button", { name: "Back up now" }).click();
      await page.getByRole("heading", { name: "Backing up" }).waitFor();
      await page.getByText("Saving your history. You can keep using Voxmere while this runs.").waitFor();
      // The running view shows as soon as the button is pressed; stop as soon as the backend counts rows, so the
      // stop reaches a backup that has begun and has not ended yet.
      await page.getByText(/^[\d,]+ of [\d,]+$/).waitFor();
      await page.getByRole("button", { name: "Stop" }).click();
      await page.getByRole("heading", { name: "Backup stopped" }).waitFor();
      await page.getByText("You stopped it. Nothing was saved and nothing was left behind.").waitFor();
      await page.screenshot({ path: screenshotPath("backup-stopped") });
      assert.deepEqual(readdirSync(bigFolder), [], "no file and no partial file is left");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await big.stop();
    }
  });
});
