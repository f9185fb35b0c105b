// How the board and the calendar send what the person did: each change runs, tells the pages that tasks changed,
// and shows its sentence with an Undo; a refusal shows as its sentence when it reads as one. A reply that names a
// goal the change finished raises the window's goal notice, whose Undo is the change's own. After an Undo the
// task's card, chip or block takes the focus that the pressed Undo leaves.
import { noticeGoalFinished, quietly } from "../goalNotice";
import { movedToStatusText } from "../labels";
import { plainSentence } from "../plainSentence";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { GoalRef, Task } from "../types";
import { focusOnceShown, taskSpot } from "../undoFocus";

export const CHANGE_FAILED = "That change could not be made just now.";

export type Notify = (text: string, undo?: () => void) => void;

function goalFinishedBy(reply: unknown): GoalRef | null {
  const goal = reply && typeof reply === "object" ? (reply as { goalFinished?: GoalRef | null }).goalFinished : null;
  return goal ?? null;
}

export function taskChanges(onNotice: Notify) {
  const change = async (call: () => Promise<unknown>, text: string | null, undo?: () => Promise<unknown>, taskId?: number) => {
    const takeBack = undo && (() => {
      if (taskId !== undefined) focusOnceShown(taskSpot(taskId));
      return change(undo, null);
    });
    try {
      const reply = await call();
      notifyTasksChanged();
      if (text) onNotice(text, takeBack ? () => void takeBack() : undefined);
      const finished = goalFinishedBy(reply);
      if (finished) void noticeGoalFinished(finished, takeBack && (() => void quietly(takeBack)));
    } catch (reason) {
      onNotice(plainSentence(reason, CHANGE_FAILED));
    }
  };
  /** Done for an open task; back to To do (with "Moved to To do.") for a done one. */
  const finish = (task: Task) =>
    task.status === "done"
      ? change(() => taskApi.setStatus(task.id, "todo"), movedToStatusText("todo"), () => taskApi.complete(task.id, {}), task.id)
      : change(() => taskApi.complete(task.id, {}), "Done.", () => taskApi.setStatus(task.id, task.status, true), task.id);
  return { change, finish };
}
