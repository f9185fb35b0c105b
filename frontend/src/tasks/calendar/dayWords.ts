// The short day and clock words of the board, the calendar and the goal screens: a day as "Mon 3 Feb" (the year
// added when it is not this year), a full date, a clock time in the person's 12- or 24-hour habit, and a span.
import { MONTHS, SHORT_WEEKDAYS, WEEKDAYS, addDays, minuteOfDay, parts, weekdayOf } from "./days";

let hour12Cache: boolean | null = null;

/** Whether the browser's locale writes clock times with AM and PM. */
export function localeUses12Hours(): boolean {
  if (hour12Cache === null) {
    try {
      const cycle = new Intl.DateTimeFormat(undefined, { hour: "numeric" }).resolvedOptions().hourCycle;
      hour12Cache = cycle === "h12" || cycle === "h11";
    } catch {
      hour12Cache = true;
    }
  }
  return hour12Cache;
}

/** A HH:MM time as the person reads it: "9:30 AM" or "09:30". A text that is no time is shown as it stands. */
export function clockText(time: string, hour12 = localeUses12Hours()): string {
  const minute = minuteOfDay(time);
  if (minute === null) return time;
  const h = Math.floor(minute / 60);
  const m = String(minute % 60).padStart(2, "0");
  if (!hour12) return `${String(h).padStart(2, "0")}:${m}`;
  return `${h % 12 === 0 ? 12 : h % 12}:${m} ${h < 12 ? "AM" : "PM"}`;
}

/** An hour label of the grid: "1 AM" … "11 PM", or "01:00" … "23:00". */
export function hourText(hour: number, hour12 = localeUses12Hours()): string {
  if (!hour12) return `${String(hour).padStart(2, "0")}:00`;
  return `${hour % 12 === 0 ? 12 : hour % 12} ${hour < 12 || hour === 24 ? "AM" : "PM"}`;
}

export function shortMonth(month: number): string {
  return MONTHS[month - 1].slice(0, 3);
}

/** "Mon 3 Feb", with the year when it is not the year of `today`. */
export function dayLabel(date: string, today: string): string {
  const { year, month, day } = parts(date);
  const label = `${SHORT_WEEKDAYS[weekdayOf(date)]} ${day} ${shortMonth(month)}`;
  return year === parts(today).year ? label : `${label} ${year}`;
}

/** "Today", "Tomorrow", "Yesterday", else the day label. */
export function relativeDay(date: string, today: string): string {
  if (date === today) return "Today";
  if (date === addDays(today, 1)) return "Tomorrow";
  if (date === addDays(today, -1)) return "Yesterday";
  return dayLabel(date, today);
}

/** "Monday 3 February 2025": weekday, day, month name and year. */
export function fullDate(date: string): string {
  const { year, month, day } = parts(date);
  return `${WEEKDAYS[weekdayOf(date)]} ${day} ${MONTHS[month - 1]} ${year}`;
}

/** The span of a time with a length: "9:00 AM to 10:30 AM", " the next day" when it runs past midnight. */
export function spanText(time: string, lengthMin?: number | null, hour12 = localeUses12Hours()): string {
  const start = minuteOfDay(time);
  if (start === null || !lengthMin || lengthMin <= 0) return clockText(time, hour12);
  const end = start + lengthMin;
  const endText = clockText(
    `${String(Math.floor(end / 60) % 24).padStart(2, "0")}:${String(end % 60).padStart(2, "0")}`,
    hour12,
  );
  return `${clockText(time, hour12)} to ${endText}${end > 1440 ? " the next day" : ""}`;
}
