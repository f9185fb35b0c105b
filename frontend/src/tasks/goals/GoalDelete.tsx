// The confirmation before a goal is deleted, shared by the goal list and the goal page: its tasks stay, only the
// goal tag comes off them.
import { useState } from "react";
import { Button } from "../../kit";
import { plainSentence } from "../plainSentence";
import { notifyGoalsChanged, notifyTasksChanged } from "../taskApi";
import { deleteGoalBody, deleteGoalTitle } from "./goalLabels";
import { goalsApi } from "./goalsApi";

export const DELETE_FAILED = "The goal could not be deleted. Try again.";
export const DELETED_NOTICE = "The goal is deleted. Its tasks stay.";

export interface GoalDeleteProps {
  id: number;
  name: string;
  /** The goal's tasks, removed ones included. */
  taskCount: number;
  onKeep(): void;
  onDeleted(): void;
  /** When given, a failure goes there and the confirmation closes; else it shows inside. */
  onFailed?(text: string): void;
}

export function GoalDelete({ id, name, taskCount, onKeep, onDeleted, onFailed }: GoalDeleteProps) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const remove = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await goalsApi.remove(id);
      notifyGoalsChanged();
      notifyTasksChanged();
      onDeleted();
    } catch (reason) {
      const text = plainSentence(reason, DELETE_FAILED);
      if (onFailed) onFailed(text);
      else setProblem(text);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="alertdialog" aria-label="Delete this goal" className="gl-confirm">
      <strong>{deleteGoalTitle(name)}</strong>
      <p>{deleteGoalBody(taskCount)}</p>
      {problem && (
        <p className="gl-problem" role="alert">
          {problem}
        </p>
      )}
      <div className="gl-buttons">
        <Button size="sm" variant="danger" busy={busy} onClick={() => void remove()}>
          Delete goal
        </Button>
        <Button size="sm" variant="quiet" onClick={onKeep}>
          Keep it
        </Button>
      </div>
    </div>
  );
}
