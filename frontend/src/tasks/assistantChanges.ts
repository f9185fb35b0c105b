// Changes the assistant makes (a card applied or undone, a job undone) arrive as the backend's
// "assistant-tasks-changed"; the task screens reload on window events, so the main window turns each one into
// "vx-tasks-changed" and "vx-goals-changed" for whatever page is mounted. The main window starts it once.
import { listen } from "../transport";
import { notifyGoalsChanged, notifyTasksChanged } from "./taskApi";

let started = false;

/** Starts following "assistant-tasks-changed"; a failed registration may be tried again. */
export function startAssistantChanges(): void {
  if (started) return;
  started = true;
  listen<unknown>("assistant-tasks-changed", () => {
    notifyTasksChanged();
    notifyGoalsChanged();
  }).catch(() => {
    started = false;
  });
}
