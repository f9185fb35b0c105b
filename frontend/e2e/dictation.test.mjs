// Dictation's settings and its one banner against the real bridge shell with the test microphone: Settings ›
// General lists the device and notes a chosen one that is not connected, the shortcut choice changes the key in
// force, and a silent recording ends with the too-quiet banner. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { screenshotPath, setUp, tempFolder, writeWav16 } from "./harness.mjs";

/** One second of silence as 16-bit mono PCM at 16 kHz. */
function silentWav(path) {
  writeWav16(path, new Array(16000).fill(0));
}

let bridge;
let open;
let stop;

before(async () => {
  const clips = tempFolder("voxmere-e2e-mic-");
  silentWav(join(clips, "desk-mic.wav"));
  ({ bridge, open, stop } = await setUp({
    env: { VOXMERE_TEST_MICROPHONE: join(clips, "desk-mic.wav"), VOXMERE_TEST_TRANSCRIPT: "hello" },
  }));
});

after(() => stop?.());

async function openGeneral() {
  const window = await open("", { height: 900 });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await window.page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
  return window;
}

describe("dictation with the test microphone", () => {
  it("lists the microphone and notes a chosen one that is not connected", async () => {
    const { page, errors, close } = await openGeneral();
    try {
      const microphone = page.getByRole("combobox", { name: "Microphone" });
      await microphone.locator("option", { hasText: "desk-mic.wav (system default)" }).waitFor({ state: "attached" });
      assert.deepEqual(await microphone.locator("option").allTextContents(), [
        "Follow the system default",
        "desk-mic.wav (system default)",
      ]);

      await bridge.call("set_input_device", { name: "Studio mic" });
      await page.getByText("Studio mic is not connected right now, so recording is using desk-mic.wav.").waitFor();
      assert.equal(await microphone.inputValue(), "Studio mic");
      assert.equal(await microphone.locator("option", { hasText: "Studio mic (not connected)" }).count(), 1);
      await page.screenshot({ path: screenshotPath("dictation-microphone-missing") });

      await microphone.selectOption("");
      for (let i = 0; i < 50 && (await bridge.call("get_input_device")).chosen !== ""; i++) await page.waitForTimeout(100);
      assert.deepEqual(await bridge.call("get_input_device"), { chosen: "", active: "desk-mic.wav", connected: true });
      // The page redraws after its own call has been answered: wait for the note to go.
      await page.getByText("is not connected right now").waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("changes the key in force with the shortcut choice", async () => {
    const { page, errors, close } = await openGeneral();
    try {
      await page.getByRole("radiogroup", { name: "Shortcut" }).getByText("Right Super").click();
      for (let i = 0; i < 50 && (await bridge.call("get_hotkey")) !== "right_cmd"; i++) await page.waitForTimeout(100);
      assert.deepEqual(await bridge.call("get_active_shortcut"), { label: "Right Super", registered: true });
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.locator(".su-keyline").filter({ hasText: "Your dictation key is Right Super." }).waitFor();
      await page.screenshot({ path: screenshotPath("dictation-shortcut-review") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the too-quiet banner after a silent recording", async () => {
    const { page, errors, close } = await openGeneral();
    try {
      await bridge.call("toggle_dictation_click");
      await page.waitForTimeout(400);
      await bridge.call("toggle_dictation_click");
      const banner = page.getByRole("alert").filter({ hasText: "Didn't catch any speech (too quiet)." });
      await banner.waitFor();
      assert.equal(
        await banner.locator("span").nth(1).textContent(),
        "Didn't catch any speech (too quiet). Hold the key and speak clearly, then try again.",
      );
      await page.screenshot({ path: screenshotPath("dictation-too-quiet") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
