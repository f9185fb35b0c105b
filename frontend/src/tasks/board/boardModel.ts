// The board's columns and card words, free of the page: which top-level tasks go in which column and in what
// order, the done column's last seven days, the in-progress hint, a card's date and done words, and what a drop
// on a column asks of the page.
import { SHORT_WEEKDAYS, addDays, daysBetween, minuteOfDay, parts, weekdayOf } from "../calendar/days";
import { dayLabel, shortMonth, spanText } from "../calendar/dayWords";
import { clockOfMinute, wallSpan } from "../../state/clock";
import { deadlineText } from "../labels";
import { bySortThenId, isReminderItem, localOfStamp, type TaskShape } from "../calendar/taskShape";

export type ColumnId = "todo" | "in_progress" | "waiting" | "done";

export const COLUMNS: readonly { id: ColumnId; label: string; empty: string }[] = [
  { id: "todo", label: "To do", empty: "Nothing to start." },
  { id: "in_progress", label: "In progress", empty: "Drag a task here when you start it." },
  { id: "waiting", label: "Waiting", empty: "Nothing is waiting on anyone." },
  { id: "done", label: "Done this week", empty: "Nothing finished yet this week." },
];

export const OPEN_STATUSES: readonly ColumnId[] = ["todo", "in_progress", "waiting"];
export const IN_PROGRESS_HINT = "Two at a time keeps things moving.";
export const IN_PROGRESS_HINT_AT = 3;
export const SETTLE_MS = 1200;

export function columnLabel(id: string): string {
  return COLUMNS.find((c) => c.id === id)?.label ?? id;
}

/** A task the board places: top-level, not a reminder item, in one of the four statuses. */
export function isBoardTask(task: TaskShape): boolean {
  return task.parentId == null && !isReminderItem(task) && COLUMNS.some((c) => c.id === task.status);
}

/**
 * Dated first by day, then time (untimed after timed), sort number, id; then the undated by sort number, id. Each
 * task's key is worked out once, not at every comparison, so a column of thousands sorts at once.
 */
function sortedOpen<T extends TaskShape>(tasks: T[]): T[] {
  const keyed = tasks.map((task) => ({ task, date: task.dueDate ?? "", time: minuteOfDay(task.dueTime) ?? 1440 }));
  keyed.sort((a, b) => {
    if (!a.date !== !b.date) return a.date ? -1 : 1;
    if (a.date !== b.date) return a.date < b.date ? -1 : 1;
    return a.time - b.time || bySortThenId(a.task, b.task);
  });
  return keyed.map((k) => k.task);
}

export type Columns<T extends TaskShape = TaskShape> = Record<ColumnId, T[]>;

/** The four columns of the board from the page's open and done tasks. */
export function boardColumns<T extends TaskShape>(tasks: readonly T[], today: string): Columns<T> {
  const columns: Columns<T> = { todo: [], in_progress: [], waiting: [], done: [] };
  const weekAgo = addDays(today, -6);
  const doneStamp = new Map<number, string>();
  for (const task of tasks) {
    if (!isBoardTask(task)) continue;
    if (task.status !== "done") {
      columns[task.status as ColumnId].push(task);
      continue;
    }
    const local = localOfStamp(task.doneAt);
    if (!local || local.date < weekAgo || local.date > today) continue;
    doneStamp.set(task.id, task.doneAt ?? "");
    columns.done.push(task);
  }
  for (const id of OPEN_STATUSES) columns[id] = sortedOpen(columns[id]);
  columns.done.sort((a, b) => {
    const sa = doneStamp.get(a.id) ?? "";
    const sb = doneStamp.get(b.id) ?? "";
    return sa !== sb ? (sa < sb ? 1 : -1) : b.id - a.id;
  });
  return columns;
}

/** "today", "yesterday", the short weekday within the last week, else day and month. */
export function recentDayWords(date: string, today: string): string {
  const ago = daysBetween(date, today);
  if (ago === 0) return "today";
  if (ago === 1) return "yesterday";
  if (ago > 1 && ago < 7) return SHORT_WEEKDAYS[weekdayOf(date)];
  const { day, month } = parts(date);
  return `${shortMonth(month)} ${day}`;
}

/** "Done today", "Done Tue", "Done 3 Feb"; "Done" without a done stamp. */
export function doneWords(task: TaskShape, today: string): string {
  const local = localOfStamp(task.doneAt);
  return local ? `Done ${recentDayWords(local.date, today)}` : "Done";
}

/** "since Mon" for a waiting card, from the moment its status was set; nothing without one. */
export function waitingSince(task: TaskShape, today: string): string {
  const local = localOfStamp(task.statusAt);
  return local ? `since ${recentDayWords(local.date, today)}` : "";
}

export interface CardDate {
  text: string;
  late: boolean;
}

/** The date words of an open card: its due day (late once passed), else its deadline; null with neither. */
export function cardDate(task: TaskShape, today: string, nowMinute: number): CardDate | null {
  if (!task.dueDate) {
    if (!task.deadlineDate) return null;
    const deadlineMinute = minuteOfDay(task.deadlineTime) ?? 1440;
    const passed = task.deadlineDate < today || (task.deadlineDate === today && deadlineMinute <= nowMinute);
    if (passed) return { text: `was due ${dayLabel(task.deadlineDate, today)}`, late: true };
    return { text: deadlineText({ deadlineDate: task.deadlineDate, deadlineTime: task.deadlineTime ?? null }, today), late: false };
  }
  const minute = minuteOfDay(task.dueTime);
  // The start as the clock shows it when it rings: a time in a gap is the gap's end.
  const start = minute === null ? null : wallSpan(task.dueDate, minute, 0).start;
  const span = task.dueTime ? spanText(task.dueTime, task.timeboxMin, task.dueDate) : "";
  if (task.dueDate < today) return { text: `was ${dayLabel(task.dueDate, today)}`, late: true };
  if (task.dueDate === today) {
    if (start !== null && start < nowMinute) return { text: `was ${clockOfMinute(start)}`, late: true };
    return { text: span || "Today", late: false };
  }
  return { text: span ? `${dayLabel(task.dueDate, today)}, ${span}` : dayLabel(task.dueDate, today), late: false };
}

/** "2 of 5" sub-tasks done, or nothing without sub-tasks. */
export function subtaskProgress(task: TaskShape): string {
  const total = task.subtaskCount ?? 0;
  if (total <= 0) return "";
  return `${total - (task.openSubtasks ?? 0)} of ${total}`;
}

export type ColumnDrop = { kind: "none" } | { kind: "finish" } | { kind: "status"; status: ColumnId };

/** What dropping a card on a column asks: nothing on its own column, a finish on Done, else a status change. */
export function dropOnColumn(task: TaskShape, column: ColumnId): ColumnDrop {
  if (!isBoardTask(task) || task.status === column) return { kind: "none" };
  if (column === "done") return { kind: "finish" };
  return { kind: "status", status: column };
}
