// Dictation's settings and its one banner against the real bridge shell with the test microphone: Settings ›
// General lists the device and notes a chosen one that is not connected, the shortcut choice changes the key in
// force, and a silent recording ends with the too-quiet banner. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { frontendDir, launchChromium, startBridge, writeWav16 } from "./harness.mjs";

const bin = resolve(frontendDir, process.env.VOXMERE_BIN ?? "../build/backend/voxmere");
const shotsDir = resolve(dirname(bin), "..", "screenshots");

/** One second of silence as 16-bit mono PCM at 16 kHz. */
function silentWav(path) {
  writeWav16(path, new Array(16000).fill(0));
}

let bridge;
let browser;

before(async () => {
  mkdirSync(shotsDir, { recursive: true });
  const clips = mkdtempSync(join(tmpdir(), "voxmere-e2e-mic-"));
  silentWav(join(clips, "desk-mic.wav"));
  [bridge, browser] = await Promise.all([
    startBridge({ env: { VOXMERE_TEST_MICROPHONE: join(clips, "desk-mic.wav"), VOXMERE_TEST_TRANSCRIPT: "hello" } }),
    launchChromium(),
  ]);
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
});

async function call(name, args = {}) {
  const response = await fetch(`${bridge.url}/invoke/${name}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${bridge.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  return { status: response.status, body: await response.json() };
}

async function openGeneral() {
  const context = await browser.newContext({ viewport: { width: 1000, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${bridge.url}/?token=${bridge.token}`);
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
  return { page, errors, close: () => context.close() };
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

      assert.equal((await call("set_input_device", { name: "Studio mic" })).status, 200);
      await page.getByText("Studio mic is not connected right now, so recording is using desk-mic.wav.").waitFor();
      assert.equal(await microphone.inputValue(), "Studio mic");
      assert.equal(await microphone.locator("option", { hasText: "Studio mic (not connected)" }).count(), 1);
      await page.screenshot({ path: join(shotsDir, "dictation-microphone-missing.png") });

      await microphone.selectOption("");
      for (let i = 0; i < 50 && (await call("get_input_device")).body.chosen !== ""; i++) await page.waitForTimeout(100);
      assert.deepEqual((await call("get_input_device")).body, { chosen: "", active: "desk-mic.wav", connected: true });
      assert.equal(await page.getByText("is not connected right now").count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("changes the key in force with the shortcut choice", async () => {
    const { page, errors, close } = await openGeneral();
    try {
      await page.getByRole("radiogroup", { name: "Shortcut" }).getByText("Right ⌥").click();
      for (let i = 0; i < 50 && (await call("get_hotkey")).body !== "right_option"; i++) await page.waitForTimeout(100);
      assert.deepEqual((await call("get_active_shortcut")).body, { label: "Right ⌥", registered: true });
      await page.getByRole("button", { name: "Open", exact: true }).click();
      await page.locator(".su-keyline").filter({ hasText: "Your dictation key is Right ⌥." }).waitFor();
      await page.screenshot({ path: join(shotsDir, "dictation-shortcut-review.png") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the too-quiet banner after a silent recording", async () => {
    const { page, errors, close } = await openGeneral();
    try {
      assert.equal((await call("toggle_dictation_click")).status, 200);
      await page.waitForTimeout(400);
      assert.equal((await call("toggle_dictation_click")).status, 200);
      const banner = page.getByRole("alert").filter({ hasText: "Didn't catch any speech (too quiet)." });
      await banner.waitFor({ timeout: 10000 });
      assert.equal(
        await banner.locator("span").nth(1).textContent(),
        "Didn't catch any speech (too quiet). Hold the key and speak clearly, then try again.",
      );
      await page.screenshot({ path: join(shotsDir, "dictation-too-quiet.png") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
