// The rules of a card row's task details: the statuses the switch offers and which one takes the tab stop, the
// clipped notes, the sub-task summary, the lines after a change and the sentence a failure shows.
import { STATUS_LABELS } from "../../tasks/taskForm";

export const OFFERED_STATUSES = ["todo", "in_progress", "waiting", "done"] as const;
export const UNDO_OFFER_MS = 10_000;
export const NOTE_LINES = 6;
export const NOTE_CHARS = 600;
export const SUBTASKS_SHOWN = 8;

export const REMOVED = "This task was removed.";
export const NOT_READ = "The details could not be read just now.";
export const NOT_CHANGED = "The status could not be changed. Try again.";
export const NOT_UNDONE = "That could not be undone.";
export const UNDONE = "Undone. Everything is as it was.";
export const FINISHED_NOT_LISTED = "This task is finished, so it is not on your list any more.";
export const NOT_OPENED = "That task could not be opened just now. Try again.";

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

/** The button that is in the tab order: the current status's, else the first. */
export function tabStop(current: string): number {
  const at = OFFERED_STATUSES.indexOf(current as (typeof OFFERED_STATUSES)[number]);
  return at < 0 ? 0 : at;
}

/** The button that Left or Right moves the focus to, wrapping around. */
export function arrowTarget(at: number, key: string): number | null {
  const n = OFFERED_STATUSES.length;
  if (key === "ArrowLeft") return (at - 1 + n) % n;
  if (key === "ArrowRight") return (at + 1) % n;
  return null;
}

/** The notes as shown: the first 6 lines, at most 600 characters (then "..."), and whether anything was left out. */
export function clipNotes(notes: string): { text: string; clipped: boolean } {
  const whole = notes.trim();
  const lines = whole.split("\n");
  let kept = lines.slice(0, NOTE_LINES).join("\n");
  let clipped = lines.length > NOTE_LINES;
  const chars = Array.from(kept);
  if (chars.length > NOTE_CHARS) {
    kept = `${chars.slice(0, NOTE_CHARS).join("").trimEnd()}...`;
    clipped = true;
  }
  return { text: kept, clipped };
}

export interface Sub {
  id: number;
  title: string;
  status: string;
}

export function subtaskSummary(subtasks: readonly Sub[]): { label: string; shown: Sub[]; rest: number } | null {
  const live = subtasks.filter((s) => s.status !== "removed");
  if (live.length === 0) return null;
  const done = live.filter((s) => s.status === "done").length;
  return {
    label: `Sub-tasks, ${done} of ${live.length} done`,
    shown: live.slice(0, SUBTASKS_SHOWN),
    rest: Math.max(0, live.length - SUBTASKS_SHOWN),
  };
}

export function stillOpen(openSubtasks: number): string {
  return openSubtasks === 1
    ? "1 sub-task is still open. Finish it first."
    : `${openSubtasks} sub-tasks are still open. Finish them first.`;
}

export function goalSentence(name: string): string {
  return `All tasks for ${name} are done. It is now a finished goal.`;
}

export function doneLine(nextDay: string | null, goal: string | null): string {
  const first = nextDay ? `Marked done. The next one is ${nextDay}.` : "Marked done.";
  return goal ? `${first} ${goalSentence(goal)}` : first;
}

export function movedLine(status: string): string {
  return `Moved to ${statusLabel(status)}.`;
}

/** A status change can be taken back unless it left "done" or "removed". */
export function undoableMove(before: string): boolean {
  return before !== "done" && before !== "removed";
}

export function openNote(outcome: "gone" | "done" | "opened"): string | null {
  if (outcome === "done") return FINISHED_NOT_LISTED;
  if (outcome === "gone") return REMOVED;
  return null;
}
