// The words task rows, panels and cards show for a task: its when-line, day headings, overdue and deadline texts,
// move counts, who follows it up, the date a row shows in each section and the reminder fact of the detail panel.
import { dateOfDay as dateOf, localDay } from "../history/format";
import { clockOfMinute, clockRange, clockText, shortDate, wallOfStamp, wallSpan } from "../state/clock";
import { lengthText } from "./length";
import { localNow } from "./taskApi";
import type { Reminder, Task } from "./types";
import { REMINDER_CHOICES, STATUS_LABELS, VOICE_LABELS } from "./taskForm";

export function addDays(day: string, n: number): string {
  const at = dateOf(day);
  at.setDate(at.getDate() + n);
  return localDay(at);
}

/** The words of a date beside today; a screen with its own order of day and month passes its own. */
export type DateWords = (day: string, today: string) => string;

/** "Mon 4 Mar", with the year when it is not the current year: the short date of every screen. */
export function dateLabel(day: string, today: string): string {
  return shortDate(day, today);
}

function minutesOf(time: string): number {
  const [h, m] = time.split(":").map(Number);
  return h * 60 + m;
}

const isDay = (date: string | null | undefined): date is string => !!date && /^\d{4}-\d{2}-\d{2}$/.test(date);

/** The start time, or with a length the start and the end joined by " to ", " the next day" past midnight; in the
 * person's clock. On a known day both are read on the computer's clock by its zone's rules (`wallSpan`), across a
 * daylight change too; without a day the clock is taken to run evenly. */
export function timeSpan(time: string | null, length: number | null, date?: string | null): string {
  if (!time) return "";
  if (!/^\d{2}:\d{2}$/.test(time)) return clockText(time);
  const minute = minutesOf(time);
  const span = isDay(date) ? wallSpan(date, minute, length ?? 0) : { start: minute, end: minute + (length ?? 0) };
  // A start in a gap that crosses midnight rings on the next day.
  if (!length) return `${clockOfMinute(span.start)}${span.start >= 1440 ? " the next day" : ""}`;
  return `${clockRange(span.start, span.end)}${span.end >= 1440 ? " the next day" : ""}`;
}

/** "No day" without a date; else the date label and, with a time, ", " and the span. */
export function whenLine(
  task: Pick<Task, "dueDate" | "dueTime" | "timeboxMin">,
  today: string,
  label: DateWords = dateLabel,
): string {
  if (!task.dueDate) return "No day";
  const span = timeSpan(task.dueTime, task.timeboxMin, task.dueDate);
  return span ? `${label(task.dueDate, today)}, ${span}` : label(task.dueDate, today);
}

const WEEKDAY_NAMES = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

/** A day in a sentence: "today", "tomorrow", the weekday name for the rest of this week ahead, else the date label. */
export function dayWords(day: string, today: string): string {
  if (day === today) return "today";
  const ahead = Math.round((dateOf(day).getTime() - dateOf(today).getTime()) / 86_400_000);
  if (ahead === 1) return "tomorrow";
  if (ahead > 1 && ahead < 7) return WEEKDAY_NAMES[dateOf(day).getDay()];
  return dateLabel(day, today);
}

/** "Moved to tomorrow." or "Moved to Friday, 14:30.": the notice of every move of a task to another day or time. */
export function movedToText(day: string, time: string | null, today: string): string {
  return `Moved to ${dayWords(day, today)}${time ? `, ${clockText(time)}` : ""}.`;
}

/** "Moved to In progress.": the notice of a status change ("that status" for one without a label). */
export function movedToStatusText(status: string): string {
  return `Moved to ${STATUS_LABELS[status] ?? "that status"}.`;
}

/** "Today, Mon 4 Mar", "Tomorrow, …", "Yesterday, …" or the date alone. */
export function dayHeading(day: string, today: string): string {
  const label = dateLabel(day, today);
  if (day === today) return `Today, ${label}`;
  if (day === addDays(today, 1)) return `Tomorrow, ${label}`;
  if (day === addDays(today, -1)) return `Yesterday, ${label}`;
  return label;
}

/** "Was due …" when the due date, or the due time on today, has passed; else the empty text. */
export function overdueText(task: Pick<Task, "dueDate" | "dueTime">, today: string, now: string): string {
  if (!task.dueDate) return "";
  const passed = task.dueDate < today || (task.dueDate === today && !!task.dueTime && task.dueTime < now);
  if (!passed) return "";
  return `Was due ${dateLabel(task.dueDate, today)}${task.dueTime ? `, ${clockText(task.dueTime)}` : ""}`;
}

/** "Deadline today", "Deadline tomorrow" or "Deadline " and the date, then the time when set. */
export function deadlineText(
  task: Pick<Task, "deadlineDate" | "deadlineTime">,
  today: string,
  label: DateWords = dateLabel,
): string {
  if (!task.deadlineDate) return "";
  const day =
    task.deadlineDate === today
      ? "Deadline today"
      : task.deadlineDate === addDays(today, 1)
        ? "Deadline tomorrow"
        : `Deadline ${label(task.deadlineDate, today)}`;
  return task.deadlineTime ? `${day}, ${clockText(task.deadlineTime)}` : day;
}

/** A day's flag for a task whose deadline falls on it. */
export function deadlineFlag(task: Pick<Task, "deadlineTime" | "title">): string {
  return task.deadlineTime ? `Deadline ${clockText(task.deadlineTime)}: ${task.title}` : `Deadline: ${task.title}`;
}

export function movesText(count: number): string {
  if (count <= 0) return "";
  return count === 1 ? "Moved 1 time" : `Moved ${count} times`;
}

export function deadlineMovesText(count: number): string {
  if (count <= 0) return "";
  return count === 1 ? "Deadline moved 1 time" : `Deadline moved ${count} times`;
}

/** "<voice> follows up", from the task's own person, else the main person once the person has chosen one. */
export function followUpText(task: Pick<Task, "follower">, mainPerson: string | null): string {
  const person = task.follower ?? mainPerson;
  const label = person ? VOICE_LABELS[person] : undefined;
  return label ? `${label} follows up` : "";
}

export type Section = "earlier" | "today" | "evening" | "upcoming" | "someday" | "nodate" | "done";

/** The date a row shows in its section. */
export function rowDate(task: Task, section: Section, today: string): string {
  if (task.status === "someday") return "";
  if (!task.dueDate) {
    if (!task.deadlineDate) return "";
    return section === "earlier" ? `was due ${dateLabel(task.deadlineDate, today)}` : deadlineText(task, today);
  }
  if (section === "earlier") return `was ${dateLabel(task.dueDate, today)}`;
  if (section === "today" || section === "evening") return timeSpan(task.dueTime, task.timeboxMin, task.dueDate);
  return whenLine(task, today);
}

export function reminderWords(offsetMin: number | null): string {
  if (offsetMin === null) return "At a set time";
  const listed = REMINDER_CHOICES.find((c) => c.minutes === offsetMin && c.value !== "none");
  return listed ? listed.label : `${lengthText(offsetMin)} before`;
}

/** The "Reminder" fact of the detail panel: the next unfired reminder's words, else the last fired one's. */
export function reminderFact(reminders: Reminder[], today: string, label: DateWords = dateLabel): string {
  const waiting = reminders.find((r) => !r.firedAt);
  if (waiting) return reminderWords(waiting.offsetMin);
  const fired = [...reminders].filter((r) => r.firedAt).sort((a, b) => (a.firedAt! < b.firedAt! ? -1 : 1)).pop();
  if (!fired) return "";
  const at = wallOfStamp(fired.firedAt!);
  const day = localDay(at);
  const time = clockText(localNow(at));
  const when = day === today ? time : `${label(day, today)}, ${time}`;
  return `${reminderWords(fired.offsetMin)}, sent ${when}`;
}

export { lengthText, dateOf };
