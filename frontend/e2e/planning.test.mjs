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

const row = (page, label) => page.locator(".k-setrow", { has: page.locator(".k-setrow-label", { hasText: label }) });

describe("Settings → Tasks → Planning", () => {
  it("changes the planning style and the evening review, and refuses the evening switch under flow", async () => {
    const { page, errors, close } = await run.open("", { timeout: 10000, leaveFirst: true });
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
