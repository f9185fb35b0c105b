import { afterEach, describe, expect, it } from "vitest";
import { setZone } from "../src/state/clock";
import {
  boxesOverlap,
  dayInput,
  defaultBoxes,
  earlierTasks,
  eveningInput,
  lengthText,
  morningCandidates,
  preselected,
  shortTitle,
  slotsLeft,
  startChips,
} from "../src/tasks/planning/dayPlan";
import { buildRows, keptPicks, splitThings, titleOf, weekInput, weekSummary } from "../src/tasks/planning/weekPlan";
import type { Task } from "../src/tasks/types";

let nextId = 1;
const task = (over: Partial<Task>): Task =>
  ({
    id: nextId++,
    title: "Task",
    parentId: null,
    status: "todo",
    kind: "task",
    starred: false,
    dueDate: null,
    dueTime: null,
    sort: 0,
    doneAt: null,
    openSubtasks: 0,
    ...over,
  }) as Task;

describe("start chips", () => {
  it.each([
    [540, ["10:00", "11:00", "14:00*"]],
    [536, ["10:00", "11:00", "14:00*"]],
    [556, ["10:00", "11:00", "14:00*"]],
    [780, ["14:00", "15:00"]],
    [820, ["14:00", "15:00"]],
    [1230, ["21:00"]],
    [1260, []],
  ])("at minute %i", (minute, expected) =>
    expect(startChips(minute).map((c) => c.time + (c.afterLunch ? "*" : ""))).toEqual(expected),
  );
});

describe("time boxes", () => {
  it("fills the evening up to 22:00 and reports the overlap", () => {
    const boxes = defaultBoxes(1230, 3);
    expect(boxes).toEqual([
      { start: "21:00", minutes: 60 },
      { start: "22:00", minutes: 60 },
      { start: "22:00", minutes: 60 },
    ]);
    expect(boxesOverlap(boxes)).toBe(true);
    expect(boxesOverlap(defaultBoxes(540, 3))).toBe(false);
    expect(boxesOverlap([{ start: "10:00", minutes: 90 }, { start: "11:00", minutes: 30 }])).toBe(true);
  });
  it.each([
    [30, "30 min"],
    [60, "1 h"],
    [90, "1 h 30 min"],
    [180, "3 h"],
  ])("length %i reads %s", (minutes, text) => expect(lengthText(minutes)).toBe(text));
});

describe("slots and morning chips", () => {
  afterEach(() => setZone(null));
  it("counts starred top-level tasks done today in local time", () => {
    const done = [
      task({ starred: true, doneAt: "2026-01-05 23:30:00" }), // 00:30 on the 6th at UTC+1
      task({ starred: true, doneAt: "2026-01-06 08:00:00" }),
      task({ starred: false, doneAt: "2026-01-06 08:00:00" }),
      task({ starred: true, doneAt: "2026-01-06 08:00:00", parentId: 9 }),
    ];
    setZone([{ start: 0, offset: 60 }]);
    expect(slotsLeft(done, "2026-01-06")).toBe(1);
    expect(slotsLeft([...done, ...done], "2026-01-06")).toBe(0);
  });
  it("offers tomorrow's first, starred, the week's three, today's by time, overdue, then the rest", () => {
    nextId = 1;
    const rest = task({ title: "Rest", sort: 1 });
    const overdue = task({ title: "Overdue", dueDate: "2026-01-02" });
    const later = task({ title: "Today late", dueDate: "2026-01-06", dueTime: "15:00" });
    const early = task({ title: "Today early", dueDate: "2026-01-06", dueTime: "09:00" });
    const week = task({ title: "Week" });
    const star = task({ title: "Star", starred: true });
    const first = task({ title: "First" });
    const sub = task({ title: "Sub", parentId: 1 });
    const list = [rest, overdue, later, early, week, star, first, sub];
    const chips = morningCandidates(list, "2026-01-06", first.id, [week.id]);
    expect(chips.map((t) => t.title)).toEqual(["First", "Star", "Week", "Today early", "Today late", "Overdue", "Rest"]);
    expect(preselected(chips, first.id, [week.id], 3)).toEqual([star.id]);
    expect(preselected(chips.filter((t) => !t.starred), first.id, [week.id], 1)).toEqual([first.id]);
    expect(earlierTasks(list, "2026-01-06").label).toBe("From earlier");
    expect(earlierTasks([task({ dueDate: "2026-01-05" })], "2026-01-06").label).toBe("From yesterday");
  });
  it("cuts a long title at a word past the 20th character", () => {
    expect(shortTitle("Write the quarterly investor update for the board meeting")).toBe(
      "Write the quarterly investor update for the…",
    );
    expect(shortTitle("Short title")).toBe("Short title");
  });
});

describe("save inputs", () => {
  it("sends moves and let-gos, one start in top3 and every box in boxes", () => {
    const a = task({});
    const b = task({});
    const base = {
      carried: [
        { task: a, action: "keep" as const, to: "2026-01-07" },
        { task: b, action: "move" as const, to: "2026-01-08" },
      ],
      picks: [5, 6],
      start: "10:00",
      boxes: [
        { start: "10:00", minutes: 45 },
        { start: "11:00", minutes: 60 },
      ],
      when: " Email pulls me in ",
      then: "",
    };
    expect(dayInput({ ...base, style: "top3" })).toEqual({
      carried: [{ taskId: b.id, action: "move", to: "2026-01-08" }],
      three: [
        { taskId: 5, start: "10:00", minutes: null },
        { taskId: 6, start: null, minutes: null },
      ],
      ifthenWhen: "",
      ifthenThen: "",
    });
    expect(dayInput({ ...base, style: "boxes", then: "reply later" }).three[1]).toEqual({
      taskId: 6,
      start: "11:00",
      minutes: 60,
    });
    expect(dayInput({ ...base, style: "boxes", then: "reply later" }).ifthenWhen).toBe("Email pulls me in");
    expect(eveningInput([3, 4], "  Good  ", 4)).toEqual({ done: [3, 4], note: "Good", firstTomorrow: null });
  });
});

describe("week card splitter", () => {
  it.each([
    ["Call the bank. Book flights", ["Call the bank", "Book flights"]],
    ["See Dr. Smith tomorrow", ["See Dr. Smith tomorrow"]],
    ["1) Investor update\n- Pay rent;", ["Investor update", "Pay rent"]],
    ["Buy milk.\nbuy milk", ["Buy milk"]],
    ["Is it done? Yes it is!", ["Is it done?", "Yes it is!"]],
    ["Meet at 3 p.m. Then rest", ["Meet at 3 p.m. Then rest"]],
    ["version 2.5 ships", ["version 2.5 ships"]],
    ["\n  \n", []],
  ])("%j", (text, things) => expect(splitThings(text)).toEqual(things));

  it("cuts a long title at a word and keeps the whole line in the notes", () => {
    const line = `${"word ".repeat(30)}end`;
    const { title, notes } = titleOf(line, null);
    expect([...title].length).toBeLessThanOrEqual(120);
    expect(title.endsWith("word")).toBe(true);
    expect(notes).toBe(line);
    expect(titleOf("Call the bank Friday 3pm", "Call the bank")).toEqual({ title: "Call the bank", notes: "" });
  });
});

describe("week card rows", () => {
  it("places named tasks, reads new ones, adds the week's open tasks and keeps earlier choices", () => {
    nextId = 1;
    const named = task({ title: "Pay rent", dueDate: "2026-01-20" });
    const due = task({ title: "Due Friday", dueDate: "2026-01-09", dueTime: "10:00" });
    const undated = task({ title: "Undated" });
    const later = task({ title: "Next month", dueDate: "2026-02-01" });
    const someday = task({ title: "Someday thing", status: "someday" });
    const readings = new Map([
      ["Call the bank Friday 3pm", { dueDate: "2026-01-09", dueTime: "15:00", title: "Call the bank" }],
      ["Plan trip next Monday", { dueDate: "2026-01-12", title: "Plan trip" }],
    ]);
    const rows = buildRows(
      ["pay RENT", "Call the bank Friday 3pm", "Plan trip next Monday", "Pay rent again", "Someday thing"],
      readings,
      [named, due, undated, later, someday],
      "2026-01-11",
    );
    expect(rows.map((r) => `${r.key} ${r.bucket}${r.written ? " w" : ""}`)).toEqual([
      `task:${named.id} later w`,
      "new:call the bank friday 3pm week w",
      "new:plan trip next monday later w",
      "new:pay rent again later w",
      `task:${someday.id} later w`,
      `task:${due.id} week`,
      `task:${undated.id} later`,
    ]);
    const moved = rows.map((r) => (r.key === "new:call the bank friday 3pm" ? { ...r, bucket: "later" as const } : r));
    const again = buildRows(["Call the bank Friday 3pm"], readings, [], "2026-01-11", moved);
    expect(again[0].bucket).toBe("later");
    expect(keptPicks(["new:call the bank friday 3pm", `task:${due.id}`], moved)).toEqual([`task:${due.id}`]);

    const input = weekInput(moved, [`task:${due.id}`], "a client calls", " call back at 12 ");
    expect(input.top).toEqual([5]);
    expect(input.items[1]).toMatchObject({ taskId: null, title: "Call the bank", dueDate: "2026-01-09", dueTime: "15:00" });
    expect(input.items[0]).toMatchObject({ taskId: named.id, title: "", dueDate: null, bucket: "later" });
    expect(input.ifthenThen).toBe("call back at 12");
    expect(weekSummary(moved, 1)).toBe("Your week: 1 to finish, 6 for later.");
    expect(weekSummary([], 0)).toBe("Nothing is planned yet.");
  });

  it("asks which day was meant when two days fit the words, and keeps the time for the day picked", () => {
    const readings = new Map([
      ["Call Sam next Wednesday at 3pm", {
        dueDate: "2026-01-14", dueTime: "15:00", title: "Call Sam", ambiguous: ["2026-01-07", "2026-01-14"],
      }],
    ]);
    const [row] = buildRows(["Call Sam next Wednesday at 3pm"], readings, [], "2026-01-11");
    expect(row).toMatchObject({ dueDate: null, candidates: ["2026-01-07", "2026-01-14"], bucket: "later" });
    expect(weekInput([row], [], "", "").items[0]).toMatchObject({ dueDate: null, dueTime: null });
    const picked = { ...row, picked: "2026-01-07" };
    expect(weekInput([picked], [], "", "").items[0]).toMatchObject({ dueDate: "2026-01-07", dueTime: "15:00" });
  });
});
