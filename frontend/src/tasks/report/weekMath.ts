// The week report screen's arithmetic and words, without the screen: which Monday to show, stepping between
// weeks, the range and name of a week, the tiles' shares and notes, the compare texts and the duration text.
// Dates are YYYY-MM-DD texts counted as UTC day numbers (calendar/days), so no time zone moves a day.
import { MONTHS, SHORT_WEEKDAYS, addDays, dayNumber, parts } from "../calendar/days";
import { shortMonth } from "../calendar/dayWords";

export type Relative = "this" | "last" | "other";

/** The furthest back the week bar steps, in weeks before this week. */
export const WEEKS_BACK_MAX = 520;

/** Weekday of a day number, Monday 0 to Sunday 6. */
export const weekdayIndex = (day: number) => (((day + 3) % 7) + 7) % 7;

/** The Monday of a date's week; an unreadable date is used as it is. */
export function mondayOf(date: string): string {
  const day = dayNumber(date);
  return day === null ? date : addDays(date, -weekdayIndex(day));
}

/** The week a report opens on: last week on a Monday, this week on any other day. */
export function defaultWeek(today: string): string {
  const day = dayNumber(today);
  if (day !== null && weekdayIndex(day) === 0) return addDays(today, -7);
  return mondayOf(today);
}

/** The shown week stepped by n weeks, never past this week. */
export function stepWeek(shown: string, n: number, today: string): string {
  const next = addDays(mondayOf(shown), 7 * n);
  const thisMonday = mondayOf(today);
  return (dayNumber(next) ?? 0) > (dayNumber(thisMonday) ?? 0) ? thisMonday : next;
}

/** Whole weeks from the shown week back to this one (0 for this week or later), or null when either is unreadable. */
export function weeksAgo(shown: string, today: string): number | null {
  const a = dayNumber(mondayOf(shown)), b = dayNumber(mondayOf(today));
  if (a === null || b === null) return null;
  return Math.max(0, Math.round((b - a) / 7));
}

export function relativeOf(reported: string | undefined, ago: number | null): Relative {
  if (reported === "this" || reported === "last" || reported === "other") return reported;
  return ago === 0 ? "this" : ago === 1 ? "last" : "other";
}

export const canStepBack = (ago: number | null) => ago !== null && ago < WEEKS_BACK_MAX;
export const canStepForward = (shown: string, today: string) =>
  (dayNumber(mondayOf(shown)) ?? Infinity) < (dayNumber(mondayOf(today)) ?? -Infinity);

const dayWords = (date: string, weekday: number, withMonth: boolean) => {
  const { day, month } = parts(date);
  return `${SHORT_WEEKDAYS[weekday]} ${day}${withMonth ? ` ${MONTHS[month - 1]}` : ""}`;
};

/** "Mon 6 to Sun 12 May", across months both names; Sunday's year when either end is not in today's year. */
export function rangeText(monday: string, today: string | null): string {
  if (dayNumber(monday) === null) return "";
  const sunday = addDays(monday, 6);
  const a = parts(monday), b = parts(sunday);
  const range =
    a.month === b.month && a.year === b.year
      ? `${dayWords(monday, 0, false)} to ${dayWords(sunday, 6, true)}`
      : `${dayWords(monday, 0, true)} to ${dayWords(sunday, 6, true)}`;
  const thisYear = today !== null && dayNumber(today) !== null ? parts(today).year : null;
  return thisYear !== null && (a.year !== thisYear || b.year !== thisYear) ? `${range} ${b.year}` : range;
}

/** The name beside the range: this week, last week, n weeks ago, or the week of its Monday. */
export function weekName(relative: Relative, ago: number | null, monday: string, today: string): string {
  if (relative === "this") return "This week so far";
  if (relative === "last") return "Last week";
  if (dayNumber(monday) === null) return "That week";
  if (ago === null) return "";
  if (ago >= 2) return `${ago} weeks ago`;
  const { year, month, day } = parts(monday);
  const ofYear = dayNumber(today) !== null && parts(today).year !== year ? ` ${year}` : "";
  return `The week of Mon ${day} ${shortMonth(month)}${ofYear}`;
}

export const compareLabel = (relative: Relative) =>
  relative === "this" ? "Compare with last week" : "Compare with the week before";

/** What prefixes every figure of the week before. */
export const previousPrefix = (relative: Relative) => (relative === "this" ? "last week" : "week before");

export function compareNote(relative: Relative, previousMonday: string): string {
  const gray = relative === "this" ? "last week's" : "from that week";
  return `Compared with the week before, ${rangeText(previousMonday, null)}. Gray numbers are ${gray}.`;
}

/** A bar's filled part, 0 to 1. */
export function share(value: number, total: number): number {
  if (!(value > 0) || !(total > 0)) return 0;
  return Math.min(1, value / total);
}

export const percent = (part: number) => `${Math.round(part * 100)}%`;

const tasksWord = (n: number) => (n === 1 ? "task" : "tasks");

export interface TileFigures {
  scheduled: number;
  done: number;
  movedToNextWeek: number;
  dropped: number;
  complete: boolean;
}

export interface Tile {
  label: string;
  value: number;
  note: string;
  share: number;
  key: "scheduled" | "done" | "movedToNextWeek" | "dropped";
}

export const TILE_LABELS = ["Scheduled", "Done", "Moved to next week", "Dropped"] as const;

export function tiles(r: TileFigures, relative: Relative): Tile[] {
  const week = relative === "this" ? "this week" : relative === "last" ? "last week" : "that week";
  return [
    { key: "scheduled", label: TILE_LABELS[0], value: r.scheduled, note: `${tasksWord(r.scheduled)} with a day ${week}`, share: r.scheduled > 0 ? 1 : 0 },
    { key: "done", label: TILE_LABELS[1], value: r.done, note: r.complete ? "finished by Sunday" : "finished so far", share: share(r.done, r.scheduled) },
    { key: "movedToNextWeek", label: TILE_LABELS[2], value: r.movedToNextWeek, note: "not finished, given a new day", share: share(r.movedToNextWeek, r.scheduled) },
    { key: "dropped", label: TILE_LABELS[3], value: r.dropped, note: "removed on purpose", share: share(r.dropped, r.scheduled) },
  ];
}

export const stillOpenText = (n: number) => (n === 1 ? "1 more is still open." : `${n} more are still open.`);
export const beganTitle = (n: number) =>
  n === 1 ? "How the 1 finished task began" : `How the ${n} finished tasks began`;
export const goalDoneText = (n: number) => `${n} ${tasksWord(n)} done this week`;
export const timeNote = (complete: boolean) =>
  complete ? "planned time on the tasks you finished" : "planned time on the tasks you have finished";
export const timeBlockNote = (done: number) => `finished ${tasksWord(done)} that had a time block`;

/** "45 min", "2 h", "2 h 5". */
export function durationText(minutes: number): string {
  const whole = Math.max(0, Math.round(Number.isFinite(minutes) ? minutes : 0));
  if (whole < 60) return `${whole} min`;
  const h = Math.floor(whole / 60), m = whole % 60;
  return m === 0 ? `${h} h` : `${h} h ${m}`;
}
