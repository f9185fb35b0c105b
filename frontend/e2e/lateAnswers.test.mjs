// A command's answer that reaches the page after an event the backend sent later: each window keeps what the event
// said, and what another window changed meanwhile stays changed. Each crossing of lateAnswerTable.json's "page"
// lists is a case here: it holds one answer back (the backend has given it already) until the page has heard the
// newer event and for at least HELD_MS, then lets it through and checks the screen and the store. An event that
// cannot be timed through the bridge (a reminder firing, the key lookup ending) is delivered on the page's own
// event stream.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { setUp, until } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TABLE = JSON.parse(readFileSync(new URL("./lateAnswerTable.json", import.meta.url), "utf8"));
const PAGE_CROSSINGS = [...new Set(Object.values(TABLE).flatMap((entry) => entry.page ?? []))];

/** As long as a busy machine may keep an answer back. */
const HELD_MS = 3000;

/** Lets the held answer of `name` through once it has been held HELD_MS since `since`. */
async function releaseHeld(window, name, since) {
  await sleep(Math.max(0, since + HELD_MS - Date.now()));
  await window.release(name);
}

/** Waits until the held command was asked (and answered by the backend); gives the moment. */
async function askedAt(window, name) {
  await window.asked(name);
  return Date.now();
}

let bridge, open, stop;
// Keep awake holds the bridge's stand-in power assertion.
before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true, assistant_enabled: true }, env: { VOXMERE_TEST_POWER: "held" } })));
after(() => stop?.());

const mainPage = async (name, hold) => {
  const window = await open("", { width: 1100, height: 1300, storage: { "vx-nav-closed": "[]" }, hold });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: new RegExp(`^${name}`) }).first().click();
  return window;
};

const settingsPage = async (hold, section = "Assistant and tasks") => {
  const window = await mainPage("Settings", hold);
  await window.page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: section }).click();
  return window;
};

/** The Assistant page with a conversation of its own open, and another conversation beside it. */
async function assistantPage(hold) {
  await bridge.call("assistant_first_run_done");
  const mine = await bridge.call("conversation_new", {});
  const other = await bridge.call("conversation_new", {});
  await bridge.call("conversation_rename", { conversationId: mine.id, title: `Plans ${mine.id}` });
  const window = await mainPage("Assistant", hold);
  await window.page.locator(".as-row", { hasText: `Plans ${mine.id}` }).locator(".as-row-open-button").click();
  return { ...window, mine, other };
}

const stored = (list, id) => list.find((entry) => entry.id === id);

const CROSSINGS = {
  // Leaves the waiting count of the last reminders in the sidebar and on the floating icon.
  "the waiting count": async () => {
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
  },

  // Keeps the locked screen once the key is heard missing, whatever an older status said.
  "the locked screen": async () => {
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
  },

  // Keeps the newest open of the quick-add window when the page's first ask answers with an older one.
  "the quick-add window's open": async () => {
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
  },

  // Leaves a settings switch as another window set it after this window's change.
  "a follow-up switch": async () => {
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
  },

  // Shows a pause begun while the pause row's first read was on its way.
  "the pause row": async () => {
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
  },

  // Keep awake turned on in Settings and then off from the tray: the switch ends off, as the computer is.
  "keep awake in Settings": async () => {
    await bridge.call("clear_keep_awake");
    const window = await settingsPage({ set_keep_awake: undefined }, "Keep awake");
    try {
      const toggle = window.page.getByRole("switch", { name: "Keep awake" });
      await toggle.click();
      await until(async () => (await toggle.getAttribute("aria-checked")) === "true", "keep awake on");
      const since = await askedAt(window, "set_keep_awake");
      await bridge.call("clear_keep_awake"); // the tray's Turn off
      await until(async () => (await toggle.getAttribute("aria-checked")) === "false", "the tray's change");
      await releaseHeld(window, "set_keep_awake", since);
      assert.equal((await bridge.call("get_keep_awake")).active, false);
      assert.equal(await toggle.getAttribute("aria-checked"), "false", "the switch shows what is stored");
      assert.equal(await window.page.getByText(/^Keeping awake/).count(), 0);
    } finally {
      await window.close();
    }
  },

  // The floating icon's first read of keep awake answers after the tray turned it on: the icon shows it on.
  "keep awake on the floating icon": async () => {
    await bridge.call("clear_keep_awake");
    const window = await open("overlay=1", { width: 120, height: 120, hold: { get_keep_awake: undefined } });
    try {
      const since = await askedAt(window, "get_keep_awake"); // answered: off
      await bridge.call("set_keep_awake", { minutes: 60 });
      await window.page.locator(".cluster.ka-on").waitFor();
      await releaseHeld(window, "get_keep_awake", since);
      assert.equal((await bridge.call("get_keep_awake")).active, true);
      assert.equal(await window.page.locator(".cluster.ka-on").count(), 1);
    } finally {
      await window.close();
      await bridge.call("clear_keep_awake");
    }
  },

  // A button switched off in Settings while another window switched off another one: both stay off, and the next
  // change in Settings keeps the other window's.
  "the floating icon's buttons in Settings": async () => {
    await bridge.call("set_overlay_actions", { order: [], hidden: [] });
    const window = await settingsPage({ set_overlay_actions: undefined }, "Floating icon");
    try {
      const { catalogue } = await bridge.call("get_overlay_actions");
      const [mine, theirs, next] = catalogue.filter((e) => e.available && !e.fixed);
      const toggle = (entry) => window.page.getByRole("switch", { name: `${entry.label} on the floating icon` });
      await toggle(mine).click();
      const since = await askedAt(window, "set_overlay_actions");
      const order = catalogue.map((e) => e.id);
      await bridge.call("set_overlay_actions", { order, hidden: [mine.id, theirs.id] }); // another window
      await until(async () => (await toggle(theirs).getAttribute("aria-checked")) === "false", "the other window's change");
      await releaseHeld(window, "set_overlay_actions", since);
      assert.equal(await toggle(theirs).getAttribute("aria-checked"), "false", "the other window's change is shown");
      await toggle(next).click();
      await until(async () => (await bridge.call("get_overlay_actions")).catalogue.some((e) => e.id === next.id && !e.on), "the next change");
      const off = (await bridge.call("get_overlay_actions")).catalogue.filter((e) => !e.on).map((e) => e.id);
      assert.deepEqual(off.sort(), [mine.id, theirs.id, next.id].sort(), "no change undid another");
    } finally {
      await window.close();
      await bridge.call("set_overlay_actions", { order: [], hidden: [] });
    }
  },

  // The icon's first read of its buttons answers after Settings changed them: the icon keeps the newer pill.
  "the floating icon's buttons on the icon": async () => {
    await bridge.call("set_overlay_actions", { order: [], hidden: [] });
    const window = await open("overlay=1", { width: 120, height: 120, hold: { get_overlay_actions: undefined } });
    try {
      const since = await askedAt(window, "get_overlay_actions"); // answered: every button
      const { catalogue } = await bridge.call("get_overlay_actions");
      const hidden = catalogue.filter((e) => e.available && !e.fixed).map((e) => e.id);
      const changed = await bridge.call("set_overlay_actions", { order: catalogue.map((e) => e.id), hidden });
      const width = () => window.page.locator(".cluster").evaluate((el) => el.style.getPropertyValue("--cluster-w"));
      await until(async () => (await width()) === `${changed.cluster_width}px`, "the newer pill");
      await releaseHeld(window, "get_overlay_actions", since);
      assert.equal(await width(), `${changed.cluster_width}px`);
    } finally {
      await window.close();
      await bridge.call("set_overlay_actions", { order: [], hidden: [] });
    }
  },

  // A category made elsewhere while the List's first read of them was on its way: the List reads again at the
  // change, and the older read, answering last, leaves the new category offered.
  "the List's categories": async () => {
    const task = await bridge.call("task_create", { input: { title: "Sort the seeds" }, tzOffsetMinutes: 0 });
    const window = await mainPage("Tasks", { category_list: undefined });
    const { page } = window;
    const row = page.locator(`[data-task-id="${task.id}"]`);
    const offered = async () => {
      await row.locator('button[aria-haspopup="menu"]').first().click();
      await page.locator(".vx-task-menu").getByRole("menuitem", { name: "Category" }).click();
      const names = await page.locator('.vx-task-menu [role^="menuitem"]').allTextContents();
      await page.keyboard.press("Escape");
      await page.locator(".vx-task-menu").waitFor({ state: "detached" });
      return names;
    };
    let category;
    try {
      const since = await askedAt(window, "category_list"); // answered before the category was made
      category = await bridge.call("category_create", { name: "Seedlings", colour: "green" });
      await bridge.call("task_update", { id: task.id, patch: { priority: "high" }, tzOffsetMinutes: 0 });
      await until(async () => (await offered()).includes("Seedlings"), "the List's newer read");
      await releaseHeld(window, "category_list", since);
      assert.ok((await offered()).includes("Seedlings"), "the new category is still offered");
    } finally {
      await window.close();
      if (category) await bridge.call("category_delete", { id: category.id });
      await bridge.call("task_remove", { id: task.id });
    }
  },

  // A voice chosen in Settings while another window chose another: the row ends on the stored one.
  "the follow-up voice": async () => {
    await bridge.call("followup_main_person_set", { person: "plain" });
    const window = await settingsPage({ followup_main_person_set: undefined });
    try {
      const voice = window.page.getByRole("combobox", { name: "Follow-up voice" });
      await until(async () => (await voice.inputValue()) === "plain", "the stored voice");
      await voice.selectOption("mother");
      const since = await askedAt(window, "followup_main_person_set");
      await bridge.call("followup_main_person_set", { person: "boss" }); // another window
      await until(async () => (await voice.inputValue()) === "boss", "the other window's choice");
      await releaseHeld(window, "followup_main_person_set", since);
      assert.equal((await bridge.call("followup_main_person_get")).person, "boss");
      assert.equal(await voice.inputValue(), "boss", "the row shows what is stored");
    } finally {
      await window.close();
    }
  },

  // A conversation renamed here while another window renamed it: the list and the title end on the stored name.
  "a conversation's rename": async () => {
    const window = await assistantPage({ conversation_rename: undefined });
    const { page, mine } = window;
    try {
      const row = page.locator(".as-row").filter({ has: page.getByRole("button", { name: `More for Plans ${mine.id}` }) });
      await row.getByRole("button", { name: `More for Plans ${mine.id}` }).click();
      await page.getByRole("menuitem", { name: "Rename" }).click();
      await page.getByRole("textbox", { name: "Conversation name" }).fill("Named here");
      await page.getByRole("textbox", { name: "Conversation name" }).press("Enter");
      const since = await askedAt(window, "conversation_rename");
      await bridge.call("conversation_rename", { conversationId: mine.id, title: "Named elsewhere" });
      await page.getByRole("heading", { name: "Named elsewhere" }).waitFor(); // the name field stays until the answer
      await releaseHeld(window, "conversation_rename", since);
      const list = (await bridge.call("conversation_list", { includeArchived: true })).conversations;
      assert.equal(stored(list, mine.id).title, "Named elsewhere");
      await page.getByRole("textbox", { name: "Conversation name" }).waitFor({ state: "detached" });
      assert.equal(await page.locator(".as-row-title", { hasText: "Named elsewhere" }).count(), 1, "the list shows what is stored");
      assert.equal(await page.getByRole("heading", { name: "Named elsewhere" }).count(), 1);
    } finally {
      await window.close();
    }
  },

  // A chat style chosen here while another window chose another: the choice ends on the stored style.
  "a conversation's chat style": async () => {
    const window = await assistantPage({ assistant_set_style: undefined });
    const { page, mine } = window;
    try {
      const style = page.getByRole("combobox", { name: "Chat style" });
      await style.selectOption("boss");
      const since = await askedAt(window, "assistant_set_style");
      await bridge.call("assistant_set_style", { conversationId: mine.id, style: "mother" });
      await until(async () => (await style.inputValue()) === "mother", "the other window's style");
      await releaseHeld(window, "assistant_set_style", since);
      const list = (await bridge.call("conversation_list", { includeArchived: true })).conversations;
      assert.equal(stored(list, mine.id).person, "mother");
      assert.equal(await style.inputValue(), "mother", "the choice shows what is stored");
    } finally {
      await window.close();
    }
  },

  // The quick asks pinned to this conversation while another window pinned another: the box ends on the stored pin.
  "the quick-ask pin": async () => {
    await bridge.call("assistant_quick_unpin");
    const window = await assistantPage({ assistant_quick_pin: undefined });
    const { page, mine, other } = window;
    try {
      const pin = page.getByRole("checkbox", { name: "Use this chat for the floating icon's quick asks" });
      await pin.click(); // the box follows the answer
      const since = await askedAt(window, "assistant_quick_pin");
      await bridge.call("assistant_quick_pin", { conversationId: other.id });
      await until(async () => !(await pin.isChecked()), "the other window's pin");
      await releaseHeld(window, "assistant_quick_pin", since);
      assert.equal((await bridge.call("assistant_quick_state")).pinnedId, other.id);
      assert.equal(await pin.isChecked(), false, "the box shows what is stored");
      assert.equal(mine.id === other.id, false);
    } finally {
      await window.close();
      await bridge.call("assistant_quick_unpin");
    }
  },

  // The quick chat (the quick-add window's assistant card) shows the pinned conversation: a read of it asked before
  // another window pinned another one, or renamed the shown one, leaves the newer word on its heading.
  "the quick chat's conversation": async () => {
    await bridge.call("assistant_first_run_done");
    const first = await bridge.call("conversation_new", {});
    const second = await bridge.call("conversation_new", {});
    await bridge.call("conversation_rename", { conversationId: first.id, title: `Garden ${first.id}` });
    await bridge.call("conversation_rename", { conversationId: second.id, title: `Travel ${second.id}` });
    await bridge.call("assistant_quick_pin", { conversationId: first.id });
    await bridge.call("task_add_close");
    const window = await open("taskadd=1", { width: 460, height: 600, hold: { assistant_quick_target: undefined } });
    const heading = window.page.locator(".as-quick-head strong");
    try {
      await sleep(300); // the page's event stream is open
      await bridge.call("toggle_assistant_card");
      const since = await askedAt(window, "assistant_quick_target"); // answered with the first conversation
      await bridge.call("assistant_quick_pin", { conversationId: second.id });
      await heading.getByText(`Travel ${second.id}`, { exact: true }).waitFor();
      await releaseHeld(window, "assistant_quick_target", since);
      assert.equal(await heading.textContent(), `Travel ${second.id}`, "the heading shows the pinned conversation");
      await bridge.call("conversation_rename", { conversationId: second.id, title: "Trip to the coast" });
      await until(async () => (await heading.textContent()) === "Trip to the coast", "the other window's rename");
    } finally {
      await window.close();
      await bridge.call("task_add_close");
      await bridge.call("assistant_quick_unpin");
    }
  },
};

describe("an answer older than the event the page heard", () => {
  it("has a case for every crossing the table names, and no other", () => {
    assert.deepEqual(Object.keys(CROSSINGS).sort(), [...PAGE_CROSSINGS].sort());
  });
  for (const name of PAGE_CROSSINGS) it(name, () => CROSSINGS[name]());
});
