// The goal commands as the goal screens call them, and the goal list that follows every change: it loads when
// shown, on "vx-goals-changed", 300 ms after the last of a burst of "vx-tasks-changed", and when the window
// gains focus.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../transport";
import { GOALS_CHANGED, TASKS_CHANGED, localToday, offsetMinutes } from "../taskApi";
import type { Task } from "../types";
import type { GoalShape } from "./goalLabels";

export interface Goal extends GoalShape {
  uid: string;
  colour: string;
  note: string | null;
  status: "active" | "paused" | "done";
  createdAt: string;
  updatedAt: string;
  finishedAt: string | null;
}

export interface GoalCounts {
  total: number;
  done: number;
  open: number;
  addedLater: number;
  removed: number;
}

export interface GoalCard {
  goal: Goal;
  counts: GoalCounts;
  daysLeft: number | null;
  next: Task[];
}

export interface FinishedGoal {
  goal: Goal;
  tasksDone: number;
  addedLater: number;
  movedTimes: number;
  summary: string;
}

export interface GoalList {
  goals: GoalCard[];
  finished: FinishedGoal[];
}

export interface GoalTaskRow {
  task: Task;
  subtasks: Task[];
  addedLater: boolean;
  movedCount: number;
}

export interface GoalProgress {
  tasksDone: number;
  tasksTotal: number;
  percent: number;
  withLength: number;
  plannedMinutes: number;
  plannedMinutesDone: number;
  byTime: boolean;
  percentByTime: number | null;
}

export interface StripDayReply {
  date: string;
  today: boolean;
  finishBy: boolean;
  tasks: { id: number; title: string; status: string }[];
  movedFrom: { id: number; title: string; toDate: string | null }[];
}

export interface TrailEntry {
  kind: string;
  at: string;
  day: string;
  taskId: number;
  title: string;
  fromDay: string | null;
  toDay: string | null;
}

export interface GoalDetail {
  goal: Goal;
  startedOn: string;
  daysLeft: number | null;
  counts: GoalCounts;
  progress: GoalProgress;
  pace: { kind: string; text: string };
  strip: { from: string; to: string; days: StripDayReply[] };
  groups: { status: string; label: string; tasks: GoalTaskRow[] }[];
  trail: TrailEntry[];
}

export interface GoalInput {
  name: string;
  finishBy: string | null;
  colour: string | null;
  note: string | null;
  tasks: Record<string, unknown>[];
}

export interface GoalCreated {
  goal: Goal;
  tasks: Task[];
}

export interface MoveResult {
  moved: number;
  goalReopened: { id: number; name: string } | null;
  goalReopenRefused: string | null;
}

export const goalsApi = {
  list: () => invoke<GoalList>("goal_list", { today: localToday() }),
  detail: (id: number) => invoke<GoalDetail>("goal_detail", { id, today: localToday(), tzOffsetMinutes: offsetMinutes() }),
  create: (input: GoalInput) =>
    invoke<GoalCreated>("goal_create", { input, today: localToday(), tzOffsetMinutes: offsetMinutes() }),
  update: (id: number, patch: Record<string, string | null>) =>
    invoke<Goal>("goal_update", { id, patch, today: localToday() }),
  remove: (id: number) => invoke<number>("goal_delete", { id }),
  pause: (id: number) => invoke<Goal>("goal_pause", { id }),
  resume: (id: number) => invoke<Goal>("goal_resume", { id }),
  finish: (id: number) => invoke<Goal>("goal_finish", { id }),
  reopen: (id: number) => invoke<Goal>("goal_reopen", { id }),
  moveTasks: (ids: number[], goalId: number | null) => invoke<MoveResult>("goal_move_tasks", { ids, goalId }),
};

/** The goal list, kept fresh; `failed` while the last read failed. */
export function useGoalList(version: number) {
  const [list, setList] = useState<GoalList | null>(null);
  const [failed, setFailed] = useState(false);
  const live = useRef(true);
  // Only the answer of the latest load counts.
  const round = useRef(0);
  const reload = useCallback(() => {
    const mine = ++round.current;
    goalsApi.list().then(
      (answer) => {
        if (!live.current || mine !== round.current) return;
        setList(answer);
        setFailed(false);
      },
      () => live.current && mine === round.current && setFailed(true),
    );
  }, []);
  useEffect(() => {
    live.current = true;
    reload();
    let burst: number | undefined;
    const later = () => {
      window.clearTimeout(burst);
      burst = window.setTimeout(reload, 300);
    };
    window.addEventListener(GOALS_CHANGED, reload);
    window.addEventListener(TASKS_CHANGED, later);
    window.addEventListener("focus", reload);
    return () => {
      live.current = false;
      window.clearTimeout(burst);
      window.removeEventListener(GOALS_CHANGED, reload);
      window.removeEventListener(TASKS_CHANGED, later);
      window.removeEventListener("focus", reload);
    };
  }, [reload, version]);
  return { list, failed, reload };
}
