// What the tasks page hands to the views that plug into it from outside the task screens: the goal section (its
// Goals view) and the goal map (its "mindmap" view). Such a view registers itself with `registerTasksView` and is
// given these inputs; the page reads its open tasks for them only while one of them is shown.
import { useEffect, useState, type ReactNode } from "react";
import { passesGoalFilter, type GoalFilter } from "../goalFilter";
import type { IconName } from "../../icons";
import type { GoalShape } from "../goals/goalLabels";
import { sectionOf } from "../sections";
import { taskApi } from "../taskApi";
import { TaskRow, type RowExtras, type RowNotice } from "../TaskRow";
import type { Category, Task } from "../types";
import { taskChanges } from "./taskChanges";

/** A request to show a goal's page (or the goal list when `id` is null); every new counter value is a new request. */
export interface GoalRequest {
  id: number | null;
  counter: number;
}

/** The page's task row; the host draws it inside a list element (`<ul>`). */
export type TaskRowRenderer = (task: Task, extras?: RowExtras) => ReactNode;

export interface GoalSectionInputs {
  today: string;
  /** The page's open tasks (top level). */
  rows: readonly Task[];
  categories: readonly Category[];
  /** Raised after every change the page sees. */
  version: number;
  renderRow: TaskRowRenderer;
  onCreated(task: Task): void;
  /** Refreshes the page. */
  onChanged(): void;
  onNotice: RowNotice;
  onManageCategories(): void;
  /** The section's subtitle under the page title; an empty text clears it. */
  onSubtitle(text: string): void;
  request: GoalRequest;
}

/** Where the map was looking: a map point p is drawn at (p.x × k + x, p.y × k + y). */
export interface MapTransform {
  x: number;
  y: number;
  k: number;
}

/** Kept by the page while it lives, across view switches; empty at first. */
export interface MapMemory {
  view?: MapTransform;
  folds?: Record<string, boolean>;
  subs?: Record<number, Task[]>;
  seen?: boolean;
}

export interface MapGoal {
  id: number;
  name: string;
  colour: string | null;
}

export interface GoalMapInputs {
  /** The open tasks after the page's goal filter. */
  tasks: readonly Task[];
  categories: readonly Category[];
  ready: boolean;
  failed: boolean;
  /** Raised after every change of tasks. */
  version: number;
  /** The task in the page's side panel. */
  panelTaskId: number | null;
  /** Tasks being marked done, drawn as done. */
  finishingIds: readonly number[];
  memory: MapMemory;
  /** The goal the filter names, or null. */
  goal: MapGoal | null;
  open(task: Task): void;
  /** Marks an open task done; a done task goes back to To do, with "Moved to To do." and an Undo. */
  tick(task: Task): void;
  say(task: Task): void;
  /** Tasks changed: the page reloads. */
  wrote(): void;
  notice: RowNotice;
}

export interface PageTasks {
  rows: readonly Task[];
  ready: boolean;
  failed: boolean;
}

/** The page's open tasks, read again at every version while `wanted`. */
export function usePageTasks(version: number, wanted: boolean): PageTasks {
  const [read, setRead] = useState<PageTasks>({ rows: [], ready: false, failed: false });
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    taskApi.list({ view: "all" }).then(
      (list) => live && setRead({ rows: list.rows, ready: true, failed: false }),
      () => live && setRead((held) => ({ ...held, failed: true })),
    );
    return () => {
      live = false;
    };
  }, [version, wanted]);
  return read;
}

/** The goal the filter names, with its colour, or null. */
export function chosenGoal(filter: GoalFilter, goals: readonly GoalShape[]): MapGoal | null {
  if (typeof filter !== "number") return null;
  const goal = goals.find((g) => g.id === filter);
  return goal ? { id: goal.id, name: goal.name, colour: goal.colour ?? null } : null;
}

interface ViewEntry {
  id: string;
  label: string;
  icon?: IconName;
}

/** The Goals view: the goal section, shown also on a request to open the goals or one goal. */
export interface GoalSectionView extends ViewEntry {
  id: "goals";
  renderGoals(inputs: GoalSectionInputs): ReactNode;
}

/** The goal map ("mindmap"). */
export interface GoalMapView extends ViewEntry {
  id: "mindmap";
  renderMap(inputs: GoalMapInputs): ReactNode;
}

/** What the page holds for the views it hosts. */
export interface PageHost {
  today: string;
  version: number;
  tasks: PageTasks;
  categories: readonly Category[];
  goals: readonly GoalShape[];
  goalFilter: GoalFilter;
  panelTaskId: number | null;
  finishingIds: readonly number[];
  memory: MapMemory;
  request: GoalRequest;
  openTask(id: number): void;
  finishTask(task: Task): void;
  /** Reads the page again. */
  refresh(): void;
  onCreated(task: Task): void;
  onNotice: RowNotice;
  onManageCategories(): void;
  onSubtitle(text: string): void;
}

/** Whether the view is one the page hands its own inputs (and so reads its open tasks for). */
export function isHosted(view: ViewEntry): view is GoalSectionView | GoalMapView {
  return "renderGoals" in view || "renderMap" in view;
}

export function renderHosted(view: GoalSectionView | GoalMapView, host: PageHost): ReactNode {
  return "renderGoals" in view ? view.renderGoals(goalSectionInputs(host)) : view.renderMap(goalMapInputs(host));
}

export function goalSectionInputs(host: PageHost): GoalSectionInputs {
  const { today, categories, onNotice, onManageCategories } = host;
  return {
    today,
    rows: host.tasks.rows,
    categories,
    version: host.version,
    renderRow: (task, extras) => (
      <TaskRowView
        key={task.id}
        task={task}
        today={today}
        categories={categories}
        onNotice={onNotice}
        extras={extras}
        onChanged={host.refresh}
        onManageCategories={onManageCategories}
      />
    ),
    onCreated: host.onCreated,
    onChanged: host.refresh,
    onNotice,
    onManageCategories,
    onSubtitle: host.onSubtitle,
    request: host.request,
  };
}

export function goalMapInputs(host: PageHost): GoalMapInputs {
  const { finish } = taskChanges(host.onNotice);
  const goal = chosenGoal(host.goalFilter, host.goals);
  return {
    tasks: host.tasks.rows.filter((t) => passesGoalFilter(t, host.goalFilter)),
    categories: host.categories,
    ready: host.tasks.ready,
    failed: host.tasks.failed,
    version: host.version,
    panelTaskId: host.panelTaskId,
    finishingIds: host.finishingIds,
    memory: host.memory,
    goal,
    open: (task) => host.openTask(task.id),
    tick: (task) => {
      if (task.status === "done") void finish(task);
      else host.finishTask(task);
    },
    // Speaking about a task happens in its side panel, which holds the microphone.
    say: (task) => host.openTask(task.id),
    wrote: host.refresh,
    notice: host.onNotice,
  };
}

export interface TaskRowViewProps {
  task: Task;
  today: string;
  categories: readonly Category[];
  onNotice: RowNotice;
  extras?: RowExtras;
  onChanged?(): void;
  onManageCategories?(): void;
}

/** One task row as the page draws it, opening its own detail; for hosts that list tasks of their own. */
export function TaskRowView({ task, today, categories, onNotice, extras, onChanged, onManageCategories }: TaskRowViewProps) {
  const [open, setOpen] = useState(false);
  return (
    <TaskRow
      task={task}
      today={today}
      section={sectionOf(task, today) ?? (task.status === "done" ? "done" : "nodate")}
      open={open}
      onToggle={() => setOpen((o) => !o)}
      onNotice={onNotice}
      categories={categories}
      extras={extras}
      onChanged={onChanged}
      onManageCategories={onManageCategories}
    />
  );
}
