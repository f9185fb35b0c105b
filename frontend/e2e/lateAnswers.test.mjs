// A command's answer that reaches the page after an event the backend sent later: each window keeps what the event
// said. Each case holds one answer back (the backend has given it already) until the page has heard the newer
// event, then lets it through and checks the screen. An event that cannot be timed through the bridge (a reminder
// firing, the key lookup ending) is delivered on the page's own event stream.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setUp, until } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let bridge, open, stop;
before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true, assistant_enabled: true } })));
after(() => stop?.());

const settingsPage = async (hold) => {
  const window = await open("", { width: 1100, height: 1300, storage: { "vx-nav-closed": "[]" }, hold });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await window.page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
  return window;
};

describe("an answer older than the event the page heard", () => {
  it("leaves the waiting count of the last reminders in the sidebar and on the floating icon", async () => {
    for (const [query, size, shown] of [
      ["", {}, (page) => page.locator(".nav-count", { hasText: "2" })],
      ["overlay=1", { width: 120, height: 120 }, (page) => page.locator(".has-count")],
    ]) {
      const { page, asked, release, emit, close } = await open(query, { ...size, hold: { tasks_unhandled_count: undefined } });
      try {
        await asked("tasks_unhandled_count"); // no reminder waits yet
        await emit("tasks-unhandled", { count: 2 });
        await shown(page).first().waitFor();
        await release("tasks_unhandled_count");
        assert.equal(await shown(page).count(), 1, query || "the sidebar");
      } finally {
        await close();
      }
    }
  });

  it("keeps the locked screen once the key is heard missing, whatever an older status said", async () => {
    const { page, asked, release, emit, close } = await open("", { hold: { encryption_status: { phase: "loading", encrypted: 3, plain: 0 } } });
    try {
      await asked("encryption_status"); // asked while the key was still being looked for
      await emit("history-key-state", "absent");
      const locked = page.getByRole("dialog", { name: "Your history is locked" });
      await locked.waitFor();
      await release("encryption_status");
      assert.equal(await locked.count(), 1);
    } finally {
      await close();
    }
  });

  it("keeps the newest open of the quick-add window when the page's first ask answers with an older one", async () => {
    await bridge.call("task_add_close");
    await bridge.call("toggle_task_add");
    await until(async () => !!(await bridge.call("task_add_pending")), "the open request");
    const first = await bridge.call("task_add_pending");
    const { page, asked, release, close } = await open("taskadd=1", { width: 460, height: 560, hold: { task_add_pending: undefined } });
    try {
      await asked("task_add_pending"); // answered with the task form's open
      await sleep(300); // the page's event stream is open
      await bridge.call("toggle_assistant_card"); // a newer open, of the assistant card
      await page.locator(".as-quick-head").waitFor();
      assert.ok((await bridge.call("task_add_pending")).token > first.token);
      await release("task_add_pending");
      assert.equal(await page.locator(".as-quick-head").count(), 1, "the assistant card is still shown");
      assert.equal(await page.locator(".ta-field").count(), 0, "the task form did not come back");
    } finally {
      await close();
      await bridge.call("task_add_close");
    }
  });

  it("leaves a settings switch as another window set it after this window's change", async () => {
    const { page, asked, release, close } = await settingsPage({ set_remind_at_task_time: undefined });
    try {
      const remind = page.getByRole("switch", { name: "Remind me when a task's time comes" });
      await until(async () => !(await remind.isDisabled()), "the switch's value");
      const was = (await remind.getAttribute("aria-checked")) === "true";
      await remind.click(); // stored at once; its answer is held
      await asked("set_remind_at_task_time");
      await bridge.call("set_remind_at_task_time", { enabled: was }); // another window puts it back
      await until(async () => (await remind.getAttribute("aria-checked")) === String(was), "the other window's change");
      await release("set_remind_at_task_time");
      assert.equal(await bridge.call("get_remind_at_task_time"), was);
      assert.equal(await remind.getAttribute("aria-checked"), String(was), "the switch shows what is stored");
    } finally {
      await close();
    }
  });

  it("shows a pause begun while the pause row's first read was on its way", async () => {
    await bridge.call("followups_pause_set", { untilLocal: null, tzOffsetMinutes: 0 });
    const { page, asked, release, close } = await settingsPage({ followups_pause_get: undefined });
    try {
      await asked("followups_pause_get"); // answered: no pause
      const later = new Date(Date.now() + 3 * 86400000);
      const pad = (n) => String(n).padStart(2, "0");
      const untilLocal = `${later.getFullYear()}-${pad(later.getMonth() + 1)}-${pad(later.getDate())} 10:00`;
      await bridge.call("followups_pause_set", { untilLocal, tzOffsetMinutes: -new Date().getTimezoneOffset() });
      await page.getByText(/^Paused until /).waitFor();
      await release("followups_pause_get");
      assert.equal(await page.getByText(/^Paused until /).count(), 1);
    } finally {
      await close();
      await bridge.call("followups_pause_set", { untilLocal: null, tzOffsetMinutes: 0 });
    }
  });
});
