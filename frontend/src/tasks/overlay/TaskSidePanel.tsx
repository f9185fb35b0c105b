// The task side panel of the Tasks page: the task read afresh whenever the page's version changes, a head with
// "Mark done", the microphone and the close button, and the task's detail below in its inline look, whose status
// pill is the panel's status control. It closes itself when the task turns out removed, and on Escape unless an edit
// in it is not saved yet.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { placementSentence, undoPatch } from "../calendar/calendarModel";
import { taskChanges, type Notify } from "../page/taskChanges";
import { StatusLine, type StatusAction } from "../StatusLine";
import { TaskDetailPanel, type EditFocus } from "../TaskDetailPanel";
import { taskApi } from "../taskApi";
import { STATUS_LABELS } from "../taskForm";
import type { Task, TaskDetail } from "../types";
import "./overlay.css";

export const PANEL_READ_FAILED = "This task could not be read just now. Close it and open it again.";

export interface TaskSidePanelProps {
  taskId: number;
  /** The page's change counter: a new value reads the task again. */
  version: number;
  today: string;
  /** Open the task form with the focus in this field; a new `request` asks again. */
  edit?: { focus: EditFocus; request: number } | null;
  onClose(): void;
  /** "Mark done" (or done said on the status line): the page shows its finishing moment for the task. */
  onFinish(task: Task, note?: string): void;
  onNotice: Notify;
}

/**
 * Whether the panel holds an edit that is not saved: the task form is open (its Save button shows) or a text
 * field of the detail, such as a new sub-task, has words in it.
 */
export function holdsUnsavedEdit(body: HTMLElement | null): boolean {
  if (!body) return false;
  if (body.querySelector(".tk-detail-actions")) return true;
  return [...body.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input[type=text], input:not([type]), textarea")].some(
    (field) => field.value.trim() !== "",
  );
}

/** Escape elsewhere on the page belongs to what has the focus when that is a field, a dialog or a menu. */
function escapeIsOthers(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName)) return true;
  return target.closest('[role="dialog"], [role="menu"], .k-popover') !== null;
}

export function TaskSidePanel({ taskId, version, today, edit = null, onClose, onFinish, onNotice }: TaskSidePanelProps) {
  const [read, setRead] = useState<TaskDetail | null>(null);
  const [failed, setFailed] = useState(false);
  const [speaking, setSpeaking] = useState(false);
  const panel = useRef<HTMLElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLDivElement>(null);

  const closeUnlessEditing = useCallback(() => {
    if (!holdsUnsavedEdit(body.current)) onClose();
  }, [onClose]);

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
    setSpeaking(false);
    panel.current?.focus({ preventScroll: true });
  }, [taskId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const target = e.target instanceof Node ? e.target : null;
      // The detail and the status line take their own Escape; the head's buttons and the rest of the page do not.
      const inPanel = target !== null && panel.current?.contains(target);
      if (inPanel && !head.current?.contains(target) && target !== panel.current) return;
      if (!inPanel && escapeIsOthers(e.target)) return;
      closeUnlessEditing();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [closeUnlessEditing]);

  const task = read?.task ?? null;
  const { change } = taskChanges(onNotice);
  const setStatus = (to: string) => {
    if (!task || to === task.status) return;
    return change(() => taskApi.setStatus(task.id, to), `Moved to ${STATUS_LABELS[to] ?? "that status"}.`, () => taskApi.setStatus(task.id, task.status, true));
  };
  const applySpoken = (action: StatusAction) => {
    setSpeaking(false);
    if (!task) return;
    if (action.kind === "done") onFinish(task, action.note);
    else if (action.kind === "status") void setStatus(action.status);
    else
      void change(
        () => taskApi.update(task.id, { dueDate: action.date }),
        placementSentence(task, { date: action.date }, today),
        () => taskApi.update(task.id, undoPatch(task)),
      );
  };

  return (
    <aside className="tk-panel" aria-label={task ? `Task: ${task.title}` : "Task"} ref={panel} tabIndex={-1}>
      <div className="tk-panel-head" ref={head}>
        {task && task.status !== "done" && (
          <Button size="sm" icon="check" onClick={() => onFinish(task)}>
            Mark done
          </Button>
        )}
        {task && (
          <Button
            size="sm"
            variant="quiet"
            icon="mic"
            iconOnly
            aria-label="Say how it is going"
            title="Say how it is going"
            aria-pressed={speaking}
            onClick={() => setSpeaking(!speaking)}
          />
        )}
        <Button
          size="sm"
          variant="quiet"
          icon="x"
          iconOnly
          aria-label="Close this task"
          title="Close this task"
          className="tk-panel-close"
          onClick={onClose}
        />
      </div>
      {speaking && task && (
        <StatusLine task={task} today={today} onApply={applySpoken} onClose={() => setSpeaking(false)} />
      )}
      <div className="tk-panel-body" ref={body}>
        {failed ? (
          <p className="tk-problem" role="alert">
            {PANEL_READ_FAILED}
          </p>
        ) : (
          task && (
            <TaskDetailPanel
              key={task.id}
              task={task}
              statusControl={{ status: (_, to) => setStatus(to), done: (t) => onFinish(t) }}
              startEditing={edit !== null}
              editRequest={edit?.request ?? 0}
              editFocus={edit?.focus}
              onNotice={onNotice}
              onClose={closeUnlessEditing}
            />
          )
        )}
      </div>
    </aside>
  );
}
