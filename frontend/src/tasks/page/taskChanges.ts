// How the board and the calendar send what the person did: each change runs, tells the pages that tasks changed,
// and shows its sentence with an Undo; a refusal shows as its sentence when it reads as one. A reply that names a
// goal the change finished raises the window's goal notice, whose Undo is the change's own.
import { noticeGoalFinished, quietly } from "../goalNotice";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { GoalRef, Task } from "../types";

export const CHANGE_FAILED = "That change could not be made just now.";

export type Notify = (text: string, undo?: () => void) => void;

function goalFinishedBy(reply: unknown): GoalRef | null {
  const goal = reply && typeof reply === "object" ? (reply as { goalFinished?: GoalRef | null }).goalFinished : null;
  return goal ?? null;
}

export function taskChanges(onNotice: Notify) {
  const change = async (call: () => Promise<unknown>, text: string | null, undo?: () => Promise<unknown>) => {
    try {
      const reply = await call();
      notifyTasksChanged();
      if (text) onNotice(text, undo ? () => void change(undo, null) : undefined);
      const finished = goalFinishedBy(reply);
      if (finished) void noticeGoalFinished(finished, undo && (() => void quietly(() => change(undo, null))));
    } catch (reason) {
      onNotice(plainSentence(reason, CHANGE_FAILED));
    }
  };
  /** Done for an open task; back to To do (with "Moved to To do.") for a done one. */
  const finish = (task: Task) =>
    task.status === "done"
      ? change(() => taskApi.setStatus(task.id, "todo"), "Moved to To do.", () => taskApi.complete(task.id, {}))
      : change(() => taskApi.complete(task.id, {}), "Done.", () => taskApi.setStatus(task.id, task.status, true));
  return { change, finish };
}
