// The person's one clock: stored times, ranges and the backend's 12-hour texts, on either clock.
import { afterEach, describe, expect, it, vi } from "vitest";
import { timeOf } from "../src/history/format";
import { clockRange, clockText, inPersonsClock, offsetAt, setClock, setZone, utcOfWall, wallOfStamp } from "../src/state/clock";
import { minuteOfDay } from "../src/tasks/followups/followups";
import { reminderFact } from "../src/tasks/labels";
import { localNow, localToday, offsetMinutes } from "../src/tasks/taskApi";
import { timeSpan } from "../src/tasks/labels";
import { boardColumns, doneWords } from "../src/tasks/board/boardModel";
import type { TaskShape } from "../src/tasks/calendar/taskShape";
import { goalRowDone, startedFact } from "../src/tasks/goals/goalLabels";
import { slotsLeft } from "../src/tasks/planning/dayPlan";
import type { Task } from "../src/tasks/types";

afterEach(() => {
  setClock(true);
  setZone(null);
  vi.useRealTimers();
});

describe("the person's clock", () => {
  it.each([
    // hour24, stored time, its text, a range 23:30 for 45 minutes, a backend line
    [false, "00:09", "12:09 AM", "11:30 PM to 12:15 AM the next day", "Starts 12:30 PM, not 9:05 am"],
    [true, "00:09", "00:09", "23:30 to 00:15 the next day", "Starts 12:30, not 09:05"],
    [false, "14:00", "2:00 PM", "11:30 PM to 12:15 AM the next day", "When 11:59 PM"],
    [true, "14:00", "14:00", "23:30 to 00:15 the next day", "When 23:59"],
  ])("24 hours %s: %s", (hour24, stored, shown, span, line) => {
    setClock(hour24);
    expect(clockText(stored)).toBe(shown);
    expect(timeSpan("23:30", 45)).toBe(span);
    const backend = stored === "00:09" ? "Starts 12:30 PM, not 9:05 am" : "When 11:59 PM";
    expect(inPersonsClock(backend)).toBe(line);
  });

  it("writes a shared half of the day once on a 12-hour clock, and leaves texts that are not times alone", () => {
    setClock(false);
    expect(clockRange(9 * 60, 9 * 60 + 45)).toBe("9:00 to 9:45 AM");
    expect(clockRange(11 * 60 + 30, 12 * 60 + 15)).toBe("11:30 AM to 12:15 PM");
    expect(clockText("7:30")).toBe("7:30");
    setClock(true);
    expect(inPersonsClock("Room 10:30AMX and 13:00 PM stay")).toBe("Room 10:30AMX and 13:00 PM stay");
    // a range that writes its half of the day once gives it to both ends; a full stop after it stays
    expect(inPersonsClock("Time is up. 2:00 to 2:30 PM. Finished?")).toBe("Time is up. 14:00 to 14:30. Finished?");
    expect(inPersonsClock("Moved to tomorrow, 9:00 a.m. and 11:30 to 11:45 am")).toBe("Moved to tomorrow, 09:00 and 11:30 to 11:45");
  });
});

// The computer's zone as the backend gives it (starts in UTC minutes), whatever the browser makes of TZ.
const minute = (iso: string) => Date.parse(iso) / 60_000;
const BERLIN_RULE = [
  { start: minute("2026-01-01T00:00Z"), offset: 60 },
  { start: minute("2026-03-29T01:00Z"), offset: 120 },
  { start: minute("2026-10-25T01:00Z"), offset: 60 },
];

describe("the computer's zone", () => {
  it("gives today, the time now and the offset sent by the backend's zone, not the browser's", () => {
    setZone([{ start: minute("2000-01-01T00:00Z"), offset: 600 }]);
    vi.useFakeTimers({ now: Date.parse("2026-12-28T20:34:00Z") });
    expect([localToday(), localNow(), offsetMinutes(), minuteOfDay()]).toEqual(["2026-12-29", "06:34", 600, 6 * 60 + 34]);
    setClock(false);
    expect(timeOf("2026-12-28 12:34:00.000 +00:00")).toBe("10:34 PM");
  });

  it("reads each stored moment by the offset of its own date", () => {
    setZone(BERLIN_RULE);
    vi.useFakeTimers({ now: Date.parse("2026-12-28T12:00:00Z") });
    expect([offsetAt(Date.parse("2026-03-29T00:59Z")), offsetAt(Date.parse("2026-03-29T01:00Z"))]).toEqual([60, 120]);
    expect(wallOfStamp("2026-07-01 22:30:00").getHours()).toBe(0);
    expect(wallOfStamp("2026-07-01 22:30:00").getDate()).toBe(2);
    const fired = { id: 1, taskId: 1, offsetMin: 0, fireAt: "", firedAt: "2026-07-01 07:00:00", acknowledgedAt: null, snoozeOf: null, createdAt: "", base: null };
    expect(reminderFact([fired], "2026-12-28")).toBe("At the time, sent Wed 1 Jul, 09:00");
  });

  it.each([
    ["a winter time", "2026-01-15", 9 * 60, "2026-01-15T08:00:00.000Z"],
    ["a summer time", "2026-07-15", 9 * 60, "2026-07-15T07:00:00.000Z"],
    ["a time in the spring gap: the moment the gap ends", "2026-03-29", 2 * 60 + 30, "2026-03-29T01:00:00.000Z"],
    ["a time in the repeated hour: its first occurrence", "2026-10-25", 2 * 60 + 30, "2026-10-25T00:30:00.000Z"],
  ])("turns %s into UTC by the zone's rules for that date", (_name, date, at, utc) => {
    setZone(BERLIN_RULE);
    expect(new Date(utcOfWall(date, at)).toISOString()).toBe(utc);
  });
});

// A done or started stamp near midnight on the far side of a daylight change, read today in the other offset: each
// screen gives the day the clock showed then (Berlin's summer is +120, its winter +60).
describe("stored stamps across a daylight change", () => {
  const done = (doneAt: string): TaskShape => ({ id: 1, title: "T", status: "done", sort: 0, doneAt, starred: true, parentId: null });

  it.each([
    // today, the stamp (UTC), the goal row's words, the goal's start
    ["read in winter, 00:30 summer time", "2026-12-28", "2026-07-01 22:30:00", "Done 2 Jul", "Started Thu 2 Jul"],
    ["read in summer, 23:30 winter time", "2026-07-10", "2026-03-28 22:30:00", "Done 28 Mar", "Started Sat 28 Mar"],
  ])("%s", (_name, today, stamp, row, started) => {
    setZone(BERLIN_RULE);
    expect(goalRowDone(done(stamp), today)).toBe(row);
    expect(startedFact({ id: 1, name: "Trip", createdAt: stamp }, today)).toBe(started);
  });

  it("keeps a card done at 00:30 summer time on the board's week, and counts today's three by that day", () => {
    setZone(BERLIN_RULE);
    // 2026-10-21 00:30 CEST, six days before the 27th (winter time): still on the week, a Wednesday.
    const card = done("2026-10-20 22:30:00");
    expect(boardColumns([card], "2026-10-27").done).toEqual([card]);
    expect(doneWords(card, "2026-10-27")).toBe("Done Wed");
    // 23:30 on 28 March in winter time is not the 29th, the day the clocks went forward.
    expect(slotsLeft([done("2026-03-28 22:30:00") as Task], "2026-03-29")).toBe(3);
    expect(slotsLeft([done("2026-03-28 23:30:00") as Task], "2026-03-29")).toBe(2);
  });
});
