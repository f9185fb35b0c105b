import { afterEach, describe, expect, it } from "vitest";
import { markOffered, offeredIds, strictOffer } from "../src/tasks/strictOffer";
import { editFormOf, movedNotice, reminderChoiceOf, reminderOptions } from "../src/tasks/detailRules";
import { movedToText } from "../src/tasks/labels";
import { dayPatch, dayUndoPatch } from "../src/tasks/SubtaskDay";
import type { Reminder, Task } from "../src/tasks/types";

const task = (over: Partial<Task>) => ({ id: 3, status: "todo", follower: null, starred: false, priority: null, ...over }) as Task;

describe("the strict-style offer", () => {
  afterEach(() => window.localStorage.clear());
  it.each([
    [task({ starred: true }), "plain", "This is one of today's three. Follow it up in the Strict style?"],
    [task({ priority: "high" }), "mother", "This task is important. Follow it up in the Strict style?"],
    [task({ priority: "high" }), "boss", null],
    [task({ priority: "high" }), "father", null],
    [task({ priority: "high" }), null, null],
    [task({ priority: "high", follower: "plain" }), "plain", null],
    [task({ priority: "medium" }), "plain", null],
    [task({ starred: true, status: "done" }), "plain", null],
  ])("%#", (t, person, sentence) => expect(strictOffer(t, person, offeredIds())).toBe(sentence));

  it("is not made again once answered, and keeps the newest 500 ids", () => {
    markOffered(3);
    expect(strictOffer(task({ starred: true }), "plain", offeredIds())).toBeNull();
    for (let id = 10; id < 600; id += 1) markOffered(id);
    expect(offeredIds()).toHaveLength(500);
    expect(offeredIds()).not.toContain(3);
    window.localStorage.setItem("vx-handover-offered", "{broken");
    expect(offeredIds()).toEqual([]);
  });
});

describe("a sub-task's day", () => {
  const none = { dueDate: "", dueTime: "", length: "", reminder: "none" };
  const set = { dueDate: "2025-06-10", dueTime: "09:00", length: "30", reminder: "none" };
  it("refuses a start or a reminder without a day", () => {
    expect(dayPatch(none, { ...none, dueTime: "09:00" })).toBe("Pick a day first.");
    expect(dayPatch(none, { ...none, reminder: "at_time" })).toBe("Pick a day first.");
  });
  it("sends the length with a changed start, and clears everything when the day goes", () => {
    expect(dayPatch(set, { ...set, dueTime: "10:00" })).toEqual({ dueTime: "10:00", timeboxMin: 30, timeboxStart: "10:00" });
    expect(dayPatch(set, none)).toEqual({ dueDate: null, dueTime: null, timeboxMin: null, timeboxStart: null });
    expect(dayPatch(none, { ...none, dueDate: "2025-06-11", reminder: "at_time" })).toEqual({
      dueDate: "2025-06-11",
      reminder: "at_time",
    });
    expect(dayPatch(set, { ...set, dueTime: "", length: "30" })).toEqual({
      dueTime: null,
      timeboxMin: null,
      timeboxStart: null,
    });
  });
});

describe("the words of a move", () => {
  const today = "2025-06-11"; // a Wednesday
  it.each([
    ["2025-06-11", null, "Moved to today."],
    ["2025-06-12", "09:30", "Moved to tomorrow, 09:30."],
    ["2025-06-13", null, "Moved to Friday."],
    ["2025-06-17", "18:00", "Moved to Tuesday, 18:00."],
    ["2025-06-18", null, "Moved to Wed 18 Jun."],
    ["2025-06-10", null, "Moved to Tue 10 Jun."],
    ["2026-01-02", null, "Moved to Fri 2 Jan 2026."],
  ])("%s %s", (day, time, text) => expect(movedToText(day, time, today)).toBe(text));
});

describe("the notice of an edit that moves a task", () => {
  const today = "2025-06-11";
  const dated = {
    ...task({}),
    dueDate: "2025-06-11",
    dueTime: "10:00",
    timeboxStart: "10:00",
    timeboxMin: 30,
  } as Task;
  const putBack = { dueDate: "2025-06-11", dueTime: "10:00", timeboxStart: "10:00", timeboxMin: 30 };
  it.each([
    ["another day keeps the time", dated, { dueDate: "2025-06-12" }, "Moved to tomorrow, 10:00."],
    ["another time on the same day", dated, { dueTime: "14:30", timeboxMin: 30, timeboxStart: "14:30" }, "Moved to today, 14:30."],
    ["the time taken off", dated, { dueTime: null, timeboxMin: null, timeboxStart: null }, "Moved to today."],
    ["the day taken off", dated, { dueDate: null, dueTime: null }, null],
    ["an edit that leaves the day", dated, { title: "Call Ana", timeboxMin: 45 }, null],
    ["a task that had no day", { ...dated, dueDate: null, dueTime: null } as Task, { dueDate: "2025-06-12" }, null],
  ])("%s", (_, before, patch, text) => {
    const notice = movedNotice(before, patch, today);
    expect(notice?.text ?? null).toBe(text);
    if (notice) expect(notice.undo).toEqual(putBack);
  });
});

describe("the reminder a task's reminders stand for", () => {
  const row = (id: number, offsetMin: number | null, over: Partial<Reminder> = {}) =>
    ({ id, taskId: 3, offsetMin, fireAt: "", firedAt: null, acknowledgedAt: null, snoozeOf: null, createdAt: "2025-06-01 08:00:00", base: null, ...over }) as Reminder;
  it.each([
    ["no reminder", [], "none"],
    ["a listed offset", [row(1, 10)], "10_min_before"],
    ["the newest of two, fired or not", [row(9, 60, { createdAt: "2025-06-02 08:00:00", firedAt: "x" }), row(12, 10)], "1_hour_before"],
    ["the higher id within one stamp", [row(9, 60), row(12, 0)], "at_time"],
    ["an offset the list does not have", [row(1, 20)], "other_20"],
    ["a set time or a snooze only", [row(1, null), row(2, 5, { snoozeOf: 1 })], "none"],
  ])("%s", (_, reminders, choice) => expect(reminderChoiceOf(reminders)).toBe(choice));

  it("starts the edit form from it only for a task with a day or a deadline, and offers an unlisted one", () => {
    const detail = (over: Partial<Task>) => ({ task: task(over), reminders: [row(1, 20)], repeat: null });
    expect(editFormOf(detail({ dueDate: "2025-06-11", dueTime: null, deadlineDate: null })).reminder).toBe("other_20");
    expect(editFormOf(detail({ dueDate: null, deadlineDate: "2025-06-12" })).reminder).toBe("other_20");
    expect(editFormOf(detail({ dueDate: null, deadlineDate: null })).reminder).toBe("none");
    expect(reminderOptions("other_20").at(-1)).toEqual({ value: "other_20", label: "20 minutes before" });
    expect(reminderOptions("at_time").map((c) => c.value)).not.toContain("other_20");
  });
});

describe("the undo of a sub-task's day", () => {
  const step = { dueDate: "2025-06-10", dueTime: "09:00", timeboxMin: 30, timeboxStart: "09:00" };
  const dates = { ...step };
  const before = (reminder: string) => ({ dueDate: "2025-06-10", dueTime: "09:00", length: "30", reminder });
  it.each([
    ["only the time moved", step, before("10_min_before"), { dueTime: "10:00", timeboxMin: 30, timeboxStart: "10:00" }, dates],
    ["the day taken off brings the reminder back", step, before("10_min_before"), { dueDate: null, dueTime: null, timeboxMin: null, timeboxStart: null }, { ...dates, reminder: "10_min_before" }],
    ["a changed reminder goes back, none too", step, before("none"), { reminder: "at_time" }, { ...dates, reminder: "none" }],
    ["a reminder the backend cannot be sent stays out", step, before("other_20"), { dueDate: null, dueTime: null, timeboxMin: null, timeboxStart: null }, dates],
    ["a first day goes away with its reminder", { dueDate: null, dueTime: null, timeboxMin: null, timeboxStart: null }, { dueDate: "", dueTime: "", length: "", reminder: "none" }, { dueDate: "2025-06-12", reminder: "at_time" }, { dueDate: null, dueTime: null, timeboxMin: null, timeboxStart: null }],
  ])("%s", (_, s, b, patch, undo) => expect(dayUndoPatch(s, b, patch)).toEqual(undo));
});
