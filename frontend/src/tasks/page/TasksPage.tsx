// The tasks page of the main window: the host of the list, the board and the calendar. It keeps its view in
// "vx-tasks-view" and the calendar's span in "vx-tasks-calendar", the goal filter in "vx-tasks-goal-filter",
// reads the goals and categories, holds the add form and the category manager, sends what the board and the
// calendar report (`task_update`, `task_set_status`, `task_complete`) and shows the outcome in its notice line.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Button, PageHeader, SegmentedControl, Select } from "../../kit";
import { invoke } from "../../transport";
import type { PageContext } from "../../main/pageContext";
import { BoardView, type BoardActions } from "../board/BoardView";
import { movedSentence, type ColumnId } from "../board/boardModel";
import { CalendarView, type CalendarActions } from "../calendar/CalendarView";
import { placementPatch, placementSentence, resizePatch, undoPatch, type CalendarMode } from "../calendar/calendarModel";
import { addDays, localMinute } from "../calendar/days";
import { goalFilterLabel, passesGoalFilter, readGoalFilter, writeGoalFilter, type GoalFilter } from "../goalFilter";
import { activeGoalsInOrder, type GoalShape } from "../goals/goalLabels";
import { takeTasksView, useOpenTaskRequests, type OpenTask } from "../openRequests";
import { plainSentence } from "../plainSentence";
import { OPEN_TASKS_VIEW, TASKS_CHANGED, localToday, notifyTasksChanged, offsetMinutes, taskApi } from "../taskApi";
import { TaskPopover } from "../TaskPopover";
import type { Category, Task } from "../types";
import { AddTaskForm } from "./AddTaskForm";
import { CategoryManager } from "./CategoryManager";
import { NoticeLine, useNotice } from "./NoticeLine";
import "./tasksPage.css";

export const VIEW_KEY = "vx-tasks-view";
export const CALENDAR_KEY = "vx-tasks-calendar";
const VIEWS = ["list", "board", "calendar", "mindmap"] as const;
const SPANS = ["day", "week", "month"] as const;
type View = (typeof VIEWS)[number];
const FAILED = "That change could not be made just now.";
const BOARD_READ_FAILED = "The board could not be read just now. Try again in a moment.";

function readChoice<T extends string>(key: string, choices: readonly T[], fallback: T): T {
  try {
    const stored = window.localStorage.getItem(key);
    return (choices as readonly string[]).includes(stored ?? "") ? (stored as T) : fallback;
  } catch {
    return fallback;
  }
}

function writeChoice(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The choice then holds for this visit only.
  }
}

/** The list view's slot: what the page hands a list of its tasks. */
export interface TaskListSlotProps {
  today: string;
  goalFilter: GoalFilter;
  version: number;
  categories: readonly Category[];
  openTask: (request: OpenTask) => void;
}

export interface TasksPageProps extends Partial<PageContext> {
  /** The list view, when the page is given one. */
  list?: (props: TaskListSlotProps) => ReactNode;
}

export function TasksPage({ list }: TasksPageProps) {
  const [view, setViewState] = useState<View>(() => {
    const stored = readChoice<View>(VIEW_KEY, VIEWS, "list");
    return stored === "mindmap" ? "list" : stored;
  });
  const [span, setSpanState] = useState<CalendarMode>(() => readChoice(CALENDAR_KEY, SPANS, "week"));
  const today = localToday();
  const [anchor, setAnchor] = useState(today);
  const [goals, setGoals] = useState<GoalShape[]>([]);
  const [goalFilter, setGoalFilterState] = useState<GoalFilter>(() => readGoalFilter());
  const [categories, setCategories] = useState<Category[]>([]);
  const [version, setVersion] = useState(0);
  const [boardTasks, setBoardTasks] = useState<Task[]>([]);
  const [boardFailed, setBoardFailed] = useState(false);
  const [notice, setNotice] = useNotice();
  const [managing, setManaging] = useState(false);
  const [opened, setOpened] = useState<OpenTask | null>(null);
  const categoriesButton = useRef<HTMLButtonElement>(null);

  const setView = (next: View) => {
    setViewState(next);
    writeChoice(VIEW_KEY, next);
  };
  const setSpan = (next: CalendarMode) => {
    setSpanState(next);
    writeChoice(CALENDAR_KEY, next);
  };
  const setGoalFilter = (next: GoalFilter) => {
    setGoalFilterState(next);
    writeGoalFilter(next);
  };

  const readCategories = useCallback(() => {
    taskApi.categories().then(setCategories).catch(() => undefined);
  }, []);

  useEffect(() => {
    readCategories();
    invoke<GoalShape[]>("goal_list", { today })
      .then((list) => {
        const known = Array.isArray(list) ? list : [];
        setGoals(known);
        setGoalFilterState(readGoalFilter(known));
      })
      .catch(() => setGoals([]));
    // Goals are read once a visit; a filter naming a goal not offered reads as all goals.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const changed = () => setVersion((v) => v + 1);
    window.addEventListener(TASKS_CHANGED, changed);
    return () => window.removeEventListener(TASKS_CHANGED, changed);
  }, []);

  useEffect(() => {
    const take = () => {
      const request = takeTasksView();
      if (request?.view === "list") setView("list");
    };
    take();
    window.addEventListener(OPEN_TASKS_VIEW, take);
    return () => window.removeEventListener(OPEN_TASKS_VIEW, take);
  }, []);

  useOpenTaskRequests(setOpened);

  useEffect(() => {
    if (view !== "board") return;
    let alive = true;
    Promise.all([taskApi.list({ view: "all" }), taskApi.list({ view: "done", limit: 500 })])
      .then(([open, done]) => {
        if (!alive) return;
        setBoardTasks([...open.rows, ...done.rows]);
        setBoardFailed(false);
      })
      .catch(() => alive && setBoardFailed(true));
    return () => {
      alive = false;
    };
  }, [view, version]);

  /** Runs a change; on success tells the pages and shows its notice, on refusal the refusal. */
  const change = async (call: () => Promise<unknown>, text: string | null, undo?: () => Promise<unknown>) => {
    try {
      await call();
      notifyTasksChanged();
      if (text) setNotice({ text, undo: undo ? () => void change(undo, null) : undefined });
    } catch (reason) {
      setNotice({ text: plainSentence(reason, FAILED) });
    }
  };

  const finish = (task: Task) =>
    task.status === "done"
      ? change(() => taskApi.setStatus(task.id, "todo"), "Moved to To do.", () => taskApi.complete(task.id, {}))
      : change(() => taskApi.complete(task.id, {}), "Done.", () => taskApi.setStatus(task.id, task.status, true));

  const boardActions: BoardActions<Task> = {
    open: (task, edit) => setOpened({ id: task.id, how: edit ? "edit_start" : "view" }),
    tick: finish,
    star: (task) => change(() => taskApi.update(task.id, { starred: !task.starred }), null),
    status: (task, status: ColumnId) =>
      change(() => taskApi.setStatus(task.id, status), movedSentence(status), () => taskApi.setStatus(task.id, task.status, true)),
    tomorrow: (task) =>
      change(
        () => taskApi.update(task.id, { dueDate: addDays(today, 1) }),
        "Moved to tomorrow.",
        () => taskApi.update(task.id, undoPatch(task)),
      ),
    remove: (task) => change(() => taskApi.remove(task.id), `Removed "${task.title}".`, () => taskApi.restore(task.id)),
    say: (task) => setOpened({ id: task.id, how: "view" }),
  };

  const calendarActions: CalendarActions<Task> = {
    open: (task) => setOpened({ id: task.id, how: "view" }),
    tick: finish,
    place: (task, placement) => {
      const patch = placementPatch(task, placement);
      if (Object.keys(patch).length === 0) return;
      const undo = task.dueDate ? () => taskApi.update(task.id, undoPatch(task)) : undefined;
      change(() => taskApi.update(task.id, patch), placementSentence(task, placement, today), undo);
    },
    resize: (task, length) =>
      change(() => taskApi.update(task.id, resizePatch(task, length)), null, () => taskApi.update(task.id, undoPatch(task))),
    mode: setSpan,
    anchor: setAnchor,
  };

  const shownBoard = useMemo(() => boardTasks.filter((t) => passesGoalFilter(t, goalFilter)), [boardTasks, goalFilter]);
  const filterValue = goalFilter === "all" ? "all" : String(goalFilter);

  return (
    <section className="vx-tasks-page">
      <PageHeader
        title="Tasks"
        actions={
          <div className="vx-tasks-tools">
            <SegmentedControl
              label="Tasks view"
              size="sm"
              value={view}
              onChange={(id) => setView(id as View)}
              options={[
                { id: "list", label: "List" },
                { id: "board", label: "Board" },
                { id: "calendar", label: "Calendar" },
              ]}
            />
            <Select
              aria-label="Goal filter"
              value={filterValue}
              onChange={(e) => setGoalFilter(e.target.value === "all" ? "all" : e.target.value === "none" ? "none" : Number(e.target.value))}
            >
              <option value="all">{goalFilterLabel("all", goals)}</option>
              <option value="none">{goalFilterLabel("none", goals)}</option>
              {activeGoalsInOrder(goals).map((g) => (
                <option key={g.id} value={String(g.id)}>
                  {goalFilterLabel(g.id, goals)}
                </option>
              ))}
            </Select>
            <Button ref={categoriesButton} size="sm" variant="quiet" aria-expanded={managing} onClick={() => setManaging(!managing)}>
              Categories
            </Button>
          </div>
        }
      />
      {managing && (
        <TaskPopover label="Categories" anchor={categoriesButton.current} onClose={() => setManaging(false)}>
          <CategoryManager categories={categories} onChanged={readCategories} />
        </TaskPopover>
      )}
      <AddTaskForm
        categories={categories}
        goals={goals}
        onCreated={() => {
          notifyTasksChanged();
          setNotice({ text: "Task added." });
        }}
        onCategoriesChanged={readCategories}
        onNotice={setNotice}
      />
      <NoticeLine notice={notice} onDone={() => setNotice(null)} />
      {opened && <p className="vx-tasks-opened" hidden data-task={opened.id} data-how={opened.how} />}
      {view === "board" && (
        <>
          {boardFailed && (
            <div className="k-alert k-alert-danger" role="alert">
              <span>{BOARD_READ_FAILED}</span>
              <Button size="sm" onClick={() => setVersion((v) => v + 1)}>
                Try again
              </Button>
            </div>
          )}
          <BoardView tasks={shownBoard} today={today} offsetMinutes={offsetMinutes()} nowMinute={localMinute()} actions={boardActions} />
        </>
      )}
      {view === "calendar" && (
        <CalendarView
          mode={span}
          anchor={anchor}
          today={today}
          weekStart={0}
          goalFilter={goalFilter}
          version={version}
          read={taskApi.range}
          actions={calendarActions}
        />
      )}
      {view === "list" &&
        (list ? (
          list({ today, goalFilter, version, categories, openTask: setOpened })
        ) : (
          <p className="vx-tasks-empty">Your tasks show here as a list, a board or a calendar.</p>
        ))}
    </section>
  );
}
