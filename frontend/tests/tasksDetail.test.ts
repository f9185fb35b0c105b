import { afterEach, describe, expect, it } from "vitest";
import { markOffered, offeredIds, strictOffer } from "../src/tasks/strictOffer";
import { dayPatch } from "../src/tasks/SubtaskDay";
import type { Task } from "../src/tasks/types";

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
