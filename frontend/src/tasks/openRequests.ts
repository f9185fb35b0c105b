// Requests to open a task or a view of the tasks page. A task request is kept by the backend (the quick-add window
// leaves one) and asked for with `tasks_take_open_request`; a view request is stored here with the moment it was
// made and announced with "vx-open-tasks-view"; the tasks page takes it (taking clears it) and honours it only
// while it is at most 30 s old.
import { useEffect, useRef } from "react";
import { invoke, listen } from "../transport";

export const OPEN_TASKS_VIEW = "vx-open-tasks-view";
export const OPEN_VIEW_MAX_AGE_MS = 30_000;

// ---- open-task requests ----

export type OpenHow = "view" | "edit_start" | "edit_end";

export interface OpenTask {
  id: number;
  how: OpenHow;
}

/** A reply of `tasks_take_open_request` as a task to open, or null. */
export function readOpenRequest(reply: unknown): OpenTask | null {
  if (!reply || typeof reply !== "object") return null;
  const { id, how } = reply as { id?: unknown; how?: unknown };
  if (typeof id !== "number" || !Number.isInteger(id) || id <= 0) return null;
  return { id, how: how === "edit_start" || how === "edit_end" ? how : "view" };
}

/** Asks for an open-task request when the page opens and again on every "tasks-open-task". */
export function useOpenTaskRequests(open: (request: OpenTask) => void): void {
  const latest = useRef(open);
  latest.current = open;
  useEffect(() => {
    let alive = true;
    const take = () =>
      invoke("tasks_take_open_request")
        .then((reply) => {
          const request = readOpenRequest(reply);
          if (alive && request) latest.current(request);
        })
        .catch(() => undefined);
    take();
    const unlisten = listen("tasks-open-task", take);
    return () => {
      alive = false;
      unlisten.then((off) => off());
    };
  }, []);
}

// ---- open-view hand-over ----

export type TasksView =
  | { view: "list"; section?: "today" | "earlier" }
  | { view: "completed" }
  | { view: "goals" }
  | { view: "goal"; goalId: number }
  | { view: "reminders" };

interface Stored {
  request: TasksView;
  at: number;
}

let stored: Stored | null = null;

/** Stores a request to open a view and tells the tasks page. */
export function requestTasksView(request: TasksView, now: number = Date.now()): void {
  stored = { request, at: now };
  window.dispatchEvent(new Event(OPEN_TASKS_VIEW));
}

/** Takes the stored request (clearing it); null when there is none or it is older than 30 s. */
export function takeTasksView(now: number = Date.now()): TasksView | null {
  const taken = stored;
  stored = null;
  if (!taken || now - taken.at > OPEN_VIEW_MAX_AGE_MS) return null;
  return taken.request;
}

/** The view of a result's "created" and "changed" items: one goal, several goals, all reminders, or none. */
export function viewForItems(items: readonly { kind: string; id?: number }[]): TasksView | null {
  if (items.length === 0) return null;
  const goals = items.filter((i) => i.kind === "goal");
  if (goals.length === 1 && items.length === 1 && typeof goals[0].id === "number") return { view: "goal", goalId: goals[0].id };
  if (goals.length > 1 && goals.length === items.length) return { view: "goals" };
  if (items.every((i) => i.kind === "reminder")) return { view: "reminders" };
  return null;
}

/** A named view: "goals", "goal" with a goal, "reminders". */
export function viewForName(name: string, goalId?: number | null): TasksView | null {
  if (name === "goals") return { view: "goals" };
  if (name === "goal" && goalId) return { view: "goal", goalId };
  if (name === "reminders") return { view: "reminders" };
  return null;
}

/** A list section: today, overdue (the earlier section), done (the completed view), else the list. */
export function viewForSection(section: string): TasksView {
  if (section === "today") return { view: "list", section: "today" };
  if (section === "overdue") return { view: "list", section: "earlier" };
  if (section === "done") return { view: "completed" };
  return { view: "list" };
}

/** The label of a button that opens the view. */
export function openViewLabel(request: TasksView, listLabel: string): string {
  switch (request.view) {
    case "reminders":
      return "Open Reminders";
    case "completed":
      return "Open Completed";
    case "goals":
      return "Open Goals";
    case "goal":
      return "Open the goal";
    default:
      return listLabel;
  }
}
