// Delivery's two screens in headless chromium against the real bridge shell: Settings → Typing (its rows, the
// stored values, a setter that fails flipping back) and the no-target note card in the card window (Copy, then
// it closes). Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp } from "./harness.mjs";

let bridge;
let open;
let stop;

before(async () => ({ bridge, open, stop } = await setUp()));
after(() => stop?.());

async function showTyping(page) {
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Typing" }).click();
  await page.getByRole("switch", { name: "Live typing" }).waitFor();
}

async function openTyping(options) {
  const opened = await open("", options);
  await showTyping(opened.page);
  return opened;
}

const switchState = (page, name) => page.getByRole("switch", { name }).getAttribute("aria-checked");

describe("Settings → Typing", () => {
  it("shows the five rows with the stored values and keeps a change", async () => {
    const permissions = { microphone: "authorized", accessibility: true };
    const { page, errors, close } = await openTyping({ answers: { get_permissions: permissions } });
    try {
      const labels = await page.locator(".k-card .k-setrow-label").allTextContents();
      assert.deepEqual(labels, [
        "Detect text fields in Electron apps",
        "Live typing",
        "Fix only the words that changed",
        "Re-check against your Vocabulary",
        "Stop automatically after",
      ]);
      // The stored defaults: Electron detection and patching on, live typing off, no automatic stop.
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="Detect text fields in Electron apps"]')?.getAttribute("aria-checked") === "true",
      );
      assert.equal(await switchState(page, "Live typing"), "false");
      assert.equal(await switchState(page, "Fix only the words that changed"), "true");
      const stop = page.getByRole("combobox", { name: "Stop automatically after" });
      assert.equal(await stop.inputValue(), "0");
      await stop.selectOption("300");
      await page.getByRole("switch", { name: "Fix only the words that changed" }).click();
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="Fix only the words that changed"]')?.getAttribute("aria-checked") === "false",
      );
      await page.screenshot({ path: screenshotPath("settings-typing"), fullPage: true });

      // A fresh page reads what was saved.
      await page.reload();
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Typing" }).click();
      await page.waitForFunction(
        () => document.querySelector('select[aria-label="Stop automatically after"]')?.value === "300",
      );
      assert.equal(await switchState(page, "Fix only the words that changed"), "false");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("puts a switch back when its setter fails, and hides the Electron row without an accessibility entry", async () => {
    const { page, invoked, close } = await openTyping({
      answers: { get_permissions: { microphone: "authorized" } },
      failures: { set_live_typing_enabled: "Settings could not be saved: the disk is full." },
    });
    try {
      assert.equal(await page.getByRole("switch", { name: "Detect text fields in Electron apps" }).count(), 0);
      await page.getByRole("switch", { name: "Live typing" }).click();
      for (let waited = 0; !invoked.some((c) => c.name === "set_live_typing_enabled") && waited < 5000; waited += 50) {
        await page.waitForTimeout(50);
      }
      assert.deepEqual(invoked.find((c) => c.name === "set_live_typing_enabled")?.args, { enabled: true });
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="Live typing"]')?.getAttribute("aria-checked") === "false",
      );
    } finally {
      await close();
    }
  });
  it("keeps a switch flipped while its stored value was still being read", async () => {
    const { page, close } = await open("", { answers: { get_permissions: { microphone: "authorized" } } });
    try {
      // The page's reads of the switch are answered only after the flip was saved: as on a busy machine, the
      // answers (read before the save) arrive after the person's change.
      let release;
      const saved = new Promise((resolve) => (release = resolve));
      const held = [];
      await page.route("**/invoke/get_live_typing_enabled", async (route) => {
        const response = await route.fetch();
        held.push(saved.then(() => route.fulfill({ response })));
      });
      await page.reload();
      await showTyping(page);
      const setter = page.waitForResponse((r) => r.url().endsWith("/invoke/set_live_typing_enabled"));
      await page.getByRole("switch", { name: "Live typing" }).click();
      assert.equal((await setter).status(), 200);
      assert.ok(held.length > 0, "the page read the switch after the reload");
      release();
      await Promise.all(held);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
      assert.equal(await switchState(page, "Live typing"), "true");
      assert.equal(await bridge.call("get_live_typing_enabled"), true);
    } finally {
      await close();
    }
  });
});

describe("the no-target note card", () => {
  const text = "Remember to send the draft to Ana before Friday, and ask about the budget.";

  it("shows what was said; Copy copies it, turns into Copied and the card closes a second later", async () => {
    const { page, invoked, errors, close } = await open("notepopup=1", {
      events: [["no-target-result", { text, token: 3 }]],
      width: 420,
      height: 220,
    });
    try {
      const card = page.getByRole("dialog", { name: "No text field selected" });
      await card.waitFor();
      assert.equal(await card.locator(".note-card-text").textContent(), text);
      assert.equal(await page.getByRole("button", { name: "Show all" }).count(), 0, "a short text needs no Show all");
      await page.screenshot({ path: screenshotPath("note-card") });
      await card.hover();  // the countdown waits while the pointer is over the card
      await page.getByRole("button", { name: "Copy" }).click();
      const copied = page.getByRole("button", { name: "Copied" });
      await copied.waitFor();
      assert.equal(await copied.isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: "Create note" }).isDisabled(), true);
      await page.screenshot({ path: screenshotPath("note-card-copied") });
      assert.deepEqual(invoked.find((c) => c.name === "copy_text_to_clipboard")?.args, { text });
      await card.waitFor({ state: "detached" });
      assert.ok(invoked.some((c) => c.name === "dismiss_note_popup"));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("clamps a long text behind Show all and closes by itself after five seconds", async () => {
    const long = Array.from({ length: 12 }, (_, k) => `Line ${k + 1} of a long dictation that found no field.`).join("\n");
    const { page, invoked, close } = await open("notepopup=1", {
      events: [["no-target-result", long]],
      width: 420,
      height: 400,
    });
    try {
      const more = page.getByRole("button", { name: "Show all" });
      await more.waitFor();
      assert.equal(await more.getAttribute("aria-expanded"), "false");
      await more.click();
      const less = page.getByRole("button", { name: "Show less" });
      assert.equal(await less.getAttribute("aria-expanded"), "true");
      await less.click();
      // Pointer off the card and keyboard focus out of it: the countdown runs.
      await page.mouse.move(200, 60);
      await page.mouse.move(0, 399, { steps: 4 });
      await page.evaluate(() => document.activeElement?.blur());
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.ok(invoked.some((c) => c.name === "dismiss_note_popup"));
    } finally {
      await close();
    }
  });
});
