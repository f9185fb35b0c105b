// The AI Models page and the Cloud page in headless chromium against the real bridge shell,
// with a loopback stand-in of the model host and of Groq's model list. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, startKeyring } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * The stand-in: the small speech model comes slowly in ten pieces (so the page shows its progress) and does not
 * match its digest; the tiny one is missing; Groq's model list accepts one key.
 */
function startStandIn() {
  const server = createServer(async (req, res) => {
    if (req.url === "/ggml-small.en.bin") {
      const piece = Buffer.alloc(100_000, 7);
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(piece.length * 10) });
      for (let i = 0; i < 10; i++) {
        res.write(piece);
        await sleep(400);
      }
      res.end();
    } else if (req.url === "/openai/v1/models") {
      const good = req.headers.authorization === "Bearer gsk_good_key";
      res.writeHead(good ? 200 : 401, { "Content-Type": "application/json" });
      res.end(good ? '{"data":[]}' : '{"error":{"message":"Invalid API Key"}}');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolveServer) =>
    server.listen(0, "127.0.0.1", () =>
      resolveServer({ url: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() }),
    ),
  );
}

let standIn;
let keyring;
let browser;

before(async () => {
  [standIn, keyring, browser] = await Promise.all([startStandIn(), startKeyring(), launchChromium()]);
  if (keyring.unavailable) console.log(`# keys skipped: ${keyring.unavailable}`);
});

after(async () => {
  await browser?.close();
  keyring?.stop();
  standIn?.stop();
});

const openMain = (bridge) =>
  openWindow(browser, bridge, "", { width: 1100, height: 900, storage: { "vx-nav-closed": "[]" } });

const nav = (page, label) => page.locator('nav[aria-label="Pages"]').getByRole("button", { name: label, exact: true });
const row = (page, title) => page.locator(".models-row").filter({ has: page.locator(".k-row-title", { hasText: title }) });

describe("AI Models page", () => {
  it("shows a download's progress, then each failure's sentence", async () => {
    const bridge = await startBridge({ env: { VOXMERE_MODELS_URL: standIn.url } });
    const { page, errors, close } = await openMain(bridge);
    try {
      await nav(page, "AI Models").click();
      await page.getByRole("heading", { level: 1, name: "AI Models" }).waitFor();
      const small = row(page, /^Small/).first();
      await small.getByRole("button", { name: "Download" }).click();
      await small.locator(".models-progress", { hasText: /^[1-9]\d?%$/ }).waitFor();
      await page.screenshot({ path: screenshotPath("models-downloading"), fullPage: true });

      const alert = page.getByRole("alert");
      await alert.filter({ hasText: "did not match its expected contents" }).waitFor();
      assert.equal(await small.locator(".models-progress").count(), 0);
      await small.getByRole("button", { name: "Download" }).waitFor();

      const tiny = row(page, /^Tiny/).first();
      await tiny.getByRole("button", { name: "Download" }).click();
      await alert.filter({ hasText: "Download failed (404 Not Found)" }).waitFor();
      await page.screenshot({ path: screenshotPath("models-failed"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("Cloud page", () => {
  it("refuses a wrong key, saves a good one and removes it", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({ env: { ...keyring.env, VOXMERE_GROQ_URL: standIn.url } });
    const { page, errors, close } = await openMain(bridge);
    try {
      await nav(page, "Cloud").click();
      await page.getByRole("heading", { level: 1, name: "Cloud providers" }).waitFor();
      const field = page.getByLabel("Groq API key");
      const save = page.getByRole("button", { name: "Save key" });
      await field.fill("   ");
      assert.equal(await save.isDisabled(), true);

      await field.fill("gsk_wrong");
      await save.click();
      await page.getByRole("alert").filter({ hasText: "Groq rejected this key (401)" }).waitFor();

      await field.fill("  gsk_good_key ");
      await save.click();
      await page.getByText("API key saved for Groq").waitFor();
      assert.equal(await field.inputValue(), "");
      await page.locator(".cloud-provider .k-row-title", { hasText: "Groq" }).getByText("Key saved").waitFor();
      await page.screenshot({ path: screenshotPath("cloud-key-saved"), fullPage: true });

      await page.getByRole("button", { name: "Remove key" }).click();
      await page.locator(".cloud-provider .k-row-title", { hasText: "Groq" }).getByText("No key yet").waitFor();
      assert.equal(await page.getByText("That works out to").textContent(), "That works out to 5.2 hours of audio a month.");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  // The price table fits the page at each width: no cell's words run past their cell or the table past its card.
  for (const width of [800, 1100])
    it(`shows the whole price table at ${width} px`, async () => {
      const bridge = await startBridge();
      const { page, errors, close } = await openWindow(browser, bridge, "", { width, height: 900, storage: { "vx-nav-closed": "[]" } });
      try {
        await nav(page, "Cloud").click();
        const table = page.locator("table.cloud-prices");
        await table.waitFor();
        const cut = await table.evaluate((el) => {
          const card = el.closest(".k-card, section") ?? el.parentElement;
          const edge = Math.min(card.getBoundingClientRect().right, document.documentElement.clientWidth);
          const out = [];
          if (el.getBoundingClientRect().right > edge + 0.5) out.push(`the table ends at ${el.getBoundingClientRect().right} past ${edge}`);
          for (const cell of el.querySelectorAll("th, td, td *")) {
            const box = cell.getBoundingClientRect();
            if (cell.scrollWidth > cell.clientWidth + 1 || box.right > edge + 0.5) out.push(cell.textContent.trim());
          }
          return out;
        });
        await page.locator(".cloud-prices").screenshot({ path: screenshotPath(`cloud-prices-${width}`) });
        assert.deepEqual(cut, []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await bridge.stop();
      }
    });
});
