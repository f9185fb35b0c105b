// The short day and clock words of the board, the calendar and the goal screens, in the form of the task rows'
// labels: a day as "Mon 4 Mar" (the year added when it is not this year), a full date, a clock time and a span.
import { dateLabel, timeSpan } from "../labels";
import { MONTHS, addDays } from "./days";
import { clockOfMinute } from "../../state/clock";

/** A HH:MM time as the task labels show it: in the person's clock. */
export { clockText } from "../../state/clock";

/** An hour label of the grid in the person's clock: "01:00" … "23:00", or "1:00 AM" … "11:00 PM". */
export function hourText(hour: number): string {
  return clockOfMinute(hour * 60);
}

export function shortMonth(month: number): string {
  return MONTHS[month - 1].slice(0, 3);
}

/** "Mon 4 Mar", with the year when it is not the year of `today`: the task rows' date label. */
export const dayLabel = dateLabel;

/** "Today", "Tomorrow", "Yesterday", else the day label. */
export function relativeDay(date: string, today: string): string {
  if (date === today) return "Today";
  if (date === addDays(today, 1)) return "Tomorrow";
  if (date === addDays(today, -1)) return "Yesterday";
  return dayLabel(date, today);
}

/** "Monday 3 February 2025": weekday, day, month name and year. */
export { fullDate } from "../../state/clock";

/** The span of a time with a length: "09:00 to 10:30", with " the next day" past midnight; on a known day, read
 * on the computer's clock across a daylight change (the task labels' rule). */
export function spanText(time: string, lengthMin?: number | null, date?: string | null): string {
  return timeSpan(time, lengthMin ?? null, date);
}
