// The Tasks page: its header, the switch between its views (kept in "vx-tasks-view"), the goal filter, the
// category manager, the add form, the notice line and the window's goal notice. The views are the entries of
// TASK_VIEWS; the goal section and the goal map join them with `registerTasksView` and get the page's inputs of
// page/taskHost. It also takes a request to open one of its views ("vx-open-tasks-view") and open-task requests of
// the quick-add window. The views open a task in the page's side panel and mark one done through its finishing
// moment (overlay/TaskOverlay).
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Button, PageHeader, SegmentedControl } from "../kit";
import type { IconName } from "../icons";
import { CarriedNotes, type CarriedNote } from "./CarriedNote";
import { CompletedView } from "./CompletedView";
import { readGoalFilter, writeGoalFilter, type GoalFilter } from "./goalFilter";
import { GoalFilterMenu } from "./goals/GoalFilterMenu";
import { GoalNoticeHolder } from "./GoalNoticeHolder";
import { listedGoals, type GoalShape } from "./goals/goalLabels";
import { takeTasksView, useOpenTaskRequests } from "./openRequests";
import { AddTaskForm } from "./page/AddTaskForm";
import { CategoryManager } from "./page/CategoryManager";
import { NoticeLine, type Notice } from "./page/NoticeLine";
import { readChoice, writeChoice } from "./page/storedChoice";
import { TaskBoardHost } from "./page/TaskBoardHost";
import { TaskCalendarHost } from "./page/TaskCalendarHost";
import {
  isHosted,
  renderHosted,
  usePageTasks,
  type GoalMapView,
  type GoalRequest,
  type GoalSectionView,
  type MapMemory,
  type PageHost,
} from "./page/taskHost";
import "./page/tasksPage.css";
import { useTaskOverlay, type EditFocus } from "./overlay/TaskOverlay";
import { HelpingCard } from "./followups/HelpingCard";
import { SignInOffer } from "./followups/SignInOffer";
import { VoiceQuestion } from "./followups/VoiceQuestion";
import { WaitingList } from "./followups/WaitingList";
import { PlanningArea } from "./planning/PlanningArea";
import { useReportSwitches } from "./followups/reportSwitches";
import { REPORT_VIEW, useWeekReportRequests } from "./report/reportWeek";
import { RemovedView } from "./RemovedView";
import { TaskPopover } from "./TaskPopover";
import { invoke, listen } from "../transport";
import { localToday, notifyTasksChanged, OPEN_REMINDERS, OPEN_TASKS_VIEW, taskApi } from "./taskApi";
import { useReloads } from "./followups/useReloads";
import { usePageShown } from "../frame/PageKeep";
import { TaskListView } from "./TaskListView";
import type { Category, Task } from "./types";
import "./tasks.css";

export { NOTICE_SHOWN_MS } from "./page/NoticeLine";

export interface TasksViewContext {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  /** Shows a notice on the page; an empty text takes the one shown away. */
  onNotice(text: string, undo?: () => void): void;
  /** Shows a task in the page's side panel; with `edit`, in its task form. */
  openTask(id: number, edit?: EditFocus): void;
  /** Marks an open task done through the page's finishing moment (its note box starting with `note`). */
  finishTask(task: Task, note?: string): void;
  /** A row left while its completion note held words: the page shows the note again. */
  onCarry?(note: CarriedNote): void;
  onManageCategories?(): void;
  /** Sets the page header's subtitle (empty clears it). */
  onSubtitle?(text: string): void;
  /** Switches the page to another of its views. */
  showView?(id: string): void;
}

export const VIEW_KEY = "vx-tasks-view";

/** The backend's events after a change of tasks. */
const TASK_EVENTS = ["tasks-unhandled", "task-reminder", "tasks-added", "assistant-tasks-changed"];

/** A view drawn from the page's context; the goal section and the goal map take the inputs of page/taskHost. */
export interface PageView {
  id: string;
  label: string;
  icon?: IconName;
  render(context: TasksViewContext): ReactNode;
}

export type TasksView = PageView | GoalSectionView | GoalMapView;
export type { GoalMapView, GoalSectionView };

export const TASK_VIEWS: TasksView[] = [
  { id: "list", label: "List", render: (c) => <TaskListView {...c} /> },
  { id: "completed", label: "Completed tasks", icon: "done", render: () => <CompletedView /> },
  { id: "removed", label: "Recently removed", icon: "trash", render: (c) => <RemovedView version={c.version} onNotice={c.onNotice} /> },
  { id: "board", label: "Board", render: (c) => <TaskBoardHost {...c} /> },
  { id: "calendar", label: "Calendar", render: (c) => <TaskCalendarHost {...c} /> },
];

/** Adds a view to the page (after the view `after`, else last), in place of one with the same id. */
export function registerTasksView(view: TasksView, after?: string): void {
  const known = TASK_VIEWS.findIndex((v) => v.id === view.id);
  if (known >= 0) TASK_VIEWS.splice(known, 1);
  const at = after === undefined ? -1 : TASK_VIEWS.findIndex((v) => v.id === after);
  TASK_VIEWS.splice(at < 0 ? TASK_VIEWS.length : at + 1, 0, view);
}

/** The views above which no planning card, helping question or sign-in offer shows. */
const PLANNING_HIDDEN_IN = ["completed", "removed", "goals", "report", "reminders"];
// A goal's page has its own "Add task", seeded with the goal: the page's bar above it would be a second, alike one.
const ADD_FORM_HIDDEN_IN = ["goals"];

/** The views kept between visits; a kept view that no entry offers (the goal map before it joins) reads as the list. */
const KEPT_VIEWS = ["list", "board", "calendar", "mindmap"] as const;

function viewShown(id: string): boolean {
  return TASK_VIEWS.some((v) => v.id === id);
}

function firstView(): string {
  const kept = readChoice(VIEW_KEY, KEPT_VIEWS, "list");
  return viewShown(kept) ? kept : "list";
}

export function TasksPage({ focusTick }: { focusTick?: number }) {
  const [view, setViewState] = useState<string>(firstView);
  const [version, setVersion] = useState(0);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [goals, setGoals] = useState<GoalShape[]>([]);
  const [goalFilter, setGoalFilterState] = useState<GoalFilter>(() => readGoalFilter());
  const [categories, setCategories] = useState<Category[]>([]);
  const [managing, setManaging] = useState(false);
  const [carried, setCarried] = useState<CarriedNote[]>([]);
  const [subtitle, setSubtitle] = useState("");
  const [goalRequest, setGoalRequest] = useState<GoalRequest>({ id: null, counter: 0 });
  const mapMemory = useRef<MapMemory>({});
  const categoriesButton = useRef<HTMLButtonElement>(null);

  const setView = (next: string) => {
    setViewState(next);
    setSubtitle("");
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
    invoke<unknown>("goal_list", { today: localToday() }).then(
      (list) => {
        setGoals(listedGoals(list, true));
        // Only goals not done are offered, so a filter naming a finished goal reads as all goals.
        setGoalFilterState(readGoalFilter(listedGoals(list)));
      },
      () => setGoals([]),
    );
  }, [readCategories, version]);

  useEffect(() => {
    const take = () => {
      const request = takeTasksView();
      if (request?.view === "list") setView("list");
      if (request?.view === "completed") setView("completed");
      if ((request?.view === "goals" || request?.view === "goal") && viewShown("goals")) {
        const id = request.view === "goal" ? request.goalId : null;
        setGoalRequest((last) => ({ id, counter: last.counter + 1 }));
        setView("goals");
      }
    };
    take();
    const openReminders = () => viewShown("reminders") && setView("reminders");
    const stopListening = listen(OPEN_REMINDERS, openReminders);
    window.addEventListener(OPEN_TASKS_VIEW, take);
    window.addEventListener(OPEN_REMINDERS, openReminders);
    return () => {
      window.removeEventListener(OPEN_TASKS_VIEW, take);
      window.removeEventListener(OPEN_REMINDERS, openReminders);
      stopListening.then((stop) => stop(), () => {});
    };
    // Taken once on opening and on every request; the setter is stable in what it does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The week report's view is offered only while the weekly report is on.
  const reportOn = useReportSwitches().on;
  const offered = TASK_VIEWS.filter((v) => v.id !== REPORT_VIEW || reportOn);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const showReport = useCallback(() => viewShown(REPORT_VIEW) && setView(REPORT_VIEW), []);
  useWeekReportRequests(showReport);

  // An empty text takes the notice away: what it told is no longer so.
  const onNotice = useCallback((text: string, undo?: () => void) => setNotice(text ? { text, undo } : null), []);
  const refresh = useCallback(() => setVersion((v) => v + 1), []);
  const manageCategories = () => setManaging(true);
  const onCreated = () => {
    notifyTasksChanged();
    onNotice("Task added.");
  };
  const today = localToday();
  const overlay = useTaskOverlay({ version, today, onNotice });
  useOpenTaskRequests((request) =>
    overlay.openTask(request.id, request.how === "edit_start" ? "start" : request.how === "edit_end" ? "end" : undefined),
  );

  // Changes made elsewhere (another window, a floating card, the tray) reach the views: every command that changes
  // tasks ends in "tasks-unhandled"; the views read again when the window or the page comes back too.
  useReloads(refresh, TASK_EVENTS);
  usePageShown(refresh);
  useEffect(() => setVersion((v) => v + 1), [focusTick]);

  const current = offered.find((v) => v.id === view) ?? offered[0];
  const pageTasks = usePageTasks(version, isHosted(current));
  const { openTask, finishTask } = overlay;
  const context: TasksViewContext = {
    version,
    today,
    goalFilter,
    onNotice,
    openTask,
    finishTask,
    onCarry: (note) => setCarried((list) => [...list.filter((n) => n.record.recordId !== note.record.recordId), note]),
    onManageCategories: manageCategories,
    onSubtitle: setSubtitle,
    showView: setView,
  };
  const host: PageHost = {
    today,
    version,
    tasks: pageTasks,
    categories,
    goals,
    goalFilter,
    panelTaskId: overlay.panelTaskId,
    finishingIds: overlay.finishingIds,
    memory: mapMemory.current,
    request: goalRequest,
    openTask,
    finishTask,
    refresh,
    onCreated,
    onNotice,
    onManageCategories: manageCategories,
    onSubtitle: setSubtitle,
  };
  return (
    <section className="tk-page">
      {/* The filter and Categories sit by the title, so that the view tabs keep their row to themselves. */}
      <PageHeader
        title="Tasks"
        sub={subtitle || undefined}
        actions={
          <>
            {/* The goal filter narrows the kept task views only; elsewhere it would be a button that changes nothing. */}
            {(KEPT_VIEWS as readonly string[]).includes(current.id) && (
              <GoalFilterMenu filter={goalFilter} goals={goals} onChange={setGoalFilter} />
            )}
            <Button ref={categoriesButton} size="sm" variant="quiet" aria-expanded={managing} onClick={() => setManaging(!managing)}>
              Categories
            </Button>
          </>
        }
      />
      <div className="vx-tasks-tools">
        <SegmentedControl
          label="Tasks view"
          options={offered.map((v) => ({ id: v.id, label: v.label, icon: v.icon }))}
          value={current.id}
          onChange={setView}
        />
      </div>
      {managing && (
        <TaskPopover label="Categories" anchor={categoriesButton.current} onClose={() => setManaging(false)}>
          <CategoryManager categories={categories} onChanged={readCategories} />
        </TaskPopover>
      )}
      {!ADD_FORM_HIDDEN_IN.includes(current.id) && (
        <AddTaskForm
          categories={categories}
          goals={goals}
          onCreated={onCreated}
          onCategoriesChanged={readCategories}
          onNotice={(n) => onNotice(n.text, n.undo)}
        />
      )}
      <GoalNoticeHolder />
      <NoticeLine notice={notice} onClear={() => setNotice(null)} />
      <WaitingList onNotice={onNotice} />
      {!PLANNING_HIDDEN_IN.includes(current.id) && <HelpingCard />}
      {!PLANNING_HIDDEN_IN.includes(current.id) && <SignInOffer onReload={refresh} />}
      <CarriedNotes
        notes={carried}
        onNotice={onNotice}
        onDone={(note) => setCarried((list) => list.filter((n) => n !== note))}
      />
      {!PLANNING_HIDDEN_IN.includes(current.id) && <PlanningArea today={today} />}
      <div className="tk-view">{isHosted(current) ? renderHosted(current, host) : current.render(context)}</div>
      {overlay.element}
      <VoiceQuestion />
    </section>
  );
}
