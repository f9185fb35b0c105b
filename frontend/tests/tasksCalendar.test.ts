import { describe, expect, it } from "vitest";
import {
  assignLanes,
  bellsOf,
  blockOf,
  dayBlocks,
  edgeLength,
  firstScroll,
  landingSlot,
  laneBox,
  monthChips,
  monthWeeks,
  monthWindow,
  placementPatch,
  placementSentence,
  rangeHeading,
  readDropKey,
  resizePatch,
  stepAnchor,
  untimedOf,
  type Block,
} from "../src/tasks/calendar/calendarModel";
import { autoScrollStep } from "../src/tasks/drag/dragEngine";
import type { TaskShape } from "../src/tasks/calendar/taskShape";

let nextId = 1;
function task(fields: Partial<TaskShape>): TaskShape {
  return { id: nextId++, title: "T", status: "todo", sort: 0, ...fields };
}

const D = "2025-02-03";

function lanesOf(spans: [string, number][]): { lane: number; lanes: number }[] {
  const blocks = spans.map(([time, len]) => blockOf(task({ dueDate: D, dueTime: time, timeboxMin: len }), D) as Block);
  const byId = new Map(assignLanes(blocks).map((b) => [b.task.id, b]));
  return blocks.map((b) => ({ lane: byId.get(b.task.id)!.lane, lanes: byId.get(b.task.id)!.lanes }));
}

describe("blocks on the hour grid", () => {
  it("cuts a block at midnight and keeps the lowest height", () => {
    const late = blockOf(task({ dueDate: D, dueTime: "23:30", timeboxMin: 90 }), D)!;
    expect([late.start, late.length]).toEqual([1410, 30]);
    const short = blockOf(task({ dueDate: D, dueTime: "10:00", timeboxMin: 5 }), D)!;
    expect([short.top, short.height, short.showSpan]).toEqual([560, 22, false]);
    const hour = blockOf(task({ dueDate: D, dueTime: "10:00", timeboxMin: 60 }), D)!;
    expect([hour.height, hour.showSpan]).toEqual([56, true]);
    expect(blockOf(task({ dueDate: D, dueTime: "08:00", timeboxMin: null }), D)!.length).toBe(30);
    expect(blockOf(task({ dueDate: D }), D)).toBeNull();
    expect(blockOf(task({ dueDate: "2025-02-04", dueTime: "08:00" }), D)).toBeNull();
  });

  it.each<[string, [string, number][], { lane: number; lanes: number }[]]>([
    // The first block takes 24 minutes of room, so the second one starting 09:20 overlaps it.
    ["short blocks close together go side by side", [["09:00", 10], ["09:20", 10]], [{ lane: 0, lanes: 2 }, { lane: 1, lanes: 2 }]],
    ["a block starting after the room of the first takes the full width", [["09:00", 10], ["09:30", 30]], [{ lane: 0, lanes: 1 }, { lane: 0, lanes: 1 }]],
    [
      "a freed lane is taken again inside one group",
      [["09:00", 120], ["09:00", 30], ["09:30", 30], ["10:00", 30]],
      [{ lane: 0, lanes: 2 }, { lane: 1, lanes: 2 }, { lane: 1, lanes: 2 }, { lane: 1, lanes: 2 }],
    ],
    [
      "a group closes at its latest end, not at its last block's",
      [["09:00", 120], ["09:10", 10], ["11:00", 30]],
      [{ lane: 0, lanes: 2 }, { lane: 1, lanes: 2 }, { lane: 0, lanes: 1 }],
    ],
  ])("%s", (_case, spans, expected) => {
    expect(lanesOf(spans)).toEqual(expected);
  });

  it("places a block in its lane with 2 px either side", () => {
    expect(laneBox({ lane: 1, lanes: 2 }, 200)).toEqual({ left: 102, width: 96 });
  });

  it("leaves reminder items and untimed tasks out of the grid", () => {
    const blocks = dayBlocks(
      [task({ dueDate: D, dueTime: "09:00" }), task({ dueDate: D, dueTime: "09:00", kind: "reminder" }), task({ dueDate: D })],
      D,
    );
    expect(blocks).toHaveLength(1);
  });
});

describe("snapping and clamps", () => {
  it.each([
    ["snaps the pointer less the grab offset", 607, 20, 30, 585],
    ["a 60-minute block lands at 23:00 at the latest", 1439, 0, 60, 1380],
    ["a 50-minute block lands at 23:00 (the last quarter that fits)", 1439, 0, 50, 1380],
    ["never above midnight", -40, 10, 30, 0],
  ])("%s", (_case, pointer, grab, length, slot) => {
    expect(landingSlot(pointer, grab, length)).toBe(slot);
  });

  it.each([
    ["dragging the edge up stops a quarter after the start", 500, 600, 15],
    ["snaps to the nearest quarter", 668, 600, 75],
    ["stops at midnight", 1500, 1380, 60],
  ])("%s", (_case, pointer, start, length) => {
    expect(edgeLength(pointer, start)).toBe(length);
  });
});

describe("month window and weeks", () => {
  it("February 2025 from Monday: five rows, read from 18 January to 14 March", () => {
    const weeks = monthWeeks("2025-02-11", 0);
    expect(weeks).toHaveLength(5);
    expect([weeks[0][0], weeks[4][6]]).toEqual(["2025-01-27", "2025-03-02"]);
    expect(monthWindow("2025-02-11")).toEqual({ from: "2025-01-18", to: "2025-03-14" });
  });

  it("a Sunday week start changes the rows, and a month step cuts the day", () => {
    expect(monthWeeks("2025-02-11", 6)[0][0]).toBe("2025-01-26");
    expect(stepAnchor("month", "2025-01-31", 1)).toBe("2025-02-28");
    expect(stepAnchor("month", "2024-01-31", 1)).toBe("2024-02-29");
    expect(stepAnchor("month", "2025-01-15", -1)).toBe("2024-12-15");
    expect(stepAnchor("week", "2025-02-27", 1)).toBe("2025-03-06");
  });

  it.each([
    ["month", "2025-02-11", "February 2025"],
    ["day", "2025-02-03", "Monday 3 February"],
    ["week", "2025-02-05", "3 to 9 February"],
    ["week", "2025-01-29", "27 January to 2 February"],
    ["week", "2025-12-30", "29 December 2025 to 4 January 2026"],
  ] as const)("heading of %s %s", (mode, anchor, text) => {
    expect(rangeHeading(mode, anchor, 0, "2025-02-01")).toBe(text);
  });

  it("adds the year to a heading outside the current year", () => {
    expect(rangeHeading("day", "2026-02-02", 0, "2025-02-01")).toBe("Monday 2 February 2026");
    expect(rangeHeading("week", "2026-02-04", 0, "2025-02-01")).toBe("2 to 8 February 2026");
  });
});

describe("days without a time, bells, chips and the first scroll", () => {
  it("orders untimed tasks open first, then by sort number and id", () => {
    const done = task({ dueDate: D, status: "done", sort: 0 });
    const b = task({ dueDate: D, sort: 2 });
    const a = task({ dueDate: D, sort: 1 });
    expect(untimedOf([done, b, a, task({ dueDate: D, dueTime: "08:00" })], D).map((t) => t.id)).toEqual([a.id, b.id, done.id]);
  });

  it("stacks bells in one 15-minute slot and draws none under a goal filter", () => {
    const tasks = [
      task({ kind: "reminder", dueDate: D, dueTime: "08:05" }),
      task({ kind: "reminder", dueDate: D, dueTime: "08:10" }),
      task({ kind: "reminder", dueDate: D }),
      task({ kind: "reminder", dueDate: D, dueTime: "08:00", paused: true }),
    ];
    expect(bellsOf(tasks, D, true).map((b) => [b.minute, b.stack])).toEqual([[485, 0], [490, 1], [540, 0]]);
    expect(bellsOf(tasks, D, false)).toEqual([]);
  });

  it("orders month chips open, timed by time, then untimed", () => {
    const untimed = task({ dueDate: D, sort: 0 });
    const late = task({ dueDate: D, dueTime: "15:00" });
    const early = task({ dueDate: D, dueTime: "07:00" });
    const done = task({ dueDate: D, dueTime: "06:00", status: "done" });
    expect(monthChips([untimed, late, done, early], D).map((t) => t.id)).toEqual([early.id, late.id, untimed.id, done.id]);
  });

  it.each([
    ["today shown: 90 minutes before now", [D], 600, 476],
    ["otherwise an hour before the earliest task", ["2025-02-04"], 600, 392],
    ["nothing timed: eight o'clock", ["2025-02-05"], 600, 448],
    ["never above the top", [D], 30, 0],
  ])("first scroll: %s", (_case, days, now, px) => {
    const tasks = [task({ dueDate: "2025-02-04", dueTime: "08:00" }), task({ dueDate: "2025-02-04", dueTime: "09:00" })];
    expect(firstScroll(days, tasks, D, now)).toBe(px);
  });
});

describe("drops", () => {
  it.each([
    ["col:done", { kind: "col", column: "done" }],
    ["col:someday", null],
    ["day:2025-02-03", { kind: "day", date: "2025-02-03" }],
    ["tray:2025-02-30", null],
    ["cell:2025-02-28", { kind: "cell", date: "2025-02-28" }],
    ["box:2025-02-03", null],
  ])("reads %s", (key, target) => {
    expect(readDropKey(key)).toEqual(target);
  });

  const timed = () => task({ dueDate: D, dueTime: "09:00", timeboxMin: 60, timeboxStart: "09:00" });

  it("turns placements into the smallest patch", () => {
    const t = timed();
    expect(placementPatch(t, { date: D, time: "10:00" })).toEqual({ dueTime: "10:00", timeboxStart: "10:00" });
    expect(placementPatch(t, { date: "2025-02-04" })).toEqual({ dueDate: "2025-02-04" });
    expect(placementPatch(t, { date: D, time: null })).toEqual({ dueTime: null, timeboxStart: null });
    expect(placementPatch(t, { date: D, time: "09:00" })).toEqual({});
    expect(placementPatch(task({ dueDate: D, dueTime: "09:00" }), { date: D, time: "11:00" })).toEqual({ dueTime: "11:00" });
  });

  it("confirms a drop on the untimed row with the Part's sentences", () => {
    expect(placementSentence(timed(), { date: D, time: null }, D)).toBe("Time taken off.");
    expect(placementSentence(timed(), { date: "2025-02-05", time: null }, D)).toBe("Moved to Wed 5 Feb, with no time.");
  });

  // The same day words as every other move of a task: a weekday within the week ahead, else the date.
  it.each([
    [{ date: D, time: "10:00" }, "Moved to today, 10:00."],
    [{ date: "2025-02-04" }, "Moved to tomorrow, 09:00."],
    [{ date: "2025-02-07", time: "10:30" }, "Moved to Friday, 10:30."],
    [{ date: "2025-02-12" }, "Moved to Wed 12 Feb, 09:00."],
  ])("confirms a move to %j", (place, sentence) => {
    expect(placementSentence(timed(), place, D)).toBe(sentence);
  });

  it("a new length sets the time-box start when it differs", () => {
    expect(resizePatch(timed(), 90)).toEqual({ timeboxMin: 90 });
    expect(resizePatch(task({ dueDate: D, dueTime: "09:00" }), 45)).toEqual({ timeboxMin: 45, timeboxStart: "09:00" });
  });
});

describe("scrolling while dragging", () => {
  const area = { left: 100, top: 100, right: 500, bottom: 600 };
  it.each([
    ["in the middle: still", { x: 300, y: 350 }, { dx: 0, dy: 0 }],
    ["24 px inside the bottom edge: half speed down", { x: 300, y: 576 }, { dx: 0, dy: 9 }],
    ["on the top edge: full speed up", { x: 300, y: 100 }, { dx: 0, dy: -18 }],
    ["above the area within 48 px: full speed up", { x: 300, y: 60 }, { dx: 0, dy: -18 }],
    ["too far above: still", { x: 300, y: 40 }, { dx: 0, dy: 0 }],
    ["beside the right edge: right", { x: 510, y: 350 }, { dx: 18, dy: 0 }],
    ["too far beside: still", { x: 530, y: 350 }, { dx: 0, dy: 0 }],
  ])("%s", (_case, pointer, step) => {
    expect(autoScrollStep(pointer, area)).toEqual(step);
  });

  it("an area under 96 px long does not scroll that way", () => {
    expect(autoScrollStep({ x: 300, y: 100 }, { left: 100, top: 100, right: 500, bottom: 190 })).toEqual({ dx: 0, dy: 0 });
  });
});
