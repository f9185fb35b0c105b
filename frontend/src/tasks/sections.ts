// Sorting open tasks into the list's day sections, today's three (the starred tasks), the star's refusals and the
// sub-task progress text.
import { localDay } from "../history/format";
import { wallOfStamp } from "../state/clock";
import { addDays } from "./labels";
import type { Task } from "./types";

export type SectionKey = "earlier" | "today" | "evening" | "next7" | "later" | "nodate" | "someday";

export const SECTION_LABELS: Record<SectionKey, string> = {
  earlier: "From earlier",
  today: "Today",
  evening: "This evening",
  next7: "Next 7 days",
  later: "Later",
  nodate: "No date",
  someday: "Someday",
};
export const SECTION_ORDER: SectionKey[] = ["earlier", "today", "evening", "next7", "later", "nodate", "someday"];

const OPEN = ["todo", "in_progress", "waiting"];
const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** The section of a task for today, or null when it shows elsewhere (under its parent, or not at all). */
export function sectionOf(task: Task, today: string): SectionKey | null {
  if (task.parentId !== null && (!task.dueDate || task.status === "someday")) return null;
  if (task.status === "someday") return "someday";
  if (!OPEN.includes(task.status)) return null;
  let day = task.dueDate;
  if (!day && task.deadlineDate) day = task.deadlineDate === addDays(today, 1) ? today : task.deadlineDate;
  if (!day || !DAY.test(day)) return "nodate";
  if (day < today) return "earlier";
  if (day === today) return task.evening ? "evening" : "today";
  return day <= addDays(today, 7) ? "next7" : "later";
}

const byNumber = (a: number, b: number) => a - b;
const bySortThenId = (a: Task, b: Task) => byNumber(a.sort, b.sort) || byNumber(a.id, b.id);
const text = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

function dayText(t: Task): string {
  return t.dueDate ?? t.deadlineDate ?? "";
}
function timeText(t: Task): string {
  return (t.dueDate ? t.dueTime : t.deadlineTime) ?? "99:99";
}

function orderIn(section: SectionKey): (a: Task, b: Task) => number {
  if (section === "today" || section === "evening") {
    return (a, b) => {
      if (!!a.dueTime !== !!b.dueTime) return a.dueTime ? -1 : 1;
      return (a.dueTime && b.dueTime ? text(a.dueTime, b.dueTime) : 0) || bySortThenId(a, b);
    };
  }
  if (section === "nodate" || section === "someday") return bySortThenId;
  return (a, b) => text(dayText(a), dayText(b)) || text(timeText(a), timeText(b)) || bySortThenId(a, b);
}

export interface TaskSection {
  key: SectionKey;
  label: string;
  tasks: Task[];
}

/** The non-empty sections in their order, each sorted; `leaveOut` ids are not shown. */
export function groupSections(tasks: Task[], today: string, leaveOut: ReadonlySet<number> = new Set()): TaskSection[] {
  const groups = new Map<SectionKey, Task[]>();
  for (const task of tasks) {
    if (leaveOut.has(task.id)) continue;
    const key = sectionOf(task, today);
    if (!key) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key)!.push(task);
  }
  return SECTION_ORDER.filter((key) => groups.has(key)).map((key) => ({
    key,
    label: SECTION_LABELS[key],
    tasks: groups.get(key)!.sort(orderIn(key)),
  }));
}

function localDayOfStamp(stamp: string): string {
  return localDay(wallOfStamp(stamp));
}

/** Today's three: the open starred tasks first, then those done today, at most three, shown by sort and id. */
export function todaysThree(tasks: Task[], today: string): Task[] {
  const top = tasks.filter((t) => t.parentId === null && t.starred);
  const done = top.filter((t) => t.status === "done" && t.doneAt && localDayOfStamp(t.doneAt) === today);
  const doneTitles = new Set(done.map((t) => t.title));
  const open = top
    .filter((t) => OPEN.includes(t.status) && !(t.repeatId !== null && doneTitles.has(t.title)))
    .sort(bySortThenId)
    .slice(0, 3);
  const cards = [...open, ...done.sort(bySortThenId).slice(0, Math.max(0, 3 - open.length))];
  return cards.sort(bySortThenId);
}

/** Why a star cannot be given, or null when it can (taking a star off is never refused). */
export function starRefusal(task: Task, cards: Task[]): string | null {
  if (task.starred) return null;
  if (task.status === "someday") return "A Someday task is not one of today's three. Move it to To do first.";
  if (cards.length < 3) return null;
  return cards.some((c) => OPEN.includes(c.status))
    ? "Today already has its three. Take one off first."
    : "Today's three are all done. A new star can wait until tomorrow.";
}

/** "2 of 3", or nothing for a task without sub-tasks. */
export function subtaskProgress(task: Pick<Task, "subtaskCount" | "openSubtasks">): string {
  if (!task.subtaskCount) return "";
  return `${task.subtaskCount - task.openSubtasks} of ${task.subtaskCount}`;
}
