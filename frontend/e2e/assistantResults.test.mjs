// The chat's result cards against the real bridge shell: a runtime job's reply with its read card ("From earlier",
// the "more" link) and changed card, a row opened to its details with a status change and its Undo, a dictation
// list, a prompt list with its copy button, and a pending and a sent "Send this once" card. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, openWindow, screenshotPath, startBridge, tempFolder, voxmereBin } from "./harness.mjs";

const seeder = resolve(dirname(voxmereBin), "tests", "vx_seed_results");
let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

describe("result cards in the chat", () => {
  it("draws a job's cards, changes a status from a row and shows dictations, prompts and consent cards", async () => {
    const dataDir = tempFolder("voxmere-e2e-results-");
    execFileSync(seeder, [dataDir]);
    const bridge = await startBridge({ dataDir, settings: { assistant_enabled: true } });
    await bridge.call("assistant_first_run_done", {}).catch(() => {});
    const { page, errors, invoked, close } = await openWindow(browser, bridge, "", {
      width: 1100,
      height: 1500,
      storage: { "vx-nav-closed": "[]" },
    });
    try {
      await page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Assistant/ }).click();
      await page.locator(".as-row-open-button").first().click();

      const read = page.locator(".ac-result").filter({ has: page.locator(".ac-result-heading", { hasText: /^Today, / }) });
      await read.waitFor();
      await read.getByRole("heading", { name: "From earlier", level: 4 }).waitFor();
      await read.getByRole("button", { name: "1 more task, opens the Tasks page" }).waitFor();
      assert.equal(await read.locator(".ac-row-done").count(), 1); // the plants, done today
      await read.locator(".ac-row-done").getByText("Done today").waitFor();
      const changed = page.locator(".ac-result").filter({ has: page.locator(".ac-result-heading", { hasText: "Made or changed" }) });
      await changed.getByRole("button", { name: "Book the dentist, shows details" }).waitFor();
      await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => e.name.includes("assistant_task_rows")));
      assert.ok(invoked.some((call) => call.name === "assistant_task_rows" && call.args.ids.length === 20));
      await read.screenshot({ path: screenshotPath("assistant-results-job-cards") });

      await read.getByRole("button", { name: "Send the invoice, shows details" }).click();
      const details = read.getByRole("region", { name: "Details of Send the invoice" });
      await details.getByText("Sub-tasks, 0 of 2 done").waitFor();
      await details.getByText("Ask Dana for the purchase order number first.").waitFor();
      assert.equal(await details.getByRole("button", { name: "Mark Send the invoice Waiting" }).getAttribute("aria-pressed"), "true");
      await details.getByRole("button", { name: "Mark Send the invoice In progress" }).click();
      await details.getByText("Moved to In progress.").waitFor();
      await read.locator('.ac-row[data-task-id] .tk-meta-prog', { hasText: "In progress" }).first().waitFor();
      await read.screenshot({ path: screenshotPath("assistant-results-status-changed") });
      await details.getByRole("button", { name: "Undo" }).click();
      await details.getByText("Undone. Everything is as it was.").waitFor();
      assert.equal(await details.getByRole("button", { name: "Mark Send the invoice Waiting" }).getAttribute("aria-pressed"), "true");
      const task = await bridge.call("task_get", { id: Number(await read.locator(".ac-row").first().getAttribute("data-task-id")) });
      assert.equal(task.task.status, "waiting");
      assert.ok(invoked.some((call) => call.name === "assistant_note_task_status" && call.args.status === "in_progress"));
      await details.press("Escape");

      const dictations = page.locator(".ac-result").filter({ has: page.getByRole("list", { name: "Your dictations" }) });
      await dictations.getByRole("button", { name: "Open History" }).waitFor();
      const long = dictations.locator("button.ac-entry-btn");
      await long.click();
      assert.equal(await long.getAttribute("aria-expanded"), "true");
      await dictations.locator(".ac-entry-btn.is-plain").getByText("Buy milk").waitFor();
      await dictations.scrollIntoViewIfNeeded();
      await dictations.screenshot({ path: screenshotPath("assistant-results-dictations") });

      const prompts = page.locator(".ac-result").filter({ has: page.getByRole("list", { name: "Your prompts" }) });
      await prompts.getByText("Weekly update", { exact: true }).hover();
      await prompts.getByRole("button", { name: "Copy this prompt: Weekly update" }).click();
      await prompts.locator(".ac-prompt-opts [role=status]").filter({ hasText: /^(Copied|That could not be copied\.)$/ }).waitFor();
      assert.ok(invoked.some((call) => call.name === "use_prompt" && call.args.mode === "copy"));
      await prompts.screenshot({ path: screenshotPath("assistant-results-prompts") });

      const pending = page.locator('.ac-send[data-phase="pending"]');
      await pending.getByRole("button", { name: "Send this once" }).waitFor();
      await pending.getByRole("list", { name: "What would be sent" }).waitFor();
      await pending.getByText("Nothing is sent until you choose").waitFor();
      await pending.scrollIntoViewIfNeeded();
      await pending.screenshot({ path: screenshotPath("assistant-results-send-once-pending") });
      const sent = page.locator('.ac-send[data-phase="applied"]');
      await sent.locator(".ac-status-line").getByText("Sent once. It will ask again next time.").waitFor();
      assert.equal(await sent.getByRole("button", { name: "Send this once" }).count(), 0);
      assert.equal(await sent.getByText(/would be sent/).count(), 0);
      await sent.screenshot({ path: screenshotPath("assistant-results-send-once-sent") });

      await pending.getByRole("button", { name: "Cancel" }).click();
      const cancelled = page.locator('.ac-send[data-phase="cancelled"]');
      await cancelled.locator(".ac-status").waitFor();
      await page.waitForFunction(() => document.activeElement?.classList.contains("ac-status"));
      assert.deepEqual(errors, []);
    } finally {
      await close();
      await bridge.stop();
    }
  });
});
