// The board view of the tasks page: reads the open and done tasks, passes them through the goal filter, sends
// what the board reports, and shows a task it opens in the detail panel.
import { useEffect, useMemo, useState } from "react";
import { Button } from "../../kit";
import { BoardView, type BoardActions } from "../board/BoardView";
import { movedSentence } from "../board/boardModel";
import { undoPatch } from "../calendar/calendarModel";
import { addDays, localMinute } from "../calendar/days";
import { passesGoalFilter, type GoalFilter } from "../goalFilter";
import { TaskDetailPanel } from "../TaskDetailPanel";
import { offsetMinutes, taskApi } from "../taskApi";
import type { Category, Task } from "../types";
import { taskChanges, type Notify } from "./taskChanges";

export const BOARD_READ_FAILED = "The board could not be read just now. Try again in a moment.";

export interface TaskBoardHostProps {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  categories?: Category[];
  onNotice: Notify;
}

export function TaskBoardHost({ version, today, goalFilter, categories, onNotice }: TaskBoardHostProps) {
  const [tasks, setTasks] = useState<Task[]>([]);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [opened, setOpened] = useState<Task | null>(null);
  const [editAsked, setEditAsked] = useState<number | null>(null);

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
  const { change, finish, statusControl } = taskChanges(onNotice);
  const actions: BoardActions<Task> = {
    open: (task, edit) => {
      setOpened(task);
      setEditAsked(edit ? Date.now() : null);
    },
    tick: finish,
    star: (task) => change(() => taskApi.update(task.id, { starred: !task.starred }), null),
    status: (task, status) =>
      change(() => taskApi.setStatus(task.id, status), movedSentence(status), () => taskApi.setStatus(task.id, task.status, true)),
    tomorrow: (task) =>
      change(() => taskApi.update(task.id, { dueDate: addDays(today, 1) }), "Moved to tomorrow.", () =>
        taskApi.update(task.id, undoPatch(task)),
      ),
    remove: (task) => change(() => taskApi.remove(task.id), `Removed "${task.title}".`, () => taskApi.restore(task.id)),
    say: (task) => setOpened(task),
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
      {opened && (
        <TaskDetailPanel
          task={opened}
          categories={categories}
          startEditing={editAsked !== null}
          editRequest={editAsked ?? 0}
          statusControl={statusControl}
          onNotice={onNotice}
          onClose={() => setOpened(null)}
        />
      )}
    </>
  );
}
