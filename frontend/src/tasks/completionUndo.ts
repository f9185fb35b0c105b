// What a screen keeps after completing a task so that it can take the completion back, and the taking back.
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

type UndoCalls = Pick<TaskApi, "setStatus" | "remove" | "update">;

export async function undoCompletion(api: UndoCalls, record: CompletionRecord): Promise<void> {
  if (record.repeating) {
    await api.setStatus(record.recordId, "todo", true);
    await api.remove(record.recordId);
    await api.update(record.before.id, { dueDate: record.before.dueDate, dueTime: record.before.dueTime });
    return;
  }
  await api.setStatus(record.before.id, record.before.status, true);
  for (const child of record.children) await api.setStatus(child.id, child.status, true);
}
