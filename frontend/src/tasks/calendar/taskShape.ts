// The fields of a task row (as the task commands reply it) that the board, the calendar and the goal labels read.
import { offsetAt } from "../../state/clock";
import { isPaletteId } from "../report/palette";
export interface TaskShape {
  id: number;
  parentId?: number | null;
  title: string;
  status: string;
  kind?: string;
  paused?: boolean;
  sort: number;
  dueDate?: string | null;
  dueTime?: string | null;
  timeboxMin?: number | null;
  timeboxStart?: string | null;
  deadlineDate?: string | null;
  deadlineTime?: string | null;
  doneAt?: string | null;
  removedAt?: string | null;
  statusAt?: string | null;
  categoryId?: number | null;
  category?: string | null;
  categoryColour?: string | null;
  goalId?: number | null;
  goal?: string | null;
  goalColour?: string | null;
  goalScope?: string | null;
  parentTitle?: string | null;
  priority?: string | null;
  starred?: boolean;
  subtaskCount?: number;
  openSubtasks?: number;
  createdAt?: string;
}

export const isReminderItem = (task: Pick<TaskShape, "kind">) => task.kind === "reminder";
export const isDone = (task: Pick<TaskShape, "status">) => task.status === "done";

/** A UTC stamp "YYYY-MM-DD HH:MM:SS" read as the date and minute on the computer's clock at that moment (so a stamp
 * from the far side of a daylight change keeps the offset it had), or null. */
export function localOfStamp(stamp: string | null | undefined): { date: string; minute: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(stamp ?? "");
  if (!m) return null;
  const utc = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]));
  if (Number.isNaN(utc)) return null;
  const local = new Date(utc + offsetAt(utc) * 60_000);
  const pad = (n: number) => String(n).padStart(2, "0");
  return {
    date: `${local.getUTCFullYear()}-${pad(local.getUTCMonth() + 1)}-${pad(local.getUTCDate())}`,
    minute: local.getUTCHours() * 60 + local.getUTCMinutes(),
  };
}

/** Sort number, then id. */
export function bySortThenId(a: TaskShape, b: TaskShape): number {
  return a.sort - b.sort || a.id - b.id;
}


/** A stored colour id as a CSS colour: a "#" colour as it stands, a palette id as its token, else none. */
export function colourValue(colour: string | null | undefined): string | undefined {
  if (!colour) return undefined;
  if (/^#[0-9a-fA-F]{3,8}$/.test(colour)) return colour;
  return isPaletteId(colour) ? `var(--cat-${colour})` : undefined;
}
