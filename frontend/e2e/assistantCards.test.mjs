// The chat window's proposal and question cards against the real bridge shell: a stored create card applied and
// undone, and a question card with its chips. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, voxmereBin } from "./harness.mjs";

const seeder = resolve(dirname(voxmereBin), "tests", "vx_seed_cards");
let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

describe("cards in the chat window", () => {
  it("applies a card, undoes it and shows a question's chips", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "voxmere-e2e-cards-"));
    execFileSync(seeder, [dataDir]);
    const bridge = await startBridge({ dataDir, settings: { assistant_enabled: true } });
    await bridge.call("assistant_first_run_done", {}).catch(() => {});
    const { page, errors, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 800,
      storage: { "vx-nav-closed": "[]" },
    });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      await page.locator(".as-row-open-button").first().click();
      const card = page.locator(".ac-proposal");
      await card.waitFor();
      assert.equal(await card.getAttribute("data-phase"), "pending");
      await card.getByText("Call the bank").waitFor();
      await card.getByText("High").waitFor();
      const question = page.locator(".ac-question");
      await question.getByRole("button", { name: "9:00 AM" }).waitFor();
      await question.getByRole("button", { name: "9:00 PM" }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-cards-pending") });

      await card.getByRole("button", { name: "Create" }).click();
      await page.locator('.ac-proposal[data-phase="applied"]').waitFor();
      await card.getByText("Created. It is in your list on your Tasks page.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-card-applied") });

      await card.getByRole("button", { name: "Undo" }).click();
      await page.locator('.ac-proposal[data-phase="undone"]').waitFor();
      await card.getByText("Undone. Everything is as it was.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-card-undone") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
