import { describe, expect, it } from "vitest";
import { listedGoals } from "../src/tasks/goals/goalLabels";
import { barCells } from "../src/tasks/goals/GoalList";
import {
  CREATE_FAILED,
  NOTE_HALF,
  NOTE_REPEAT,
  NOTE_TWO_DAYS,
  NOTE_TWO_TIMES,
  createFailure,
  firstTasks,
  rowOf,
  rowWhenText,
  splitLines,
} from "../src/tasks/goals/newGoalRows";
import type { WhenAnswer } from "../src/tasks/phrases/answer";

describe("a new goal's first tasks", () => {
  it.each([
    ["Pack the books\n- Book the van\n\n3) Change the address", ["Pack the books", "Book the van", "Change the address"]],
    ["  \n\t\n", []],
    ["* one\r\ntwo\n• three\n12. four\n1234. five", ["one", "two", "three", "four", "1234. five"]],
    ["-no blank after the dash", ["-no blank after the dash"]],
  ])("%j", (text, lines) => expect(splitLines(text).lines).toEqual(lines));
  it("reads at most 100 lines but counts them all", () => {
    const read = splitLines("x\n".repeat(101));
    expect(read.lines).toHaveLength(100);
    expect(read.lineCount).toBe(101);
  });
});

const reading = (over: Partial<WhenAnswer>): WhenAnswer => ({
  dueDate: null,
  dueTime: null,
  durationMin: null,
  repeat: null,
  reminder: null,
  title: "",
  unsure: false,
  ambiguous: [],
  leftover: [],
  rolledForward: false,
  halfImplied: false,
  spans: [],
  deadlineDate: null,
  deadlineTime: null,
  deadlineAmbiguous: [],
  deadlineHalfImplied: false,
  ...over,
});

describe("a typed line as a row", () => {
  const line = "Wireframes, Tue 10am to 2pm";
  const sure = reading({
    title: "Wireframes",
    dueDate: "2026-01-06",
    dueTime: "10:00",
    durationMin: 240,
    reminder: "at",
    spans: [{ start: 12, end: 27, kind: "date_time", certain: true }],
  });
  it.each<[string, string, WhenAnswer | null, Partial<ReturnType<typeof rowOf>>]>([
    ["no reading keeps the line", line, null, { title: line, dueDate: null, note: "" }],
    ["a sure day, time and length", line, sure, { title: "Wireframes", dueDate: "2026-01-06", dueTime: "10:00", timeboxMin: 240, reminder: "at" }],
    [
      "two fitting days keep no day, and so no time",
      "Call Sam Friday",
      reading({ title: "Call Sam", dueDate: null, dueTime: "09:00", ambiguous: ["2026-01-09", "2026-01-16"] }),
      { dueDate: null, dueTime: null, note: NOTE_TWO_DAYS },
    ],
    [
      "a guessed half of the day keeps the day only",
      "Draft at 4",
      reading({
        title: "Draft",
        dueDate: "2026-01-06",
        dueTime: "16:00",
        halfImplied: true,
        spans: [{ start: 6, end: 10, kind: "time", certain: false }],
      }),
      { dueDate: "2026-01-06", dueTime: null, timeboxMin: null, note: NOTE_HALF },
    ],
    [
      "two times said keep no time",
      "Meet at 3pm or 4",
      reading({
        title: "Meet",
        dueDate: "2026-01-06",
        dueTime: "15:00",
        unsure: true,
        spans: [
          { start: 5, end: 11, kind: "time", certain: true },
          { start: 15, end: 16, kind: "unsure", certain: false },
        ],
      }),
      { dueTime: null, note: NOTE_TWO_TIMES },
    ],
    [
      "a repeat is left out with its note",
      "Water plants every day",
      reading({ title: "Water plants", dueDate: "2026-01-06", repeat: { kind: "daily", every: 1, anchor: "catch_up" } }),
      { title: "Water plants", dueDate: "2026-01-06", note: NOTE_REPEAT },
    ],
    ["an empty title falls back to the line", "tomorrow", reading({ title: "", dueDate: "2026-01-06" }), { title: "tomorrow" }],
  ])("%s", (_name, raw, answer, expected) => expect(rowOf(raw, answer)).toMatchObject(expected));

  it("turns rows into first tasks, and time blocks later drop times, lengths and reminders", () => {
    const row = rowOf(line, sure);
    expect(firstTasks([row], false)).toEqual([
      {
        title: "Wireframes",
        dueDate: "2026-01-06",
        dueTime: "10:00",
        timeboxMin: 240,
        timeboxStart: "10:00",
        reminder: "at",
        source: "typed",
        sourceText: line,
      },
    ]);
    expect(firstTasks([row], true)[0]).toMatchObject({ dueDate: "2026-01-06", dueTime: null, timeboxMin: null, timeboxStart: null, reminder: null });
  });

  it("writes a row's day and time", () => {
    const row = rowOf(line, sure);
    expect(rowWhenText(row, false)).toBe("Tue 6, 10:00 to 14:00");
    expect(rowWhenText(row, true)).toBe("Tue 6");
    expect(rowWhenText({ ...row, timeboxMin: null }, false)).toBe("Tue 6, 10:00");
    expect(rowWhenText({ ...row, dueDate: null }, false)).toBe("");
  });
});

describe("a refused creation", () => {
  it.each([
    ["There is already a goal called Trip.", "name", "There is already a goal called Trip."],
    ["A goal name can be up to 80 characters.", "name", "A goal name can be up to 80 characters."],
    ["Pick today or a later day to finish by.", "finishBy", "Pick today or a later day to finish by."],
    ["That date is not a real date.", "finishBy", "That date is not a real date."],
    ["A task title can be up to 120 characters.", "problem", "A task title can be up to 120 characters."],
    ["CHECK constraint failed: length(name) BETWEEN 1 AND 80", "problem", CREATE_FAILED],
    ["The database is locked.", "problem", CREATE_FAILED],
    ["Something (odd) happened.", "problem", CREATE_FAILED],
  ])("%j goes to %s", (reason, field, text) => expect(createFailure(reason)).toEqual({ field, text }));
});

describe("the list's progress bar", () => {
  it("draws one cell per task up to 24, else one proportional cell per kind that has tasks", () => {
    const few = barCells({ done: 2, inProgress: 1, waiting: 0, todo: 21 });
    expect(few).toHaveLength(24);
    expect(few.slice(0, 3).map((c) => c.title)).toEqual(["done", "done", "in progress"]);
    expect(few.every((c) => c.width === null)).toBe(true);
    expect(barCells({ done: 15, inProgress: 0, waiting: 3, todo: 12 })).toEqual([
      { kind: "done", title: "done", width: 50 },
      { kind: "waiting", title: "waiting", width: 10 },
      { kind: "todo", title: "to do", width: 40 },
    ]);
  });
});

describe("the goals of a goal list reply", () => {
  const reply = {
    goals: [{ goal: { id: 1, name: "Open" } }],
    finished: [{ goal: { id: 2, name: "Done" } }],
  };
  it("takes the cards' goals, and the finished ones when asked", () => {
    expect(listedGoals(reply).map((g) => g.id)).toEqual([1]);
    expect(listedGoals(reply, true).map((g) => g.id)).toEqual([1, 2]);
    expect(listedGoals(null)).toEqual([]);
  });
});
