// The one goal notice shown at a time: a completion that finished a goal, or a reply that reopened one (or was
// refused reopening). A new notice replaces the old one; each closes by itself after its time.
import { useEffect, useState } from "react";
import { invoke } from "../transport";
import { localToday, notifyGoalsChanged, offsetMinutes, setGoalHook } from "./taskApi";
import type { GoalRef, Task } from "./types";

export interface GoalNotice {
  kind: "finished" | "reopened" | "refused";
  /** The goal it speaks of; a refusal names it only when the reply carries the task's goal. */
  goal: { id: number; name: string } | null;
  /** The goal's task total for a finished notice; null when unknown or not asked. */
  total: number | null;
  title: string;
  line?: string;
  /** The notice as one sentence line, for hosts that show a single line. */
  oneLine: string;
  undo?: () => void;
}

export const NOTICE_MS = { finished: 10000, refused: 9000, reopened: 6000 } as const;

let current: GoalNotice | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;
let quiet = false;
const listeners = new Set<(notice: GoalNotice | null) => void>();

function publish(notice: GoalNotice | null) {
  current = notice;
  clearTimeout(timer);
  if (notice) timer = setTimeout(() => publish(null), NOTICE_MS[notice.kind]);
  for (const listener of listeners) listener(current);
}

export function closeGoalNotice(): void {
  publish(null);
}

/** While an undo started from a notice runs, replies raise no notice. */
export async function quietly<T>(run: () => Promise<T>): Promise<T> {
  quiet = true;
  try {
    return await run();
  } finally {
    quiet = false;
    closeGoalNotice();
    notifyGoalsChanged();
  }
}

export function finishedTitle(goal: string, total: number | null): string {
  if (total === 1) return `The task for ${goal} is done.`;
  if (total === 2) return `Both tasks for ${goal} are done.`;
  if (total !== null && total > 2) return `All ${total} tasks for ${goal} are done.`;
  return `All the tasks for ${goal} are done.`;
}

export const FINISHED_LINE = "It is now a finished goal.";

/** The finished notice in one line, as hosts with room for a single line show it. */
export function finishedOneLine(goal: string): string {
  return `All tasks for ${goal} are done. ${FINISHED_LINE}`;
}

/** Raised by a task screen after an action whose reply names a goal it finished; the undo is that action's. */
export async function noticeGoalFinished(goal: GoalRef, undo?: () => void): Promise<void> {
  notifyGoalsChanged();
  let total: number | null = null;
  try {
    const detail = await invoke<{ counts?: { total?: number } }>("goal_detail", {
      id: goal.id,
      today: localToday(),
      tzOffsetMinutes: offsetMinutes(),
    });
    total = typeof detail?.counts?.total === "number" ? detail.counts.total : null;
  } catch {
    total = null;
  }
  publish({
    kind: "finished",
    goal: { id: goal.id, name: goal.name },
    total,
    title: finishedTitle(goal.name, total),
    line: FINISHED_LINE,
    oneLine: finishedOneLine(goal.name),
    undo,
  });
}

/** What every task reply that carries a goal outcome raises. */
export function noticeGoalReply(reply: Task): void {
  if (quiet) return;
  if (reply.goalReopened) {
    notifyGoalsChanged();
    const title = `${reply.goalReopened.name} is open again.`;
    publish({ kind: "reopened", goal: { id: reply.goalReopened.id, name: reply.goalReopened.name }, total: null, title, oneLine: title });
  } else if (reply.goalReopenRefused) {
    const goal = reply.goalId != null && reply.goal ? { id: reply.goalId, name: reply.goal } : null;
    publish({ kind: "refused", goal, total: null, title: reply.goalReopenRefused, oneLine: reply.goalReopenRefused });
  }
}

/** The current notice; registers the goal hook while a page uses it. */
export function useGoalNotice(): GoalNotice | null {
  const [notice, setNotice] = useState<GoalNotice | null>(current);
  useEffect(() => {
    listeners.add(setNotice);
    const unhook = setGoalHook(noticeGoalReply);
    return () => {
      listeners.delete(setNotice);
      unhook();
    };
  }, []);
  return notice;
}
