// The task side panel of the Tasks page: the task read afresh whenever the page's version changes, a head with
// the status, "Mark done", the microphone and the close button, and the task's detail below. It closes itself when
// the task turns out removed, and on Escape unless an edit is unsaved.
import { useEffect, useState, type ReactNode } from "react";
import { invoke } from "../../transport";
import { taskApi } from "../taskApi";
import { statusChoices } from "../taskForm";
import { whenLine } from "../labels";
import type { Task, TaskDetail } from "../types";
import "./overlay.css";

export const PANEL_READ_FAILED = "This task could not be read just now. Close it and open it again.";

export interface TaskSidePanelProps {
  taskId: number;
  /** The page's change counter: a new value reads the task again. */
  version: number;
  today: string;
  onClose(): void;
  /** "Mark done": the page shows its finishing moment for the task. */
  onFinish(task: Task): void;
  /** An edit in the detail is not saved yet: Escape leaves the panel open. */
  dirty?: boolean;
  /** The detail of the task; without one the panel shows its when-line and notes. */
  detail?: (detail: TaskDetail) => ReactNode;
}

export function TaskSidePanel({ taskId, version, today, onClose, onFinish, dirty = false, detail }: TaskSidePanelProps) {
  const [read, setRead] = useState<TaskDetail | null>(null);
  const [failed, setFailed] = useState(false);
  const [statusProblem, setStatusProblem] = useState("");

  useEffect(() => {
    let current = true;
    taskApi.get(taskId).then(
      (found) => {
        if (!current) return;
        if (found.task.status === "removed") return onClose();
        setRead(found);
        setFailed(false);
      },
      () => current && setFailed(true),
    );
    return () => {
      current = false;
    };
  }, [taskId, version, onClose]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !dirty && !e.defaultPrevented) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [dirty, onClose]);

  const task = read?.task ?? null;
  const setStatus = (status: string) => {
    if (!task) return;
    setStatusProblem("");
    taskApi.setStatus(task.id, status).then(
      (changed) => setRead((r) => (r ? { ...r, task: changed } : r)),
      () => setStatusProblem("The status could not be changed. Try again."),
    );
  };

  return (
    <aside className="tk-panel" aria-label="Task">
      <div className="tk-panel-head">
        {task && (
          <select aria-label="Status" value={task.status} onChange={(e) => setStatus(e.target.value)}>
            {statusChoices(task.status).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        )}
        {task && task.status !== "done" && (
          <button type="button" onClick={() => onFinish(task)}>
            Mark done
          </button>
        )}
        <button type="button" aria-label="Say how it is going" onClick={() => invoke("toggle_dictation_click").catch(() => {})}>
          🎙
        </button>
        <button type="button" aria-label="Close this task" className="tk-panel-close" onClick={onClose}>
          ×
        </button>
      </div>
      {failed ? (
        <p className="tk-panel-problem" role="alert">
          {PANEL_READ_FAILED}
        </p>
      ) : read && task ? (
        <div className="tk-panel-body">
          <h2 className="tk-panel-title">{task.title}</h2>
          {statusProblem && <p className="tk-panel-problem">{statusProblem}</p>}
          {detail ? (
            detail(read)
          ) : (
            <>
              <p className="tk-panel-when">{whenLine(task, today)}</p>
              {task.notes && <p className="tk-panel-notes">{task.notes}</p>}
            </>
          )}
        </div>
      ) : null}
    </aside>
  );
}
