import { afterEach, describe, expect, it } from "vitest";
import { deadlineNote, deadlineWarning, reminderPreview, suggestionKey, type DeadlineFields } from "../src/tasks/deadline";
import { setZone } from "../src/state/clock";
import { GOAL_FILTER_KEY, goalFilterLabel, readGoalFilter } from "../src/tasks/goalFilter";
import { readOpenRequest, requestTasksView, takeTasksView, viewForItems } from "../src/tasks/openRequests";
import { categoryOfTag, categoryTag, chooseSuggestion, goalOptions, goalSuggestions, goalTag, goalTagNote } from "../src/tasks/tags";
import { placeDropdown } from "../src/kit/placement";

const fields = (f: Partial<DeadlineFields>): DeadlineFields => ({
  dueDate: "", dueTime: "", length: "", repeat: "none", deadlineDate: "", deadlineTime: "", ...f,
});

describe("deadline check", () => {
  it.each([
    ["starts on a later day", { dueDate: "2025-03-06", deadlineDate: "2025-03-05" }, "This starts after the deadline."],
    ["starts later the same day", { dueDate: "2025-03-05", dueTime: "18:00", deadlineDate: "2025-03-05", deadlineTime: "17:00" }, "This starts after the deadline."],
    ["ends after the deadline time", { dueDate: "2025-03-05", dueTime: "16:30", length: "1h", deadlineDate: "2025-03-05", deadlineTime: "17:00" }, "This ends after the deadline."],
    ["ends past midnight of an untimed deadline", { dueDate: "2025-03-05", dueTime: "23:30", length: "45", deadlineDate: "2025-03-05" }, "This ends after the deadline."],
    ["ends exactly at midnight: fine", { dueDate: "2025-03-05", dueTime: "23:30", length: "30", deadlineDate: "2025-03-05" }, null],
    ["a repeating task is not checked", { dueDate: "2025-03-06", deadlineDate: "2025-03-05", repeat: "daily" }, null],
  ])("%s", (_case, f, warning) => {
    expect(deadlineWarning(fields(f))).toBe(warning);
  });

  const suggestion = { ok: true, startDate: "2025-03-05", startTime: "16:00", text: "To finish by Wednesday at 17:00, start at 16:00. Remind me then?" };

  it("offers the suggested start as the fix of a warning, with its day when it is not the deadline's", () => {
    const late = fields({ dueDate: "2025-03-05", dueTime: "16:30", length: "60", deadlineDate: "2025-03-05", deadlineTime: "17:00" });
    expect(deadlineNote(late, suggestion, "2025-03-01")?.fix).toEqual({ label: "Start at 16:00", date: "2025-03-05", time: "16:00" });
    const dayBefore = { ...suggestion, startDate: "2025-03-04", startTime: "23:30" };
    expect(deadlineNote(late, dayBefore, "2025-03-01")?.fix?.label).toBe("Start at Tue 4 Mar, 23:30");
    expect(deadlineNote({ ...late, dueTime: "16:00", dueDate: "2025-03-06" }, { ...suggestion, startDate: "2025-03-06" }, "2025-03-01")?.fix).toBeNull();
  });

  it("asks a suggestion without a due time and offers Use unless the day is already earlier", () => {
    const open = fields({ length: "60", deadlineDate: "2025-03-05", deadlineTime: "17:00" });
    expect(suggestionKey(open)).toBe("2025-03-05 17:00 60");
    expect(deadlineNote(open, suggestion, "2025-03-01")?.fix?.label).toBe("Use");
    expect(deadlineNote({ ...open, dueDate: "2025-03-03" }, suggestion, "2025-03-01")?.fix).toBeNull();
    expect(deadlineNote(open, { ok: false, startDate: null, startTime: null, text: "There is not enough time left." }, "2025-03-01")).toEqual({
      text: "There is not enough time left.", fix: null, warning: false,
    });
  });

  it("previews the reminder from its base, 09:00 without a time", () => {
    const form = { dueDate: "2025-03-05", dueTime: "", deadlineDate: "2025-03-07", deadlineTime: "08:00", reminderBase: "start" };
    expect(reminderPreview(form, 30, "2025-03-01")).toBe("Goes off at 08:30");
    expect(reminderPreview({ ...form, reminderBase: "deadline" }, 1440, "2025-03-01")).toBe("Goes off Thu 6 Mar, 08:00");
    expect(reminderPreview({ ...form, dueTime: "00:10" }, 15, "2025-03-01")).toBe("Goes off Tue 4 Mar, 23:55");
  });

  it("previews a lead time in real minutes across a daylight change, the day before by the clock", () => {
    // New York's clock on its spring day of 2027: 03:30 is 07:30Z, an hour before is 01:30 (no 02:30 that day).
    setZone([{ start: 0, offset: -300 }, { start: Date.UTC(2027, 2, 14, 7) / 60_000, offset: -240 }]);
    try {
      const form = { dueDate: "2027-03-14", dueTime: "03:30", deadlineDate: "", deadlineTime: "", reminderBase: "start" };
      expect(reminderPreview(form, 60, "2027-03-10")).toBe("Goes off at 01:30");
      expect(reminderPreview(form, 120, "2027-03-10")).toBe("Goes off at 00:30");
      expect(reminderPreview(form, 1440, "2027-03-10")).toBe("Goes off Sat 13 Mar, 03:30");
      expect(reminderPreview({ ...form, dueTime: "02:30" }, 0, "2027-03-10")).toBe("Goes off at 03:00");
    } finally {
      setZone(null);
    }
  });
});

describe("tags in a typed title", () => {
  const goals = [
    { id: 1, name: "Home", finishBy: null, createdAt: "2025-01-01 10:00:00", status: "active" },
    { id: 2, name: "Home renovation", finishBy: "2025-06-01", createdAt: "2025-01-02 10:00:00", status: "active" },
    { id: 3, name: "Trip to Rome", finishBy: null, createdAt: "2025-01-03 10:00:00", status: "active" },
  ];

  it("takes a category and a goal out of the middle, keeping single blanks, the longest goal name winning", () => {
    const text = "Order tiles #Work-Team for the @Home renovation, this week";
    const category = categoryTag(text)!;
    expect(category).toEqual({ name: "Work-Team", title: "Order tiles for the @Home renovation, this week" });
    expect(categoryOfTag(category, [{ id: 7, name: "work-team" }])?.id).toBe(7);
    const goal = goalTag(category.title, goals);
    expect([goal.goal?.id, goal.title]).toEqual([2, "Order tiles for the, this week"]);
  });

  it("a tag needs a blank or the start before it and a letter after the #", () => {
    expect(categoryTag("issue#12 and #1st")).toBeNull();
    expect(categoryTag(`#${"é".repeat(40)}`)?.name).toBe("é".repeat(30));
    expect(goalTag("mail me@Home", goals).goal).toBeNull();
  });

  it("offers goals while an @ is typed and notes an unknown goal only when none is offered", () => {
    expect(goalSuggestions("pack @tr", goals)?.goals.map((g) => g.id)).toEqual([3]);
    expect(goalSuggestions("pack @o", goals)?.goals.map((g) => g.id)).toEqual([1, 2, 3]);
    expect(chooseSuggestion("pack @tr", 5, goals[2])).toBe("pack @Trip to Rome ");
    const unknown = goalTag("pack @Paris.", goals);
    expect(unknown.typed).toBe("Paris");
    expect(goalTagNote(unknown, false, false)).toBe('There is no goal called "Paris". The words stay in the title.');
    expect(goalTagNote(goalTag("paint @Home", goals), true, false)).toBe(
      "A repeating task cannot join a goal, so the goal tag is left off.",
    );
  });

  it("goal choices: active goals by finish-by date first, with days left, then New goal", () => {
    const options = goalOptions([...goals, { id: 4, name: "Old", status: "done" }], "2025-05-30", 4);
    expect(options.map((o) => o.label)).toEqual([
      "No goal", "Home renovation, 2 days left", "Home, no date", "Trip to Rome, no date", "Old", "New goal...",
    ]);
  });
});

describe("goal filter and open requests", () => {
  afterEach(() => window.localStorage.clear());

  it.each([
    ["none", "none"],
    ["2", 2],
    ["0", "all"],
    ["9", "all"],
    ["two", "all"],
  ])("a stored %s reads as %s", (stored, filter) => {
    window.localStorage.setItem(GOAL_FILTER_KEY, stored);
    expect(readGoalFilter([{ id: 2 }])).toBe(filter);
  });

  it("labels the filter, an unknown goal reading as all goals", () => {
    expect(goalFilterLabel(2, [{ id: 2, name: "Trip" }])).toBe("Goal: Trip");
    expect(goalFilterLabel(5, [])).toBe("All goals");
  });

  it("takes a view request once, and not after 30 s", () => {
    requestTasksView({ view: "reminders" }, 1000);
    expect(takeTasksView(31000)).toEqual({ view: "reminders" });
    expect(takeTasksView(31000)).toBeNull();
    requestTasksView({ view: "goals" }, 1000);
    expect(takeTasksView(31001)).toBeNull();
  });

  it("maps results to views and reads open-task replies", () => {
    expect(viewForItems([{ kind: "goal", id: 3 }])).toEqual({ view: "goal", goalId: 3 });
    expect(viewForItems([{ kind: "goal", id: 3 }, { kind: "goal", id: 4 }])).toEqual({ view: "goals" });
    expect(viewForItems([{ kind: "reminder" }, { kind: "reminder" }])).toEqual({ view: "reminders" });
    expect(viewForItems([{ kind: "goal", id: 3 }, { kind: "task" }])).toBeNull();
    expect(readOpenRequest({ id: 5, how: "edit_end" })).toEqual({ id: 5, how: "edit_end" });
    expect(readOpenRequest({ id: 0, how: "edit_end" })).toBeNull();
    expect(readOpenRequest({ id: 5, how: "later" })).toEqual({ id: 5, how: "view" });
  });
});

describe("drop-down placement", () => {
  const view = { width: 1000, height: 700 };
  const field = (top: number, left = 100, width = 200) => ({ top, bottom: top + 30, left, right: left + width });
  it.each([
    ["below, at least 280 wide", field(100), 200, { top: 136, left: 100, width: 280 }],
    ["above when only that fits", field(560), 300, { top: 254, left: 100, width: 280 }],
    ["neither: the roomier side, cut to it", field(300), 500, { top: 336, left: 100, width: 280, maxHeight: 356 }],
    ["kept inside on the right", field(100, 900, 90), 100, { top: 136, left: 712, width: 280 }],
  ])("%s", (_case, anchor, height, placed) => {
    expect(placeDropdown(anchor, height, view)).toEqual(placed);
  });
});
