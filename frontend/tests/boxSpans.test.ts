// Every screen that names a time box's span or a task's time on a day reads it on the computer's clock, as the
// backend rings it: the end is the start's moment plus the minutes, a time the clocks skip is the gap's end (on the
// next day for a gap across midnight), on a day past the periods first read too, and on the Board's past cards. The
// zones are the offsets the backend gives for TZ in its several forms.
import { afterEach, describe, expect, it } from "vitest";
import { setClock, setZone } from "../src/state/clock";
import { rowDate, timeSpan, whenLine } from "../src/tasks/labels";
import { bellsOf, blockTime, dayBlocks, indexByDay, monthChips, type Block } from "../src/tasks/calendar/calendarModel";
import { addDays } from "../src/tasks/calendar/days";
import { taskApi } from "../src/tasks/taskApi";
import { cardDate } from "../src/tasks/board/boardModel";
import { goalRowDay } from "../src/tasks/goals/goalLabels";
import { rowWhenText } from "../src/tasks/goals/newGoalRows";
import { cardFacts, wording } from "../src/tasks/followups/reminderCards";
import type { Task } from "../src/tasks/types";

const utcMinute = (stamp: string) => Date.parse(`${stamp}Z`) / 60_000;

// The periods `get_clock_zone` answers (starts in UTC minutes) for each TZ.
const ZONES: Record<string, { start: number; offset: number }[]> = {
  "EST5EDT,J364/2,J365/2": [
    { start: utcMinute("2026-01-01T00:00"), offset: -300 },
    { start: utcMinute("2026-12-30T07:00"), offset: -240 },
    { start: utcMinute("2026-12-31T06:00"), offset: -300 },
  ],
  "Europe/Berlin": [
    { start: utcMinute("2026-01-01T00:00"), offset: 60 },
    { start: utcMinute("2026-03-29T01:00"), offset: 120 },
    { start: utcMinute("2026-10-25T01:00"), offset: 60 },
  ],
  "Australia/Lord_Howe": [
    { start: utcMinute("2026-01-01T00:00"), offset: 660 },
    { start: utcMinute("2026-04-04T15:00"), offset: 630 },
    { start: utcMinute("2026-10-03T15:30"), offset: 660 },
  ],
  "XXX-10": [{ start: utcMinute("2026-01-01T00:00"), offset: 600 }],
  // A half-hour change at 23:30: the clocks skip to the next day's 00:00.
  "AAA-10BBB-10:30,J364/23:30,J365/23:30": [
    { start: utcMinute("2026-01-01T00:00"), offset: 600 },
    { start: utcMinute("2026-12-30T13:30"), offset: 630 },
    { start: utcMinute("2026-12-31T13:00"), offset: 600 },
  ],
  // The first answer, which ends with 2031: the days after it are asked for by their year.
  "Europe/Dublin": [
    { start: utcMinute("2021-01-01T00:00"), offset: 0 },
    { start: utcMinute("2031-03-30T01:00"), offset: 60 },
    { start: utcMinute("2031-10-26T01:00"), offset: 0 },
  ],
  "America/New_York": [
    { start: utcMinute("2021-01-01T00:00"), offset: -300 },
    { start: utcMinute("2031-03-09T07:00"), offset: -240 },
    { start: utcMinute("2031-11-02T06:00"), offset: -300 },
  ],
};

// What `get_clock_zone` answers for a year past the first answer, as zoneinfo has them (Dublin 2032, New York 2033).
const LATER_YEARS: Record<string, Record<number, { start: number; offset: number }[]>> = {
  "Europe/Dublin": {
    2032: [
      { start: utcMinute("2031-12-30T00:00"), offset: 0 },
      { start: utcMinute("2032-03-28T01:00"), offset: 60 },
      { start: utcMinute("2032-10-31T01:00"), offset: 0 },
    ],
  },
  "America/New_York": {
    2033: [
      { start: utcMinute("2032-12-30T00:00"), offset: -300 },
      { start: utcMinute("2033-03-13T07:00"), offset: -240 },
      { start: utcMinute("2033-11-06T06:00"), offset: -300 },
    ],
  },
};

interface Case {
  zone: string;
  date: string;
  time: string;
  length: number;
  span: string;
}

const CASES: Case[] = [
  { zone: "EST5EDT,J364/2,J365/2", date: "2026-12-30", time: "01:30", length: 60, span: "01:30 to 03:30" },
  { zone: "EST5EDT,J364/2,J365/2", date: "2026-12-30", time: "02:30", length: 30, span: "03:00 to 03:30" },
  { zone: "EST5EDT,J364/2,J365/2", date: "2026-12-30", time: "23:30", length: 60, span: "23:30 to 00:30 the next day" },
  { zone: "EST5EDT,J364/2,J365/2", date: "2026-12-31", time: "00:30", length: 120, span: "00:30 to 01:30" },
  { zone: "EST5EDT,J364/2,J365/2", date: "2026-12-29", time: "01:30", length: 60, span: "01:30 to 02:30" },
  { zone: "Europe/Berlin", date: "2026-03-29", time: "01:30", length: 60, span: "01:30 to 03:30" },
  { zone: "Europe/Berlin", date: "2026-10-25", time: "01:30", length: 90, span: "01:30 to 02:00" },
  { zone: "Australia/Lord_Howe", date: "2026-10-04", time: "01:45", length: 30, span: "01:45 to 02:45" },
  { zone: "XXX-10", date: "2026-12-30", time: "01:30", length: 60, span: "01:30 to 02:30" },
  { zone: "AAA-10BBB-10:30,J364/23:30,J365/23:30", date: "2026-12-30", time: "23:00", length: 60, span: "23:00 to 00:30 the next day" },
  { zone: "Europe/Dublin", date: "2032-03-28", time: "00:30", length: 60, span: "00:30 to 02:30" },
  { zone: "Europe/Dublin", date: "2032-10-31", time: "01:30", length: 60, span: "01:30 to 01:30" },
  { zone: "America/New_York", date: "2033-03-13", time: "01:30", length: 60, span: "01:30 to 03:30" },
];

// A reminder card's time as the backend words it on a 12-hour clock ("1:30 AM").
const twelveHour = (time: string) => {
  const [h, m] = time.split(":").map(Number);
  return `${h % 12 || 12}:${String(m).padStart(2, "0")} ${h < 12 ? "AM" : "PM"}`;
};
const TODAY_TASK = { id: 1, title: "Call the bank", status: "todo", kind: "task", parentId: null } as const;

// Each screen's words for a box of `length` minutes at `time` on `date`, seen on that very day.
const SCREENS: Record<string, (date: string, time: string, length: number) => string> = {
  "task row": (date, time, length) =>
    rowDate({ ...TODAY_TASK, dueDate: date, dueTime: time, timeboxMin: length } as unknown as Task, "today", date),
  "when line": (date, time, length) =>
    whenLine({ dueDate: date, dueTime: time, timeboxMin: length }, date).replace(/^[^,]*, /, ""),
  "calendar block": (date, time, length) =>
    blockTime({ task: { ...TODAY_TASK, dueDate: date, dueTime: time, timeboxMin: length }, length, showSpan: true } as unknown as Block),
  "board card": (date, time, length) =>
    cardDate({ ...TODAY_TASK, dueDate: date, dueTime: time, timeboxMin: length } as never, date, 0)?.text ?? "",
  "goal row": (date, time, length) =>
    goalRowDay({ ...TODAY_TASK, dueDate: date, dueTime: time, timeboxMin: length } as never, date).replace(/^today, /, ""),
  "new goal row": (date, time, length) =>
    rowWhenText({ dueDate: date, dueTime: time, timeboxMin: length }, false).replace(/^[^,]*, /, ""),
  "coming up card": (date, time, length) =>
    wording(cardFacts({ moment: "before_start", kind: "task", time: twelveHour(time), startDate: date, lengthMin: length }), 0).sub,
  "time is up card": (date, time, length) =>
    wording(cardFacts({ moment: "at_end", kind: "task", startTime: time, startDate: date, lengthMin: length }), 0).sub.replace(
      /\. Finished\?$/,
      "",
    ),
};

// The backend as the task screens reach it: a calendar range answers the task of the case, and the clock's periods
// of a later year come as `get_clock_zone` gives them.
function answerAs(zone: string, task: Record<string, unknown> | null): string[] {
  const asked: string[] = [];
  window.__voxmereShell = {
    invoke: async (name: string, args: unknown) => {
      asked.push(name);
      if (name === "task_range") return task ? [task] : [];
      if (name === "get_clock_zone") return { periods: LATER_YEARS[zone]?.[(args as { year: number }).year] ?? [] };
      throw new Error(`no ${name} here`);
    },
    listen: async () => () => undefined,
  } as unknown as typeof window.__voxmereShell;
  return asked;
}

afterEach(() => {
  setZone(null);
  setClock(true);
  delete window.__voxmereShell;
});

describe("a time box's span on every screen", () => {
  for (const c of CASES) {
    it(`${c.time} for ${c.length} minutes on ${c.date} under ${c.zone}`, async () => {
      setClock(true);
      setZone(ZONES[c.zone]);
      // The screen reads its days through the task commands, which read the clock of those days' years first.
      answerAs(c.zone, { ...TODAY_TASK, dueDate: c.date, dueTime: c.time, timeboxMin: c.length });
      await taskApi.range(c.date, c.date);
      const said = Object.fromEntries(Object.entries(SCREENS).map(([screen, words]) => [screen, words(c.date, c.time, c.length)]));
      // The floating cards name the span without the day it ends on.
      const expected = Object.fromEntries(
        Object.keys(SCREENS).map((screen) => [screen, screen.endsWith("card") && screen !== "board card" ? c.span.replace(" the next day", "") : c.span]),
      );
      expect(said).toEqual(expected);
    });
  }

  it("names a time in a gap across midnight as the next day's 00:00, and draws it there", () => {
    setClock(true);
    setZone(ZONES["AAA-10BBB-10:30,J364/23:30,J365/23:30"]);
    const late = { ...TODAY_TASK, dueDate: "2026-12-30", dueTime: "23:45", timeboxMin: null } as unknown as Task;
    expect(rowDate(late, "today", "2026-12-30")).toBe("00:00 the next day");
    expect(dayBlocks([late], "2026-12-30")).toEqual([]);
    const drawn = dayBlocks([late], "2026-12-31");
    expect(drawn.map((b) => [b.start, blockTime(b)])).toEqual([[0, "00:00"]]);
  });

  it("says a past card of today's gap was at the moment it rang", () => {
    setClock(true);
    setZone(ZONES["EST5EDT,J364/2,J365/2"]);
    const inGap = { ...TODAY_TASK, dueDate: "2026-12-30", dueTime: "02:30", timeboxMin: null } as never;
    expect(cardDate(inGap, "2026-12-30", 4 * 60)).toEqual({ text: "was 03:00", late: true });
    expect(rowDate(inGap, "today", "2026-12-30")).toBe("03:00");
  });

  it("counts a coming-up card's minutes in real minutes across a half-hour change", () => {
    setClock(true);
    setZone(ZONES["Australia/Lord_Howe"]);
    // 01:45 on 4 October, a task at 02:30: the clocks skip from 02:00 to 02:30, so it is 15 real minutes away.
    const card = cardFacts({ moment: "before_start", kind: "task", time: "2:30 AM", startDate: "2026-10-04" });
    expect(wording(card, 105).kicker).toBe("In 15 minutes");
    expect(wording({ ...card, startDate: "2026-10-05" }, 105).kicker).toBe("In 45 minutes");
  });

  it("reads the same on a 12-hour clock, and a time without a day as it stands", () => {
    setClock(false);
    setZone(ZONES["EST5EDT,J364/2,J365/2"]);
    expect(timeSpan("01:30", 60, "2026-12-30")).toBe("1:30 to 3:30 AM");
    expect(timeSpan("02:30", null, "2026-12-30")).toBe("3:00 AM");
    expect(timeSpan("01:30", 60)).toBe("1:30 to 2:30 AM");
    expect(timeSpan("soon", 60, "2026-12-30")).toBe("soon");
  });
});

// The Calendar reads its window's tasks through its own index of days, then draws each day's blocks, month chips
// and bells from it: every task and reminder is drawn on the day, and at the time, that the List names for it.
describe("the Calendar draws what the List names", () => {
  const APIA = [
    { start: utcMinute("2011-01-01T00:00"), offset: -600 },
    { start: utcMinute("2011-12-30T10:00"), offset: 840 },
    { start: utcMinute("2012-03-31T14:00"), offset: 780 },
  ];
  const PLACES: { name: string; periods: { start: number; offset: number }[]; date: string; time: string }[] = [
    { name: "a gap across midnight, its first minute", periods: ZONES["AAA-10BBB-10:30,J364/23:30,J365/23:30"], date: "2026-12-30", time: "23:30" },
    { name: "a gap across midnight", periods: ZONES["AAA-10BBB-10:30,J364/23:30,J365/23:30"], date: "2026-12-30", time: "23:45" },
    { name: "Apia's lost day", periods: APIA, date: "2011-12-30", time: "10:00" },
    { name: "a gap inside the day", periods: ZONES["Europe/Berlin"], date: "2026-03-29", time: "02:30" },
    { name: "an hour that comes twice", periods: ZONES["Europe/Berlin"], date: "2026-10-25", time: "02:30" },
    { name: "an ordinary day", periods: ZONES["Europe/Berlin"], date: "2026-06-01", time: "09:00" },
  ];
  for (const place of PLACES) {
    it(`${place.name}: ${place.time} on ${place.date}`, () => {
      setClock(true);
      setZone(place.periods);
      const task = { ...TODAY_TASK, dueDate: place.date, dueTime: place.time, timeboxMin: null } as unknown as Task;
      const bell = { ...TODAY_TASK, id: 2, kind: "reminder", dueDate: place.date, dueTime: place.time } as unknown as Task;
      const listed = rowDate(task, "today", place.date);
      const day = listed.endsWith(" the next day") ? addDays(place.date, 1) : place.date;
      const [hour, minute] = listed.slice(0, 5).split(":").map(Number);
      const byDay = indexByDay([task, bell]);
      const drawn: string[] = [];
      for (let k = -1; k <= 1; k++) {
        const date = addDays(place.date, k);
        const onDay = byDay.get(date) ?? [];
        for (const block of dayBlocks(onDay, date)) drawn.push(`block ${date} ${block.start} ${blockTime(block)}`);
        for (const chip of monthChips(onDay, date)) drawn.push(`chip ${date} ${chip.id}`);
        for (const ring of bellsOf(onDay, date, true)) drawn.push(`bell ${date} ${ring.minute}`);
      }
      const at = hour * 60 + minute;
      expect(drawn).toEqual([`block ${day} ${at} ${listed.slice(0, 5)}`, `chip ${day} 1`, `bell ${day} ${at}`]);
    });
  }
});
