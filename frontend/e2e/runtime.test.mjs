// A runtime job end to end: the real bridge shell in runtime mode with a cloud engine pointed at a loopback
// stand-in of OpenAI-style chat completions, which streams a tool call on the first request and words on the
// second. The job's steps are announced on the event stream, and the reply ends with the answer and the job.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, startKeyring, tempFolder } from "./harness.mjs";

const chunk = (delta, finish = null) => `data: ${JSON.stringify({ choices: [{ delta, finish_reason: finish }] })}\n\n`;
let requests = [];
let delayMs = 0; // how long the stand-in waits before it answers

function startStandIn() {
  const server = createServer(async (req, res) => {
    if (req.url === "/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end('{"data":[]}');
    }
    if (req.url !== "/v1/chat/completions" || req.headers.authorization !== "Bearer sk-good-key") {
      res.writeHead(404);
      return res.end();
    }
    let body = "";
    for await (const part of req) body += part;
    requests.push(JSON.parse(body));
    if (delayMs) await new Promise((r) => setTimeout(r, delayMs));
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    if (requests.length === 1) {
      res.write(chunk({ tool_calls: [{ index: 0, id: "call_1", function: { name: "overview", arguments: "" } }] }));
      res.write(chunk({ tool_calls: [{ index: 0, function: { arguments: "{}" } }] }));
      res.write(chunk({}, "tool_calls"));
    } else {
      res.write(chunk({ content: "Nothing is late. " }));
      res.write(chunk({ content: "Enjoy the day." }));
      res.write(chunk({}, "stop"));
    }
    res.end("data: [DONE]\n\n");
  });
  return new Promise((resolveServer) =>
    server.listen(0, "127.0.0.1", () =>
      resolveServer({ url: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() }),
    ),
  );
}

/** The events the bridge sends from now on, as [name, payload] pairs. */
function listen(bridge) {
  const seen = [];
  const controller = new AbortController();
  (async () => {
    const response = await fetch(`${bridge.url}/events?token=${bridge.token}`, { signal: controller.signal });
    const decoder = new TextDecoder();
    let text = "";
    for await (const part of response.body) {
      text += decoder.decode(part, { stream: true });
      let end;
      while ((end = text.indexOf("\n\n")) >= 0) {
        const frame = text.slice(0, end);
        text = text.slice(end + 2);
        const name = /^event: (.*)$/m.exec(frame)?.[1];
        const data = /^data: (.*)$/m.exec(frame)?.[1];
        if (name && data) seen.push([name, JSON.parse(data)]);
      }
    }
  })().catch(() => {});
  return { seen, stop: () => controller.abort() };
}

let keyring;
let standIn;

before(async () => {
  [standIn, keyring] = await Promise.all([startStandIn(), startKeyring()]);
});

after(() => {
  keyring?.stop();
  standIn?.stop();
});

describe("runtime jobs", () => {
  it("run a tool call and answer, announcing each step", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({
      env: { ...keyring.env, VOXMERE_OPENAI_URL: standIn.url },
      settings: {
        assistant_enabled: true,
        assistant_engine: "cloud:openai",
        assistant_runtime: true,
        assistant_runtime_chosen: true,
      },
    });
    const events = listen(bridge);
    try {
      await bridge.call("assistant_first_run_done", {}).catch(() => {});
      await bridge.call("set_provider_api_key", { provider: "openai", key: "sk-good-key" });
      await new Promise((r) => setTimeout(r, 300));
      const sent = await bridge.call("assistant_send", { text: "Is anything late?", source: "typed", tzOffsetMinutes: 0 });
      assert.equal(sent.reply.status, "streaming");
      assert.match(sent.chatId, new RegExp(`^conversations-tool-${sent.reply.id}-\\d+$`));

      let reply;
      for (let i = 0; i < 600; i++) {
        const page = await bridge.call("conversation_get", { conversationId: sent.conversation.id });
        reply = page.messages.find((m) => m.id === sent.reply.id);
        if (reply.status !== "streaming" && !page.active) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal(reply.status, "complete", bridge.stderr());
      assert.equal(reply.text, "Nothing is late. Enjoy the day.");
      assert.equal(reply.payload.runtime, true);
      assert.equal(reply.payload.job.status, "done");
      assert.equal(reply.payload.job.stepsUsed, 2);
      assert.deepEqual(
        reply.payload.steps.items.map((s) => [s.action, s.tool]),
        [
          ["call", "overview"],
          ["answer", null],
        ],
      );
      assert.equal(requests.length, 2);
      assert.ok(requests[0].tools.some((tool) => tool.function?.name === "overview"));

      const steps = events.seen.filter(([name]) => name === "assistant-tool-step").map(([, p]) => p);
      assert.deepEqual(
        steps.map((p) => p.step),
        ["runtime:thinking", "runtime:overview", "runtime:thinking"],
      );
      assert.ok(steps.every((p) => p.messageId === sent.reply.id && p.jobId === reply.payload.job.id));
    } finally {
      events.stop();
      await bridge.stop();
    }
  });

  it("show a running job's step in words, and take files dropped on the page as chips", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({
      env: { ...keyring.env, VOXMERE_OPENAI_URL: standIn.url },
      settings: {
        assistant_enabled: true,
        assistant_engine: "cloud:openai",
        assistant_runtime: true,
        assistant_runtime_chosen: true,
      },
    });
    const files = tempFolder("voxmere-e2e-drop-");
    const browser = await launchChromium();
    requests = [];
    delayMs = 2500;
    try {
      await bridge.call("assistant_first_run_done", {}).catch(() => {});
      await bridge.call("set_provider_api_key", { provider: "openai", key: "sk-good-key" });
      const { page, errors, close } = await openWindow(browser, bridge, "", {
        width: 1100,
        height: 800,
        storage: { "vx-nav-closed": "[]" },
      });
      try {
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
        await page.locator(".as-page").waitFor();
        await page.getByLabel("Message").fill("Is anything late?");
        await page.getByLabel("Message").press("Enter");
        const running = page.locator('.as-theirs[data-status="streaming"]');
        await running.getByText("Thinking…").waitFor();
        assert.doesNotMatch(await running.innerText(), /runtime:/);
        await page.screenshot({ path: screenshotPath("runtime-running-step") });
        await page.locator(".as-theirs .as-text").getByText("Nothing is late. Enjoy the day.").waitFor();

        // The shell hands files dropped on the window over as its drop event with their paths.
        writeFileSync(join(files, "notes.txt"), "Milk and bread.\n");
        writeFileSync(join(files, "photo.jpeg"), "not words");
        const drop = (paths) =>
          page.evaluate(
            async ({ token, paths }) =>
              (
                await fetch(`/invoke/${encodeURIComponent("plugin:event|emit")}`, {
                  method: "POST",
                  headers: { Authorization: `Bearer ${token}`, "X-Voxmere-Window": "main", "Content-Type": "application/json" },
                  body: JSON.stringify({ event: "window-drop", payload: { paths } }),
                })
              ).status,
            { token: bridge.token, paths },
          );
        assert.equal(await drop([join(files, "notes.txt")]), 200);
        await page.locator(".as-chip", { hasText: "notes.txt" }).waitFor();
        assert.equal(await drop([join(files, "photo.jpeg")]), 200);
        await page
          .locator(".as-composer .as-problem")
          .getByText("I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files. This is a .jpeg file.")
          .waitFor();
        assert.equal(await page.locator(".as-chip").count(), 1);
        await page.screenshot({ path: screenshotPath("runtime-dropped-file") });

        // With more conversations than the window holds, the list scrolls in its column and the composer stays in view.
        for (let i = 0; i < 24; i++) await bridge.call("conversation_new", {});
        await page.reload();
        await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
        await page.locator(".as-list li").nth(24).waitFor();
        await page.locator(".as-row-open-button", { hasText: "Is anything late" }).click();
        await page.locator(".as-theirs .as-text").getByText("Nothing is late. Enjoy the day.").waitFor();
        const fit = await page.evaluate(() => {
          const main = document.querySelector("main");
          const box = document.querySelector(".as-composer").getBoundingClientRect();
          return { overflow: main.scrollHeight - main.clientHeight, bottom: box.bottom, window: innerHeight };
        });
        assert.ok(fit.overflow <= 1 && fit.bottom <= fit.window, `the page does not fit the window: ${JSON.stringify(fit)}`);
        await page.screenshot({ path: screenshotPath("runtime-many-conversations") });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    } finally {
      delayMs = 0;
      await browser.close();
      await bridge.stop();
      rmSync(files, { recursive: true, force: true });
    }
  });
});
