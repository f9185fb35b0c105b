// What the Tasks page's browser tests share: local dates, task commands run from outside the page, waiting for the
// backend to show a change, and opening the Tasks page at one of its views.
import { clearOfMidnight } from "./harness.mjs";
export { until } from "./harness.mjs";

const pad = (n) => String(n).padStart(2, "0");
export const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
await clearOfMidnight();
export const today = localDate(new Date());
export const shifted = (days) => {
  const d = new Date();
  d.setDate(d.getDate() + days);
  return localDate(d);
};

/** `create` (a typed task from an input) and `taskOf` (the task as the backend holds it) over one bridge. */
export function taskCalls(bridge) {
  const create = (input) =>
    bridge().call("task_create", { input: { notes: "", source: "typed", ...input }, tzOffsetMinutes: -new Date().getTimezoneOffset() });
  const taskOf = async (id) => (await bridge().call("task_get", { id })).task;
  return { create, taskOf };
}


/** The planning state with no card due, for the tests of the views below the planning area: a card above them
 * would move what they measure and drag. */
export const NO_PLANNING_CARD = {
  style: "top3", evening: false, name: null, card: "none", today, weekStart: today, weekEnd: today, minute: 540,
  tomorrowFirst: null, month: null,
};

/** A main window on the Tasks page showing `view` (kept in "vx-tasks-view"), with reduced motion and no planning
 * card. */
export async function openTasks(open, view, storage = {}) {
  const window = await open("", {
    width: 1280,
    height: 900,
    reducedMotion: "reduce",
    storage: { "vx-tasks-view": view, ...storage },
    answers: { planning_get: NO_PLANNING_CARD },
  });
  await window.page.locator('nav[aria-label="Pages"]').getByRole("button", { name: /^Tasks/ }).click();
  await window.page.getByRole("heading", { level: 1, name: "Tasks" }).waitFor();
  return window;
}
