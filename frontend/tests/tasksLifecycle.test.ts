import { describe, expect, it, vi } from "vitest";
import { readStatusLine, type Reading } from "../src/tasks/statusLine";
import { groupSections, sectionOf, starRefusal, todaysThree } from "../src/tasks/sections";
import { deleteAllQuestion, deleteOneQuestion, markWords, sizeText, daysLeftText } from "../src/tasks/archive";
import { undoCompletion, type CompletionRecord } from "../src/tasks/completionUndo";
import type { Task } from "../src/tasks/types";
import { taskOf } from "./taskFixture";

const task = taskOf;

describe("the status line", () => {
  const cases: [string, Reading][] = [
    ["", { kind: "empty" }],
    ["so umm working on it", { kind: "status", status: "in_progress" }],
    ["not working on it", { kind: "unsure", reason: "none" }],
    ["done, it went fine", { kind: "done", note: "it went fine" }],
    ["Done.", { kind: "done", note: "" }],
    ["done and then it was easy", { kind: "done", note: "it was easy" }],
    ["done by tomorrow", { kind: "unsure", reason: "none" }],
    ["waiting for the plumber tomorrow", { kind: "status", status: "waiting" }],
    ["it\u2019s blocked", { kind: "status", status: "waiting" }],
    ["move it to next friday", { kind: "move", when: "next friday" }],
    ["Push it to Monday!", { kind: "move", when: "monday" }],
    ["tomorrow or monday", { kind: "unsure", reason: "two" }],
    ["delete this", { kind: "unsure", reason: "remove" }],
    ["is it done?", { kind: "unsure", reason: "none" }],
    ["todo", { kind: "status", status: "todo" }],
    ["todo list review", { kind: "unsure", reason: "none" }],
    ["haven\u2019t started", { kind: "status", status: "todo" }],
    ["later", { kind: "move", when: "tomorrow" }],
    ["later today", { kind: "unsure", reason: "none" }],
    ["working on it, later today", { kind: "unsure", reason: "two" }],
    ["working on it but stuck", { kind: "unsure", reason: "two" }],
    ["started, on hold", { kind: "unsure", reason: "two" }],
    ["um the task", { kind: "unsure", reason: "none" }],
    ["agle hafte", { kind: "move", when: "next week" }],
    ["half-way there", { kind: "status", status: "in_progress" }],
  ];
  it.each(cases)("%j", (text, reading) => expect(readStatusLine(text)).toEqual(reading));
});

describe("sections and today's three", () => {
  const today = "2025-06-10";
  it.each([
    [task({ dueDate: "2025-06-11" }), "next7"],
    [task({ deadlineDate: "2025-06-11" }), "today"],
    [task({ deadlineDate: "2025-06-12" }), "next7"],
    [task({ dueDate: "2025-06-10", evening: true }), "evening"],
    [task({ dueDate: "2025-06-09" }), "earlier"],
    [task({ dueDate: "2025-06-17" }), "next7"],
    [task({ dueDate: "2025-06-18" }), "later"],
    [task({}), "nodate"],
    [task({ status: "someday", dueDate: "2025-06-10" }), "someday"],
    [task({ status: "done", dueDate: "2025-06-10" }), null],
    [task({ parentId: 4 }), null],
    [task({ parentId: 4, dueDate: "2025-06-10" }), "today"],
  ])("%#", (t, section) => expect(sectionOf(t, today)).toBe(section));

  it("orders today by time first, then the rest by sort", () => {
    const rows = [
      task({ id: 1, dueDate: today, sort: 1 }),
      task({ id: 2, dueDate: today, dueTime: "15:00", sort: 3 }),
      task({ id: 3, dueDate: today, dueTime: "09:00", sort: 9 }),
      task({ id: 4, dueDate: "2025-06-01", sort: 0 }),
      task({ id: 5, dueDate: today, sort: 0 }),
    ];
    const sections = groupSections(rows, today, new Set([5]));
    expect(sections.map((s) => [s.label, s.tasks.map((t) => t.id)])).toEqual([
      ["From earlier", [4]],
      ["Today", [3, 2, 1]],
    ]);
  });

  it("keeps three cards and words the refusals", () => {
    const doneToday = new Date(2025, 5, 10, 9).toISOString().replace("T", " ").slice(0, 19);
    const rows = [
      task({ id: 1, starred: true, sort: 5 }),
      task({ id: 2, starred: true, status: "done", doneAt: doneToday, title: "Run", sort: 1 }),
      task({ id: 3, starred: true, repeatId: 7, title: "Run", sort: 2 }),
      task({ id: 4, starred: true, sort: 3 }),
      task({ id: 5, starred: true, parentId: 1, sort: 0 }),
    ];
    const cards = todaysThree(rows, today);
    expect(cards.map((t) => t.id)).toEqual([2, 4, 1]);
    expect(starRefusal(task({ id: 9 }), cards)).toBe("Today already has its three. Take one off first.");
    expect(starRefusal(task({ id: 9, status: "someday" }), [])).toBe(
      "A Someday task is not one of today's three. Move it to To do first.",
    );
    const allDone = cards.map((c) => ({ ...c, status: "done" }));
    expect(starRefusal(task({ id: 9 }), allDone)).toBe("Today's three are all done. A new star can wait until tomorrow.");
    expect(starRefusal(cards[0], cards)).toBeNull();
  });
});

describe("archive words", () => {
  it("writes sizes and days left", () => {
    expect([0, 999, 1000, 999_499, 1_500_000, 12_345_678, 2_500_000_000].map(sizeText)).toEqual([
      "",
      "999 B",
      "1 KB",
      "999 KB",
      "1.5 MB",
      "12 MB",
      "2.5 GB",
    ]);
    expect([0, -2, 1, 3].map(daysLeftText)).toEqual(["Erased soon", "Erased soon", "1 day left", "3 days left"]);
  });

  it("names what Delete takes", () => {
    expect(deleteOneQuestion({ withSubtasks: 2, files: 3 })).toBe(
      "Delete this task, its 2 sub-tasks and its 3 files for good? It cannot be undone.",
    );
    expect(deleteOneQuestion({ withSubtasks: 0, files: 1 })).toBe(
      "Delete this task and its 1 file for good? It cannot be undone.",
    );
    expect(
      deleteAllQuestion([
        { withSubtasks: 2, files: 1 },
        { withSubtasks: 0, files: 0 },
      ]),
    ).toBe("Delete all 2 tasks, with their 2 sub-tasks and 1 file, for good? It cannot be undone.");
    expect(deleteAllQuestion([{ withSubtasks: 0, files: 0 }])).toBe(
      "Delete the 1 task for good? It cannot be undone.",
    );
  });

  it("marks the longest query word where a word starts", () => {
    expect(markWords("Reports and report-writing", "report reports")).toEqual([
      { text: "Reports", marked: true },
      { text: " and ", marked: false },
      { text: "report", marked: true },
      { text: "-writing", marked: false },
    ]);
    expect(markWords("unreported", "report")).toEqual([{ text: "unreported", marked: false }]);
  });
});

describe("undoing a completion", () => {
  const api = () => ({
    setStatus: vi.fn(async (_id: number, _status: string, _undo?: boolean) => ({}) as Task),
    undoRound: vi.fn(async (_recordId: number, _dueDate: string | null, _dueTime: string | null) => ({}) as Task),
  });

  it("takes back a repeating round in one step, with the live task's day and time", async () => {
    const calls = api();
    const record: CompletionRecord = {
      recordId: 42,
      before: task({ id: 7, dueDate: "2025-06-01", dueTime: "08:00", status: "in_progress" }),
      repeating: true,
      children: [],
    };
    await undoCompletion(calls, record);
    expect(calls.undoRound.mock.calls).toEqual([[42, "2025-06-01", "08:00"]]);
    expect(calls.setStatus).not.toHaveBeenCalled();
  });

  it("puts the task and each completed sub-task back, one after the other", async () => {
    const calls = api();
    const order: string[] = [];
    calls.setStatus.mockImplementation(async (id: number, status: string) => {
      order.push(`${id}:${status}`);
      return {} as Task;
    });
    await undoCompletion(calls, {
      recordId: 7,
      before: task({ id: 7, status: "waiting" }),
      repeating: false,
      children: [
        { id: 8, status: "todo" },
        { id: 9, status: "in_progress" },
      ],
    });
    expect(order).toEqual(["7:waiting", "8:todo", "9:in_progress"]);
    expect(calls.setStatus.mock.calls.every((c) => c[2] === true)).toBe(true);
    expect(calls.undoRound).not.toHaveBeenCalled();
  });
});
