// The chat window's proposal and question cards against the real bridge shell: a stored create card applied and
// undone, a question card with its chips, a day plan whose pick's time is edited before it is set, a card
// proposed two days ago confirmed, and a card marking a task done and a "Send this once" card pressed, after
// which neither speaks of a change to come. Screenshots go to build/screenshots/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { dirname, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { clockLocale, launchChromium, openWindow, screenshotPath, startBridge, startKeyring, tempFolder, until, voxmereBin } from "./harness.mjs";

const seeder = resolve(dirname(voxmereBin), "tests", "vx_seed_cards");
let browser;
let keyring;
let groq;

/** Groq's models list and chat completions as a stand-in: one short answer, streamed. */
function startGroq() {
  const server = createServer(async (req, res) => {
    for await (const _ of req);
    if (req.url === "/openai/v1/models") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end('{"data":[]}');
    }
    if (req.url !== "/openai/v1/chat/completions") {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: "You dictated a note about milk." }, finish_reason: null }] })}\n\n`);
    res.write(`data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: "stop" }] })}\n\n`);
    res.end("data: [DONE]\n\n");
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => done({ url: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() })),
  );
}

before(async () => {
  [browser, keyring, groq] = await Promise.all([launchChromium(), startKeyring(), startGroq()]);
});

after(async () => {
  await browser?.close();
  keyring?.stop();
  groq?.stop();
});

// A data folder seeded with cards, the bridge on it, and the main window on the seeded conversation. The cards'
// words in these tests are those of a 12-hour clock unless a test gives its own locale.
async function openSeeded(mode, { twelve = true, env = {}, settings = {} } = {}) {
  const dataDir = tempFolder("voxmere-e2e-cards-");
  const locale = { ...clockLocale(twelve), ...env };
  // The seeder writes the cards' words, so it runs on the bridge's clock too.
  execFileSync(seeder, [dataDir, ...mode], { env: { ...process.env, ...locale } });
  const bridge = await startBridge({ dataDir, settings: { assistant_enabled: true, ...settings }, env: locale });
  await bridge.call("assistant_first_run_done", {}).catch(() => {});
  const opened = await openWindow(browser, bridge, "", { width: 1100, height: 900, storage: { "vx-nav-closed": "[]" } });
  await opened.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
  await opened.page.locator(".as-row-open-button").first().click();
  return { ...opened, bridge };
}

describe("cards in the chat window", () => {
  it("applies a card, undoes it and shows a question's chips", async () => {
    const { page, errors, close, bridge } = await openSeeded([]);
    try {
      const card = page.locator(".ac-proposal");
      await card.waitFor();
      assert.equal(await card.getAttribute("data-phase"), "pending");
      await card.getByText("Call the bank", { exact: true }).waitFor();
      await card.getByText("High").waitFor();
      const question = page.locator(".ac-question");
      await question.getByRole("button", { name: "9:00 AM" }).waitFor();
      await question.getByRole("button", { name: "9:00 PM" }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-cards-pending") });

      // The Tasks page, shown once and kept in the window, follows what the card does without a reload.
      const pages = page.locator('nav[aria-label="Pages"]');
      const tasksPage = page.locator(".tk-page .tk-view");
      await pages.getByRole("button", { name: /^Tasks/ }).click();
      await tasksPage.getByText("Nothing to do. Add a task and it shows here.").waitFor();
      await pages.getByRole("button", { name: /^Assistant/ }).click();

      await card.getByRole("button", { name: "Create" }).click();
      await page.locator('.ac-proposal[data-phase="applied"]').waitFor();
      await card.locator(".ac-status").getByText("Created. It is in your list on your Tasks page.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-card-applied") });
      await pages.getByRole("button", { name: /^Tasks/ }).click();
      await tasksPage.getByText("Call the bank").waitFor();
      await pages.getByRole("button", { name: /^Assistant/ }).click();

      await card.getByRole("button", { name: "Undo" }).click();
      await page.locator('.ac-proposal[data-phase="undone"]').waitFor();
      await card.locator(".ac-status").getByText("Undone. Everything is as it was.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-card-undone") });
      await pages.getByRole("button", { name: /^Tasks/ }).click();
      await tasksPage.getByText("Nothing to do. Add a task and it shows here.").waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  it("edits a day plan's start time, sets the day, and confirms an old card", async () => {
    const { page, errors, close, bridge } = await openSeeded(["plan"]);
    try {
      const plan = page.locator(".ac-proposal", { hasText: "Set my day" });
      await plan.waitFor();
      await plan.getByRole("button", { name: "Edit" }).click();
      const form = plan.getByRole("group", { name: "Change this card" });
      // The picks start at the next free half hours, so the pick may already start at the time typed: then
      // another one, or Save has nothing to save.
      const start = form.getByLabel("Start of 1. Write the brief");
      const [typed, shown] = (await start.inputValue()) === "10:30" ? ["11:15", "11:15 AM"] : ["10:30", "10:30 AM"];
      await start.fill(typed);
      await page.screenshot({ path: screenshotPath("assistant-plan-editing") });
      await form.getByRole("button", { name: "Save", exact: true }).click();
      await form.waitFor({ state: "detached" });
      // The other picks may take that time too: the edited pick's own row.
      await plan.locator(".ac-item", { hasText: "1. Write the brief" }).getByText(shown).waitFor();
      assert.equal(await plan.getAttribute("data-phase"), "pending");
      await plan.getByRole("button", { name: "Set my day" }).click();
      await page.locator('.ac-proposal[data-phase="applied"]', { hasText: "Today's three are set." }).waitFor();
      await page.screenshot({ path: screenshotPath("assistant-plan-applied") });

      const old = page.locator(".ac-proposal", { hasText: "Renew the passport" });
      assert.equal(await old.getAttribute("data-phase"), "expired");
      await old.getByText("This was proposed more than a day ago. Check it, then confirm again.").waitFor();
      await page.screenshot({ path: screenshotPath("assistant-card-expired") });
      await old.getByRole("button", { name: "Confirm" }).click();
      await page.locator('.ac-proposal[data-phase="applied"]', { hasText: "Renew the passport" }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });

  // A stored card keeps the backend's 12-hour texts; the card shows them in the clock of the locale, and leaves
  // the person's own words (the title) as they are.
  for (const clock of [
    { name: "12-hour", twelve: true, when: /^Tomorrow.*9:00 AM/, deadline: /2:30 PM/ },
    { name: "24-hour", twelve: false, when: /^Tomorrow.*\b09:00\b/, deadline: /14:30/ },
  ]) {
    it(`shows a card's times on a ${clock.name} clock`, async () => {
      const { page, errors, close, bridge } = await openSeeded(["timed"], { twelve: clock.twelve });
      try {
        const card = page.locator(".ac-proposal", { hasText: "Team meeting at 9:00 AM" });
        await card.waitFor();
        const line = (label) => card.locator(".ac-line", { has: page.locator("dt", { hasText: label }) }).locator("dd");
        assert.match((await line("When").innerText()).split("\n")[0], clock.when);
        assert.match(await line("Deadline").innerText(), clock.deadline);
        if (!clock.twelve) assert.doesNotMatch(await line("When").innerText(), /AM|PM/);
        await page.screenshot({ path: screenshotPath(`assistant-card-${clock.name}`) });
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await bridge.stop();
      }
    });
  }

  it("shows a pause made or undone by a card on an open Settings page without a reload", async () => {
    const { page, errors, close, bridge } = await openSeeded(["pause"]);
    const settings = await openWindow(browser, bridge, "", { width: 1100, height: 1300, storage: { "vx-nav-closed": "[]" } });
    try {
      const nav = settings.page.locator('nav[aria-label="Pages"]');
      await nav.getByRole("button", { name: "Settings", exact: true }).click();
      await settings.page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
      await settings.page.getByRole("switch", { name: "Remind me when a task's time comes" }).waitFor();
      const end = settings.page.getByRole("button", { name: "End the pause" });
      assert.equal(await end.count(), 0);

      const card = page.locator(".ac-proposal");
      await card.locator(".ac-heading", { hasText: "I will pause follow-ups:" }).waitFor();
      await card.getByRole("button", { name: "Pause", exact: true }).click();
      await page.locator('.ac-proposal[data-phase="applied"]').waitFor();
      await end.waitFor();
      await settings.page.getByText(/^Paused until /).waitFor();

      await card.getByRole("button", { name: "Undo" }).click();
      await page.locator('.ac-proposal[data-phase="undone"]').waitFor();
      await end.waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
      assert.deepEqual(settings.errors, []);
    } finally {
      await settings.close();
      await close();
      await bridge.stop();
    }
  });

  it("keeps a snippet added from the chat when the open Snippets page saves, and undoes it", async () => {
    const { page, errors, close, bridge } = await openSeeded(["snippet"]);
    const teach = await openWindow(browser, bridge, "", { width: 1100, height: 900, storage: { "vx-nav-closed": "[]" } });
    const triggers = async () => (await bridge.call("get_snippets", {})).map((s) => s.trigger);
    try {
      await teach.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Snippets/ }).click();
      await teach.page.getByRole("button", { name: "New snippet" }).first().waitFor();

      const card = page.locator(".ac-proposal");
      await card.locator(".ac-heading", { hasText: "I will add a snippet:" }).waitFor();
      await card.getByRole("button", { name: "Create", exact: true }).click();
      await page.locator('.ac-proposal[data-phase="applied"]').waitFor();
      // The page follows the change while it is open, and its own save keeps it.
      await teach.page.locator(".snippet-row", { hasText: "brb" }).waitFor();
      await teach.page.getByRole("button", { name: "New snippet" }).first().click();
      await teach.page.getByPlaceholder("my email").fill("omw");
      await teach.page.getByPlaceholder("what gets typed instead").fill("On my way");
      await teach.page.getByRole("button", { name: "Add snippet" }).click();
      await until(async () => (await triggers()).includes("omw"), "the page's save");
      assert.deepEqual(await triggers(), ["brb", "omw"]);

      await card.getByRole("button", { name: "Undo" }).click();
      await page.locator('.ac-proposal[data-phase="undone"]').waitFor();
      assert.deepEqual(await triggers(), ["omw"]);
      await teach.page.locator(".snippet-row", { hasText: "brb" }).waitFor({ state: "detached" });
      assert.deepEqual(errors, []);
      assert.deepEqual(teach.errors, []);
    } finally {
      await teach.close();
      await close();
      await bridge.stop();
    }
  });

  // What a screen reader hears of a card without moving into it: its live region, its name and the label above its
  // title; and the labels of its lines.
  const heard = (card) =>
    card.evaluate((section) => {
      const named = section.getAttribute("aria-label") ?? document.getElementById(section.getAttribute("aria-labelledby"))?.textContent;
      return {
        spoken: section.querySelector(".ac-sr").textContent,
        name: named,
        label: section.querySelector(".ac-label").textContent,
        lines: [...section.querySelectorAll(".ac-line dt")].map((dt) => dt.textContent),
      };
    });

  it("says what a pressed card did, in its live region, its name, its label and its lines", async (t) => {
    if (keyring.unavailable) return t.skip(keyring.unavailable);
    const { page, errors, close, bridge } = await openSeeded(["pressed"], {
      env: { ...keyring.env, VOXMERE_GROQ_URL: groq.url },
      settings: { assistant_engine: "cloud:groq", assistant_runtime: false, assistant_runtime_chosen: true },
    });
    try {
      await bridge.call("set_provider_api_key", { provider: "groq", key: "gsk_good_key" });
      const done = page.locator(".ac-proposal", { hasText: "Buy milk" });
      await done.getByRole("button", { name: "Mark done" }).click();
      await page.locator('.ac-proposal[data-phase="applied"]').waitFor();
      await until(async () => (await heard(done)).spoken !== "", "the card's outcome in its live region");
      const marked = await heard(done);
      assert.equal(marked.spoken, (await done.locator(".ac-status span").first().innerText()).trim());
      assert.deepEqual({ name: marked.name, label: marked.label }, { name: "Change made", label: "Change made" });
      for (const said of [marked.spoken, marked.name, marked.label]) assert.doesNotMatch(said, /Proposed|I will/);
      await done.screenshot({ path: screenshotPath("assistant-card-marked-done") });

      const send = page.locator(".ac-send");
      assert.deepEqual((await heard(send)).lines, ["Goes to", "What"]);
      await send.getByRole("button", { name: "Send this once" }).click();
      await page.locator('.ac-send[data-phase="applied"]').waitFor();
      await page.locator(".as-theirs .as-text", { hasText: "You dictated a note about milk." }).waitFor();
      await until(async () => (await heard(send)).spoken !== "", "the send's outcome in its live region");
      assert.deepEqual(await heard(send), {
        spoken: "Sent once. It will ask again next time.",
        name: "Your latest dictation",
        label: "Sent once",
        lines: ["Went to", "What"],
      });
      await send.getByRole("list", { name: "What was sent" }).waitFor();
      await send.screenshot({ path: screenshotPath("assistant-send-once-pressed") });
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
