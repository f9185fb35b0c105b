// Agent mode on the Assistant page against the real bridge shell and a loopback stand-in of Groq's chat
// completions that answers each request with the next scripted model step: the running turn shows the step it is
// on, the finished reply keeps its steps in a folded list, and a proposed change comes as the agent card.
// Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, startKeyring } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The model's next steps, one per request: [step object, delay before answering in ms].
let steps = [];

function startStandIn() {
  const server = createServer(async (req, res) => {
    if (req.url === "/openai/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end('{"data":[]}');
    }
    if (req.url !== "/openai/v1/chat/completions" || req.headers.authorization !== "Bearer gsk_good_key") {
      res.writeHead(404);
      return res.end();
    }
    for await (const _ of req);
    const [step, delay] = steps.shift() ?? [{ action: "answer", say: "Nothing more.", tool: "", with: {} }, 0];
    await sleep(delay);
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: JSON.stringify(step) }, finish_reason: null }] })}\n\n`);
    res.write(`data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: "stop" }] })}\n\n`);
    res.end("data: [DONE]\n\n");
  });
  return new Promise((resolveServer) =>
    server.listen(0, "127.0.0.1", () =>
      resolveServer({ url: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() }),
    ),
  );
}

let browser;
let keyring;
let standIn;

before(async () => {
  [standIn, keyring, browser] = await Promise.all([startStandIn(), startKeyring(), launchChromium()]);
});

after(async () => {
  await browser?.close();
  keyring?.stop();
  standIn?.stop();
});

describe("agent mode", () => {
  it("shows the step a turn is on and keeps its steps when it answers", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await startBridge({
      env: { ...keyring.env, VOXMERE_GROQ_URL: standIn.url },
      settings: {
        assistant_enabled: true,
        assistant_engine: "cloud:groq",
        assistant_agent_mode: true,
        assistant_runtime: false,
        assistant_runtime_chosen: true,
      },
    });
    await bridge.call("assistant_first_run_done", {}).catch(() => {});
    await bridge.call("set_provider_api_key", { provider: "groq", key: "gsk_good_key" });
    steps = [
      [{ action: "call", say: "", tool: "list_categories", with: {} }, 2500],
      [{ action: "call", say: "", tool: "get_task", with: { id: 12 } }, 0],
      [{ action: "answer", say: "You have no categories yet.", tool: "", with: {} }, 2500],
    ];
    const { page, errors, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 800,
      storage: { "vx-nav-closed": "[]" },
    });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      await page.locator(".as-page").waitFor();
      await page.getByLabel("Message").fill("Which categories do I have?");
      await page.getByLabel("Message").press("Enter");
      const running = page.locator('.as-theirs[data-status="streaming"] .as-agent-step');
      await running.filter({ hasText: "Thinking…" }).waitFor();
      await page.screenshot({ path: screenshotPath("agent-running-step") });

      const reply = page.locator('.as-theirs[data-status="complete"]').last();
      await reply.getByText("You have no categories yet.").waitFor();
      const list = reply.locator("details.as-agent-steps");
      await list.locator("summary", { hasText: "Steps" }).click();
      const items = await list.locator("li").allTextContents();
      assert.deepEqual(items, [
        "list_categories",
        "get_task · id=12 There is no task with id 12.",
        "Answer",
      ]);
      await page.screenshot({ path: screenshotPath("agent-steps") });

      // A change the model proposes comes as the agent card, with the task and its lines.
      const task = await bridge.call("task_create", { input: { title: "Call Ana" }, tzOffsetMinutes: 0 });
      steps = [
        [{ action: "call", say: "", tool: "complete_tasks", with: { ids: [task.id] } }, 0],
        [{ action: "answer", say: "I will mark Call Ana done. Press the card to confirm.", tool: "", with: {} }, 0],
      ];
      await page.getByLabel("Message").fill("I called Ana");
      await page.getByLabel("Message").press("Enter");
      const card = page.locator(".as-agent-card");
      await card.waitFor();
      await card.getByText("I will mark done:").waitFor();
      await card.getByText("Call Ana", { exact: true }).waitFor();
      assert.equal(await card.locator(".as-agent-lines").first().textContent(), "StatusDone Before: To do");
      await card.getByRole("button", { name: "Mark 1 task done" }).waitFor();
      await page.screenshot({ path: screenshotPath("agent-card") });

      // Three tasks on one card, one ticked out: the button counts again; applied, then undone.
      const more = [];
      for (const title of ["Water the ferns", "Pay the bill", "Book the dentist"])
        more.push((await bridge.call("task_create", { input: { title }, tzOffsetMinutes: 0 })).id);
      steps = [
        [{ action: "call", say: "", tool: "complete_tasks", with: { ids: more } }, 0],
        [{ action: "answer", say: "", tool: "", with: {} }, 0],
      ];
      await page.getByLabel("Message").fill("I did all three");
      await page.getByLabel("Message").press("Enter");
      const three = page.locator(".as-agent-card").last();
      await three.getByRole("button", { name: "Mark 3 tasks done" }).waitFor();
      await three.locator('input[type="checkbox"]').nth(1).click();
      await three.getByRole("button", { name: "Mark 2 tasks done" }).waitFor();
      // The card's line names the button as it is now, and asks for no press once the card was pressed.
      const line = three.locator(".as-agent-card-text");
      assert.equal(await line.textContent(), "Here it is. Nothing is saved until you press Mark 2 tasks done.");
      await page.screenshot({ path: screenshotPath("agent-card-one-unticked") });
      await three.getByRole("button", { name: "Mark 2 tasks done" }).click();
      await three.getByText("Marked 2 tasks done.").waitFor();
      assert.equal(await three.getByText(/until you press/).count(), 0);
      // The list is headed by what was done, not by what the card was going to do.
      assert.equal(await three.locator("h3").textContent(), "Marked 2 tasks done.");
      assert.equal(await three.getByText("I will mark done:").count(), 0);
      const statuses = async () =>
        Promise.all(more.map(async (id) => { const got = await bridge.call("task_get", { id, tzOffsetMinutes: 0 }); return got.status ?? got.task?.status; }));
      assert.deepEqual(await statuses(), ["done", "todo", "done"]);
      await page.screenshot({ path: screenshotPath("agent-card-applied") });
      await three.getByRole("button", { name: "Undo" }).click();
      await three.getByText("Undone. Everything is as it was.").waitFor();
      assert.equal(await three.getByText(/until you press/).count(), 0);
      assert.deepEqual(await statuses(), ["todo", "todo", "todo"]);
      await page.screenshot({ path: screenshotPath("agent-card-undone") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
