// The Tasks page: its header, the switch between its views (kept in "vx-tasks-view"), the goal filter, the
// category manager, the add form and the notice line. The views are the entries of TASK_VIEWS. It also takes a
// request to open one of its views ("vx-open-tasks-view") and open-task requests of the quick-add window. The views
// open a task in the page's side panel and mark one done through its finishing moment (overlay/TaskOverlay).
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Button, PageHeader, SegmentedControl, Select } from "../kit";
import { CarriedNotes, type CarriedNote } from "./CarriedNote";
import { CompletedView } from "./CompletedView";
import { goalFilterLabel, readGoalFilter, writeGoalFilter, type GoalFilter } from "./goalFilter";
import { closeGoalNotice, useGoalNotice } from "./goalNotice";
import { activeGoalsInOrder, type GoalShape } from "./goals/goalLabels";
import { takeTasksView, useOpenTaskRequests } from "./openRequests";
import { AddTaskForm } from "./page/AddTaskForm";
import { CategoryManager } from "./page/CategoryManager";
import { readChoice, writeChoice } from "./page/storedChoice";
import { TaskBoardHost } from "./page/TaskBoardHost";
import { TaskCalendarHost } from "./page/TaskCalendarHost";
import "./page/tasksPage.css";
import { useTaskOverlay, type EditFocus } from "./overlay/TaskOverlay";
import { RemovedView } from "./RemovedView";
import { TaskPopover } from "./TaskPopover";
import { invoke } from "../transport";
import { localToday, notifyTasksChanged, OPEN_TASKS_VIEW, taskApi, TASKS_CHANGED } from "./taskApi";
import { TaskListView } from "./TaskListView";
import type { Category, Task } from "./types";
import "./tasks.css";

export const NOTICE_SHOWN_MS = 6000;

export interface TasksViewContext {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  onNotice(text: string, undo?: () => void): void;
  /** Shows a task in the page's side panel; with `edit`, in its task form. */
  openTask(id: number, edit?: EditFocus): void;
  /** Marks an open task done through the page's finishing moment (its note box starting with `note`). */
  finishTask(task: Task, note?: string): void;
  /** A row left while its completion note held words: the page shows the note again. */
  onCarry?(note: CarriedNote): void;
  onManageCategories?(): void;
}

export const VIEW_KEY = "vx-tasks-view";

export interface TasksView {
  id: string;
  label: string;
  render(context: TasksViewContext): ReactNode;
}

export const TASK_VIEWS: TasksView[] = [
  { id: "list", label: "List", render: (c) => <TaskListView {...c} /> },
  { id: "completed", label: "Completed", render: () => <CompletedView /> },
  { id: "removed", label: "Removed", render: (c) => <RemovedView version={c.version} onNotice={c.onNotice} /> },
  { id: "board", label: "Board", render: (c) => <TaskBoardHost {...c} /> },
  { id: "calendar", label: "Calendar", render: (c) => <TaskCalendarHost {...c} /> },
];

/** The views kept between visits; the goal map ("mindmap") is not built, so it reads as the list. */
const KEPT_VIEWS = ["list", "board", "calendar"] as const;

interface Notice {
  text: string;
  undo?: () => void;
}

export function TasksPage({ focusTick }: { focusTick?: number }) {
  const [view, setViewState] = useState<string>(() => readChoice(VIEW_KEY, KEPT_VIEWS, "list"));
  const [version, setVersion] = useState(0);
  const [notice, setNotice] = useState<Notice | null>(null);
  const goalNotice = useGoalNotice();
  const [goals, setGoals] = useState<GoalShape[]>([]);
  const [goalFilter, setGoalFilterState] = useState<GoalFilter>(() => readGoalFilter());
  const [categories, setCategories] = useState<Category[]>([]);
  const [managing, setManaging] = useState(false);
  const [carried, setCarried] = useState<CarriedNote[]>([]);
  const categoriesButton = useRef<HTMLButtonElement>(null);

  const setView = (next: string) => {
    setViewState(next);
    if ((KEPT_VIEWS as readonly string[]).includes(next)) writeChoice(VIEW_KEY, next);
  };
  const setGoalFilter = (next: GoalFilter) => {
    setGoalFilterState(next);
    writeGoalFilter(next);
  };
  const readCategories = useCallback(() => {
    taskApi.categories().then(setCategories, () => undefined);
  }, []);

  useEffect(() => {
    readCategories();
    invoke<GoalShape[]>("goal_list", { today: localToday() }).then(
      (list) => {
        const known = Array.isArray(list) ? list : [];
        setGoals(known);
        setGoalFilterState(readGoalFilter(known));
      },
      () => setGoals([]),
    );
  }, [readCategories, version]);

  useEffect(() => {
    const take = () => {
      const request = takeTasksView();
      if (request?.view === "list") setView("list");
      if (request?.view === "completed") setView("completed");
    };
    take();
    window.addEventListener(OPEN_TASKS_VIEW, take);
    return () => window.removeEventListener(OPEN_TASKS_VIEW, take);
    // Taken once on opening and on every request; the setter is stable in what it does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onNotice = (text: string, undo?: () => void) => setNotice({ text, undo });
  const today = localToday();
  const overlay = useTaskOverlay({ version, today, onNotice });
  useOpenTaskRequests((request) =>
    overlay.openTask(request.id, request.how === "edit_start" ? "start" : request.how === "edit_end" ? "end" : undefined),
  );

  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(TASKS_CHANGED, bump);
    return () => window.removeEventListener(TASKS_CHANGED, bump);
  }, []);
  useEffect(() => setVersion((v) => v + 1), [focusTick]);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const current = TASK_VIEWS.find((v) => v.id === view) ?? TASK_VIEWS[0];
  const { openTask, finishTask } = overlay;
  const context: TasksViewContext = {
    version,
    today,
    goalFilter,
    onNotice,
    openTask,
    finishTask,
    onCarry: (note) => setCarried((list) => [...list.filter((n) => n.record.recordId !== note.record.recordId), note]),
    onManageCategories: () => setManaging(true),
  };
  const filterValue = goalFilter === "all" ? "all" : String(goalFilter);
  return (
    <section className="tk-page">
      <PageHeader title="Tasks" />
      <div className="vx-tasks-tools">
        <SegmentedControl
          label="Tasks view"
          options={TASK_VIEWS.map((v) => ({ id: v.id, label: v.label }))}
          value={current.id}
          onChange={setView}
        />
        <Select
          aria-label="Goal filter"
          value={filterValue}
          onChange={(e) => {
            const value = e.target.value;
            setGoalFilter(value === "all" ? "all" : value === "none" ? "none" : Number(value));
          }}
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
          onNotice("Task added.");
        }}
        onCategoriesChanged={readCategories}
        onNotice={(n) => onNotice(n.text, n.undo)}
      />
      {goalNotice && (
        <div className="tk-notice tk-goal-notice" role="status">
          <strong>{goalNotice.title}</strong> {goalNotice.line}
          {goalNotice.undo && (
            <Button size="sm" variant="quiet" onClick={goalNotice.undo}>
              Undo
            </Button>
          )}
          <Button size="sm" variant="quiet" icon="x" iconOnly aria-label="Close" onClick={closeGoalNotice} />
        </div>
      )}
      {notice && (
        <div className="tk-notice" role="status">
          <span>{notice.text}</span>
          {notice.undo && (
            <Button
              size="sm"
              variant="quiet"
              onClick={() => {
                notice.undo?.();
                setNotice(null);
              }}
            >
              Undo
            </Button>
          )}
        </div>
      )}
      <CarriedNotes
        notes={carried}
        onNotice={onNotice}
        onDone={(note) => setCarried((list) => list.filter((n) => n !== note))}
      />
      <div className="tk-view">{current.render(context)}</div>
      {overlay.element}
    </section>
  );
}
