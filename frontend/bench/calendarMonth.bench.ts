// Benchmark, run by hand (bash ../scripts/npm exec -- vitest bench --run bench/): one month of the calendar laid out
// over 2,000 tasks of its window: the tasks indexed by day, and for every cell of the month's weeks its chips, bells
// and deadline flags, and for every day the blocks of the hour grid with their lanes.
import { bench, describe } from "vitest";
import {
  bellsOf,
  dayBlocks,
  deadlineFlags,
  indexByDay,
  monthChips,
  monthWeeks,
  monthWindow,
} from "../src/tasks/calendar/calendarModel";
import { addDays, daysBetween, timeText } from "../src/tasks/calendar/days";
import type { TaskShape } from "../src/tasks/calendar/taskShape";

const ANCHOR = "2025-02-11";
const { from, to } = monthWindow(ANCHOR);
const span = daysBetween(from, to) + 1;

const tasks: TaskShape[] = Array.from({ length: 2000 }, (_, i) => ({
  id: i + 1,
  title: `Task ${i + 1}`,
  status: i % 6 === 0 ? "done" : "todo",
  kind: i % 25 === 0 ? "reminder" : "task",
  sort: i,
  dueDate: i % 40 === 0 ? null : addDays(from, i % span),
  dueTime: i % 3 === 0 ? null : timeText(360 + ((i * 37) % 840)),
  timeboxMin: i % 4 === 0 ? 90 : 30,
  deadlineDate: i % 40 === 0 ? addDays(from, i % span) : null,
}));

describe("calendar month over 2,000 tasks", () => {
  bench("lay out the month", () => {
    const byDay = indexByDay(tasks);
    for (const date of monthWeeks(ANCHOR, 0).flat()) {
      const list = byDay.get(date) ?? [];
      monthChips(list, date);
      bellsOf(list, date, true);
      deadlineFlags(list, date);
      dayBlocks(list, date);
    }
  });
});
