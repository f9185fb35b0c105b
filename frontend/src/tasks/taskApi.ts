// The one way the task screens reach the task commands: every call carries the browser's local date, time and
// offset where the command needs them; replies that may report a goal set back to active pass the goal hook first.
// Pages tell each other of changes with window events ("vx-tasks-changed" and friends).
import { localDay, tzOffsetMinutes } from "../history/format";
import { loadZoneFor, wallDate } from "../state/clock";
import { invoke } from "../transport";
import type {
  Attachment,
  AttachmentInput,
  Category,
  CompletedHit,
  CompleteInput,
  CompleteReply,
  ListFilter,
  RemovedItem,
  Task,
  TaskDetail,
  TaskList,
} from "./types";

/** The computer's date today, YYYY-MM-DD. */
export const localToday = (): string => localDay();
/** Local time minus UTC in minutes, east positive. */
export const offsetMinutes = tzOffsetMinutes;

/** The computer's time now (or of a wall-clock date), HH:MM. */
export function localNow(at: Date = wallDate()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

export const TASKS_CHANGED = "vx-tasks-changed";
export const GOALS_CHANGED = "vx-goals-changed";
export const OPEN_TASKS_VIEW = "vx-open-tasks-view";
export const OPEN_REMINDERS = "vx-open-reminders";

export function notifyTasksChanged(): void {
  window.dispatchEvent(new Event(TASKS_CHANGED));
}

export function notifyGoalsChanged(): void {
  window.dispatchEvent(new Event(GOALS_CHANGED));
}

// ---- the goal hook ----

type GoalHook = (reply: Task) => void;
let goalHook: GoalHook | null = null;

/** Registers the page's handler of goal outcomes; a later registration replaces it. Gives the way to unregister. */
export function setGoalHook(hook: GoalHook | null): () => void {
  goalHook = hook;
  return () => {
    if (goalHook === hook) goalHook = null;
  };
}

function throughGoalHook(reply: Task): Task {
  if (goalHook && reply && (reply.goalReopened || reply.goalReopenRefused)) goalHook(reply);
  return reply;
}

// ---- the task object ----

export interface StartedNow {
  task: Task;
  answered: number;
  previousStatus: string;
}

export interface FileInspection {
  name: string;
  size: number;
  [key: string]: unknown;
}

export interface WhenReading {
  [key: string]: unknown;
}

export const WHEN_NOT_READ = "Those words could not be read just now. Try again.";

/** The days a list of tasks shows, whose years' clock periods the screen reads them by. */
const daysOf = (tasks: readonly Task[] | undefined) => (tasks ?? []).flatMap((t) => [t.dueDate, t.deadlineDate]);

/** The answer once the clock periods of every day it shows are read (`loadZoneFor`). */
async function withZoneOf<T>(answer: T, days: (string | null | undefined)[]): Promise<T> {
  await loadZoneFor(days);
  return answer;
}

export const taskApi = {
  list: (filter: ListFilter) =>
    invoke<TaskList>("task_list", { filter, today: localToday() }).then((reply) =>
      withZoneOf(reply, [...daysOf(reply?.rows), ...daysOf(reply?.earlier)]),
    ),
  range: (from: string, to: string) =>
    invoke<Task[]>("task_range", { from, to }).then((reply) => withZoneOf(reply, [from, to, ...daysOf(reply)])),
  get: (id: number) => invoke<TaskDetail>("task_get", { id }),
  create: (input: Record<string, unknown>) =>
    invoke<Task>("task_create", { input, tzOffsetMinutes: offsetMinutes() }).then(throughGoalHook),
  update: (id: number, patch: Record<string, unknown>) =>
    invoke<Task>("task_update", { id, patch, tzOffsetMinutes: offsetMinutes() }).then(throughGoalHook),
  setStatus: (id: number, status: string, undo = false) =>
    invoke<Task>("task_set_status", { id, status, undo }).then(throughGoalHook),
  complete: (id: number, input: CompleteInput, cheer = false) =>
    invoke<CompleteReply>("task_complete", {
      id,
      input,
      today: localToday(),
      tzOffsetMinutes: offsetMinutes(),
      cheer,
    }),
  /** Takes back a repeating task's completed round and gives the live task its day and time back, in one step. */
  undoRound: (recordId: number, dueDate: string | null, dueTime: string | null) =>
    invoke<Task | null>("task_undo_round", { recordId, dueDate, dueTime, tzOffsetMinutes: offsetMinutes() }),
  addNote: (id: number, note: string, files: AttachmentInput[]) =>
    invoke<null>("task_add_completion_note", { id, note, said: false, attachments: files }),
  startNow: (id: number) => invoke<StartedNow>("task_start_now", { id, tzOffsetMinutes: offsetMinutes() }),
  startNowUndo: (id: number, previousStatus: string) =>
    invoke<Task>("task_start_now_undo", { id, previousStatus }),
  remove: (id: number) => invoke<number>("task_remove", { id }),
  restore: (id: number) => invoke<Task>("task_restore", { id }).then(throughGoalHook),
  removedList: () => invoke<RemovedItem[]>("task_removed_list"),
  eraseRemoved: (ids: number[]) => invoke<number>("task_erase_removed", { ids }),
  inspectFile: (path: string) => invoke<FileInspection>("task_file_inspect", { path }),
  openAttachment: (id: number) => invoke<null>("task_attachment_open", { id }),
  removeAttachment: (id: number) => invoke<Attachment[] | null>("task_attachment_remove", { id }),
  categories: () => invoke<Category[]>("category_list"),
  createCategory: (name: string, colour: string | null) => invoke<Category>("category_create", { name, colour }),
  renameCategory: (id: number, name: string, colour: string | null) =>
    invoke<Category>("category_rename", { id, name, colour }),
  deleteCategory: (id: number, moveTo: number | null) => invoke<null>("category_delete", { id, moveTo }),
  unhandledCount: () => invoke<number>("tasks_unhandled_count"),
  searchCompleted: (query: string) =>
    invoke<CompletedHit[]>("task_search_completed", {
      query,
      month: null,
      categoryId: null,
      tzOffsetMinutes: offsetMinutes(),
    }),
  parseWhen: (text: string) => invoke<WhenReading>("task_parse_when", { text, today: localToday(), time: localNow() }),
  suggestStart: (date: string, time: string, length: number) =>
    invoke<{ ok: boolean; text: string; date?: string; time?: string }>("task_suggest_start", {
      deadlineDate: date,
      deadlineTime: time,
      lengthMin: length,
      tzOffsetMinutes: offsetMinutes(),
    }),
  setFollower: (id: number, follower: string | null) => invoke<Task>("task_set_follower", { id, follower }),
};

export type TaskApi = typeof taskApi;
