// The computer's clock as every screen reads it, read once per window from the backend: its zone (the offsets of
// `get_clock_zone`, the C library's reading of TZ in whatever form it takes, which the browser's own reading of the
// zone can miss) and its 12 or 24 hours (`get_24_hour_clock`, the same test of the locale that the tray lines use).
// Today's date, the time now, the offset sent with a command and the local reading of a stored moment all come from
// here, so that every screen, the reminder watcher and the coach read one clock; every time of day a screen shows
// goes through here too.
import { invoke } from "../transport";

let hour24 = true;

/** From `start` (UTC milliseconds) on, the computer's clock reads `offset` minutes ahead of UTC. */
export interface ZonePeriod {
  start: number;
  offset: number;
}
// In order of start; null while the backend has not answered, and the browser's own reading stands in.
let periods: ZonePeriod[] | null = null;

/** The backend's periods (their starts in UTC minutes), or null for an answer that is not one. */
function readPeriods(answer: unknown): ZonePeriod[] | null {
  const list = (answer as { periods?: unknown } | null)?.periods;
  if (!Array.isArray(list) || list.length === 0) return null;
  const read = list.map((p) => ({ start: Number(p?.start) * 60_000, offset: Number(p?.offset) }));
  return read.every((p) => Number.isFinite(p.start) && Number.isFinite(p.offset)) ? read : null;
}

/** Asks the backend for the computer's zone and the locale's clock; an answer that does not come keeps the
 * browser's zone and the 24-hour clock. */
export async function loadClock(): Promise<void> {
  const [clock, zone] = await Promise.allSettled([invoke<unknown>("get_24_hour_clock"), invoke<unknown>("get_clock_zone")]);
  if (clock.status === "fulfilled" && typeof clock.value === "boolean") hour24 = clock.value;
  if (zone.status === "fulfilled") periods = readPeriods(zone.value) ?? periods;
}

// The first answer reaches ten years back and five ahead; the whole years inside it need no asking again.
const YEARS_BACK = 9, YEARS_AHEAD = 4;
const yearsRead = new Set<number>();

const yearOf = (day: string | null | undefined) => (day && /^\d{4}-/.test(day) ? Number(day.slice(0, 4)) : null);

/** Puts a year's periods in place of those read for its stretch: the period in force as it begins, then its changes. */
function mergePeriods(year: ZonePeriod[]): void {
  if (!periods || year.length === 0) return;
  const from = year[0].start, to = year[year.length - 1].start;
  const kept = periods.filter((p) => p.start < from || p.start > to);
  periods = [...kept, ...year].sort((a, b) => a.start - b.start);
}

/**
 * Reads the periods of every year among `days` (YYYY-MM-DD) that the first answer does not reach, so that a day
 * shown past it (a task set for 2032) reads by its own year's rules, not by the last offset read. The task screens
 * call it with the days of what they are about to show; an answer that does not come leaves the periods as they were.
 */
export async function loadZoneFor(days: readonly (string | null | undefined)[]): Promise<void> {
  if (!periods) return;
  const thisYear = wallDate().getFullYear();
  const wanted = new Set<number>();
  for (const day of days) {
    const year = yearOf(day);
    if (year === null || yearsRead.has(year) || (year >= thisYear - YEARS_BACK && year <= thisYear + YEARS_AHEAD)) continue;
    wanted.add(year);
  }
  await Promise.all(
    [...wanted].map(async (year) => {
      yearsRead.add(year);
      const answer = await invoke<unknown>("get_clock_zone", { year }).catch(() => null);
      const read = readPeriods(answer);
      if (read) mergePeriods(read);
      else yearsRead.delete(year);
    }),
  );
}

/** Sets the zone without asking (starts in UTC minutes, as the backend gives them), for tests; null: the browser's. */
export function setZone(zone: { start: number; offset: number }[] | null): void {
  periods = zone ? readPeriods({ periods: zone }) : null;
  yearsRead.clear();
}

/** The computer's offset (local minus UTC, in minutes) at a moment. */
export function offsetAt(ms: number): number {
  if (!periods) return -new Date(ms).getTimezoneOffset();
  let found = periods[0];
  for (const period of periods) {
    if (period.start > ms) break;
    found = period;
  }
  return found.offset;
}

/** The computer's offset now: the "tzOffsetMinutes" every command is sent. */
export function offsetNow(): number {
  return offsetAt(Date.now());
}

/**
 * A moment as a date whose local fields (getHours, getDate …) read the computer's wall clock at that moment, so
 * that the screens' calendar sums work unchanged; where the browser reads the zone as the computer does, it is the
 * moment itself.
 */
export function wallDate(at: number | Date = Date.now()): Date {
  const ms = typeof at === "number" ? at : at.getTime();
  const shift = offsetAt(ms) + new Date(ms).getTimezoneOffset();
  return new Date(ms + shift * 60_000);
}

/** A stored UTC stamp ("YYYY-MM-DD HH:MM:SS") on the computer's wall clock (as wallDate); invalid stays invalid. */
export function wallOfStamp(stamp: string): Date {
  const at = new Date(`${stamp.replace(" ", "T")}Z`);
  return Number.isNaN(at.getTime()) ? at : wallDate(at);
}

/** The UTC moment of a wall-clock date and minute of the day, by the zone's rules for that date: a time in a
 * gap is the moment the gap ends, a time that occurs twice its first occurrence. */
export function utcOfWall(date: string, minute: number): number {
  const [y, m, d] = date.split("-").map(Number);
  const local = Date.UTC(y, (m ?? 1) - 1, d ?? 1) + minute * 60_000;
  const day = 86_400_000;
  // Every offset in force near that day: a summer time may last a single day, so the offsets a day either side
  // need not include the one of that very hour.
  const near = new Set([offsetAt(local - day), offsetAt(local + day)]);
  for (const period of periods ?? []) if (Math.abs(period.start - local) < 2 * day) near.add(period.offset);
  const offsets = [...near];
  const fits = offsets.filter((o) => offsetAt(local - o * 60_000) === o).map((o) => local - o * 60_000);
  if (fits.length > 0) return Math.min(...fits);
  // In a gap: the first moment whose wall clock reads at or past the time.
  const wall = (utc: number) => utc + offsetAt(utc) * 60_000;
  let low = local - Math.max(...offsets) * 60_000, high = local - Math.min(...offsets) * 60_000;
  while (high - low > 60_000) {
    const middle = low + Math.floor((high - low) / 120_000) * 60_000;
    if (wall(middle) < local) low = middle;
    else high = middle;
  }
  return high;
}

/**
 * A time box of `date` on the computer's clock, as minutes from that date's midnight (past 1439 on a later day): it
 * starts at the moment `minute` rings (a time in a gap is the gap's end) and ends `length` real minutes later, read
 * on the clock again; so 60 minutes from 01:30 on a night the clocks go forward end at 03:30. Every screen that
 * names a box's span or a task's time on a day goes through here, as the backend's check-ins do.
 */
export function wallSpan(date: string, minute: number, length: number): { start: number; end: number } {
  const [y, m, d] = date.split("-").map(Number);
  const midnight = Date.UTC(y, (m ?? 1) - 1, d ?? 1);
  const begins = utcOfWall(date, minute);
  const onClock = (utc: number) => Math.round((utc + offsetAt(utc) * 60_000 - midnight) / 60_000);
  return { start: onClock(begins), end: onClock(begins + length * 60_000) };
}

/** Sets the clock without asking, for tests of the texts. */
export function setClock(twentyFour: boolean): void {
  hour24 = twentyFour;
}

export function usesHour24(): boolean {
  return hour24;
}

const pad = (n: number) => String(n).padStart(2, "0");
const withinDay = (minute: number) => ((minute % 1440) + 1440) % 1440;

/** A minute of the day: "09:05" on a 24-hour clock, "9:05 AM" on a 12-hour one. */
export function clockOfMinute(minute: number): string {
  const m = withinDay(minute);
  const h = Math.floor(m / 60);
  if (hour24) return `${pad(h)}:${pad(m % 60)}`;
  return `${h % 12 === 0 ? 12 : h % 12}:${pad(m % 60)} ${h < 12 ? "AM" : "PM"}`;
}

/** A whole hour in a sentence: "5 PM" on a 12-hour clock, "17:00" on a 24-hour one. */
export function clockHour(hour: number): string {
  if (hour24) return clockOfMinute(hour * 60);
  const h = ((hour % 24) + 24) % 24;
  return `${h % 12 === 0 ? 12 : h % 12} ${h < 12 ? "AM" : "PM"}`;
}

/** A stored "HH:MM" time in the person's clock; any other text stays as it is. */
export function clockText(time: string): string {
  const m = /^(\d{2}):(\d{2})$/.exec(time);
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return time;
  return clockOfMinute(Number(m[1]) * 60 + Number(m[2]));
}

/** "9:00 to 9:45 AM" (an AM or PM both share written once, at the end) or "09:00 to 09:45". */
export function clockRange(start: number, end: number): string {
  const a = clockOfMinute(start), b = clockOfMinute(end);
  if (hour24) return `${a} to ${b}`;
  const [aTime, aHalf] = a.split(" "), [bTime, bHalf] = b.split(" ");
  return aHalf === bHalf ? `${aTime} to ${bTime} ${bHalf}` : `${a} to ${b}`;
}

// "AM", "pm", "a.m.": a sentence's full stop after "AM" stays the sentence's.
const TIME = "\\b(1[0-2]|0?[1-9]):([0-5]\\d)";
const HALF = "([AaPp])(?:[Mm]|\\.[Mm]\\.)(?![A-Za-z])";
const TWELVE_HOUR = new RegExp(`${TIME} ?${HALF}`, "g");
// "9:00 to 9:45 AM": a range whose two ends share the half of the day written once, at the end.
const SHARED_HALF = new RegExp(`${TIME} to (1[0-2]|0?[1-9]):([0-5]\\d) ?${HALF}`, "g");

const on24 = (h: string, m: string, half: string) =>
  `${pad((Number(h) % 12) + (half.toLowerCase() === "p" ? 12 : 0))}:${m}`;

/** A text written with 12-hour times (the backend's lines, such as "When 9:00 AM"), in the person's clock. */
export function inPersonsClock(text: string): string {
  if (!hour24) return text;
  return text
    .replace(SHARED_HALF, (_all, h1: string, m1: string, h2: string, m2: string, half: string) =>
      `${on24(h1, m1, half)} to ${on24(h2, m2, half)}`)
    .replace(TWELVE_HOUR, (_all, h: string, m: string, half: string) => on24(h, m, half));
}

/** Any time text a screen is handed: a stored "HH:MM", or a text with 12-hour times in it. */
export function timeShown(text: string): string {
  return inPersonsClock(clockText(text));
}

// ---- dates ----
// A short date and a full date read the same on every screen and in the backend's sentences: "Tue 29 Dec" and
// "Tuesday 29 December 2026", the forms the assistant's and the follow-ups' words use. Dates that no such form
// words (a heading of the history, a day a file was made in a list of the computer's own) are written in the
// computer's locale, and only here.

const SHORT_WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const FULL_WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const FULL_MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

/** Year, month (1 to 12), day of the month and weekday (Sunday 0) of a YYYY-MM-DD text; null for another text. */
function calendarOf(day: string): { year: number; month: number; date: number; weekday: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!m) return null;
  const at = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (at.getUTCMonth() !== Number(m[2]) - 1 || at.getUTCDate() !== Number(m[3])) return null;
  return { year: at.getUTCFullYear(), month: at.getUTCMonth() + 1, date: at.getUTCDate(), weekday: at.getUTCDay() };
}

/** "Tue 29 Dec", with the year after it when it is not the year of `today`; any other text stays as it is. */
export function shortDate(day: string, today: string): string {
  const c = calendarOf(day);
  if (!c) return day;
  const text = `${SHORT_WEEKDAYS[c.weekday]} ${c.date} ${FULL_MONTHS[c.month - 1].slice(0, 3)}`;
  return day.slice(0, 4) === today.slice(0, 4) ? text : `${text} ${c.year}`;
}

/** "Tuesday 29 December 2026": weekday, day, month name and year; any other text stays as it is. */
export function fullDate(day: string): string {
  const c = calendarOf(day);
  if (!c) return day;
  return `${FULL_WEEKDAYS[c.weekday]} ${c.date} ${FULL_MONTHS[c.month - 1]} ${c.year}`;
}

/** A wall-clock date (as wallDate gives) in the computer's locale (or the one named), with the parts `options`
 *  names. */
export function localeDate(at: Date, options: Intl.DateTimeFormatOptions, locale?: string): string {
  return at.toLocaleDateString(locale, options);
}

/** An hour and minute as a person types it in an example: "3pm" or "10:30am" on a 12-hour clock, "15:00". */
export function typedClock(minute: number): string {
  if (hour24) return clockOfMinute(minute);
  const m = withinDay(minute);
  const h = Math.floor(m / 60) % 12 || 12;
  return `${h}${m % 60 ? `:${pad(m % 60)}` : ""}${m < 720 ? "am" : "pm"}`;
}
