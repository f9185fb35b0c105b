// Display helpers shared by the History, Scratchpad, Import and Insights pages: stored stamps as instants, day
// labels, counts, sizes and application names.
import { clockOfMinute, localeDate, offsetNow, wallDate } from "../state/clock";

/** A stored stamp ("YYYY-MM-DD HH:MM:SS.SSS +00:00") as an instant; invalid dates stay invalid. */
export function parseStamp(stamp: string): Date {
  return new Date(stamp.replace(" ", "T").replace(" +", "+").replace(" -", "-"));
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** "Today", "Yesterday", or the long weekday with short month and day (and the year when not this year). */
export function dayLabel(stamp: string, now: Date = wallDate()): string {
  const instant = parseStamp(stamp);
  if (Number.isNaN(instant.getTime())) return "";
  const at = wallDate(instant);
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(at, now)) return "Today";
  if (sameDay(at, yesterday)) return "Yesterday";
  const options: Intl.DateTimeFormatOptions = { weekday: "long", month: "short", day: "numeric" };
  if (at.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return localeDate(at, options);
}

/** The local time of day of a stamp, in the person's clock. */
export function timeOf(stamp: string): string {
  const instant = parseStamp(stamp);
  if (Number.isNaN(instant.getTime())) return "";
  const at = wallDate(instant);
  return clockOfMinute(at.getHours() * 60 + at.getMinutes());
}

/** A wall-clock date (today's by default) as year-month-day. */
export function localDay(date: Date = wallDate()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A year-month-day as a local calendar date (noon, so no zone moves it to another day). */
export function dateOfDay(day: string): Date {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, (m ?? 1) - 1, d ?? 1, 12);
}

/** The computer's offset from UTC now in minutes, positive east of Greenwich. */
export const tzOffsetMinutes = offsetNow;

export function count(n: number): string {
  return n.toLocaleString();
}

/** "1 dictation", "3 dictations". */
export function plural(n: number, one: string, many = `${one}s`): string {
  return `${count(n)} ${n === 1 ? one : many}`;
}

/** Decimal units: GB with two decimals, MB with one, KB rounded, else bytes. */
export function size(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  if (bytes >= 1e3) return `${Math.round(bytes / 1e3)} KB`;
  return `${bytes} B`;
}

/** An application as the person knows it: no ".exe", the part after the last dot, a capital first letter. */
export function appLabel(app: string): string {
  const bare = app.replace(/\.exe$/i, "");
  const last = bare.slice(bare.lastIndexOf(".") + 1);
  return last.charAt(0).toUpperCase() + last.slice(1);
}

export const SOURCE_NAMES: Record<string, string> = { wispr: "Wispr Flow", superwhisper: "superwhisper", handy: "Handy" };
