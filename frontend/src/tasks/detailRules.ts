// The rules of the detail panel that need no screen: the reminder choice a task's reminders stand for, the form an
// edit starts from, and the notice (with the patch of its undo) of an edit that gave the task another day or time.
import { movedToText, reminderWords } from "./labels";
import { formFromTask, REMINDER_CHOICES, reminderMinutes, type TaskForm } from "./taskForm";
import type { Reminder, Task, TaskDetail } from "./types";

const newer = (a: Reminder, b: Reminder) => (a.createdAt === b.createdAt ? a.id > b.id : a.createdAt > b.createdAt);

/** The choice of the newest reminder counted back from the task ("none" without one), "other_N" when unlisted. */
export function reminderChoiceOf(reminders: readonly Reminder[]): string {
  const newest = reminders
    .filter((r) => r.offsetMin !== null && r.snoozeOf === null)
    .reduce<Reminder | null>((best, r) => (!best || newer(r, best) ? r : best), null);
  if (!newest) return "none";
  const listed = REMINDER_CHOICES.find((c) => c.value !== "none" && c.minutes === newest.offsetMin);
  return listed ? listed.value : `other_${newest.offsetMin}`;
}

/** The words of a reminder choice, or the empty text for none. */
export function reminderChoiceWords(choice: string): string {
  const minutes = reminderMinutes(choice);
  return minutes === null ? "" : reminderWords(minutes);
}

/** The reminder choices of a picker, with the current one added when it is not among them. */
export function reminderOptions(current: string): { value: string; label: string }[] {
  const listed = REMINDER_CHOICES.map(({ value, label }) => ({ value, label }));
  const words = reminderChoiceWords(current);
  return listed.some((c) => c.value === current) || !words ? listed : [...listed, { value: current, label: words }];
}

/** The form an edit starts from: the task's fields, and its reminder when it has a day or a deadline. */
export function editFormOf(detail: Pick<TaskDetail, "task" | "reminders" | "repeat">): TaskForm {
  const { task } = detail;
  const form = formFromTask(task, detail);
  form.reminder = task.dueDate || task.deadlineDate ? reminderChoiceOf(detail.reminders) : "none";
  return form;
}

export interface MovedNotice {
  text: string;
  /** Puts day, time, time-box start and length back as they were. */
  undo: Record<string, unknown>;
}

/** The notice of an edit that moved the day or time of a task that had a day; null for any other edit. */
export function movedNotice(before: Task, patch: Record<string, unknown>, today: string): MovedNotice | null {
  if (!before.dueDate || !("dueDate" in patch || "dueTime" in patch)) return null;
  const day = "dueDate" in patch ? (patch.dueDate as string | null) : before.dueDate;
  const time = "dueTime" in patch ? (patch.dueTime as string | null) : before.dueTime;
  if (!day || (day === before.dueDate && time === before.dueTime)) return null;
  return {
    text: movedToText(day, time, today),
    undo: {
      dueDate: before.dueDate,
      dueTime: before.dueTime,
      timeboxStart: before.timeboxStart,
      timeboxMin: before.timeboxMin,
    },
  };
}
