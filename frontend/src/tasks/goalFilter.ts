// The goal filter of the tasks page, kept in local storage between visits: "all", "none" (tasks without a goal) or
// one goal's id. Anything else stored, a storage that cannot be read, or the id of a goal no longer offered reads
// as all goals; a failed write is ignored.
import type { GoalShape } from "./goals/goalLabels";

export const GOAL_FILTER_KEY = "vx-tasks-goal-filter";

export type GoalFilter = "all" | "none" | number;

export function readGoalFilter(goals?: readonly Pick<GoalShape, "id">[]): GoalFilter {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(GOAL_FILTER_KEY);
  } catch {
    return "all";
  }
  if (stored === "none") return "none";
  if (stored === null || !/^[1-9]\d*$/.test(stored)) return "all";
  const id = Number(stored);
  if (!Number.isSafeInteger(id)) return "all";
  if (goals && !goals.some((g) => g.id === id)) return "all";
  return id;
}

export function writeGoalFilter(filter: GoalFilter): void {
  try {
    if (filter === "all") window.localStorage.removeItem(GOAL_FILTER_KEY);
    else window.localStorage.setItem(GOAL_FILTER_KEY, String(filter));
  } catch {
    // A storage that cannot be written keeps the filter for this visit only.
  }
}

/** Whether a task passes the filter. */
export function passesGoalFilter(task: { goalId?: number | null }, filter: GoalFilter): boolean {
  if (filter === "all") return true;
  if (filter === "none") return task.goalId == null;
  return task.goalId === filter;
}

export function goalFilterLabel(filter: GoalFilter, goals: readonly GoalShape[]): string {
  if (filter === "none") return "No goal";
  if (filter === "all") return "All goals";
  const goal = goals.find((g) => g.id === filter);
  return goal ? `Goal: ${goal.name}` : "All goals";
}
