import { describe, expect, it } from "vitest";
import {
  addedLine,
  capOf,
  closesOnBlur,
  collapsedRows,
  logTimeChoices,
  moreButton,
  readRequest,
  shortTitle,
  todayGroups,
} from "../src/taskadd/taskAddModel";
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
    expect(addedLine({ title: "Call  the bank", dueDate: TODAY, dueTime: "15:00" }, TODAY)).toBe("Added: Call the bank, today 15:00");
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
    expect(groups.map((g) => g.label)).toEqual(["From earlier", "Earlier today", "Today", "Tomorrow", "Fri, May 9", "Later", "No date"]);
    expect(groups[2].rows.map((r) => r.task.title)).toEqual(["afternoon", "untimed"]);
    expect(groups[0].rows[0].when).toBe("Thu, May 1");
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
