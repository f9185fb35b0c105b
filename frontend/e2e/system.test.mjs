// Keep awake, updates and the diagnostics report in Settings, against the real bridge shell with power holds in
// memory, a loopback stand-in of the update server and a fixed answer for the Save dialog.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, tempFolder, until } from "./harness.mjs";

let browser;
let updateServer;
let updateUrl;

before(async () => {
  browser = await launchChromium();
  // Offers a newer version; the check reads the manifest only, so the signature is never looked at here.
  updateServer = createServer((request, response) => {
    const manifest = {
      version: "9.1.0",
      notes: "Faster start and a quieter icon.",
      platforms: { "linux-x86_64": { url: `${updateUrl}/file`, signature: "c2lnbmF0dXJl" } },
    };
    response.setHeader("Content-Type", "application/json");
    response.end(JSON.stringify(manifest));
  });
  await new Promise((ready) => updateServer.listen(0, "127.0.0.1", ready));
  updateUrl = `http://127.0.0.1:${updateServer.address().port}`;
});

after(async () => {
  await browser?.close();
  updateServer?.close();
});

async function openSettingsSection(bridge, section) {
  const window = await openWindow(browser, bridge, "", { leaveFirst: true });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await window.page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: section }).click();
  return window;
}

const row = (page, label) => page.locator(".k-setrow", { has: page.locator(".k-setrow-label", { hasText: label }) });

describe("Settings → Keep awake", () => {
  it("turns keep awake on for the chosen length and off again", async () => {
    const bridge = await startBridge({ env: { VOXMERE_TEST_POWER: "held" } });
    const { page, errors, close } = await openSettingsSection(bridge, "Keep awake");
    try {
      const main = row(page, "Keep this computer awake");
      const toggle = main.getByRole("switch", { name: "Keep awake" });
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      await page.screenshot({ path: screenshotPath("settings-keep-awake-off"), fullPage: true });
      await row(page, "How long").getByRole("combobox", { name: "How long" }).selectOption("60");
      await toggle.click();
      await main.locator(".k-setrow-sub", { hasText: "Keeping awake, 1 hour left" }).waitFor();
      assert.equal(await toggle.getAttribute("aria-checked"), "true");
      assert.match(await row(page, "On battery").locator(".k-setrow-sub").textContent(), /down to 20%/);
      await page.screenshot({ path: screenshotPath("settings-keep-awake-on"), fullPage: true });
      await toggle.click();
      await main.locator(".k-setrow-sub", { hasText: "Stops this PC from going to sleep" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Settings → Privacy → Updates", () => {
  it("shows a newer version from the update server and puts it off for a week", async () => {
    const bridge = await startBridge({ env: { VOXMERE_UPDATE_URL: `${updateUrl}/latest.json`, VOXMERE_UPDATE_PUBKEY: "dGVzdA==" } });
    const { page, errors, close } = await openSettingsSection(bridge, "Privacy");
    try {
      const version = row(page, "This version");
      await version.locator(".k-setrow-sub", { hasText: "Voxmere 9.1.0 is ready to install." }).waitFor();
      assert.equal(await version.locator(".k-setrow-label").textContent(), "This version: 1.0.4");
      assert.equal(await version.getByRole("button", { name: "Install and restart" }).count(), 1);
      await page.locator(".k-card", { hasText: "Updates" }).scrollIntoViewIfNeeded();
      await page.screenshot({ path: screenshotPath("settings-updates"), fullPage: true });
      await version.getByRole("button", { name: "Later" }).click();
      await version.locator(".k-setrow-sub", { hasText: "You chose to be reminded later." }).waitFor();
      const automatic = row(page, "Check for updates automatically").getByRole("switch");
      assert.equal(await automatic.getAttribute("aria-checked"), "true");
      await automatic.click();
      await page.waitForFunction(() => document.querySelector('[role="switch"][aria-label="Check for updates automatically"]')?.getAttribute("aria-checked") === "false");
      // The switch turns as it is pressed; the file is written when the setter's answer comes back.
      const settingsFile = () => JSON.parse(readFileSync(join(bridge.dataDir, "settings.json"), "utf8"));
      await until(() => settingsFile().auto_update_check === false, "the automatic check turned off in settings.json");
      const stored = settingsFile();
      assert.ok(stored.update_later_until > Date.now() / 1000 + 6 * 86400);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Settings → About → Diagnostics", () => {
  it("saves the report where the Save dialog answered and copies it", async () => {
    const target = join(tempFolder("voxmere-report-"), "report.md");
    const bridge = await startBridge({ env: { VOXMERE_TEST_SAVE_PATH: target } });
    const { page, errors, close } = await openSettingsSection(bridge, "About");
    try {
      const card = row(page, "Diagnostics report");
      await card.getByRole("button", { name: "Save…" }).click();
      await page.locator(".k-toast", { hasText: "Saved" }).waitFor();
      const report = readFileSync(target, "utf8");
      assert.match(report, /^# Voxmere diagnostics report\n\nMade .* UTC by Voxmere 1\.0\.4\./);
      assert.match(report, /## Settings\n\n\| Setting \| Value \|/);
      await card.getByRole("button", { name: "Copy" }).click();
      // Copying goes through the clipboard command; where this build has none, its sentence shows under the row.
      await page.locator(".k-toast", { hasText: "Copied" }).or(card.locator(".k-setrow-note")).first().waitFor();
      await card.scrollIntoViewIfNeeded();
      await page.screenshot({ path: screenshotPath("settings-diagnostics"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
