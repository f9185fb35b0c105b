// A task against its deadline (the note under the form, with a suggested start) and the preview of when the
// chosen reminder goes off.
import { addDays, dayNumber, minuteOfDay, timeText } from "./calendar/days";
import { clockText, dayLabel } from "./calendar/dayWords";
import { readLength } from "./length";
import { utcOfWall, wallDate } from "../state/clock";

export interface DeadlineFields {
  dueDate: string;
  dueTime: string;
  /** Minutes as decimal text. */
  length: string;
  repeat: string;
  deadlineDate: string;
  deadlineTime: string;
}

export const STARTS_AFTER = "This starts after the deadline.";
export const ENDS_AFTER = "This ends after the deadline.";
export const SUGGEST_DELAY_MS = 200;

const lengthOf = (form: DeadlineFields) => readLength(form.length).minutes;

/** Minutes since 1970 of a local date and time (midnight without a time). */
function momentOf(date: string, time: string | null): number | null {
  const day = dayNumber(date);
  if (day === null) return null;
  return day * 1440 + (minuteOfDay(time) ?? 0);
}

/** The warning of the form against its deadline, or null (also without a deadline or for a repeating task). */
export function deadlineWarning(form: DeadlineFields): string | null {
  if (!form.deadlineDate || form.repeat !== "none" || !form.dueDate) return null;
  if (form.dueDate > form.deadlineDate) return STARTS_AFTER;
  if (form.dueDate === form.deadlineDate && form.dueTime && form.deadlineTime && form.dueTime > form.deadlineTime) {
    return STARTS_AFTER;
  }
  const length = lengthOf(form);
  if (!form.dueTime || length === null) return null;
  const end = momentOf(form.dueDate, form.dueTime);
  if (end === null) return null;
  const finish = end + length;
  if (form.deadlineTime) {
    const deadline = momentOf(form.deadlineDate, form.deadlineTime);
    return deadline !== null && finish > deadline ? ENDS_AFTER : null;
  }
  const deadlineDay = dayNumber(form.deadlineDate) ?? 0;
  return Math.floor((finish - 1) / 1440) > deadlineDay ? ENDS_AFTER : null;
}

/** The reply of `task_suggest_start`. */
export interface SuggestedStart {
  ok: boolean;
  startDate: string | null;
  startTime: string | null;
  endDate?: string | null;
  endTime?: string | null;
  text: string;
}

/** The key under which a suggestion is asked once and dismissed: deadline date, time and length. */
export function suggestionKey(form: DeadlineFields): string | null {
  const length = lengthOf(form);
  if (length === null || !form.deadlineDate || !form.deadlineTime || form.repeat !== "none") return null;
  return `${form.deadlineDate} ${form.deadlineTime} ${length}`;
}

/** Whether the form asks for a suggestion without a warning: length, deadline date and time, no repeat, no due time. */
export function asksSuggestion(form: DeadlineFields): boolean {
  return suggestionKey(form) !== null && !form.dueTime && deadlineWarning(form) === null;
}

export interface DeadlineNote {
  text: string;
  /** The fix offered: its button label and the start it sets. */
  fix: { label: string; date: string; time: string } | null;
  warning: boolean;
}

/** What the note under the form shows, from the warning and the suggestion of the current key (if any). */
export function deadlineNote(form: DeadlineFields, suggestion: SuggestedStart | null, today: string): DeadlineNote | null {
  const warning = deadlineWarning(form);
  if (warning) {
    if (!suggestion?.ok || !suggestion.startDate || !suggestion.startTime) return { text: warning, fix: null, warning: true };
    const already = form.dueDate === suggestion.startDate && form.dueTime === suggestion.startTime;
    if (already) return { text: warning, fix: null, warning: true };
    const when =
      suggestion.startDate === form.deadlineDate
        ? clockText(suggestion.startTime)
        : `${dayLabel(suggestion.startDate, today)}, ${clockText(suggestion.startTime)}`;
    return { text: warning, fix: { label: `Start at ${when}`, date: suggestion.startDate, time: suggestion.startTime }, warning: true };
  }
  if (!suggestion || !asksSuggestion(form)) return null;
  if (!suggestion.ok || !suggestion.startDate || !suggestion.startTime) return { text: suggestion.text, fix: null, warning: false };
  const earlier = form.dueDate !== "" && form.dueDate < suggestion.startDate;
  return {
    text: suggestion.text,
    fix: earlier ? null : { label: "Use", date: suggestion.startDate, time: suggestion.startTime },
    warning: false,
  };
}

/** The confirmation after "Use": "Start set to " the when-line, then ". Reminder at the start.". */
export function startSetSentence(whenLine: string): string {
  return `Start set to ${whenLine}. Reminder at the start.`;
}

// ---- the reminder preview ----

export interface ReminderFields {
  dueDate: string;
  dueTime: string;
  deadlineDate: string;
  deadlineTime: string;
  reminderBase: string;
}

/** "Goes off at 08:45", or "Goes off Mon 3 Mar, 08:45" when it falls on another day than its base. */
export function reminderPreview(form: ReminderFields, minutesBefore: number | null, today: string): string {
  if (minutesBefore === null) return "";
  const fromDeadline = form.reminderBase === "deadline" && form.deadlineDate !== "";
  const date = fromDeadline ? form.deadlineDate : form.dueDate;
  if (!date) return "";
  const minute = minuteOfDay((fromDeadline ? form.deadlineTime : form.dueTime) || "09:00");
  if (minute === null || dayNumber(date) === null) return "";
  // The moment it rings, as the store sets it: minutes and hours count back from the task's moment, whole days
  // keep the clock reading; then read on the computer's clock at that moment (a daylight change between).
  const rings =
    minutesBefore % 1440 === 0
      ? utcOfWall(addDays(date, -minutesBefore / 1440), minute)
      : utcOfWall(date, minute) - minutesBefore * 60_000;
  const wall = wallDate(rings);
  const atDay = Math.floor(Date.UTC(wall.getFullYear(), wall.getMonth(), wall.getDate()) / 86_400_000);
  const at = atDay * 1440 + wall.getHours() * 60 + wall.getMinutes();
  const time = clockText(timeText(at - atDay * 1440));
  if (atDay === dayNumber(date)) return `Goes off at ${time}`;
  return `Goes off ${dayLabel(addDays(date, atDay - (dayNumber(date) ?? 0)), today)}, ${time}`;
}
