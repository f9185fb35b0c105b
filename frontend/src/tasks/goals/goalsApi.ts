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

export interface GoalDetail {
  goal: Goal;
  startedOn: string;
  daysLeft: number | null;
  counts: GoalCounts;
  progress: { tasksDone: number; tasksTotal: number; percent: number; byTime: boolean; percentByTime: number | null };
  pace: { kind: string; text: string };
  groups: { status: string; label: string; tasks: GoalTaskRow[] }[];
  trail: { kind: string; at: string; day: string; taskId: number; title: string }[];
}

export interface GoalInput {
  name: string;
  finishBy: string | null;
  colour: string | null;
  note: string | null;
  tasks: { title: string; source: string; sourceText: string }[];
}

export const goalsApi = {
  list: () => invoke<GoalList>("goal_list", { today: localToday() }),
  detail: (id: number) => invoke<GoalDetail>("goal_detail", { id, today: localToday(), tzOffsetMinutes: offsetMinutes() }),
  create: (input: GoalInput) =>
    invoke<{ goal: Goal; tasks: Task[] }>("goal_create", { input, today: localToday(), tzOffsetMinutes: offsetMinutes() }),
  update: (id: number, patch: Record<string, string | null>) =>
    invoke<Goal>("goal_update", { id, patch, today: localToday() }),
  remove: (id: number) => invoke<number>("goal_delete", { id }),
  pause: (id: number) => invoke<Goal>("goal_pause", { id }),
  resume: (id: number) => invoke<Goal>("goal_resume", { id }),
  finish: (id: number) => invoke<Goal>("goal_finish", { id }),
  reopen: (id: number) => invoke<Goal>("goal_reopen", { id }),
};

/** The goal list, kept fresh; `failed` while the last read failed. */
export function useGoalList(version: number) {
  const [list, setList] = useState<GoalList | null>(null);
  const [failed, setFailed] = useState(false);
  const live = useRef(true);
  const reload = useCallback(() => {
    goalsApi.list().then(
      (answer) => {
        if (!live.current) return;
        setList(answer);
        setFailed(false);
      },
      () => live.current && setFailed(true),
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
