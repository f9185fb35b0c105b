import { describe, expect, it } from "vitest";
import {
  NOT_COME_YET,
  addedLine,
  capOf,
  carriesReminder,
  closesOnBlur,
  collapsedRows,
  lineTags,
  logGoalChoices,
  logTimeChoices,
  logTimeProblem,
  moreButton,
  quickAddInput,
  readRequest,
  readingView,
  shortTitle,
  todayGroups,
} from "../src/taskadd/taskAddModel";
import { setClock } from "../src/state/clock";
import type { WhenAnswer } from "../src/tasks/phrases/answer";
import type { Task } from "../src/tasks/types";

const TODAY = "2025-05-06";
let nextId = 1;
function task(over: Partial<Task>): Task {
  return { id: nextId++, parentId: null, title: "T", status: "todo", dueDate: null, dueTime: null, sort: 0, categoryColour: null, ...over } as Task;
}

describe("the open request and the cap", () => {
  it("takes the request's cap only from 240 up, else its own from the screen", () => {
    expect(capOf(300, 1000)).toBe(300);
    expect(capOf(180, 1000)).toBe(520);
    expect(capOf(Number.NaN, 600)).toBe(420);
    expect(capOf(Number.NaN, 320)).toBe(240);
    expect(capOf(Number.NaN, 0)).toBe(520);
    expect(readRequest({ token: 3, list: true, cap: "x", assistant: false })).toMatchObject({ token: 3, list: true });
    expect(Number.isNaN(readRequest({ token: 3, cap: "x" })!.cap)).toBe(true);
    expect(readRequest({ token: 0 })).toBeNull();
    expect(readRequest(null)).toBeNull();
  });
});

describe("the confirmation line", () => {
  it("names the day word and the time after the title", () => {
    expect(addedLine({ title: "Call  the bank", dueDate: TODAY, dueTime: "15:00" }, TODAY)).toBe("Added: Call the bank, today, 15:00");
    expect(addedLine({ title: "Pay rent", dueDate: "2025-05-07", dueTime: null }, TODAY)).toBe("Added: Pay rent, tomorrow");
    expect(addedLine({ title: "Read", dueDate: null, dueTime: null }, TODAY)).toBe("Added: Read");
  });
  it("cuts a long title at its last space after the 20th character, else at 44", () => {
    expect(shortTitle("Prepare the slides for the quarterly planning meeting with the board")).toBe(
      "Prepare the slides for the quarterly…",
    );
    expect(shortTitle("A".repeat(50))).toBe(`${"A".repeat(44)}…`);
    expect(shortTitle("Short title")).toBe("Short title");
  });
});

describe("today's list", () => {
  it("groups open top-level rows around today, timed rows first", () => {
    const rows = [
      task({ title: "late", dueDate: "2025-05-01" }),
      task({ title: "morning", dueDate: TODAY, dueTime: "08:00" }),
      task({ title: "untimed", dueDate: TODAY, sort: 1 }),
      task({ title: "afternoon", dueDate: TODAY, dueTime: "16:00" }),
      task({ title: "tomorrow", dueDate: "2025-05-07", dueTime: "09:00" }),
      task({ title: "friday", dueDate: "2025-05-09" }),
      task({ title: "far", dueDate: "2025-06-01" }),
      task({ title: "someday" }),
      task({ title: "child", dueDate: TODAY, parentId: 1 }),
      task({ title: "finished", dueDate: TODAY, status: "done" }),
    ];
    const groups = todayGroups(rows, TODAY, "12:00");
    expect(groups.map((g) => g.label)).toEqual(["From earlier", "Earlier today", "Today", "Tomorrow", "Fri 9 May", "Later", "No date"]);
    expect(groups[2].rows.map((r) => r.task.title)).toEqual(["afternoon", "untimed"]);
    expect(groups[0].rows[0].when).toBe("Thu 1 May");
    expect(groups[3].rows[0].collapsedWhen).toBe("Tomorrow, 09:00");
  });
  it("shows three rows collapsed with a button for the rest", () => {
    const rows = [1, 2, 3, 4, 5].map((n) => task({ title: `r${n}`, dueDate: TODAY, sort: n }));
    const groups = todayGroups(rows, TODAY, "12:00");
    expect(collapsedRows(groups).map((r) => r.task.title)).toEqual(["r1", "r2", "r3"]);
    expect(moreButton(groups, false)).toBe("2 more");
    expect(moreButton(groups, true)).toBe("Show fewer");
    expect(moreButton(todayGroups(rows.slice(0, 3), TODAY, "12:00"), false)).toBeNull();
  });
});

describe("the page's blur rule and the log times", () => {
  it("closes 800 ms after the open, not within 1500 ms of a drag or while saving", () => {
    const opened = 10_000;
    expect(closesOnBlur({ openedAt: opened, dragAt: 0, open: true }, false, opened + 700)).toBe(false);
    expect(closesOnBlur({ openedAt: opened, dragAt: 0, open: true }, false, opened + 900)).toBe(true);
    expect(closesOnBlur({ openedAt: opened, dragAt: opened + 900, open: true }, false, opened + 1900)).toBe(false);
    expect(closesOnBlur({ openedAt: opened, dragAt: 0, open: true }, true, opened + 900)).toBe(false);
    expect(closesOnBlur({ openedAt: opened, dragAt: 0, open: false }, false, opened + 900)).toBe(false);
  });
  it("offers only the times that still fall on today", () => {
    expect(logTimeChoices("00:20").map((c) => c.label)).toEqual(["Just now", "15 minutes ago"]);
    expect(logTimeChoices("09:00").at(-1)).toEqual({ label: "4 hours ago", time: "05:00" });
  });
});

describe("the typed line and what it makes", () => {
  const categories = [{ id: 7, name: "Work-Team", colour: "teal" }];
  const goals = [
    { id: 3, name: "Home renovation", status: "active" },
    { id: 4, name: "Home", status: "active" },
    { id: 5, name: "Old plan", status: "done" },
  ];
  const now = { today: TODAY, time: "10:00" };
  const answer = (fields: Partial<WhenAnswer>): WhenAnswer => ({
    dueDate: null, dueTime: null, durationMin: null, repeat: null, reminder: null, title: "", unsure: false,
    ambiguous: [], leftover: [], rolledForward: false, halfImplied: false, spans: [], deadlineDate: null,
    deadlineTime: null, deadlineAmbiguous: [], deadlineHalfImplied: false, ...fields,
  });
  const span = (text: string, words: string, kind: string) => {
    const start = text.indexOf(words);
    return { start, end: start + words.length, kind, certain: true };
  };
  const daily = { kind: "daily", every: 1, anchor: "catch_up" };

  it("takes the tags out before the date reader sees the line; the longest goal name wins; done goals are not named", () => {
    const tags = lineTags("Paint #work-team the hall @Home renovation tomorrow", categories, goals);
    expect(tags.line).toBe("Paint the hall tomorrow");
    expect([tags.known?.id, tags.goal.goal?.id]).toEqual([7, 3]);
    expect(lineTags("Sort papers @Old plan", categories, goals).goal).toMatchObject({ goal: null, typed: "Old" });
  });

  it("makes a timed task with its length, deadline, category to create and goal", () => {
    const text = "Paint the hall tomorrow at 9 for 2 hours by Friday #Decor @Home renovation";
    const tags = lineTags(text, categories, goals);
    const plan = quickAddInput(text, tags, answer({ title: "Paint the hall", dueDate: "2025-05-07", dueTime: "09:00", durationMin: 120, deadlineDate: "2025-05-09" }), now);
    expect(plan).toEqual({
      reminderItem: false,
      category: { name: "Decor", title: expect.any(String) },
      input: {
        title: "Paint the hall", dueDate: "2025-05-07", dueTime: "09:00", timeboxMin: 120, timeboxStart: "09:00",
        repeat: null, reminder: null, deadlineDate: "2025-05-09", deadlineTime: null, goalId: 3, source: "typed", sourceText: text,
      },
    });
  });

  it.each([
    ["two days fit", "lunch on the 5th", { dueDate: "2025-06-05", ambiguous: ["2025-06-05", "2025-07-05"] }, "Which day did you mean? Pick one of the two."],
    ["the half of the day", "call at 7", { dueDate: TODAY, dueTime: "19:00", halfImplied: true, spans: [{ start: 5, end: 9, kind: "time", certain: false }] }, "Which time did you mean? Pick one of the two."],
    ["a time said twice", "call at 3 at 5", { title: "call", spans: [span("call at 3 at 5", "at 3", "time"), span("call at 3 at 5", "at 5", "time")] }, "Two times were said. Keep just one of them."],
    ["a reminder with a category", "remind me to stretch at 11 #Work-Team", { kind: "reminder", title: "stretch", dueDate: TODAY, dueTime: "11:00" }, "A reminder has no category. Take the #name out."],
    ["a reminder with no day", "remind me to stretch", { kind: "reminder", title: "stretch" }, "A reminder needs a day and a time. Try: remind me to take a tablet tomorrow at 08:00."],
    ["a reminder already past", "remind me to stretch at 9", { kind: "reminder", title: "stretch", dueDate: TODAY, dueTime: "09:00" }, "That time has passed. Pick a time that is still ahead."],
  ])("stops the add for %s", (_, text, fields, problem) => {
    expect(quickAddInput(text, lineTags(text, categories, goals), answer(fields as Partial<WhenAnswer>), now)).toMatchObject({ problem });
  });

  it.each([
    ["the half of the day", "Call the bank tomorrow at 3", { dueDate: "2025-05-07", dueTime: "03:00", halfImplied: true, spans: [{ start: 23, end: 27, kind: "time", certain: false }] },
      ["03:00", "15:00"], { dueDate: "2025-05-07", dueTime: "15:00" }],
    ["the half of the day, the morning falling tomorrow", "call at 7", { dueDate: TODAY, dueTime: "19:00", halfImplied: true, rolledForward: false, spans: [{ start: 5, end: 9, kind: "time", certain: false }] },
      ["Wed 7 May, 07:00", "Today, 19:00"], { dueDate: "2025-05-07", dueTime: "07:00" }, 0],
    ["two days", "lunch on the 5th", { dueDate: "2025-06-05", ambiguous: ["2025-06-05", "2025-07-05"] },
      ["Thu 5 Jun", "Sat 5 Jul"], { dueDate: "2025-07-05", dueTime: null }],
    // The reader's title keeps the clock it was unsure of, which the pick makes moot.
    ["either of two times", "call at 3 or 4", { title: "call or 4", dueDate: TODAY, dueTime: "15:00", unsure: true, spans: [span("call at 3 or 4", "at 3", "time"), { ...span("call at 3 or 4", "4", "unsure"), certain: false }] },
      ["15:00", "16:00"], { title: "call", dueDate: TODAY, dueTime: "16:00" }],
    ["either of two times inside the title", "call Ann at 3 and 4:30 about rent", { title: "call Ann and 4:30 about rent", dueDate: TODAY, dueTime: "15:00", unsure: true,
      spans: [span("call Ann at 3 and 4:30 about rent", "at 3", "time"), { ...span("call Ann at 3 and 4:30 about rent", "4:30", "unsure"), certain: false }] },
      ["15:00", "16:30"], { title: "call Ann about rent", dueDate: TODAY, dueTime: "15:00" }, 0],
  ])("offers the readings of %s as choices, and the one picked makes the task", (_, text, fields, labels, made, picked = 1) => {
    setClock(true);
    const tags = lineTags(text, categories, goals);
    const read = answer(fields as Partial<WhenAnswer>);
    const plan = quickAddInput(text, tags, read, now);
    if (!("problem" in plan) || !plan.choice) throw new Error("no choice offered");
    expect(plan.choice.options.map((o) => o.label)).toEqual(labels);
    expect(plan.problem).toBe(plan.choice.question);
    expect(quickAddInput(text, tags, read, now, plan.choice.options[picked as number].choices)).toMatchObject({ input: made });
  });

  it("makes a reminder item of a line that asks to be reminded, and a repeating task without its goal", () => {
    const text = "remind me to stretch every day at 11";
    const item = quickAddInput(text, lineTags(text, categories, goals), answer({ kind: "reminder", title: "stretch", dueDate: TODAY, dueTime: "11:00", repeat: daily }), now);
    expect(item).toMatchObject({ reminderItem: true, input: { title: "stretch", kind: "reminder", dueDate: TODAY, dueTime: "11:00", reminder: "at_time", sourceText: text } });
    expect(item).toHaveProperty("input.repeat.kind", "daily");
    const gym = "gym every day @Home";
    const tags = lineTags(gym, categories, goals);
    const repeating = answer({ title: "gym", dueDate: TODAY, repeat: daily });
    expect(quickAddInput(gym, tags, repeating, now)).not.toHaveProperty("input.goalId");
    expect(readingView(tags, { line: tags.line, answer: repeating }, now, true, false).note).toBe("A repeating task cannot join a goal, so the goal tag is left off.");
  });

  it("keeps the words as the title when the line could not be read", () => {
    expect(quickAddInput("Water the ferns", lineTags("Water the ferns", [], []), null, now)).toMatchObject({
      input: { title: "Water the ferns", dueDate: null, dueTime: null },
    });
  });

  it("shows the reading's chips with the category and goal after them, the start reminder only while the switch is on", () => {
    const text = "Paint tomorrow at 9 #work-team @Home";
    const tags = lineTags(text, categories, goals);
    const read = answer({ title: "Paint", dueDate: "2025-05-07", dueTime: "09:00" });
    expect(readingView(tags, { line: tags.line, answer: read }, now, true, false).chips.map((c) => c.text)).toEqual(["Wed 7 May, 09:00", "At the start", "Work-Team", "Home"]);
    expect(readingView(tags, { line: tags.line, answer: read }, now, false, false).chips.map((c) => c.text)).toEqual(["Wed 7 May, 09:00", "Work-Team", "Home"]);
    const unknown = lineTags("Paint @Garden", categories, goals);
    expect(readingView(unknown, { line: unknown.line, answer: answer({ title: "Paint @Garden" }) }, now, true, false).note).toBe('There is no goal called "Garden". The words stay in the title.');
    expect(readingView(unknown, null, now, true, true).note).toBeNull(); // not while goals are offered
  });

  it("counts the reminder a new task carries", () => {
    expect(carriesReminder({ kind: "task", dueTime: "09:00" }, null, true)).toBe(true);
    expect(carriesReminder({ kind: "task", dueTime: "09:00" }, null, false)).toBe(false);
    expect(carriesReminder({ kind: "task", dueTime: "09:00" }, "none", true)).toBe(false);
    expect(carriesReminder({ kind: "task", dueTime: null }, "day_before", false)).toBe(true);
    expect(carriesReminder({ kind: "reminder", dueTime: "09:00" }, "at_time", true)).toBe(false);
  });
});

describe("the log form's checks and goal choices", () => {
  it("refuses a time that has not come yet, the current minute included as passed", () => {
    expect(logTimeProblem("14:01", "14:00")).toBe(NOT_COME_YET);
    expect(logTimeProblem("14:00", "14:00")).toBeNull();
    expect(logTimeProblem("09:15", "14:00")).toBeNull();
  });
  it("offers no goal picker without active goals, else No goal and the active ones", () => {
    expect(logGoalChoices([{ id: 5, name: "Old", status: "done" }], TODAY)).toHaveLength(1);
    expect(logGoalChoices([{ id: 3, name: "Kitchen", status: "active" }], TODAY).map((o) => o.label)).toEqual(["No goal", "Kitchen, no date"]);
  });
});
