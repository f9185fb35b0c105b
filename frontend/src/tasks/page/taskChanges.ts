// How the board and the calendar send what the person did: each change runs, tells the pages that tasks changed,
// and shows its sentence with an Undo; a refusal shows as its sentence when it reads as one.
import { completionRecord, undoCompletion } from "../completionUndo";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { Task } from "../types";

export const CHANGE_FAILED = "That change could not be made just now.";

export type Notify = (text: string, undo?: () => void) => void;

/** Why a finish did not happen: the task's sub-tasks still open. */
export function openSubtasksSentence(count: number): string {
  return count === 1 ? "1 sub-task is still open." : `${count} sub-tasks are still open.`;
}

export function taskChanges(onNotice: Notify) {
  const change = async (call: () => Promise<unknown>, text: string | null, undo?: () => Promise<unknown>) => {
    try {
      await call();
      notifyTasksChanged();
      if (text) onNotice(text, undo ? () => void change(undo, null) : undefined);
    } catch (reason) {
      onNotice(plainSentence(reason, CHANGE_FAILED));
    }
  };
  /**
   * Done for an open task (with a note when one was said), undone as a completion is: a repeating task's round
   * taken back, else the old statuses; back to To do (with "Moved to To do.") for a done one. Open sub-tasks keep
   * an open task from finishing, and the notice says so.
   */
  const finish = async (task: Task, note = "") => {
    if (task.status === "done") {
      await change(() => taskApi.setStatus(task.id, "todo"), "Moved to To do.", () => taskApi.complete(task.id, {}));
      return;
    }
    try {
      const reply = await taskApi.complete(task.id, note.trim() ? { note: note.trim() } : {});
      if (!reply.done) {
        onNotice(openSubtasksSentence(reply.openSubtasks));
        return;
      }
      notifyTasksChanged();
      const record = completionRecord(task, reply);
      onNotice("Done.", () => void change(() => undoCompletion(taskApi, record), null));
    } catch (reason) {
      onNotice(plainSentence(reason, CHANGE_FAILED));
    }
  };
  return { change, finish };
}
