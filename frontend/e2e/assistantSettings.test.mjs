// Settings → Assistant on the live assistant status of the real bridge: this computer, a cloud engine whose key was
// saved against a stand-in of Groq's model list, the refusal under Offline Lock, and the Claude model menu.
// Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, startKeyring } from "./harness.mjs";

/** Groq's and Anthropic's model lists, each accepting one key. */
function startStandIn() {
  const server = createServer((req, res) => {
    const good =
      (req.url === "/openai/v1/models" && req.headers.authorization === "Bearer gsk_good_key") ||
      (req.url === "/v1/models" && req.headers["x-api-key"] === "sk-ant-good");
    res.writeHead(good ? 200 : 401, { "Content-Type": "application/json" });
    res.end(good ? '{"data":[]}' : '{"error":{"message":"Invalid API Key"}}');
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

async function openAssistantSection(bridge) {
  const opened = await openWindow(browser, bridge, "", { width: 1100, height: 1000, storage: { "vx-nav-closed": "[]" } });
  const { page } = opened;
  await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
  return opened;
}

const engineChoice = (page, label) => page.getByRole("radiogroup", { name: "Engine" }).getByRole("radio", { name: label });

describe("Settings → Assistant", () => {
  it("shows this computer, then a cloud engine with a saved key, then the refusal under Offline Lock", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({
      env: { ...keyring.env, VOXMERE_GROQ_URL: standIn.url },
      settings: { assistant_enabled: true, assistant_engine: "local" },
    });
    const { page, errors, close } = await openAssistantSection(bridge);
    try {
      await engineChoice(page, "On this computer").waitFor();  // the section has the live status
      assert.equal(await page.getByRole("switch", { name: "Show the Assistant" }).isDisabled(), false);
      assert.equal(await engineChoice(page, "On this computer").isChecked(), true);
      await page.getByText("The AI model is not on this computer yet.").first().waitFor();
      await page.screenshot({ path: screenshotPath("settings-assistant-this-computer"), fullPage: true });

      await bridge.call("set_provider_api_key", { provider: "groq", key: "gsk_good_key" });
      await page.reload();
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
      await engineChoice(page, "Groq (cloud)").click();
      // The choice shows as made once the section has the engine's answer, which can come after other words change.
      await engineChoice(page, "Groq (cloud)").and(page.locator(":checked")).waitFor();
      await page.getByText("go to Groq").first().waitFor();
      const status = await bridge.call("assistant_status", {});
      assert.equal(status.engine, "cloud:groq");
      assert.equal(status.ready, true);
      await page.screenshot({ path: screenshotPath("settings-assistant-cloud"), fullPage: true });

      await bridge.call("assistant_engine_set", { engine: "local" });
      await bridge.call("set_offline_lock", { on: true });
      // The open section follows the lock without being opened again.
      await page.getByText("Offline Lock is on, so the Assistant stays on this computer.").waitFor();
      assert.equal(await engineChoice(page, "Groq (cloud)").isDisabled(), true);
      await assert.rejects(
        bridge.call("assistant_engine_set", { engine: "cloud:groq" }),
        (e) =>
          e.body?.error ===
          "Offline Lock is on, so the Assistant cannot use Groq. Turn off Offline Lock in Settings, or switch the Assistant to this computer.",
      );
      await page.reload();
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
      await page.getByText("Offline Lock is on, so the Assistant stays on this computer.").waitFor();
      assert.equal(await engineChoice(page, "Groq (cloud)").isDisabled(), true);
      await page.screenshot({ path: screenshotPath("settings-assistant-offline-lock"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("chooses Sonnet 5.5 in the Claude model menu", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({
      env: { ...keyring.env, VOXMERE_ANTHROPIC_URL: standIn.url },
      settings: { assistant_enabled: true },
    });
    await bridge.call("set_provider_api_key", { provider: "anthropic", key: "sk-ant-good" });
    await bridge.call("assistant_engine_set", { engine: "cloud:anthropic" });
    const { page, errors, close } = await openAssistantSection(bridge);
    try {
      const menu = page.getByRole("radiogroup", { name: "Claude model" });
      assert.equal(await menu.getByRole("radio", { name: /Haiku 4\.5/ }).isChecked(), true);
      await menu.getByRole("radio", { name: /Sonnet 5\.5/ }).click();
      await page.waitForFunction(() =>
        [...document.querySelectorAll('input[name="assistant-claude"]')].some((r) => r.checked && r.parentElement.textContent.includes("Sonnet")),
      );
      assert.equal(await bridge.call("get_assistant_claude_model", {}), "claude-sonnet-5-5");
      assert.equal((await bridge.call("assistant_status", {})).modelName, "Claude Sonnet 5.5");
      await page.screenshot({ path: screenshotPath("settings-assistant-claude-sonnet"), fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
