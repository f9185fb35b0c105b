// The short day and clock words of the board, the calendar and the goal screens, in the form of the task rows'
// labels: a day as "Mon, Mar 4" (the year added when it is not this year), a full date, a clock time and a span.
import { MONTHS, SHORT_WEEKDAYS, WEEKDAYS, addDays, minuteOfDay, parts, timeText, weekdayOf } from "./days";

/** A HH:MM time as the task labels show it. */
export function clockText(time: string): string {
  return time;
}

/** An hour label of the grid: "01:00" … "23:00". */
export function hourText(hour: number): string {
  return `${String(hour).padStart(2, "0")}:00`;
}

export function shortMonth(month: number): string {
  return MONTHS[month - 1].slice(0, 3);
}

/** "Mon, Mar 4", with the year when it is not the year of `today`. */
export function dayLabel(date: string, today: string): string {
  const { year, month, day } = parts(date);
  const label = `${SHORT_WEEKDAYS[weekdayOf(date)]}, ${shortMonth(month)} ${day}`;
  return year === parts(today).year ? label : `${label}, ${year}`;
}

/** "Today", "Tomorrow", "Yesterday", else the day label. */
export function relativeDay(date: string, today: string): string {
  if (date === today) return "Today";
  if (date === addDays(today, 1)) return "Tomorrow";
  if (date === addDays(today, -1)) return "Yesterday";
  return dayLabel(date, today);
}

/** "Monday, February 3, 2025": weekday, day, month name and year. */
export function fullDate(date: string): string {
  const { year, month, day } = parts(date);
  return `${WEEKDAYS[weekdayOf(date)]}, ${MONTHS[month - 1]} ${day}, ${year}`;
}

/** The span of a time with a length: "09:00 to 10:30", with " the next day" when it ends past midnight. */
export function spanText(time: string, lengthMin?: number | null): string {
  const start = minuteOfDay(time);
  if (start === null || !lengthMin || lengthMin <= 0) return clockText(time);
  const end = start + lengthMin;
  return `${clockText(time)} to ${timeText(end)}${end >= 1440 ? " the next day" : ""}`;
}
