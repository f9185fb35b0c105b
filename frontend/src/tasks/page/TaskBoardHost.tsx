// The board view of the tasks page: reads the open and done tasks, passes them through the goal filter, sends
// what the board reports, opens a task in the page's side panel and marks one done through its finishing moment.
import { useEffect, useMemo, useState } from "react";
import { Button } from "../../kit";
import { BoardView, type BoardActions } from "../board/BoardView";
import { movedSentence } from "../board/boardModel";
import { undoPatch } from "../calendar/calendarModel";
import { addDays, localMinute } from "../calendar/days";
import { passesGoalFilter, type GoalFilter } from "../goalFilter";
import { offsetMinutes, taskApi } from "../taskApi";
import type { Task } from "../types";
import { taskChanges, type Notify } from "./taskChanges";

export const BOARD_READ_FAILED = "The board could not be read just now. Try again in a moment.";

export interface TaskBoardHostProps {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  onNotice: Notify;
  openTask(id: number, edit?: "title"): void;
  finishTask(task: Task): void;
}

export function TaskBoardHost({ version, today, goalFilter, onNotice, openTask, finishTask }: TaskBoardHostProps) {
  const [tasks, setTasks] = useState<Task[]>([]);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);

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
  const actions: BoardActions<Task> = {
    open: (task, edit) => openTask(task.id, edit ? "title" : undefined),
    tick: (task) => (task.status === "done" ? finish(task) : finishTask(task)),
    star: (task) => change(() => taskApi.update(task.id, { starred: !task.starred }), null),
    status: (task, status) =>
      change(() => taskApi.setStatus(task.id, status), movedSentence(status), () => taskApi.setStatus(task.id, task.status, true)),
    tomorrow: (task) =>
      change(() => taskApi.update(task.id, { dueDate: addDays(today, 1) }), "Moved to tomorrow.", () =>
        taskApi.update(task.id, undoPatch(task)),
      ),
    remove: (task) => change(() => taskApi.remove(task.id), `Removed "${task.title}".`, () => taskApi.restore(task.id)),
    say: (task) => openTask(task.id),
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
      <BoardView tasks={shown} today={today} offsetMinutes={offsetMinutes()} nowMinute={localMinute()} actions={actions} />
    </>
  );
}
