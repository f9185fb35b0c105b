import { afterEach, describe, expect, it } from "vitest";
import { setZone } from "../src/state/clock";
import { boardColumns, cardDate, doneWords, dropOnColumn } from "../src/tasks/board/boardModel";
import type { TaskShape } from "../src/tasks/calendar/taskShape";

let nextId = 1;
function task(fields: Partial<TaskShape>): TaskShape {
  return { id: nextId++, title: "T", status: "todo", sort: 0, ...fields };
}

const TODAY = "2025-02-12"; // a Wednesday
// A computer whose clock stands at a fixed offset (minutes east of UTC), as the backend gives it.
const fixedZone = (offset: number) => setZone([{ start: 0, offset }]);

afterEach(() => setZone(null));

describe("board columns", () => {
  it("places top-level tasks by status, dated first by day and time, then undated by sort number", () => {
    const undated2 = task({ sort: 2 });
    const undated1 = task({ sort: 1 });
    const laterDay = task({ dueDate: "2025-02-14", dueTime: "08:00" });
    const untimed = task({ dueDate: "2025-02-13" });
    const timed = task({ dueDate: "2025-02-13", dueTime: "09:00" });
    const child = task({ parentId: timed.id, dueDate: "2025-02-01" });
    const someday = task({ status: "someday" });
    const reminder = task({ kind: "reminder", dueDate: "2025-02-12" });
    const waiting = task({ status: "waiting" });
    const columns = boardColumns([undated2, undated1, laterDay, untimed, timed, child, someday, reminder, waiting], TODAY);
    expect(columns.todo.map((t) => t.id)).toEqual([timed.id, untimed.id, laterDay.id, undated1.id, undated2.id]);
    expect(columns.waiting).toEqual([waiting]);
    expect(columns.in_progress).toEqual([]);
  });

  it("keeps the done tasks of today and the six days before, newest first, read in the local offset", () => {
    const tuesday = task({ status: "done", doneAt: "2025-02-11 10:00:00" });
    const lateToday = task({ status: "done", doneAt: "2025-02-12 20:00:00" });
    // 23:30 UTC on the 5th is the 6th in UTC+1: the last day of the week.
    const edge = task({ status: "done", doneAt: "2025-02-05 23:30:00" });
    const tooOld = task({ status: "done", doneAt: "2025-02-05 22:30:00" });
    fixedZone(60);
    const columns = boardColumns([tuesday, tooOld, edge, lateToday], TODAY);
    expect(columns.done.map((t) => t.id)).toEqual([lateToday.id, tuesday.id, edge.id]);
  });
});

describe("card words", () => {
  it.each([
    ["passed day", { dueDate: "2025-02-10" }, { text: "was Mon 10 Feb", late: true }],
    ["today without a time", { dueDate: TODAY }, { text: "Today", late: false }],
    ["today, later, with a length", { dueDate: TODAY, dueTime: "15:00", timeboxMin: 90 }, { text: "15:00 to 16:30", late: false }],
    ["today, time passed", { dueDate: TODAY, dueTime: "08:00" }, { text: "was 08:00", late: true }],
    ["a later day with a time", { dueDate: "2025-02-20", dueTime: "09:30" }, { text: "Thu 20 Feb, 09:30", late: false }],
    ["only a deadline, ahead", { deadlineDate: "2025-02-13", deadlineTime: "17:00" }, { text: "Deadline tomorrow, 17:00", late: false }],
    ["only a deadline, passed", { deadlineDate: "2025-02-01" }, { text: "was due Sat 1 Feb", late: true }],
    ["nothing", {}, null],
  ])("%s", (_case, fields, expected) => {
    expect(cardDate(task(fields), TODAY, 600)).toEqual(expected);
  });

  it.each([
    ["2025-02-12 09:00:00", "Done today"],
    ["2025-02-11 09:00:00", "Done yesterday"],
    ["2025-02-07 09:00:00", "Done Fri"],
    ["2025-02-05 09:00:00", "Done Feb 5"],
    [null, "Done"],
  ])("done stamp %s reads %s", (doneAt, words) => {
    fixedZone(0);
    expect(doneWords(task({ status: "done", doneAt }), TODAY)).toBe(words);
  });
});

describe("drops on columns", () => {
  it.each([
    ["an open card on Done finishes it", "todo", "done", { kind: "finish" }],
    ["a done card on To do reopens it", "done", "todo", { kind: "status", status: "todo" }],
    ["an open card on another column changes its status", "todo", "waiting", { kind: "status", status: "waiting" }],
    ["its own column changes nothing", "waiting", "waiting", { kind: "none" }],
  ] as const)("%s", (_case, status, column, drop) => {
    expect(dropOnColumn(task({ status }), column)).toEqual(drop);
  });

  it("a sub-task is no board card", () => {
    expect(dropOnColumn(task({ parentId: 4 }), "done")).toEqual({ kind: "none" });
  });
});
