// The setup wizard, the open-source notices and the recommended-settings card against the real bridge shell.
// Commands whose subsystems are not in this build answer "… is not available in this build yet.", and the
// screens follow their failure paths.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge } from "./harness.mjs";

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

// Leaving the page first lets the answers of its last calls arrive before the bridge is stopped.
const openMain = (bridge) => openWindow(browser, bridge, "", { leaveFirst: true });

describe("the setup wizard", () => {
  it("greets a first start, walks through the failure paths of the missing subsystems and lets the person in", async () => {
    const bridge = await startBridge({ fresh: true });
    const { page, errors, close } = await openMain(bridge);
    try {
      const wizard = page.locator(".su");
      await wizard.getByRole("heading", { name: "Welcome to Voxmere" }).waitFor();
      assert.equal(await page.locator('nav[aria-label="Pages"]').count(), 0, "the frame waits behind the wizard");
      assert.equal(await wizard.getByRole("img", { name: "Voxmere" }).count(), 1);
      assert.equal(await wizard.locator(".su-eyebrow").textContent(), "Step 1 of 5");
      assert.match(await wizard.locator(".su-terms").textContent(), /^By choosing Agree and continue, you accept/);
      assert.equal(await wizard.locator(".su-skip").count(), 0, "no skip before the terms are accepted");
      await page.evaluate(() => document.fonts.ready);
      await page.locator(".su-banner img").evaluate((img) => img.decode());
      await page.screenshot({ path: screenshotPath("wizard-first-step") });

      await wizard.getByRole("button", { name: "Agree and continue" }).click();
      await wizard.getByText("Step 2 of 5").waitFor();
      const agreement = JSON.parse(readFileSync(join(bridge.dataDir, "agreement.json"), "utf8"));
      assert.equal(agreement.version, "1.0");
      // The permissions are read: no microphone exists here, so its row says so (no Allow button that could not
      // help) and its mark is "not yet", and neither mark is left unknown.
      await wizard.getByRole("img", { name: "Not yet" }).first().waitFor();
      await wizard.getByText("No microphone found").waitFor();
      assert.equal(await wizard.getByRole("button", { name: "Allow microphone" }).count(), 0);
      assert.equal(await wizard.getByRole("alert").filter({ hasText: "get_permissions" }).count(), 0);
      assert.equal(await wizard.getByRole("img", { name: "Not known yet" }).count(), 0);
      assert.equal(await wizard.locator(".su-skip").count(), 1);
      await wizard.getByRole("button", { name: "Skip for now" }).click();

      await wizard.getByText("Step 3 of 5").waitFor();
      // The model list is read now that the permissions answer: the default speech model is offered.
      assert.equal(await wizard.getByRole("button", { name: /^Download .+ \(\d+ MB\)$/ }).isDisabled(), false);
      assert.equal(await wizard.getByRole("button", { name: "Choose a different model" }).count(), 1);
      await wizard.getByRole("button", { name: "Skip for now" }).click();

      await wizard.getByText("Step 4 of 5").waitFor();
      const keys = wizard.getByRole("radiogroup", { name: "Dictation key" });
      // The keys of a PC keyboard, Right Alt chosen from the first run (the keyboard reports no Fn key), no Fn note.
      assert.deepEqual(await keys.locator("label").allTextContents(), ["Super+Shift+D", "Right Super", "Right Alt", "Right Shift"]);
      await wizard.getByText("Super+Shift+D always keeps working as a backup.", { exact: false }).waitFor();
      assert.equal(await keys.getByRole("radio", { name: "Right Alt" }).isChecked(), true);
      assert.equal(await wizard.getByText("When you press Fn", { exact: false }).count(), 0);
      await keys.getByText("Right Shift").click();
      for (let i = 0; i < 50 && (await bridge.call("get_hotkey")) !== "right_shift"; i++) await page.waitForTimeout(100);
      assert.equal(await bridge.call("get_hotkey"), "right_shift");
      assert.equal(await keys.getByRole("radio", { name: "Right Shift" }).isChecked(), true);
      assert.deepEqual(await bridge.call("get_active_shortcut"), { label: "Right Shift", registered: true });
      await wizard.getByRole("button", { name: "Continue" }).click();

      await wizard.getByText("Step 5 of 5").waitFor();
      assert.equal(await wizard.locator(".su-skip").count(), 0, "no skip on the practice step");
      const box = wizard.getByRole("textbox", { name: "What you said" });
      assert.equal(await box.isDisabled(), true);
      assert.equal(await box.getAttribute("placeholder"), "Waiting for the speech model");
      await wizard.getByText("Dictation needs a speech model, and there is none on this PC yet.").waitFor();
      await wizard.getByRole("button", { name: "Start using Voxmere" }).click();

      await page.locator('nav[aria-label="Pages"]').waitFor();
      assert.equal(await wizard.count(), 0);
      const stored = JSON.parse(readFileSync(join(bridge.dataDir, "settings.json"), "utf8"));
      assert.equal(stored.setup_completed, true);
      assert.equal(await bridge.call("setup_needed"), false);

      await page.reload();
      await page.locator('nav[aria-label="Pages"]').waitFor();
      assert.equal(await page.locator(".su").count(), 0, "a finished setup does not come back");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      assert.equal(await bridge.stop(), 0, `the bridge did not stop cleanly\n${bridge.stderr()}`);
    }
  });

  it("opens on the status board in review mode and closes without marking anything", async () => {
    const bridge = await startBridge();
    const { page, errors, close } = await openMain(bridge);
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings" }).click();
      await page.getByRole("button", { name: "Open", exact: true }).click();
      const wizard = page.locator(".su");
      await wizard.getByRole("heading", { name: "Setup and status" }).waitFor();
      await wizard.getByText("Not tried yet. Read a sentence and watch your words come back").waitFor();
      // The key line fills in when its own read answers.
      await wizard.locator(".su-keyline").filter({ hasText: "Your dictation key is Right Alt." }).waitFor();
      assert.equal(await wizard.getByText("Off. Optional; change it under AI Models").count(), 1);

      // A row opens its step; every way out of a step leads back to the board.
      await wizard.locator(".k-row-main").filter({ hasText: "Speech model" }).click();
      assert.equal(await wizard.locator(".su-eyebrow").textContent(), "Speech model");
      await wizard.getByRole("button", { name: "Done", exact: true }).click();
      await wizard.getByRole("heading", { name: "Setup and status" }).waitFor();
      assert.equal(await wizard.locator(".su-skip").count(), 0);

      await wizard.getByRole("button", { name: "Done", exact: true }).click();
      await wizard.waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      assert.equal(await bridge.stop(), 0, `the bridge did not stop cleanly\n${bridge.stderr()}`);
    }
  });
});

describe("the open-source notices", () => {
  it("lists every component of this build, searches by licence and shows a licence text", async () => {
    const bridge = await startBridge();
    const { page, errors, close } = await openMain(bridge);
    try {
      const doc = JSON.parse(await bridge.call("get_open_source_notices"));
      const total = doc.groups.reduce((n, g) => n + g.items.length, 0);
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings" }).click();
      await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "About" }).click();
      await page.getByText("Open-source licenses", { exact: true }).locator("..").locator("..").getByRole("button", { name: "View" }).click();

      const dialog = page.getByRole("dialog", { name: "Open-source licenses" });
      await dialog.locator(".osl-foot").waitFor();
      assert.equal(
        await dialog.locator(".osl-lede").textContent(),
        `Voxmere 1.0.4 is built on ${total} open-source components. Their licenses ask that these notices travel with every copy, so here they are.`,
      );
      assert.equal(await dialog.getByRole("button", { name: "Close" }).evaluate((b) => b === document.activeElement), true);
      assert.ok(await dialog.getByText("sqlite3", { exact: true }).count());
      assert.ok(await dialog.getByText("react", { exact: true }).count());

      await dialog.getByRole("textbox", { name: "Search the components" }).fill("ofl");
      assert.deepEqual(await dialog.locator(".osl-name").allTextContents(), ["@fontsource/instrument-serif"]);
      assert.equal(await dialog.locator(".osl-group").count(), 1, "groups left empty are hidden");
      assert.match(await dialog.locator(".osl-lede").textContent(), new RegExp(`built on ${total} `));

      const row = dialog.getByRole("button", { name: /@fontsource\/instrument-serif/ });
      await row.click();
      assert.equal(await row.getAttribute("aria-expanded"), "true");
      assert.match(await dialog.locator(".osl-text").first().textContent(), /SIL OPEN FONT LICENSE/i);

      await dialog.getByRole("textbox", { name: "Search the components" }).fill("no such thing");
      await dialog.getByText("Nothing matches “no such thing”.").waitFor();

      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      assert.equal(await bridge.stop(), 0, `the bridge did not stop cleanly\n${bridge.stderr()}`);
    }
  });
});

describe("the recommended-settings card at the end of Settings → About", () => {
  it("lists a changed setting with its label and both values, and a restore empties the list", async () => {
    const bridge = await startBridge();
    await bridge.call("set_electron_focus", { enabled: false });
    const { page, errors, close } = await openMain(bridge);
    try {
      const [difference] = await bridge.call("get_recommended_settings_diff");
      assert.equal(difference.field, "electron_focus");

      await page.locator("nav .nav-text", { hasText: "Settings" }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "About" }).click();
      const card = page.locator(".rec-card");
      await card.getByRole("button", { name: "Restore recommended settings" }).click();
      await card.getByText("This will change:").waitFor();
      const row = card.locator(".k-setrow").filter({ hasText: difference.label });
      assert.equal(await row.locator(".k-setrow-label").textContent(), difference.label);
      assert.equal(await row.locator(".k-setrow-sub").textContent(), `${difference.from}  ${difference.to}`);
      assert.equal(await row.locator(".k-setrow-sub svg").count(), 1, "an arrow stands between the two values");

      await card.getByRole("button", { name: "Confirm" }).click();
      await page.getByText("Recommended settings restored").waitFor();
      assert.deepEqual(await bridge.call("get_recommended_settings_diff"), []);

      await card.getByRole("button", { name: "Restore recommended settings" }).click();
      await card.getByText("You’re already on the recommended settings.").waitFor();
      await card.getByRole("button", { name: "Close" }).click();
      await card.getByRole("button", { name: "Restore recommended settings" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      assert.equal(await bridge.stop(), 0, `the bridge did not stop cleanly\n${bridge.stderr()}`);
    }
  });
});
