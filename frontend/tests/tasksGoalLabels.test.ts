import { describe, expect, it } from "vitest";
import { addDays } from "../src/tasks/calendar/days";
import {
  checkGoalName,
  daysLeftText,
  nextTask,
  plannedTimeText,
  progressCounts,
  ringSegments,
  storyLines,
  stripCells,
  weekSpanLabel,
} from "../src/tasks/goals/goalLabels";
import type { TaskShape } from "../src/tasks/calendar/taskShape";

describe("progress ring", () => {
  it("24 tasks draw 24 segments of 11 degrees, 2 degrees into each share", () => {
    const segments = ringSegments(progressCounts(24, 6, 6, 6));
    expect(segments).toHaveLength(24);
    expect(segments.every((s) => s.sweep === 11)).toBe(true);
    expect(segments[1]).toEqual({ kind: "done", start: 17, sweep: 11 });
    expect(segments.map((s) => s.kind).slice(5, 8)).toEqual(["done", "in_progress", "in_progress"]);
  });

  it("25 tasks draw one proportional segment per kind that has tasks", () => {
    expect(ringSegments(progressCounts(25, 5, 10, 0))).toEqual([
      { kind: "done", start: 0, sweep: 72 },
      { kind: "in_progress", start: 72, sweep: 144 },
      { kind: "todo", start: 216, sweep: 144 },
    ]);
  });

  it("one task is one full segment, no task one to-do circle; counts are held to the total", () => {
    expect(ringSegments(progressCounts(1, 0, 0, 0))).toEqual([{ kind: "todo", start: 0, sweep: 360 }]);
    expect(ringSegments(progressCounts(0, 0, 0, 0))).toEqual([{ kind: "todo", start: 0, sweep: 360 }]);
    expect(progressCounts(3, 2, 5, 5)).toEqual({ done: 2, inProgress: 1, waiting: 0, todo: 0 });
    expect(ringSegments(progressCounts(7, 0, 0, 0))[0].start).toBe(2);
    expect(ringSegments(progressCounts(7, 0, 0, 0))[0].sweep).toBe(47.43);
  });
});

describe("day strip", () => {
  const strip = (n: number, todayAt: number, finishAt: number) => {
    const first = "2025-03-03";
    const days = Array.from({ length: n }, (_, i) => ({
      date: addDays(first, i),
      isToday: i === todayAt,
      isFinish: i === finishAt,
      tasks: [] as TaskShape[],
    }));
    return stripCells(days, addDays(first, todayAt)).map((c) => c.label);
  };

  it("14 days: every second day, today and the finish-by day, no regular label beside today", () => {
    expect(strip(14, 5, 13)).toEqual([
      "Mon 3", "", "Wed 5", "", "", "Today", "", "", "Tue 11", "", "Thu 13", "", "", "Sun 16",
    ]);
  });

  it("up to 10 days label every day; more than 21 every seventh", () => {
    expect(strip(10, 0, 9).every((l) => l !== "")).toBe(true);
    const long = strip(30, 15, 29);
    expect(long.filter((l) => l !== "")).toEqual(["Mon 3", "Mon 10", "Today", "Mon 24", "Tue 1"]);
  });
});

describe("words", () => {
  it.each([
    [0, "Last day today"], [1, "1 day left"], [12, "12 days left"], [-1, "1 day past"], [-3, "3 days past"], [null, ""],
  ])("days left %s", (n, text) => {
    expect(daysLeftText(n)).toBe(text);
  });

  it("checks a goal name by characters after trimming", () => {
    expect(checkGoalName("  ")).toBe("A goal needs a name.");
    expect(checkGoalName("a".repeat(81))).toBe("A goal name can be up to 80 characters.");
    expect(checkGoalName(` ${"é".repeat(80)} `)).toBeNull();
  });

  it("planned time in whole hours or as lengths, with the tasks that have none", () => {
    expect(plannedTimeText(60, 0, 0)).toBe("0 of 1 planned hour done.");
    expect(plannedTimeText(180, 120, 1)).toBe("2 of 3 planned hours done. 1 task has no length and counts as a task only.");
    expect(plannedTimeText(150, 45, 2)).toBe(
      "45 min of 2 h 30 min planned time done. 2 tasks have no length and count as tasks only.",
    );
  });

  it("a week span names the month once when both ends share it", () => {
    expect(weekSpanLabel("2025-02-03", "2025-02-09")).toBe("Mon 3 to Sun 9 February");
    expect(weekSpanLabel("2025-01-27", "2025-02-02")).toBe("Mon 27 Jan to Sun 2 Feb");
  });

  it("the story shows a day only when it changes and ends with the start", () => {
    const lines = storyLines(
      [
        { kind: "finished", title: "Book flights", date: "2025-03-05" },
        { kind: "moved", title: "Pack", date: "2025-03-05", to: "2025-03-07" },
        { kind: "created", title: "Buy adapter", date: "2025-03-04" },
        { kind: "moved", title: "Print", date: "2025-03-04", to: "2025-03-14" },
        { kind: "moved", title: "Call", date: "2025-03-04", to: "2025-03-03" },
        { kind: "moved", title: "Sort", date: "2025-03-04", to: null },
      ],
      "2025-03-01",
      2,
    );
    expect(lines).toEqual([
      { text: "Finished Book flights.", day: "Wed 5" },
      { text: "Moved Pack to Fri.", day: "" },
      { text: "Added Buy adapter, after the start.", day: "Tue 4" },
      // Beyond six days, or back to an earlier day, the move names the short date.
      { text: "Moved Print to Fri 14 Mar.", day: "" },
      { text: "Moved Call to Mon 3 Mar.", day: "" },
      { text: "Moved Sort to later.", day: "" },
      { text: "Started the goal with 2 tasks.", day: "Sat 1" },
    ]);
  });
});

describe("next task", () => {
  it("takes the earliest dated open task, else the undated in progress first", () => {
    const t = (id: number, fields: Partial<TaskShape>): TaskShape => ({ id, title: `t${id}`, status: "todo", sort: id, ...fields });
    expect(nextTask([t(1, {}), t(2, { dueDate: "2025-03-04" }), t(3, { dueDate: "2025-03-04", dueTime: "08:00" })])?.id).toBe(3);
    expect(nextTask([t(1, {}), t(2, { status: "in_progress" }), t(3, { dueDate: "2025-03-01", status: "done" })])?.id).toBe(2);
    expect(nextTask([t(1, { status: "done" })])).toBeNull();
  });
});
