import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { setClock } from "../src/state/clock";
import {
  afterDone,
  afterLater,
  cardFacts,
  choices,
  durationText,
  FAILED_LINE,
  laterList,
  summaryOf,
  wording,
} from "../src/tasks/followups/reminderCards";
import type { DoneReply, LaterReply } from "../src/tasks/followups/followUpOps";

const at = (h: number, m = 0) => h * 60 + m;

// The cases below are written for a 12-hour clock.
beforeAll(() => setClock(false));
afterAll(() => setClock(true));

describe("the reminder card's words, buttons and menu", () => {
  const four = [["edit_start", "edit_end", "remove"], ["show"]];
  it.each([
    // item, now, kicker, sub, buttons, menu
    [{ kind: "reminder", time: "" }, at(9), "Reminder", "", ["done", "later"], []],
    [{ kind: "reminder", time: "tomorrow" }, at(9), "Reminder", "Tomorrow", ["done", "later"], []],
    [{ kind: "reminder", time: "tomorrow at 9:00 AM" }, at(9), "Reminder", "Tomorrow at 9:00 AM", ["done", "later"], []],
    [{ moment: "before_start", time: "" }, at(9), "Coming up", "", ["start_now", "later"], four],
    [{ moment: "before_start", time: "10:00 AM", lengthMin: 45 }, at(9, 30), "In 30 minutes", "10:00 to 10:45 AM", ["start_now", "later"], four],
    [{ moment: "before_start", time: "10:00 AM", lengthMin: 45 }, at(10, 3), "Starting now", "10:00 to 10:45 AM", ["start_now", "later"], four],
    [{ moment: "before_start", time: "10:00 AM", lengthMin: 45 }, at(10, 10), "Was due 10:00 AM", "Until 10:45 AM", ["start_now", "later"], four],
    [{ moment: "before_start", time: "yesterday at 3:00 PM" }, at(9), "Was due yesterday", "3:00 PM", ["start_now", "later"], four],
    [{ moment: "before_start", time: "Friday at 3:00 PM", status: "in_progress" }, at(9), "Starts Friday", "3:00 PM", ["done", "later"], four],
    [{ moment: "at_start", time: "" }, at(9), "Starting now", "", ["start", "done"], four],
    [{ moment: "at_start", time: "today" }, at(9), "Starts today", "", ["start", "done"], four],
    [{ moment: "at_start", time: "yesterday" }, at(9), "Was due yesterday", "", ["start", "done"], four],
    [{ moment: "at_start", time: "9:00 AM", lengthMin: 30 }, at(9, 5), "Starting now", "Now, until 9:30 AM", ["start", "done"], four],
    [{ moment: "at_start", time: "9:00 AM" }, at(9, 2), "Starting now", "9:00 AM", ["start", "done"], four],
    [{ moment: "at_start", time: "9:00 AM", lengthMin: 30 }, at(9, 40), "Was due 9:00 AM", "", ["start", "done"], four],
    [{ moment: "at_start", time: "9:00 AM", status: "in_progress" }, at(9, 2), "Starting now", "9:00 AM", ["done", "later"], four],
    [{ moment: "at_end", startTime: "14:00", lengthMin: 30 }, at(14, 30), "Time is up", "2:00 to 2:30 PM. Finished?", ["done", "still_going"], [["stop"], ...four]],
    [{ moment: "at_end" }, at(14, 30), "Time is up", "Finished?", ["done", "still_going"], [["stop"], ...four]],
    [{ moment: "deadline", time: "" }, at(9), "Deadline", "", ["done", "later"], four],
    [{ moment: "deadline", time: "Friday" }, at(9), "Deadline Friday", "", ["done", "later"], four],
    [{ moment: "deadline", time: "yesterday at 5:00 PM" }, at(9), "Deadline was yesterday at 5:00 PM", "", ["done", "later"], four],
    [{ moment: "deadline", time: "tomorrow at 5:00 PM" }, at(9), "Deadline tomorrow at 5:00 PM", "", ["done", "later"], four],
    [{ moment: "deadline", time: "5:00 PM" }, at(18), "Deadline was 5:00 PM", "", ["done", "later"], four],
    [{ moment: "deadline", time: "5:00 PM" }, at(9), "Deadline 5:00 PM", "", ["done", "later"], four],
    [{ time: "9:00 AM" }, at(9), "Reminder", "9:00 AM", ["done", "later"], four],
  ])("%j at %i", (item, now, kicker, sub, buttons, menu) => {
    const facts = cardFacts(item as Record<string, unknown>);
    expect(wording(facts, now)).toEqual({ kicker, sub });
    expect(choices(facts)).toEqual({ buttons, menu });
  });

  it("reads the backend's times on a 24-hour clock too", () => {
    setClock(true);
    try {
      const said = (item: Record<string, unknown>, now: number) => wording(cardFacts(item), now);
      expect(said({ moment: "before_start", time: "10:00", lengthMin: 45 }, at(9, 30))).toEqual({ kicker: "In 30 minutes", sub: "10:00 to 10:45" });
      expect(said({ moment: "deadline", time: "tomorrow at 17:00" }, at(9))).toEqual({ kicker: "Deadline tomorrow at 17:00", sub: "" });
      expect(said({ kind: "reminder", time: "09:00" }, at(9))).toEqual({ kicker: "Reminder", sub: "09:00" });
    } finally {
      setClock(false);
    }
  });

  it("durations, the later list and the summary", () => {
    expect([1, 45, 60, 65, 120].map(durationText)).toEqual(["1 minute", "45 minutes", "1 hour", "1 hour 5 minutes", "2 hours"]);
    expect(laterList([["one_hour", "In 1 hour"]], at(9)).map((c) => c.label)).toEqual(["In 1 hour", "Pick a time"]);
    expect(laterList(undefined, at(17, 31)).map((c) => c.id)).toEqual(["ten_minutes", "one_hour", "tomorrow_morning", "pick"]);
    expect(summaryOf(3, "Call Ana")).toEqual({ heading: "3 reminders", line: "Call Ana, and 2 more", label: "3 reminders. Call Ana, and 2 more" });
  });
});

describe("after an answer", () => {
  const later = (over: Partial<LaterReply>): LaterReply => ({
    kind: "accepted", text: null, step: null, of: null, applied: true, askDate: false, newDate: "2026-03-11",
    newTime: "09:00", newReminderId: 12, why: [], unhandled: 0, ...over,
  });
  const done = (over: Partial<DoneReply>): DoneReply => ({
    done: true, openSubtasks: 0, completedSubtasks: 0, nextDueDate: null, unhandled: 0, cheer: null, goalFinished: null, ...over,
  });
  const undo = { command: "task_set_status" as const, id: 4, status: "todo" };

  it("a later answer moves the reminder with its undo, or fails, or closes", () => {
    expect(afterLater(later({}), 3, "2026-03-10")).toEqual({
      line: "Reminder moved to tomorrow, 9:00 AM.",
      action: "undo",
      undo: { command: "reminder_later_undo", id: 3, newReminderId: 12 },
      ms: 6000,
    });
    expect(afterLater(later({ kind: "push" }), 3, "2026-03-10")).toEqual({ line: FAILED_LINE, action: "open" });
    expect(afterLater(null, 3, "2026-03-10")).toEqual({ line: FAILED_LINE, action: "open" });
    expect(afterLater(later({ newReminderId: null }), 3, "2026-03-10")).toBe("close");
  });

  it.each([
    ["open sub-tasks", done({ done: false, openSubtasks: 2 }), undo, { line: "2 sub-tasks are still open.", action: "open" }],
    ["a finished goal", done({ goalFinished: { id: 1, name: "Garden" } }), undo,
      { line: "All tasks for Garden are done. It is now a finished goal.", action: "undo", undo, ms: 9000 }],
    ["a cheer", done({ cheer: { text: "Finally!", character: "boss" } }), null, { line: "Finally!", tag: { voice: "boss" }, ms: 6000 }],
    ["plain, with an undo", done({}), undo, { line: "Done.", action: "undo", undo, ms: 6000 }],
    ["plain, repeating", done({}), null, "close"],
    ["no reply", null, undo, { line: FAILED_LINE, action: "open" }],
  ])("done: %s", (_name, reply, u, after) => {
    expect(afterDone(reply, u)).toEqual(after);
  });
});
