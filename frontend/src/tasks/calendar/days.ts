// Local dates as the task screens count them: "YYYY-MM-DD" texts and day numbers since 1970-01-01 (day 0 is a
// Thursday), worked out in UTC arithmetic so that no time zone or summer-time change moves a day. Weekdays count
// from Monday (0) to Sunday (6).

import { wallDate } from "../../state/clock";

export const SHORT_WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;
export const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"] as const;
export const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
] as const;

const DAY_MS = 86_400_000;
const pad = (n: number) => String(n).padStart(2, "0");

/** Days since 1970-01-01, or null unless the text is YYYY-MM-DD naming a day that exists. */
export function dayNumber(text: string | null | undefined): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? "");
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const ms = Date.UTC(y, mo - 1, d);
  const back = new Date(ms);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return Math.round(ms / DAY_MS);
}

export function isRealDay(text: string | null | undefined): text is string {
  return dayNumber(text) !== null;
}

/** The YYYY-MM-DD text of a day number. */
export function dateText(day: number): string {
  const at = new Date(day * DAY_MS);
  return `${at.getUTCFullYear()}-${pad(at.getUTCMonth() + 1)}-${pad(at.getUTCDate())}`;
}

/** Year, month (1 to 12) and day of the month of a date text known to be real. */
export function parts(date: string): { year: number; month: number; day: number } {
  const [year, month, day] = date.split("-").map(Number);
  return { year, month, day };
}

/** The weekday of a date, Monday 0 to Sunday 6. */
export function weekdayOf(date: string): number {
  return (((dayNumber(date) ?? 0) + 3) % 7 + 7) % 7;
}

export function addDays(date: string, days: number): string {
  return dateText((dayNumber(date) ?? 0) + days);
}

/** Days from one date to another (positive when `to` is later). */
export function daysBetween(from: string, to: string): number {
  return (dayNumber(to) ?? 0) - (dayNumber(from) ?? 0);
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** The first day of the date's month. */
export function monthStart(date: string): string {
  const { year, month } = parts(date);
  return `${year}-${pad(month)}-01`;
}

/** The date moved by whole months, its day cut to the last day of the month it lands in. */
export function addMonths(date: string, months: number): string {
  const { year, month, day } = parts(date);
  const index = year * 12 + (month - 1) + months;
  const y = Math.floor(index / 12);
  const m = index - y * 12 + 1;
  return `${y}-${pad(m)}-${pad(Math.min(day, daysInMonth(y, m)))}`;
}

/** The first day of the week holding the date, for weeks that begin on `weekStart` (Monday 0). */
export function weekStartOf(date: string, weekStart: number): string {
  return addDays(date, -((weekdayOf(date) - weekStart + 7) % 7));
}

/** Minutes since midnight of a HH:MM text from 00:00 to 23:59, else null. */
export function minuteOfDay(text: string | null | undefined): number | null {
  const m = /^(\d{2}):(\d{2})$/.exec(text ?? "");
  if (!m) return null;
  const [h, mi] = [Number(m[1]), Number(m[2])];
  return h < 24 && mi < 60 ? h * 60 + mi : null;
}

/** The HH:MM text of a minute of the day (taken modulo a day). */
export function timeText(minute: number): string {
  const m = ((Math.round(minute) % 1440) + 1440) % 1440;
  return `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;
}

/** The computer's date today (or of a wall-clock date), YYYY-MM-DD. */
export function localToday(now: Date = wallDate()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** The computer's minute of the day now (or of a wall-clock date). */
export function localMinute(now: Date = wallDate()): number {
  return now.getHours() * 60 + now.getMinutes();
}
