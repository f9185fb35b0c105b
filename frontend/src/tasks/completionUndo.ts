// Completing a task from a screen, what the screen keeps so that it can take the completion back, and the taking
// back (quietly when the goal notice's Undo asks for it, so its replies raise no notice of their own).
import { quietly } from "./goalNotice";
import type { TaskApi } from "./taskApi";
import type { CompleteReply, Task } from "./types";

export interface CompletionRecord {
  /** The row that holds the round: the done copy of a repeating task, else the task itself. */
  recordId: number;
  before: Task;
  repeating: boolean;
  /** Sub-tasks completed with it, with the statuses they had. */
  children: { id: number; status: string }[];
}

export const UNDO_FAILED = "That could not be undone. The task is kept as completed.";
export const UNDO_OFFERED_MS = 6000;

export function completionRecord(
  before: Task,
  reply: CompleteReply,
  children: { id: number; status: string }[] = [],
): CompletionRecord {
  return { recordId: reply.recordId ?? before.id, before, repeating: reply.nextDueDate !== null, children };
}

type UndoCalls = Pick<TaskApi, "setStatus" | "undoRound">;
type CompleteCalls = Pick<TaskApi, "get" | "complete">;

/** The sub-tasks still open, with their statuses, so that an undo can give each its own back. */
async function openChildren(api: Pick<TaskApi, "get">, id: number): Promise<{ id: number; status: string }[]> {
  const detail = await api.get(id);
  return detail.subtasks.filter((s) => s.status !== "done" && s.status !== "removed").map((s) => ({ id: s.id, status: s.status }));
}

export type Completion =
  | { done: false; openSubtasks: number }
  | { done: true; reply: CompleteReply; record: CompletionRecord };

/** Marks the task done (with its open sub-tasks when asked, their statuses kept first), asking for a cheer. */
export async function completeTask(api: CompleteCalls, task: Task, withChildren: boolean): Promise<Completion> {
  const children = withChildren ? await openChildren(api, task.id) : [];
  const reply = await api.complete(task.id, { completeChildren: withChildren }, true);
  if (!reply.done) return { done: false, openSubtasks: reply.openSubtasks };
  return { done: true, reply, record: completionRecord(task, reply, children) };
}

export async function undoCompletion(api: UndoCalls, record: CompletionRecord): Promise<void> {
  if (record.repeating) {
    await api.undoRound(record.recordId, record.before.dueDate, record.before.dueTime);
    return;
  }
  await api.setStatus(record.before.id, record.before.status, true);
  for (const child of record.children) await api.setStatus(child.id, child.status, true);
}

/** Takes a completion back; from the goal notice's Undo it runs quietly. */
export function takeBack(api: UndoCalls, record: CompletionRecord, fromGoalNotice = false): Promise<void> {
  const run = () => undoCompletion(api, record);
  return fromGoalNotice ? quietly(run) : run();
}
