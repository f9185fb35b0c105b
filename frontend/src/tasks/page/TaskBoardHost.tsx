// The board view of the tasks page: reads the open and done tasks, passes them through the goal filter, sends
// what the board reports, opens a task in the page's side panel, marks one done through its finishing moment,
// and floats the spoken status line beside a card whose microphone was pressed.
import { useEffect, useMemo, useState } from "react";
import { Button } from "../../kit";
import { BoardView, type BoardActions } from "../board/BoardView";
import type { ColumnId } from "../board/boardModel";
import { FloatingStatus } from "../board/FloatingStatus";
import { placementSentence, undoPatch } from "../calendar/calendarModel";
import { addDays, localMinute } from "../calendar/days";
import { passesGoalFilter, type GoalFilter } from "../goalFilter";
import { movedToStatusText, movedToText } from "../labels";
import { StatusLine, type StatusAction } from "../StatusLine";
import { taskApi } from "../taskApi";
import type { Task } from "../types";
import { focusOnceShown, NOTICE_UNDO } from "../undoFocus";
import { taskChanges, type Notify } from "./taskChanges";

export const BOARD_READ_FAILED = "The board could not be read just now. Try again in a moment.";

export interface TaskBoardHostProps {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  onNotice: Notify;
  openTask(id: number, edit?: "title"): void;
  /** Marks an open task done through the page's finishing moment, its note box starting with `note`. */
  finishTask(task: Task, note?: string): void;
}

export function TaskBoardHost({ version, today, goalFilter, onNotice, openTask, finishTask }: TaskBoardHostProps) {
  const [tasks, setTasks] = useState<Task[]>([]);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [speakingId, setSpeakingId] = useState<number | null>(null);
  const [settled, setSettled] = useState<{ id: number } | null>(null);

  useEffect(() => {
    let alive = true;
    Promise.all([taskApi.list({ view: "all" }), taskApi.list({ view: "done", limit: 500 })])
      .then(([open, done]) => {
        if (!alive) return;
        setTasks([...open.rows, ...done.rows]);
        setFailed(false);
      })
      .catch(() => alive && setFailed(true));
    return () => {
      alive = false;
    };
  }, [version, attempt]);

  const shown = useMemo(() => tasks.filter((t) => passesGoalFilter(t, goalFilter)), [tasks, goalFilter]);
  const { change, finish } = taskChanges(onNotice);
  const setStatus = (task: Task, status: ColumnId) =>
    change(() => taskApi.setStatus(task.id, status), movedToStatusText(status), () => taskApi.setStatus(task.id, task.status, true), task.id);
  const actions: BoardActions<Task> = {
    open: (task, edit) => openTask(task.id, edit ? "title" : undefined),
    tick: (task) => (task.status === "done" ? finish(task) : finishTask(task)),
    star: (task) => change(() => taskApi.update(task.id, { starred: !task.starred }), null),
    status: setStatus,
    tomorrow: (task) =>
      change(
        () => taskApi.update(task.id, { dueDate: addDays(today, 1) }),
        movedToText(addDays(today, 1), task.dueTime, today),
        () => taskApi.update(task.id, undoPatch(task)),
        task.id,
      ),
    // The removed card takes its More button away: the notice that tells it, with its Undo, takes the focus.
    remove: (task) =>
      change(() => taskApi.remove(task.id), `Removed "${task.title}".`, () => taskApi.restore(task.id), task.id).then(() =>
        focusOnceShown(NOTICE_UNDO),
      ),
    say: (task) => setSpeakingId((id) => (id === task.id ? null : task.id)),
  };

  // The task whose status line is open, as last read; the line closes when the task is gone or done.
  const speaking = speakingId === null ? null : (tasks.find((t) => t.id === speakingId && t.status !== "done") ?? null);
  const applySpoken = (task: Task, action: StatusAction) => {
    setSpeakingId(null);
    if (action.kind === "move") {
      void change(
        () => taskApi.update(task.id, { dueDate: action.date }),
        placementSentence(task, { date: action.date }, today),
        () => taskApi.update(task.id, undoPatch(task)),
        task.id,
      );
      return;
    }
    setSettled({ id: task.id });
    if (action.kind === "done") finishTask(task, action.note);
    else void setStatus(task, action.status);
  };

  return (
    <>
      {failed && (
        <div className="k-alert k-alert-danger" role="alert">
          <span>{BOARD_READ_FAILED}</span>
          <Button size="sm" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </Button>
        </div>
      )}
      <BoardView
        tasks={shown}
        today={today}
        nowMinute={localMinute()}
        actions={actions}
        settled={settled}
      />
      {speaking && (
        <FloatingStatus anchor={() => document.querySelector<HTMLElement>(`.vx-board [data-task="${speaking.id}"]`)}>
          <StatusLine
            key={speaking.id}
            task={speaking}
            today={today}
            floating
            onApply={(action) => applySpoken(speaking, action)}
            onClose={() => setSpeakingId(null)}
          />
        </FloatingStatus>
      )}
    </>
  );
}
