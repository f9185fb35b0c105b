// How the board and the calendar send what the person did: each change runs, tells the pages that tasks changed,
// and shows its sentence with an Undo; a refusal shows as its sentence when it reads as one.
import { movedToStatusText } from "../labels";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { Task } from "../types";

export const CHANGE_FAILED = "That change could not be made just now.";

export type Notify = (text: string, undo?: () => void) => void;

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
  /** Done for an open task; back to To do (with "Moved to To do.") for a done one. */
  const finish = (task: Task) =>
    task.status === "done"
      ? change(() => taskApi.setStatus(task.id, "todo"), movedToStatusText("todo"), () => taskApi.complete(task.id, {}))
      : change(() => taskApi.complete(task.id, {}), "Done.", () => taskApi.setStatus(task.id, task.status, true));
  return { change, finish };
}
