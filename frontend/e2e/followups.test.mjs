// The follow-up screens in headless chromium against the real bridge shell: the voice question after a reminder
// is set, the reminders page, a fired reminder's card and a time-slot card in the card window, the Settings
// "Tasks" card across two windows, and "Waiting for you" with the helping question. Screenshots go to
// build/screenshots/.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { clockLocale, screenshotPath, setUp } from "./harness.mjs";
import { openTasks, today, until } from "./tasksPage.mjs";

let bridge;
let open;
let stop;

// The cards' words below are those of a 12-hour clock.
before(async () => ({ bridge, open, stop } = await setUp({ settings: { tasks_enabled: true }, env: clockLocale(true) })));
after(() => stop?.());

const offset = () => -new Date().getTimezoneOffset() || 0;

async function openSettings(extra = {}) {
  const window = await open("", { width: 1100, height: 1300, storage: { "vx-nav-closed": "[]" }, ...extra });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: "Settings", exact: true }).click();
  await window.page.locator('nav[aria-label="Settings sections"]').getByRole("button", { name: "Assistant and tasks" }).click();
  await window.page.getByRole("switch", { name: "Remind me when a task's time comes" }).waitFor();
  return window;
}

describe("the voice question", () => {
  it("opens once a reminder is set and saves the answer with its toast", async () => {
    const { page, errors, close } = await openTasks(open, "list");
    try {
      await page.evaluate(() => window.dispatchEvent(new Event("vx-reminder-set")));
      const dialog = page.getByRole("dialog", { name: "How should your reminders and cheers sound?" });
      await dialog.waitFor();
      await dialog.getByRole("radio", { name: /Playfully/ }).click();
      await dialog.getByRole("radio", { name: "90s" }).click();
      await page.screenshot({ path: screenshotPath("followup-voice-question") });
      await dialog.getByRole("button", { name: "Continue" }).click();
      await page.getByText("Saved: Playful, 90s.").waitFor();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await bridge.call("followup_main_person_get")).person, "friend_90s_en");
      // Answered: another reminder asks nothing.
      await page.evaluate(() => window.dispatchEvent(new Event("vx-reminder-set")));
      await page.waitForTimeout(500);
      assert.equal(await dialog.count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the reminders page", () => {
  it("adds an item with Undo, pauses and resumes it, and makes it a task", async () => {
    const { page, errors, close } = await openTasks(open, "list");
    try {
      await page.getByRole("radio", { name: "Reminders" }).or(page.getByRole("button", { name: "Reminders", exact: true })).first().click();
      const view = page.getByRole("region", { name: "Reminders" });
      await view.getByText("No reminders yet.").waitFor();
      await view.getByRole("button", { name: "Add reminder" }).click();
      await view.getByRole("textbox", { name: "Title" }).fill("Water the ferns");
      await view.getByRole("button", { name: "Cancel" }).click();
      await view.getByRole("alertdialog", { name: "Discard your changes?" }).getByRole("button", { name: "Keep editing" }).click();
      await view.getByRole("button", { name: "Add reminder" }).click();
      await view.getByRole("status").getByText("Reminder added.").waitFor();
      await view.getByRole("status").getByRole("button", { name: "Undo" }).click();
      await view.getByText("No reminders yet.").waitFor();
      await view.getByRole("button", { name: "Add reminder" }).click();
      await view.getByRole("textbox", { name: "Title" }).fill("Water the ferns");
      await view.getByRole("button", { name: "Add reminder" }).click();
      await view.getByText("Water the ferns").waitFor();
      await page.screenshot({ path: screenshotPath("followup-reminders-page") });

      await view.getByRole("button", { name: "Pause: Water the ferns" }).click();
      await view.getByRole("button", { name: "Resume: Water the ferns" }).waitFor();
      await view.getByRole("button", { name: "Resume: Water the ferns" }).click();
      await view.getByRole("button", { name: "Pause: Water the ferns" }).waitFor();

      // "Every few days" reads as one line: the words sit beside a small field.
      await view.getByRole("button", { name: "Edit: Water the ferns" }).click();
      await view.getByLabel("Repeat").selectOption({ label: "Every few days" });
      const days = view.getByRole("textbox", { name: "Days between reminders" });
      const field = await days.boundingBox();
      const line = await days.locator("..").boundingBox();
      assert.ok(field.width < 100 && line.height < field.height * 1.5, `one line, got ${JSON.stringify({ field, line })}`);
      await view.getByRole("button", { name: "Cancel" }).click();
      await view.getByRole("alertdialog", { name: "Discard your changes?" }).getByRole("button", { name: "Discard" }).click();
      await days.waitFor({ state: "detached" });

      await view.getByRole("button", { name: "Make it a task: Water the ferns" }).click();
      await view.getByText("It is a task now. Find it in Today.").waitFor();
      await view.getByText("No reminders yet.").waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the Reminders section of the list", () => {
  it("takes today's item with its tick box and takes it back", async () => {
    const item = await bridge.call("task_create", {
      input: { title: "Take the pills", kind: "reminder", dueDate: today, dueTime: "23:58", reminder: "at_time", source: "typed", notes: "" },
      tzOffsetMinutes: offset(),
    });
    const { page, errors, close } = await openTasks(open, "list");
    try {
      const section = page.getByRole("region", { name: "Reminders" });
      const tick = section.getByRole("checkbox", { name: "Done for now: Take the pills" });
      await tick.waitFor();
      await tick.click();
      const taken = section.getByRole("checkbox", { name: "Taken: Take the pills. Take it back" });
      await taken.waitFor();
      await page.screenshot({ path: screenshotPath("followup-reminders-section") });
      await taken.click();
      await tick.waitFor();
      await bridge.call("task_remove", { id: item.id });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("the reminder and slot cards", () => {
  const later = [["ten_minutes", "In 10 minutes"], ["tomorrow_morning", "Tomorrow morning"]];
  const tomorrow = (() => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  })();

  it("moves a fired reminder with Later and offers its Undo", async () => {
    const item = { reminderId: 7, taskId: 3, title: "Send the report", time: "", moment: "deadline", status: "todo", lengthMin: null, kind: "task" };
    const { page, invoked, errors, close } = await open("notepopup=1", {
      events: [["reminder-card", { items: [item], count: 1, later, ms: 60000, token: 4 }]],
      answers: {
        reminder_later: {
          kind: "accepted", text: null, step: null, of: null, applied: true, askDate: false, newDate: tomorrow,
          newTime: "09:00", newReminderId: 8, why: [], unhandled: 0,
        },
        reminder_later_undo: null,
      },
      width: 420,
      height: 320,
    });
    try {
      const card = page.getByRole("dialog", { name: "Deadline. Send the report" });
      await card.waitFor();
      await page.screenshot({ path: screenshotPath("followup-reminder-card") });
      // The body is drawn by its own style sheet: the primary button stands out, the choice list has no bullets.
      const background = (name) => card.getByRole("button", { name, exact: true }).evaluate((b) => getComputedStyle(b).backgroundColor);
      assert.notEqual(await background("Done"), await background("Later"));
      await card.getByRole("button", { name: "Later" }).click();
      const choices = card.getByRole("menu", { name: "When should it remind you again?" });
      assert.equal(await choices.evaluate((list) => getComputedStyle(list).listStyleType), "none");
      await card.getByRole("menuitem", { name: "Tomorrow morning" }).click();
      await page.locator(".nc-after-line", { hasText: "Reminder moved to tomorrow, 9:00 AM." }).waitFor();
      assert.deepEqual(invoked.find((c) => c.name === "reminder_later")?.args, {
        id: 7, choice: "tomorrow_morning", said: "", ladder: false, tzOffsetMinutes: offset(),
      });
      await page.screenshot({ path: screenshotPath("followup-reminder-card-moved") });
      // Undo from the keyboard: the button goes with the card's new state, the keyboard waits on the line until
      // the card closes.
      await page.getByRole("button", { name: "Undo" }).focus();
      await page.evaluate(() => {
        window.__focused = [];
        document.addEventListener("focusin", (e) => window.__focused.push(e.target.className));
      });
      await page.keyboard.press("Enter");
      await until(() => invoked.some((c) => c.name === "dismiss_note_popup"), "the card to close after Undo");
      assert.deepEqual(await page.evaluate(() => window.__focused), ["nc-after-line"]);
      assert.deepEqual(invoked.find((c) => c.name === "reminder_later_undo")?.args, { id: 7, newReminderId: 8, tzOffsetMinutes: offset() });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("asks how a time slot went and lengthens it with Still going", async () => {
    const { page, invoked, errors, close } = await open("notepopup=1", {
      events: [["slot-card", { taskId: 5, title: "Write the letter", startTime: "14:00", lengthMin: 30, extendMin: 15, ms: 60000, token: 6 }]],
      answers: { slot_still_going: null },
      width: 420,
      height: 320,
    });
    try {
      const card = page.getByRole("dialog", { name: "Time is up. Write the letter. 2:00 to 2:30 PM. Finished?" });
      await card.waitFor();
      await page.screenshot({ path: screenshotPath("followup-slot-card") });
      await card.getByRole("button", { name: "Still going, 15 min" }).click();
      await until(() => invoked.some((c) => c.name === "dismiss_note_popup"), "the card to close");
      assert.deepEqual(invoked.find((c) => c.name === "slot_still_going")?.args, { id: 5, tzOffsetMinutes: offset() });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe("Settings → Tasks", () => {
  it("moves a switch in a second window, checks own quiet hours, follows the weekly report and ends a pause", async () => {
    const future = new Date(Date.now() + 3 * 86400000);
    const local = `${future.getFullYear()}-${String(future.getMonth() + 1).padStart(2, "0")}-${String(future.getDate()).padStart(2, "0")} 10:00`;
    await bridge.call("followups_pause_set", { untilLocal: local, tzOffsetMinutes: offset() });
    const first = await openSettings();
    const second = await openSettings();
    try {
      const remind = (w) => w.page.getByRole("switch", { name: "Remind me when a task's time comes" });
      await until(async () => (await remind(first).isDisabled()) === false, "the switch's value");
      const before = await remind(first).getAttribute("aria-checked");
      await remind(first).click();
      const flipped = before === "true" ? "false" : "true";
      await until(async () => (await remind(second).getAttribute("aria-checked")) === flipped, "the second window to follow");
      assert.equal(await bridge.call("get_remind_at_task_time"), flipped === "true");

      // The voice the question and the helping answer send the person here for can be changed here.
      const voice = (w) => w.page.getByRole("combobox", { name: "Follow-up voice" });
      await voice(first).selectOption({ label: "Steady" });
      await until(async () => (await bridge.call("followup_main_person_get")).person === "father", "the voice saved");
      await until(async () => (await voice(second).inputValue()) === "father", "the second window to follow the voice");

      const { page } = first;
      const quiet = page.getByRole("combobox", { name: "Quiet hours" });
      await until(async () => !(await quiet.isDisabled()), "the quiet hours");
      await quiet.selectOption("custom");
      await page.getByRole("textbox", { name: "Quiet hours start" }).fill("07:00");
      await page.getByRole("textbox", { name: "Quiet hours end" }).fill("07:00");
      await page.getByText("The start and the end are the same time. Pick two different times.").waitFor();
      assert.equal(await page.getByRole("button", { name: "Save", exact: true }).isDisabled(), true);
      await page.getByRole("textbox", { name: "Quiet hours start" }).fill("22:30");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await until(async () => (await bridge.call("followups_quiet_hours_get")).start === "22:30", "the quiet hours saved");

      await page.getByRole("switch", { name: "Weekly report" }).click();
      const monday = page.getByRole("switch", { name: "Show last week's report on Monday" });
      assert.equal(await monday.isDisabled(), true);
      assert.equal(await monday.getAttribute("aria-checked"), "false");
      await page.getByText("Turn on the weekly report to use this.").waitFor();

      await page.getByText(/^Paused until /).waitFor();
      await page.screenshot({ path: screenshotPath("followup-settings-card"), fullPage: true });
      await page.getByRole("button", { name: "End the pause" }).click();
      await page.getByRole("button", { name: "End the pause" }).waitFor({ state: "detached" });
      assert.equal((await bridge.call("followups_pause_get", { tzOffsetMinutes: 0 })).active, false);
      assert.deepEqual(first.errors, []);
    } finally {
      await first.close();
      await second.close();
    }
  });
});

// An Undo pressed by keyboard goes with its notice: the focus comes back to the reminder it took back (the card it
// came from), never to the page's body.
describe("the focus after a reminder's Undo by keyboard", () => {
  const focused = (page) =>
    page.evaluate(() => {
      const active = document.activeElement;
      const item = active?.closest("[data-task]");
      return active === document.body || !active ? "the page's body" : `${item?.querySelector(".fu-wait-title, .fu-item-title")?.textContent ?? "no item"}`;
    });
  const CASES = [
    {
      name: "Not now in Waiting for you",
      async arrange() {
        const waiting = { reminderId: 2, taskId: 20, title: "Pay the rent", time: "9:00 AM", fireAt: "2026-01-01 09:00:00",
          firedAt: "2026-01-01 09:00:00", missed: false, snoozed: false, moment: "at_start", status: "todo", lengthMin: null, kind: "task" };
        return {
          title: "Pay the rent",
          answers: {
            reminders_waiting: [waiting],
            reminder_not_now: { kind: "accepted", text: null, step: null, of: null, applied: true, askDate: false, newDate: null,
              newTime: null, newReminderId: null, why: [], unhandled: 0 },
            reminder_not_now_undo: null,
          },
          press: (page) => page.getByRole("region", { name: "Waiting for you" }).getByRole("button", { name: "Not now: Pay the rent" }).click(),
        };
      },
    },
    {
      name: "Pause in the Reminders section",
      async arrange() {
        const item = await bridge.call("task_create", {
          input: { title: "Stretch the back", kind: "reminder", dueDate: today, dueTime: "23:57", reminder: "at_time", source: "typed", notes: "" },
          tzOffsetMinutes: offset(),
        });
        return {
          title: "Stretch the back",
          answers: {},
          press: (page) => page.getByRole("region", { name: "Reminders" }).getByRole("button", { name: "Pause: Stretch the back" }).click(),
          cleanUp: () => bridge.call("task_remove", { id: item.id }),
        };
      },
    },
  ];
  for (const c of CASES)
    it(`comes back to the reminder after ${c.name}`, async () => {
      const { title, answers, press, cleanUp } = await c.arrange();
      const { page, errors, close } = await openTasks((q, o) => open(q, { ...o, answers: { ...o.answers, ...answers } }), "list");
      try {
        await press(page);
        const undo = page.locator(".tk-notice").getByRole("button", { name: "Undo" });
        await undo.focus();
        await page.keyboard.press("Enter");
        let last;
        await until(async () => (last = await focused(page)) === title, `the focus on ${title}`).catch(() => assert.equal(last, title));
        await page.screenshot({ path: screenshotPath(`followup-undo-focus-${c.name.split(" ")[0].toLowerCase()}`) });
        assert.deepEqual(errors, []);
      } finally {
        await close();
        await cleanUp?.();
      }
    });
});

describe("Waiting for you", () => {
  it("answers reminders in place and asks whether the follow-ups help", async () => {
    const waiting = (id, title, kind = "task") => ({
      reminderId: id, taskId: id * 10, title, time: "9:00 AM", fireAt: "2026-01-01 09:00:00", firedAt: "2026-01-01 09:00:00",
      missed: id === 2, snoozed: id === 3, moment: "at_start", status: "todo", lengthMin: null, kind,
    });
    const opened = await open("", {
      width: 1280,
      height: 900,
      reducedMotion: "reduce",
      storage: { "vx-tasks-view": "list" },
      answers: {
        reminders_waiting: [waiting(1, "Call Ana"), waiting(2, "Pay the rent"), waiting(3, "Book the flight"), waiting(4, "Water the ferns", "reminder")],
        reminder_not_now: {
          kind: "accepted", text: null, step: null, of: null, applied: true, askDate: false, newDate: null, newTime: null,
          newReminderId: null, why: [], unhandled: 3,
        },
        followup_helping_get: { due: true, fewerTo: { person: "father", answered: true, label: "Steady" } },
        followup_helping_answer: { person: { person: "father", answered: true, label: "Steady" }, paused: null },
      },
    });
    try {
      await opened.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
      const list = opened.page.getByRole("region", { name: "Waiting for you" });
      await list.getByText("Call Ana").waitFor();
      assert.equal(await list.getByText("Water the ferns").count(), 0, "three shown");
      await list.getByRole("button", { name: "Show 1 more" }).click();
      await list.getByText("Water the ferns").waitFor();
      await list.getByRole("button", { name: "Show fewer" }).waitFor();
      assert.equal(await list.getByRole("button", { name: "Not now: Water the ferns" }).count(), 0, "no Not now for an item");
      await list.getByRole("button", { name: "Later: Call Ana" }).click();
      await list.getByRole("menuitem", { name: "In 1 hour" }).waitFor();
      const helping = opened.page.getByRole("region", { name: "Are these follow-ups helping?" });
      await helping.getByText("Fewer moves follow-ups to the Steady style, which is calmer.").waitFor();
      await opened.page.screenshot({ path: screenshotPath("followup-waiting-helping") });
      // An open Later menu closes with Escape, the focus back on its button, and with a press outside it.
      await opened.page.keyboard.press("Escape");
      await list.getByRole("menu").waitFor({ state: "detached" });
      assert.equal(await list.getByRole("button", { name: "Later: Call Ana" }).evaluate((b) => b === document.activeElement), true);
      await list.getByRole("button", { name: "Later: Call Ana" }).click();
      await list.getByRole("menu").waitFor();
      await opened.page.getByRole("heading", { level: 1, name: "Tasks" }).click();
      await list.getByRole("menu").waitFor({ state: "detached" });

      await list.getByRole("button", { name: "Not now: Pay the rent" }).click();
      await opened.page.getByText("No follow-ups about this for 7 days.").waitFor();
      assert.deepEqual(opened.invoked.find((c) => c.name === "reminder_not_now")?.args, {
        id: 2, said: "", ladder: false, tzOffsetMinutes: offset(),
      });

      await helping.getByRole("button", { name: "Fewer" }).click();
      await opened.page.getByText("Done. Follow-ups are in the Steady style now. You can change this in Settings.").waitFor();
      assert.deepEqual(opened.invoked.find((c) => c.name === "followup_helping_answer")?.args, { answer: "fewer", tzOffsetMinutes: offset() });
      assert.deepEqual(opened.errors, []);
    } finally {
      await opened.close();
    }
  });
});
