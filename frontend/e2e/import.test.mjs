// The Import page in headless chromium against the real bridge shell: two files dropped on the window (sent as
// the window's drop event through the bridge), one transcribed by a random-weight whisper model of tiny's size
// and one that is not audio, each ending in its state. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, tempFolder, voxmereBin, writeWav16 } from "./harness.mjs";

const modelMaker = resolve(dirname(voxmereBin), "tests", "vx_make_random_whisper");

/** One second of noise (the same on every run) as a 16 kHz mono 16-bit WAV. */
function noiseWav(path) {
  let seed = 12345;
  const samples = Array.from({ length: 16000 }, () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.round((seed / 2147483648 - 0.5) * 16000);
  });
  writeWav16(path, samples);
}

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

describe("Import page", () => {
  it("takes two dropped files one after the other: one done with its text and Copy, one failed", async () => {
    const dataDir = tempFolder("voxmere-e2e-import-");
    mkdirSync(join(dataDir, "models"), { recursive: true });
    execFileSync(modelMaker, [join(dataDir, "models", "ggml-tiny.en.bin")]);
    writeFileSync(join(dataDir, "settings.json"), JSON.stringify({ model: "tiny" }));
    const files = tempFolder("voxmere-e2e-files-");
    noiseWav(join(files, "voice memo.wav"));
    writeFileSync(join(files, "shopping.mp3"), "eggs, milk, bread");
    writeFileSync(join(files, "notes.txt"), "not audio");

    const bridge = await startBridge({ dataDir });
    const { page, errors, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 900,
      storage: { "vx-nav-closed": "[]" },
    });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Import", exact: true }).click();
      await page.getByRole("heading", { level: 1, name: "Import" }).waitFor();
      await page.getByText("Currently using").waitFor();
      assert.match(await page.locator(".import-engine").innerText(), /the on-device model.*Nothing about this file leaves your PC\./s);

      // The shell hands a drop over as the window's drop event with the paths.
      const paths = ["voice memo.wav", "shopping.mp3", "notes.txt"].map((name) => join(files, name));
      const sent = await page.evaluate(
        async ({ token, paths }) => {
          const response = await fetch(`/invoke/${encodeURIComponent("plugin:event|emit")}`, {
            method: "POST",
            headers: { Authorization: `Bearer ${token}`, "X-Voxmere-Window": "main", "Content-Type": "application/json" },
            body: JSON.stringify({ event: "window-drop", payload: { paths } }),
          });
          return response.status;
        },
        { token: bridge.token, paths },
      );
      assert.equal(sent, 200);

      const rows = page.locator(".import-row");
      await rows.nth(1).waitFor();
      assert.equal(await rows.count(), 2, "the text file is left out");
      assert.equal(await rows.nth(1).getAttribute("data-status"), "queued");
      assert.equal(await rows.nth(1).locator(".import-status").innerText(), "Waiting");
      await page.screenshot({ path: screenshotPath("import-transcribing"), fullPage: true });

      // A model of random weights can write until its limit, which takes long on a loaded machine.
      await rows.nth(0).and(page.locator('[data-status="done"]')).waitFor({ timeout: 150000 });
      await rows.nth(1).and(page.locator('[data-status="error"]')).waitFor();
      assert.match(await rows.nth(1).locator(".import-message").innerText(), /shopping\.mp3 doesn't look like a supported audio file/);
      await rows.nth(0).locator(".import-preview").click();
      await page.getByText("Also saved to History, marked as imported from this file.").waitFor();
      await rows.nth(0).getByRole("button", { name: "Copy" }).click();
      await rows.nth(0).getByRole("button", { name: "Copied" }).waitFor();
      await page.screenshot({ path: screenshotPath("import-done"), fullPage: true });

      await rows.nth(1).getByRole("button", { name: "Remove from the list" }).click();
      await rows.nth(1).waitFor({ state: "detached" });
      assert.equal(await rows.count(), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
      rmSync(files, { recursive: true, force: true });
    }
  });
});
