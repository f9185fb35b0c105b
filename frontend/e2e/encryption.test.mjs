// Encryption in headless chromium against the real bridge shell and a private keyring: the Encryption panel in
// Settings → Privacy turns encryption on with its progress shown and off again, and the locked screen appears
// when the keychain has no key for an encrypted history. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, python, screenshotPath, startBridge, startKeyring, tempFolder, voxmereBin } from "./harness.mjs";

const backupMaker = resolve(dirname(voxmereBin), "tests", "vx_make_locked_backup");
const passphrase = "Saffron-Kettle-Orbit-7391!";
const sqliteHeader = Buffer.from("SQLite format 3\0", "latin1");
const sealedMagic = Buffer.from("VXENC1\0", "latin1");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function makeDatabase(path, rows) {
  const script =
    "import sqlite3, sys\n" +
    "db = sqlite3.connect(sys.argv[1])\n" +
    "db.execute('CREATE TABLE items(id INTEGER PRIMARY KEY, text TEXT)')\n" +
    "db.executemany('INSERT INTO items(text) VALUES (?)', [('row %d' % i,) for i in range(int(sys.argv[2]))])\n" +
    "db.commit()\n";
  assert.equal(spawnSync(python, ["-c", script, path, String(rows)]).status, 0);
}

function rowCount(path) {
  const script = "import sqlite3, sys\nprint(sqlite3.connect(sys.argv[1]).execute('SELECT count(*) FROM items').fetchone()[0])";
  return Number(spawnSync(python, ["-c", script, path], { encoding: "utf8" }).stdout.trim());
}

const head = (path, n) => readFileSync(path).subarray(0, n);

/** A data folder with three databases, both side files and a fresh passphrase-locked backup. */
function encryptableFolder() {
  const dir = tempFolder("voxmere-e2e-");
  const databases = ["voxmere-history.sqlite", "voxmere-prompts.sqlite", "voxmere-tasks.sqlite"].map((n) => join(dir, n));
  databases.forEach((path, i) => makeDatabase(path, 20 + i));
  const sideFiles = [join(dir, "snippets.json"), join(dir, "vocabulary.txt")];
  writeFileSync(sideFiles[0], '[{"trigger":"sig","text":"Kind regards"}]');
  writeFileSync(sideFiles[1], "Voxmere\nTollanvik\n");
  assert.equal(spawnSync(backupMaker, [join(dir, "Backups"), passphrase]).status, 0);
  writeFileSync(join(dir, "backup-prefs.json"), JSON.stringify({ configured: true, folder: join(dir, "Backups") }));
  return { dir, databases, sideFiles };
}

let keyring;
let browser;

before(async () => {
  keyring = existsSync(backupMaker) ? await startKeyring() : { unavailable: `${backupMaker} was not built`, stop() {} };
  browser = await launchChromium();
  if (keyring.unavailable) console.log(`# skipped: ${keyring.unavailable}`);
});

after(async () => {
  await browser?.close();
  keyring?.stop();
});

const openMain = (bridge) => openWindow(browser, bridge, "", { height: 760 });

async function openPrivacy(page) {
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Privacy" }).click();
  await page.getByRole("heading", { name: "Encryption" }).waitFor();
}

describe("encryption", () => {
  it("the panel turns encryption on with its progress shown, and off again", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const folder = encryptableFolder();
    const bridge = await startBridge({ dataDir: folder.dir, env: keyring.env });
    const { page, errors, close } = await openMain(bridge);
    try {
      await openPrivacy(page);
      // Every line the running panel shows is kept, however quickly the run goes.
      await page.evaluate(() => {
        window.seenLines = [];
        new MutationObserver(() => {
          const row = document.querySelector(".encryption-run");
          if (row) window.seenLines.push(row.textContent);
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await page.getByRole("button", { name: "Turn on", exact: true }).click();
      await page.getByLabel("Backup passphrase").fill(passphrase);
      await page.screenshot({ path: screenshotPath("encryption-passphrase") });
      await page.getByRole("button", { name: "Encrypt my history" }).click();
      await page
        .getByText("Your history is encrypted. Every file was checked before it replaced the original.")
        .waitFor({ timeout: 60000 });
      const lines = await page.evaluate(() => window.seenLines);
      assert.ok(lines.some((l) => l.includes("Encrypting your history")), lines.join(" | "));
      assert.ok(lines.some((l) => /File \d of \d: writing a converted copy\./.test(l)), lines.join(" | "));
      await page.getByText("Your history is encrypted on this PC").waitFor();
      await page.screenshot({ path: screenshotPath("encryption-on") });
      for (const path of folder.databases) assert.notDeepEqual(head(path, 16), sqliteHeader, path);
      for (const path of folder.sideFiles) assert.deepEqual(head(path, 7), sealedMagic, path);

      await page.getByRole("button", { name: "Turn off", exact: true }).click();
      await page.getByRole("button", { name: "Turn it off", exact: true }).click();
      await page
        .getByText(
          "Encryption is off. Your history is stored as it was before, and the key has been removed from the Secret Service keyring.",
        )
        .waitFor({ timeout: 60000 });
      await page.getByRole("button", { name: "Turn on", exact: true }).waitFor();
      folder.databases.forEach((path, i) => {
        assert.deepEqual(head(path, 16), sqliteHeader, path);
        assert.equal(rowCount(path), 20 + i);
      });
      assert.equal(readFileSync(folder.sideFiles[1], "utf8"), "Voxmere\nTollanvik\n");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("the locked screen appears when the keychain has no key for an encrypted history", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const dir = tempFolder("voxmere-e2e-");
    writeFileSync(join(dir, "voxmere-history.sqlite"), Buffer.alloc(8192, 0x5a));  // not SQLite: an encrypted history
    const bridge = await startBridge({ dataDir: dir, env: keyring.env });
    const { page, errors, close } = await openMain(bridge);
    try {
      const screen = page.getByRole("dialog", { name: "Your history is locked" });
      await screen.waitFor();
      assert.equal(await screen.getAttribute("data-phase"), "absent");
      await page.getByText("This PC no longer has the key to your history.", { exact: false }).waitFor();
      await page.screenshot({ path: screenshotPath("locked-screen") });
      await page.getByLabel("Backup passphrase").fill("Not-The-Passphrase-1!");
      await page.getByRole("button", { name: "Unlock", exact: true }).click();
      await page
        .getByText(
          "The spare copy of the key is not on this computer, so the passphrase cannot unlock it. Import your latest backup on the Import page instead.",
        )
        .waitFor();
      await page.getByRole("button", { name: "Continue without my history" }).click();
      await page.locator('nav[aria-label="Pages"]').waitFor();
      assert.equal(await screen.count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
