// The Vocabulary and Snippets pages and Settings → Cleanup and Code Mode in headless chromium against the real
// bridge shell. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, tempFolder } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

const nav = (page, label) => page.locator('nav[aria-label="Pages"]').getByRole("button", { name: label, exact: true });
const row = (page, label) => page.locator(".k-setrow", { has: page.locator(".k-setrow-label", { hasText: label }) });

/** A data folder holding the given side files. */
function folderWith(files) {
  const dataDir = tempFolder("voxmere-e2e-");
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dataDir, name), text);
  return dataDir;
}

/** The main window with every sidebar group unfolded. */
const open = (bridge, options = {}) =>
  openWindow(browser, bridge, "", { width: 1100, height: 800, storage: { "vx-nav-closed": "[]" }, ...options });

const stored = (bridge, name) => readFileSync(join(bridge.dataDir, name), "utf8");

describe("Vocabulary page", () => {
  it("adds, ignores a duplicate in another case, removes a term stored twice and shows its usage", async () => {
    const bridge = await startBridge({ dataDir: folderWith({ "vocabulary.txt": "Acme\nZed\nAcme\n" }) });
    // How many stored dictations hold each term comes from the history, which this folder does not have.
    const { page, errors, close } = await open(bridge, { answers: { vocabulary_usage: [["Acme", 2], ["Zed", 1]] } });
    try {
      await nav(page, "Vocabulary").click();
      await page.getByRole("heading", { level: 1, name: "Vocabulary" }).waitFor();
      await page.getByRole("heading", { name: "3 terms" }).waitFor();
      const zed = page.locator(".vocab-chip", { hasText: "Zed" });
      assert.equal(await zed.locator(".vocab-chip-count").getAttribute("title"), "Typed in 1 dictation");
      assert.equal(
        await page.locator(".vocab-chip", { hasText: "Acme" }).first().locator(".vocab-chip-count").getAttribute("title"),
        "Typed in 2 dictations",
      );
      await zed.locator(".vocab-chip-count").hover();
      await page.screenshot({ path: screenshotPath("vocabulary"), fullPage: true });

      const field = page.getByRole("textbox", { name: "New term" });
      const add = page.getByRole("button", { name: "Add", exact: true });
      await field.fill("   ");
      assert.equal(await add.isDisabled(), true);
      await field.fill("Kubernetes");
      await field.press("Enter");
      await page.getByRole("heading", { name: "4 terms" }).waitFor();
      // The typed text outlives a visit to another page.
      await field.fill("kubernetes");
      await nav(page, "Snippets").click();
      await nav(page, "Vocabulary").click();
      assert.equal(await field.inputValue(), "kubernetes");
      await add.click();
      assert.equal(await field.inputValue(), "");
      assert.equal(await page.locator(".vocab-chip").count(), 4);

      await page.getByRole("button", { name: "Remove Acme" }).first().click();
      await page.getByRole("heading", { name: "2 terms" }).waitFor();
      await page.waitForFunction(() => document.querySelectorAll(".vocab-chip").length === 2);
      for (let i = 0; i < 50 && stored(bridge, "vocabulary.txt") !== "Zed\nKubernetes\n"; i++) await page.waitForTimeout(100);
      assert.equal(stored(bridge, "vocabulary.txt"), "Zed\nKubernetes\n");

      await page.getByRole("button", { name: "Remove Zed" }).click();
      await page.getByRole("button", { name: "Remove Kubernetes" }).click();
      await page.locator(".k-empty", { hasText: "Spelled your way" }).waitFor();
      await page.screenshot({ path: screenshotPath("vocabulary-empty"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Snippets page", () => {
  it("adds with Ctrl-S, refuses a duplicate trigger, counts words and disarms a delete", async () => {
    const snippets = [{ trigger: "my home address", expansion: "1 Long Road\nSpringfield" }, { trigger: "omw", expansion: "On my way!" }];
    const bridge = await startBridge({ dataDir: folderWith({ "snippets.json": JSON.stringify(snippets) }) });
    const { page, errors, close } = await open(bridge);
    try {
      await nav(page, "Snippets").click();
      await page.getByRole("heading", { name: "2 snippets" }).waitFor();
      const home = page.locator(".snippet-row", { hasText: "my home address" });
      const omw = page.locator(".snippet-row", { hasText: "omw" });
      assert.equal(await home.locator(".snippet-words").textContent(), "3 words");
      assert.equal(await omw.locator(".snippet-words").count(), 0);
      await home.locator(".k-row-main").click();
      await home.locator(".snippet-expansion-view", { hasText: "Springfield" }).waitFor();

      await page.getByRole("button", { name: "New snippet" }).click();
      const trigger = page.getByPlaceholder("my email");
      assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
      await trigger.fill("OMW");
      await trigger.press("Enter");
      assert.equal(await page.getByPlaceholder("what gets typed instead").evaluate((el) => el === document.activeElement), true);
      await page.getByPlaceholder("what gets typed instead").fill("Be right there");
      await page.getByRole("button", { name: "Add snippet" }).click();
      await page.getByRole("alert").filter({ hasText: "You already have a snippet for that phrase." }).waitFor();
      assert.equal(await trigger.inputValue(), "OMW");
      await page.screenshot({ path: screenshotPath("snippets-duplicate"), fullPage: true });

      await trigger.fill("my sig");
      assert.equal(await page.getByRole("alert").count(), 0);
      await page.getByPlaceholder("what gets typed instead").press("Control+s");
      await page.locator(".k-toast", { hasText: "Snippet added" }).waitFor();
      await page.getByRole("heading", { name: "3 snippets" }).waitFor();
      assert.equal(await page.getByPlaceholder("my email").count(), 0);
      for (let i = 0; i < 50 && !stored(bridge, "snippets.json").includes("my sig"); i++) await page.waitForTimeout(100);
      assert.deepEqual(JSON.parse(stored(bridge, "snippets.json")).at(-1), { trigger: "my sig", expansion: "Be right there" });

      // A first press asks; after four seconds the question goes away and the next press asks again.
      await omw.getByRole("button", { name: "Delete this snippet", exact: true }).click();
      await omw.locator(".snippet-confirm", { hasText: "Delete this snippet?" }).waitFor();
      await page.screenshot({ path: screenshotPath("snippets-confirm"), fullPage: true });
      await omw.locator(".snippet-confirm").waitFor({ state: "detached" });
      await omw.getByRole("button", { name: "Delete this snippet", exact: true }).click();
      await omw.getByRole("button", { name: "Delete", exact: true }).click();
      await page.locator(".k-toast", { hasText: "Deleted" }).waitFor();
      await page.getByRole("heading", { name: "2 snippets" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Settings → Cleanup", () => {
  const tails = [
    ["no-runtime", { ready: false, runtime: false, enoughRam: true, needsRamGb: 4, ramGb: 16 }, "The local AI runtime is missing from this install."],
    ["low-memory", { ready: false, runtime: true, enoughRam: false, needsRamGb: 8, ramGb: 4 }, "Needs about 8 GB of memory; this PC has 4 GB."],
    ["no-model", { ready: false, runtime: true, enoughRam: true, needsRamGb: 4, ramGb: 16 }, "No cleanup model installed yet."],
  ];
  for (const [name, readiness, tail] of tails) {
    it(`says what is missing (${name}) and holds the switch`, async () => {
      const bridge = await startBridge();
      const { page, errors, invoked, close } = await open(bridge, { answers: { get_cleanup_readiness: readiness } });
      try {
        await nav(page, "Settings").click();
        await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Cleanup" }).click();
        const main = row(page, "AI cleanup");
        await main.locator(".k-setrow-sub", { hasText: tail }).waitFor();
        const toggle = main.getByRole("switch", { name: "AI cleanup" });
        assert.equal(await toggle.isDisabled(), true);
        await page.screenshot({ path: screenshotPath(`settings-cleanup-${name}`), fullPage: true });
        assert.equal(invoked.filter((call) => call.name === "set_ai_polish_enabled").length, 0);
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await bridge.stop();
      }
    });
  }

  it("turns AI cleanup on when ready", async () => {
    const bridge = await startBridge();
    const ready = { ready: true, runtime: true, enoughRam: true, needsRamGb: 4, ramGb: 16 };
    const { page, errors, close } = await open(bridge, { answers: { get_cleanup_readiness: ready } });
    try {
      await nav(page, "Settings").click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Cleanup" }).click();
      const main = row(page, "AI cleanup");
      await main.locator(".k-setrow-sub", { hasText: /^Off until you turn it on\. Fixes spoken/ }).waitFor();
      await main.getByRole("switch", { name: "AI cleanup" }).click();
      await main.locator(".k-setrow-sub", { hasText: /^On\. Fixes spoken self-corrections and product names using a local AI model\.$/ }).waitFor();
      for (let i = 0; i < 50 && !JSON.parse(stored(bridge, "settings.json")).ai_polish_enabled; i++) await page.waitForTimeout(100);
      assert.equal(JSON.parse(stored(bridge, "settings.json")).ai_polish_enabled, true);
      await page.screenshot({ path: screenshotPath("settings-cleanup-on"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Settings → Code Mode", () => {
  it("switches code mode, follows a change made in another window and lists what to say", async () => {
    const bridge = await startBridge();
    const first = await open(bridge);
    const second = await open(bridge);
    try {
      for (const { page } of [first, second]) {
        await nav(page, "Settings").click();
        await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Code Mode" }).click();
      }
      const toggleOf = (page) => row(page, "Type symbols instead of spelling them").getByRole("switch", { name: "Code Mode" });
      assert.equal(await toggleOf(first.page).getAttribute("aria-checked"), "false");
      await toggleOf(first.page).click();
      await second.page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="Code Mode"]')?.getAttribute("aria-checked") === "true",
      );
      assert.equal(JSON.parse(stored(bridge, "settings.json")).code_mode, true);

      const list = row(first.page, /^What to say \(61 symbols\)$/);
      await list.getByText("Show the list").click();
      await list.locator(".code-phrases .code-phrase").first().waitFor();
      assert.equal(await list.locator(".code-phrase").count(), 61);
      assert.match(await list.locator(".code-phrase").first().textContent(), /^=== /);
      await first.page.screenshot({ path: screenshotPath("settings-code-mode"), fullPage: true });
      assert.deepEqual([...first.errors, ...second.errors], []);
    } finally {
      await first.close();
      await second.close();
      await bridge.stop();
    }
  });
});
