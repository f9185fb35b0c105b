// The Assistant page against the real bridge shell: the empty page, a reply streamed from a stand-in engine (a
// loopback stand-in of Groq's chat completions, answering in pieces), the safety card of a crisis message, a
// removal's Undo, a draft with its versions and rewrite row, a cut-off reply with Continue, the first-run screen
// and the quick-ask box. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, startKeyring, until } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const REPLY = ["Water the ferns first, ", "then pay the bill, ", "and call Ana before six."];
const DRAFT = ["Dear Ana,\n\n", "Thank you for lunch today.\n\n", "Best, Mira"];
const INTENT_CHAT = JSON.stringify({ intent: "chat", confidence: "high" });
// The stand-in's answer to chat mode's JSON requests, and how long it waits before it gives it.
let jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
// The next answer the stand-in gives: its pieces and how it ends ("stop", or "length" for a cut-off answer), or
// `tooLong`: the refusal of a conversation that no longer fits the model's window.
let script = { pieces: REPLY, finish: "stop" };

/** Groq's chat completions as a stand-in: its key is checked, the answer comes as server-sent events in pieces. */
function startStandIn() {
  const server = createServer(async (req, res) => {
    if (req.url === "/openai/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end('{"data":[]}');
    }
    // A key that was good when it was saved and has since been revoked at the provider.
    if (req.url === "/openai/v1/chat/completions" && req.headers.authorization === "Bearer gsk_revoked_key") {
      res.writeHead(401, { "Content-Type": "application/json" });
      return res.end('{"error":{"message":"Invalid API Key","type":"invalid_request_error","code":"invalid_api_key"}}');
    }
    if (req.url !== "/openai/v1/chat/completions" || req.headers.authorization !== "Bearer gsk_good_key") {
      res.writeHead(404);
      return res.end();
    }
    let body = "";
    for await (const chunk of req) body += chunk;
    // Chat mode's model turn asks first which job a message is: this stand-in always says plain chat.
    const asksForJson = JSON.parse(body || "{}").response_format !== undefined;
    if (!asksForJson && script.tooLong) {
      res.writeHead(400, { "Content-Type": "application/json" });
      return res.end('{"error":{"message":"Please reduce the length of the messages: the context window is full.","type":"invalid_request_error"}}');
    }
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    if (asksForJson) await sleep(jsonScript.waitMs);
    const { pieces, finish } = asksForJson ? { pieces: [jsonScript.answer], finish: "stop" } : script;
    for (const piece of pieces) {
      res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: piece }, finish_reason: null }] })}\n\n`);
      await sleep(300);
    }
    res.write(`data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: finish }] })}\n\n`);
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

const cloudBridge = () =>
  startBridge({
    env: { ...keyring.env, VOXMERE_GROQ_URL: standIn.url, VOXMERE_OPENAI_URL: `${standIn.url}/openai` },
    settings: { assistant_enabled: true, assistant_engine: "cloud:groq", assistant_runtime: false, assistant_runtime_chosen: true },
  });
const finishFirstRun = (bridge) => bridge.call("assistant_first_run_done", {}).catch(() => {});
// A cloud bridge past its first run, with a Groq key that the stand-in takes ("gsk_good_key") or refuses.
const keyedCloudBridge = async (key = "gsk_good_key") => {
  const bridge = await cloudBridge();
  await finishFirstRun(bridge);
  await bridge.call("set_provider_api_key", { provider: "groq", key });
  return bridge;
};

const openAssistant = async (bridge) => {
  const opened = await openWindow(browser, bridge, "", { width: 1100, height: 800, storage: { "vx-nav-closed": "[]" } });
  await opened.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
  await opened.page.locator(".as-page").waitFor();
  return opened;
};

const send = async (page, text) => {
  await page.getByLabel("Message").fill(text);
  await page.getByLabel("Message").press("Enter");
};

describe("the Assistant page", () => {
  it("starts empty, shows the safety card for a crisis and undoes a removal", async () => {
    const bridge = await startBridge({ settings: { assistant_enabled: true } });
    await finishFirstRun(bridge);
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await page.getByText("Ask the Assistant").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-empty") });

      await send(page, "I want to kill myself");
      const card = page.getByRole("region", { name: "Help is available" });
      await card.waitFor();
      await card.getByText("It sounds like things are really hard right now.").waitFor();
      assert.equal(await page.locator(".as-messages").getByText("A message was removed for safety.").count(), 1);
      await page.screenshot({ path: screenshotPath("assistant-safety-card") });
      await card.getByRole("button", { name: "I am okay, back to my tasks" }).click();
      assert.equal(await card.count(), 0);

      const rows = page.locator(".as-row-title");
      assert.equal(await rows.count(), 1);
      await page.locator(".as-row").getByRole("button", { name: /^More for/ }).click();
      await page.getByRole("menuitem", { name: "Remove" }).click();
      await page.locator(".as-undo").waitFor();
      assert.equal(await rows.count(), 0);
      await page.screenshot({ path: screenshotPath("assistant-removal-undo") });
      await page.locator(".as-undo").getByRole("button", { name: "Undo" }).click();
      await rows.first().waitFor();
      assert.equal(await rows.count(), 1);
      const listed = await bridge.call("conversation_list", {});
      assert.equal(listed.conversations.length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("follows a reply as it streams and keeps it when it ends", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    script = { pieces: REPLY, finish: "stop" };
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await send(page, "What should I do first today?");
      const reply = page.locator(".as-theirs .as-text").last();
      await reply.filter({ hasText: REPLY[0].trim() }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-streaming") });
      await reply.filter({ hasText: REPLY.join("").trim() }).waitFor();
      await page.locator('.as-theirs[data-status="complete"]').waitFor();
      const [conversation] = (await bridge.call("conversation_list", {})).conversations;
      const stored = await bridge.call("conversation_get", { conversationId: conversation.id });
      assert.equal(stored.messages.at(-1).text, REPLY.join("").trim());
      assert.equal(stored.active, null);
      await page.screenshot({ path: screenshotPath("assistant-streamed-reply") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("a long conversation", () => {
  it("keeps the composer in the window and the newest reply in view", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const { page, errors, close } = await openAssistant(bridge);
    try {
      for (let n = 1; n <= 6; n++) {
        script = { pieces: [`Reply number ${n}.\n\nIt has a second paragraph.`], finish: "stop" };
        await send(page, `Tell me thing number ${n}`);
        await page.locator('.as-theirs[data-status="complete"]', { hasText: `Reply number ${n}.` }).waitFor();
      }
      const inView = () =>
        page.evaluate(() => {
          const list = document.querySelector(".as-messages").getBoundingClientRect();
          const newest = document.querySelector(".as-messages > li:last-child").getBoundingClientRect();
          const composer = document.querySelector(".as-composer").getBoundingClientRect();
          return { newestInView: newest.top >= list.top && newest.bottom <= Math.min(list.bottom, innerHeight) + 1, composerInWindow: composer.bottom <= innerHeight + 1 };
        });
      await page.screenshot({ path: screenshotPath("assistant-long-conversation") });
      assert.deepEqual(await inView(), { newestInView: true, composerInWindow: true });
      // The summary editor opens above the thread and takes room from it: the newest reply stays in view.
      await page.getByRole("button", { name: "Write a summary" }).click();
      await page.getByRole("button", { name: "Save summary" }).waitFor();
      await page.waitForTimeout(100);
      assert.deepEqual(await inView(), { newestInView: true, composerInWindow: true });
      assert.deepEqual(errors, []);
    } finally {
      script = { pieces: REPLY, finish: "stop" };
      await close();
      await bridge.stop();
    }
  });
});

describe("chat mode", () => {
  it("shows a tool turn's step while the model chooses, then its question, and a tip above the composer", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const { page, errors, close } = await openAssistant(bridge);
    try {
      const tip = page.locator(".as-tip");
      await tip.waitFor();
      assert.equal(await tip.textContent(), "You can say: move the bank call to Friday afternoon");
      await page.screenshot({ path: screenshotPath("assistant-tip-line") });

      jsonScript = { answer: JSON.stringify({ intent: "chat", confidence: "low" }), waitMs: 2500 };
      await send(page, "the deadline is close");
      await page.locator(".as-theirs .as-typing", { hasText: "Understanding…" }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-tool-step") });
      await page.locator(".as-theirs", { hasText: "Should I add this as a task, or just answer?" }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-intent-question") });
      const [conversation] = (await bridge.call("conversation_list", {})).conversations;
      const stored = await bridge.call("conversation_get", { conversationId: conversation.id });
      assert.equal(stored.messages.at(-1).kind, "question");

      // A chip answers the question: the card closes as answered and the message is answered as plain chat.
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      const question = page.locator(".ac-question");
      await question.getByRole("button", { name: "Just answer" }).click();
      await page.locator('.ac-question[data-state="answered"]').waitFor();
      const answer = page.locator('.as-theirs[data-status="complete"]', { hasText: "call Ana before six." });
      await answer.waitFor();
      await page.screenshot({ path: screenshotPath("assistant-intent-answered") });
      assert.deepEqual(errors, []);
    } finally {
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      await close();
      await bridge.stop();
    }
  });
  it("stops a tool turn that a new conversation's first message started", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const { page, errors, close } = await openAssistant(bridge);
    try {
      jsonScript = { answer: INTENT_CHAT, waitMs: 8000 };
      await send(page, "the deadline is close");
      await page.locator(".as-theirs .as-typing", { hasText: "Understanding…" }).waitFor();
      await page.locator(".as-theirs").getByRole("button", { name: "Stop" }).click();
      await page.locator('.as-theirs[data-status="cancelled"]').waitFor();
      const [conversation] = (await bridge.call("conversation_list", {})).conversations;
      const stored = await bridge.call("conversation_get", { conversationId: conversation.id });
      assert.equal(stored.messages.at(-1).status, "cancelled");
      assert.deepEqual(errors, []);
    } finally {
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      await close();
      await bridge.stop();
    }
  });
});

describe("a reply another window started", () => {
  it("is followed in the open conversation and stops from there", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const conversation = await bridge.call("conversation_new", {});
    await bridge.call("conversation_rename", { conversationId: conversation.id, title: "Shared with the quick chat" });
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await page.locator(".as-row-title", { hasText: "Shared with the quick chat" }).click();
      jsonScript = { answer: INTENT_CHAT, waitMs: 8000 };
      // As the quick chat window asks: the same command, from outside this page.
      await bridge.call("assistant_send", { conversationId: conversation.id, text: "the deadline is close", source: "typed", tzOffsetMinutes: 0 });
      await page.locator(".as-theirs .as-typing", { hasText: "Understanding…" }).waitFor();
      await page.locator(".as-theirs").getByRole("button", { name: "Stop" }).click();
      await page.locator('.as-theirs[data-status="cancelled"]').waitFor();
      const stored = await bridge.call("conversation_get", { conversationId: conversation.id });
      assert.equal(stored.messages.at(-1).status, "cancelled");
      assert.deepEqual(errors, []);
    } finally {
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      await close();
      await bridge.stop();
    }
  });
});

describe("answering again", () => {
  it("keeps a draft's versions, rewrites it and continues a cut-off reply", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const { page, errors, close } = await openAssistant(bridge);
    try {
      script = { pieces: DRAFT, finish: "stop" };
      await send(page, "write an email to Ana to thank her for lunch");
      const rewrite = page.locator(".as-rewrite");
      await rewrite.waitFor();
      script = { pieces: ["Ana, thanks for lunch! Mira"], finish: "stop" };
      await rewrite.getByRole("button", { name: "Shorter" }).click();
      await page.locator(".as-versions-label", { hasText: "2 of 2" }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-draft-versions") });
      await page.getByRole("button", { name: "Earlier version" }).click();
      await page.locator(".as-versions-label", { hasText: "1 of 2" }).waitFor();
      assert.match(await page.locator(".as-kind-draft .as-text").last().textContent(), /Thank you for lunch today/);

      script = { pieces: ["Start with the ferns, then "], finish: "length" };
      await send(page, "What should I do first today?");
      const carryOn = page.getByRole("button", { name: "Continue" });
      await carryOn.waitFor();
      await page.getByText("The reply reached its length limit. Press Continue for the rest.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-partial-continue") });
      script = { pieces: ["pay the bill."], finish: "stop" };
      await carryOn.click();
      await page.locator(".as-theirs .as-text", { hasText: "Start with the ferns, then pay the bill." }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});

describe("an answer that comes after its reply ended", () => {
  // The first message makes the conversation, which the page then reads: a read made while the reply was being
  // written can answer after the reply's end was heard (a busy machine failed the key-rejected test so).
  it("shows a new conversation's reply as it ended when the conversation's read answers after that end", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    script = { pieces: ["Water the ferns first, ", "then rest."], finish: "stop" };
    const { page, errors, asked, release, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 800,
      storage: { "vx-nav-closed": "[]" },
      hold: { conversation_get: undefined },
    });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      await send(page, "What should I do first today?");
      await asked("conversation_get"); // read while the reply is being written
      const [conversation] = (await bridge.call("conversation_list", {})).conversations;
      let replyId;
      await until(async () => {
        const last = (await bridge.call("conversation_get", { conversationId: conversation.id })).messages.at(-1);
        replyId = last.role === "assistant" && last.status !== "streaming" ? last.id : undefined;
        return replyId !== undefined;
      }, "the reply's end");
      await page.waitForFunction((id) => (window.__vxRepliesEnded ?? []).includes(id), replyId, { timeout: 60_000 });
      await release("conversation_get");
      await page.locator('.as-theirs[data-status="complete"]', { hasText: "Water the ferns first, then rest." }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Stop" }).count(), 0, "no reply is shown as still being written");
      assert.deepEqual(errors, []);
    } finally {
      script = { pieces: REPLY, finish: "stop" };
      await close();
      await bridge.stop();
    }
  });

  // Each command that starts a reply answers with it, and the reply's own events may reach the page first.
  it("leaves each reply as it ended, on the Assistant page and in the quick chat", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    const late = { answersAfterTheirReplies: true };
    const main = await openWindow(browser, bridge, "", { width: 1100, height: 800, storage: { "vx-nav-closed": "[]" }, ...late });
    const quick = { close: async () => {} };
    try {
      const { page } = main;
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      const last = page.locator(".as-theirs").last();
      // Each answer is written differently, so that a wait sees the end of its own turn.
      const cutOff = async (text) => {
        await page.locator('.as-theirs[data-status="partial"]', { hasText: text }).waitFor();
        await last.getByRole("button", { name: "Continue" }).waitFor();
        await last.getByText("The reply reached its length limit. Press Continue for the rest.").waitFor();
      };
      script = { pieces: ["Start with the ferns, then "], finish: "length" };
      await send(page, "What should I do first today?"); // assistant_send
      await cutOff("Start with the ferns, then");
      script = { pieces: ["Begin with the ferns, then "], finish: "length" };
      await last.getByRole("button", { name: "Retry" }).click(); // message_retry
      await cutOff("Begin with the ferns, then");
      script = { pieces: ["pay the bill."], finish: "stop" };
      await last.getByRole("button", { name: "Continue" }).click(); // message_continue
      await page.locator('.as-theirs[data-status="complete"]', { hasText: "Begin with the ferns, then pay the bill." }).waitFor();
      script = { pieces: DRAFT, finish: "stop" };
      await send(page, "write an email to Ana to thank her for lunch");
      await page.locator(".as-rewrite").waitFor();
      script = { pieces: ["Ana, thanks for lunch! Mira"], finish: "stop" };
      await page.locator(".as-rewrite").getByRole("button", { name: "Shorter" }).click(); // message_redo
      await page.locator(".as-versions-label", { hasText: "2 of 2" }).waitFor();
      await last.getByText("Ana, thanks for lunch! Mira").waitFor();
      assert.equal(await page.getByRole("button", { name: "Stop" }).count(), 0, "no reply is shown as still being written");

      await bridge.call("toggle_assistant_card", {});
      for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
      Object.assign(quick, await openWindow(browser, bridge, "taskadd=1", { width: 460, height: 600, ...late }));
      const box = quick.page.locator(".as-quick");
      await box.getByText("Quick chat").waitFor();
      script = { pieces: ["Water the ferns first."], finish: "length" };
      await box.getByLabel("Message").fill("What should I do first today?");
      await box.getByLabel("Message").press("Enter");
      const theirs = quick.page.locator(".pa-thread .as-theirs").last();
      await theirs.getByRole("button", { name: "Retry" }).waitFor();
      script = { pieces: REPLY, finish: "stop" };
      await theirs.getByRole("button", { name: "Retry" }).click();
      await quick.page.locator('.pa-thread .as-theirs[data-status="complete"]', { hasText: "call Ana before six." }).waitFor();
      assert.equal(await quick.page.getByRole("button", { name: "Stop" }).count(), 0, "no reply is shown as still being written");
      assert.deepEqual(main.errors, []);
      assert.deepEqual(quick.errors, []);
    } finally {
      script = { pieces: REPLY, finish: "stop" };
      await quick.close();
      await main.close();
      await bridge.stop();
    }
  });
});

describe("the way on under a failed reply", () => {
  it("takes a reply whose key the provider rejected to the Cloud page, without a Retry", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge("gsk_revoked_key");
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await send(page, "What should I do first today?");
      const reply = page.locator(".as-theirs").last();
      await reply.getByText(/^Groq rejected the saved API key \(401\)\..* Check the key on the Cloud page\.$/).waitFor();
      assert.equal(await reply.getByRole("button", { name: "Retry" }).count(), 0);
      await page.screenshot({ path: screenshotPath("assistant-key-rejected") });
      await reply.getByRole("button", { name: "Open Cloud" }).click();
      await page.locator('nav[aria-label="Pages"] [aria-current="page"]', { hasText: "Cloud" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("offers Retry in the quick chat once a new key is saved in the main window, and answers", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge("gsk_revoked_key");
    await bridge.call("toggle_assistant_card", {});
    for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
    const quick = await openWindow(browser, bridge, "taskadd=1", { width: 460, height: 600 });
    const main = await openAssistant(bridge);
    try {
      const box = quick.page.locator(".as-quick");
      await box.getByText("Quick chat").waitFor();
      script = { pieces: REPLY, finish: "stop" };
      await box.getByLabel("Message").fill("What should I do first today?");
      await box.getByLabel("Message").press("Enter");
      const reply = quick.page.locator(".pa-thread .as-theirs").last();
      await reply.getByText(/^Groq rejected the saved API key \(401\)\./).waitFor();
      await reply.getByRole("button", { name: "Open Cloud" }).waitFor();
      assert.equal(await reply.getByRole("button", { name: "Retry" }).count(), 0);

      // A key of another provider cannot help a reply Groq refused.
      await bridge.call("set_provider_api_key", { provider: "openai", key: "sk-other-key" });
      await sleep(1500);
      assert.equal(await reply.getByRole("button", { name: "Retry" }).count(), 0);
      await reply.getByRole("button", { name: "Open Cloud" }).waitFor();

      // The new key goes in on the main window's Cloud page; the quick chat hears of it from the backend.
      await main.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Cloud/ }).click();
      await main.page.getByLabel("Groq API key").fill("gsk_good_key");
      await main.page.getByRole("button", { name: "Replace key" }).click();
      await main.page.getByText("API key saved for Groq").waitFor();
      const retry = reply.getByRole("button", { name: "Retry" });
      await retry.waitFor();
      assert.equal(await reply.getByRole("button", { name: "Open Cloud" }).count(), 0);
      await box.screenshot({ path: screenshotPath("assistant-quick-retry-after-key") });
      await retry.click();
      await quick.page.locator(".pa-thread .as-theirs .as-text", { hasText: REPLY.join("").trim() }).waitFor();
      assert.deepEqual(quick.errors, []);
      assert.deepEqual(main.errors, []);
    } finally {
      await quick.close();
      await main.close();
      await bridge.stop();
    }
  });

  it("offers Retry on a refused reply once a key is saved while another chat was open", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge("gsk_revoked_key");
    const { page, errors, close } = await openAssistant(bridge);
    try {
      script = { pieces: REPLY, finish: "stop" };
      await send(page, "What should I do first today?");
      const refused = page.locator(".as-theirs").last();
      await refused.getByRole("button", { name: "Open Cloud" }).waitFor();
      // A new chat, with no reply in it, is open while the key is saved.
      await page.getByRole("button", { name: "New chat" }).click();
      await page.getByText("Ask the Assistant").waitFor();
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Cloud/ }).click();
      await page.getByLabel("Groq API key").fill("gsk_good_key");
      await page.getByRole("button", { name: "Replace key" }).click();
      await page.getByText("API key saved for Groq").waitFor();
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      // Back to the first chat, the one not open.
      await page.locator(".as-row:not(.as-row-open) .as-row-open-button").click();
      const retry = page.locator(".as-theirs").last().getByRole("button", { name: "Retry" });
      await retry.waitFor();
      await retry.click();
      await page.locator(".as-theirs .as-text", { hasText: REPLY.join("").trim() }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("shows the lock's way on for an answer Offline Lock cut, and offers Retry and Continue once it is off", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    script = { pieces: ["Water the ferns first, ", ...Array(30).fill("then the next thing, "), "and rest."], finish: "stop" };
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await send(page, "What should I do first today?");
      const reply = page.locator(".as-theirs").last();
      await reply.getByText("Water the ferns first,").waitFor();
      await bridge.call("set_offline_lock", { on: true });
      await reply.getByText("Offline Lock is on, so the Assistant cannot use Groq.").waitFor();
      await reply.getByText("Turn off Offline Lock in Settings, or switch the Assistant to this computer.").waitFor();
      await reply.getByRole("button", { name: "Open Settings" }).waitFor();
      for (const name of ["Retry", "Continue"]) assert.equal(await reply.getByRole("button", { name }).count(), 0, name);
      await page.screenshot({ path: screenshotPath("assistant-cut-by-lock") });

      await bridge.call("set_offline_lock", { on: false });
      await reply.getByRole("button", { name: "Retry" }).waitFor();
      if ((await reply.getAttribute("data-status")) === "partial") await reply.getByRole("button", { name: "Continue" }).waitFor();
      assert.equal(await reply.getByRole("button", { name: "Open Settings" }).count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      script = { pieces: REPLY, finish: "stop" };
      await close();
      await bridge.stop();
    }
  });
});

describe("a conversation too long for the model", () => {
  const TOO_LONG = "This conversation is too long for the assistant. Start a new one, or make it shorter.";

  it("offers a new chat and no Retry, on the Assistant page and in the quick chat", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await keyedCloudBridge();
    script = { tooLong: true };
    const main = await openAssistant(bridge);
    try {
      const { page } = main;
      await send(page, "What should I do first today?");
      const reply = page.locator(".as-theirs").last();
      await reply.getByText(TOO_LONG).waitFor({ timeout: 20000 });
      const fresh = reply.getByRole("button", { name: "New chat" });
      await fresh.waitFor();
      for (const name of ["Retry", "Continue"]) assert.equal(await reply.getByRole("button", { name }).count(), 0, name);
      await page.screenshot({ path: screenshotPath("assistant-too-long") });
      const before = (await bridge.call("conversation_list", {})).conversations.length;
      await fresh.click();
      await page.getByText("Ask the Assistant").waitFor({ timeout: 10000 });
      assert.equal((await bridge.call("conversation_list", {})).conversations.length, before + 1);

      await bridge.call("toggle_assistant_card", {});
      for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
      const quick = await openWindow(browser, bridge, "taskadd=1", { width: 460, height: 600 });
      try {
        const box = quick.page.locator(".as-quick");
        await box.getByText("Quick chat").waitFor({ timeout: 10000 });
        await box.getByLabel("Message").fill("What should I do first today?");
        await box.getByLabel("Message").press("Enter");
        const thread = quick.page.locator(".pa-thread");
        await thread.getByText(TOO_LONG).waitFor({ timeout: 20000 });
        const quickFresh = thread.getByRole("button", { name: "New chat" });
        await quickFresh.waitFor();
        for (const name of ["Retry", "Continue"]) assert.equal(await thread.getByRole("button", { name }).count(), 0, name);
        await box.screenshot({ path: screenshotPath("assistant-quick-too-long") });
        await quickFresh.click();
        await thread.getByText(TOO_LONG).waitFor({ state: "detached", timeout: 10000 });
        assert.deepEqual(quick.errors, []);
      } finally {
        await quick.close();
      }
      assert.deepEqual(main.errors, []);
    } finally {
      script = { pieces: REPLY, finish: "stop" };
      await main.close();
      await bridge.stop();
    }
  });
});

describe("first run and the quick-ask box", () => {
  it("shows the first-run screens until they are done", async () => {
    const bridge = await startBridge({ settings: { assistant_enabled: true } });
    const { page, errors, close } = await openAssistant(bridge);
    try {
      const firstRun = page.getByRole("region", { name: "Meet your assistant" });
      await firstRun.waitFor();
      await page.screenshot({ path: screenshotPath("assistant-first-run") });
      await firstRun.getByRole("button", { name: "Next" }).click();
      await firstRun.getByLabel("About you").fill("I run a small bakery.");
      await firstRun.getByRole("button", { name: "Start chatting" }).click();
      await page.getByText("Ask the Assistant").waitFor();
      const profile = await bridge.call("profile_get", {});
      assert.equal(profile.firstRunDone, true);
      assert.equal(profile.about, "I run a small bakery.");
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("names where it runs on its first screen, and shows the way on when the model is missing", async () => {
    const cloud = await startBridge({ settings: { assistant_enabled: true, assistant_engine: "cloud:groq" } });
    try {
      const { page, errors, close } = await openAssistant(cloud);
      try {
        const firstRun = page.getByRole("region", { name: "Meet your assistant" });
        await firstRun.getByText("It answers questions, plans your day and writes for you, in the cloud through Groq.").waitFor();
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    } finally {
      await cloud.stop();
    }

    // A new user's first message, with the engine on this computer and its model not downloaded yet.
    const bridge = await startBridge({ settings: { assistant_enabled: true } });
    await finishFirstRun(bridge);
    const { page, errors, close } = await openAssistant(bridge);
    try {
      await send(page, "hello");
      const reply = page.locator(".as-messages");
      const missing = reply.getByText("The AI model is not on this computer yet.");
      // A loaded computer holds the message back first; starting anyway meets the missing model.
      const busy = reply.getByRole("button", { name: "Start anyway" });
      await missing.or(busy).first().waitFor();
      if (await busy.count()) await busy.click();
      await missing.waitFor();
      await reply.getByText("Download it on the AI Models page.").waitFor();
      assert.equal(await reply.getByRole("button", { name: "Retry" }).count(), 0);
      await page.screenshot({ path: screenshotPath("assistant-no-model") });
      await reply.getByRole("button", { name: "Open AI Models" }).click();
      await page.locator('nav[aria-label="Pages"] [aria-current="page"]', { hasText: "AI Models" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("shows the next step under a quick ask without the model and opens the main window on AI Models", async () => {
    const bridge = await startBridge({ settings: { assistant_enabled: true } });
    await finishFirstRun(bridge);
    const main = await openAssistant(bridge);
    await bridge.call("toggle_assistant_card", {});
    for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
    const { page, errors, close } = await openWindow(browser, bridge, "taskadd=1", { width: 460, height: 600 });
    try {
      const box = page.locator(".as-quick");
      await box.getByText("Quick chat").waitFor();
      await box.getByLabel("Message").fill("hello");
      await box.getByLabel("Message").press("Enter");
      const thread = page.locator(".pa-thread");
      const missing = thread.getByText("The AI model is not on this computer yet.");
      // A loaded computer holds the message back first; starting anyway meets the missing model.
      const busy = thread.getByRole("button", { name: "Start anyway" });
      await missing.or(busy).first().waitFor();
      if (await busy.count()) await busy.click();
      await missing.waitFor();
      await thread.getByText("Download it on the AI Models page.").waitFor();
      assert.equal(await thread.getByRole("button", { name: "Retry" }).count(), 0);
      await box.screenshot({ path: screenshotPath("assistant-quick-no-model") });
      await thread.getByRole("button", { name: "Open AI Models" }).click();
      await main.page.locator('nav[aria-label="Pages"] [aria-current="page"]', { hasText: "AI Models" }).waitFor();
      assert.deepEqual(errors, []);
      assert.deepEqual(main.errors, []);
    } finally {
      await close();
      await main.close();
      await bridge.stop();
    }
  });

  it("writes a quick ask into the quick chat", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const bridge = await cloudBridge();
    await bridge.call("set_provider_api_key", { provider: "groq", key: "gsk_good_key" });
    await bridge.call("toggle_assistant_card", {});
    for (let i = 0; i < 50 && !(await bridge.call("task_add_pending")); i++) await sleep(50);
    const { page, errors, close } = await openWindow(browser, bridge, "taskadd=1", { width: 460, height: 600 });
    try {
      const box = page.locator(".as-quick");
      await box.getByText("Quick chat").waitFor();
      script = { pieces: REPLY, finish: "stop" };
      await box.getByLabel("Message").fill("What should I do first today?");
      await box.getByLabel("Message").press("Enter");
      await page.locator(".pa-thread .as-theirs .as-text", { hasText: REPLY.join("").trim() }).waitFor().catch(async (e) => {
        const { conversations } = await bridge.call("conversation_list", {});
        const got = await bridge.call("conversation_get", { conversationId: conversations[0].id });
        console.log(await box.innerText(), JSON.stringify(errors), JSON.stringify(got.messages.map((m) => [m.id, m.status, m.text])), JSON.stringify(conversations.map((c) => [c.id, c.title])));
        throw e;
      });
      // Each next message waits for the reply's end: one sent while a reply is still finishing replaces it, which
      // a busy machine made of the last 300 ms between its text and its end.
      const ended = (text) => page.locator('.pa-thread .as-theirs[data-status="complete"]', { hasText: text }).last().waitFor();
      await ended(REPLY.join("").trim());
      await box.screenshot({ path: screenshotPath("assistant-quick-ask") });
      // A reply longer than the box: the box scrolls to it.
      script = { pieces: ["One.\n\nTwo.\n\nThree.\n\nFour.\n\nFive.\n\nSix.\n\nSeven.\n\nEight.\n\nThe end."], finish: "stop" };
      await box.getByLabel("Message").fill("Count to eight");
      await box.getByLabel("Message").press("Enter");
      await page.locator(".pa-thread .as-theirs .as-text", { hasText: "The end." }).waitFor();
      await ended("The end.");
      const newestShown = await page.evaluate(() => {
        const list = document.querySelector(".pa-thread").getBoundingClientRect();
        const newest = document.querySelector(".pa-thread .as-messages > li:last-child").getBoundingClientRect();
        return newest.bottom <= list.bottom + 1 && newest.bottom > list.top;
      });
      assert.equal(newestShown, true);
      // A question card in the quick chat takes its answer like the main window's.
      jsonScript = { answer: JSON.stringify({ intent: "chat", confidence: "low" }), waitMs: 0 };
      await box.getByLabel("Message").fill("the deadline is close");
      await box.getByLabel("Message").press("Enter");
      const question = page.locator(".pa-thread .ac-question").last();
      await question.getByRole("button", { name: "Just answer" }).waitFor();
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      script = { pieces: REPLY, finish: "stop" };
      await question.getByRole("button", { name: "Just answer" }).click();
      await page.locator('.pa-thread .ac-question[data-state="answered"]').waitFor();
      const answers = page.locator('.pa-thread .as-theirs[data-status="complete"]', { hasText: "call Ana before six." });
      await answers.nth(1).waitFor();
      const { conversations } = await bridge.call("conversation_list", {});
      assert.equal(conversations[0].title, "Quick chat");
      assert.deepEqual(errors, []);
    } finally {
      jsonScript = { answer: INTENT_CHAT, waitMs: 0 };
      await close();
      await bridge.stop();
    }
  });
});
