import { describe, expect, it } from "vitest";
import { LENGTH_OUT_OF_RANGE, NOT_A_LENGTH, readLength } from "../src/tasks/length";
import { isPlainSentence } from "../src/tasks/plainSentence";
import { EMPTY_FORM, buildEdit, buildNewTask, formFromTask, repeatOfRule, type TaskForm } from "../src/tasks/taskForm";
import { lengthText, rowDate, timeSpan, whenLine } from "../src/tasks/labels";
import type { Task } from "../src/tasks/types";

const form = (over: Partial<TaskForm>): TaskForm => ({ ...EMPTY_FORM, ...over });

describe("typed lengths", () => {
  it.each([
    ["50", 50, null],
    ["1h 30", 90, null],
    ["1.5 hours", 90, null],
    ["2:15", 135, null],
    ["  2  HOURS ", 120, null],
    ["45 min", 45, null],
    ["", null, null],
    ["0", null, LENGTH_OUT_OF_RANGE],
    ["25 hours", null, LENGTH_OUT_OF_RANGE],
    ["soon", null, NOT_A_LENGTH],
    ["h", null, NOT_A_LENGTH],
  ])("%j", (typed, minutes, error) => {
    expect(readLength(typed)).toEqual({ minutes, error });
  });

  it("writes minutes back as words", () => {
    expect([1, 45, 60, 61, 150].map(lengthText)).toEqual([
      "1 minute",
      "45 minutes",
      "1 hour",
      "1 hour 1 minute",
      "2 hours 30 minutes",
    ]);
  });
});

describe("plain sentences", () => {
  it.each([
    ["That task no longer exists.", true],
    ["Is it done?", true],
    ["Ok.", false],
    ["lower case start.", false],
    ["No final stop", false],
    ["Failed: disk full.", false],
    ["The database is locked.", false],
    ["Value was NULL.", false],
    ["Saved in c/tmp.", false],
    ["A" + "a".repeat(180) + ".", true],
    ["A" + "a".repeat(181) + ".", false],
    ["Sqlitebrowser is fine.", true],
  ])("%j", (text, plain) => expect(isPlainSentence(text)).toBe(plain));
});

describe("the task form", () => {
  it("drops a due time, repeat and reminder without a due date", () => {
    expect(buildNewTask(form({ title: " Call ", dueTime: "09:00", repeat: "daily", reminder: "at_time" }))).toEqual({
      title: "Call",
      notes: "",
      dueDate: null,
      dueTime: null,
      repeat: null,
      reminder: null,
      priority: null,
      categoryId: null,
      source: "typed",
      sourceText: "Call",
    });
    const withDeadline = buildNewTask(form({ title: "x", reminder: "at_time", deadlineDate: "2025-01-02" }));
    expect(withDeadline.reminder).toBe("at_time");
    expect(withDeadline.deadlineDate).toBe("2025-01-02");
  });

  it("builds a repeating task without deadline and goal", () => {
    const out = buildNewTask(
      form({ title: "Run", dueDate: "2025-01-01", repeat: "weekly", deadlineDate: "2025-01-05", goalId: "3" }),
    );
    expect(out.repeat).toMatchObject({ kind: "weekly", every: 1, anchor: "catch_up" });
    expect(out).not.toHaveProperty("deadlineDate");
    expect(out).not.toHaveProperty("goalId");
  });

  it("sends the length with a changed due time", () => {
    const shown = form({ title: "a", dueDate: "2025-01-01", dueTime: "09:00", length: "30" });
    const edit = buildEdit(shown, { ...shown, dueTime: "10:00" });
    expect(Object.keys(edit.patch)).toEqual(["dueTime", "timeboxMin", "timeboxStart"]);
    expect(edit.patch).toMatchObject({ timeboxMin: 30, timeboxStart: "10:00" });
    expect(buildEdit(shown, { ...shown, status: "waiting" })).toEqual({ patch: {}, status: "waiting", changed: true });
    expect(buildEdit(shown, { ...shown, status: "someday" }).changed).toBe(false);
  });

  it("shows a rule it cannot write as custom", () => {
    const rule = { id: 1, kind: "weekly", every: 1, byDay: "mon", monthDay: null, nth: null, anchor: "fixed", untilDate: null };
    expect(repeatOfRule(rule)).toBe("weekly");
    expect(repeatOfRule({ ...rule, byDay: "mon,wed" })).toBe("custom");
    expect(repeatOfRule({ ...rule, every: 2 })).toBe("custom");
    expect(repeatOfRule({ ...rule, anchor: "after_done" })).toBe("custom");
    expect(repeatOfRule({ ...rule, untilDate: "2030-01-01" })).toBe("custom");
    const task = { title: "t", status: "removed", follower: "nobody", endCheckin: null } as unknown as Task;
    expect(formFromTask(task)).toMatchObject({ status: "todo", follower: "", endCheckin: true, repeat: "none" });
  });
});

describe("labels", () => {
  const task = (over: Partial<Task>) => ({ dueDate: null, dueTime: null, timeboxMin: null, status: "todo", ...over }) as Task;
  it("spans a length past midnight", () => {
    expect(timeSpan("23:30", 60)).toBe("23:30 to 00:30 the next day");
    expect(whenLine(task({}), "2025-01-01")).toBe("No day");
    expect(whenLine(task({ dueDate: "2025-03-04", dueTime: "09:00", timeboxMin: 30 }), "2025-01-01")).toBe(
      "Tue 4 Mar, 09:00 to 09:30",
    );
    expect(rowDate(task({ dueDate: "2024-12-30" }), "earlier", "2025-01-01")).toBe("was Mon 30 Dec 2024");
    expect(rowDate(task({ dueDate: "2025-01-01" }), "today", "2025-01-01")).toBe("");
    expect(rowDate(task({ status: "someday", dueDate: "2025-01-01" }), "someday", "2025-01-01")).toBe("");
  });
});
