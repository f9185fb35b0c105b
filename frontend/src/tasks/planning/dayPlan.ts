// The morning and evening cards' choices as pure rules: the tasks left from earlier days, the chips offered as
// today's three or tomorrow's first task, how many of the three are still open, the start-time chips, the time
// boxes of the boxes style, and the inputs the two saves send.
import { addDays, minuteOfDay, timeText } from "../calendar/days";
import { localOfStamp } from "../calendar/taskShape";
import type { Task } from "../types";

export const OPEN_STATUSES = ["todo", "in_progress", "waiting"];
export const THREE = 3;
export const DAY_CANDIDATES = 8;
export const EARLIER_SHOWN = 5;
export const OTHER_TASKS = 50;
export const HALF_LIMIT = 200;
export const NOTE_LIMIT = 280;
export const BOX_LENGTHS = [30, 45, 60, 90, 120, 180];

export type Carry = "keep" | "move" | "let_go";

export const isOpenTopLevel = (task: Task) =>
  task.parentId === null && task.kind !== "reminder" && OPEN_STATUSES.includes(task.status);

/** By sort, then id. */
export function inTaskOrder(tasks: Task[]): Task[] {
  return [...tasks].sort((a, b) => a.sort - b.sort || a.id - b.id);
}

/** Ids in order without repeats, at most `most`. */
function distinct(lists: Task[][], most: number): Task[] {
  const seen = new Set<number>();
  const out: Task[] = [];
  for (const list of lists)
    for (const task of list) {
      if (out.length >= most) return out;
      if (seen.has(task.id)) continue;
      seen.add(task.id);
      out.push(task);
    }
  return out;
}

const byDueLatestFirst = (a: Task, b: Task) => (b.dueDate ?? "").localeCompare(a.dueDate ?? "");

/** The open top-level tasks due before today, latest first, with the label of the group. */
export function earlierTasks(open: Task[], today: string): { shown: Task[]; more: number; label: string } {
  const all = inTaskOrder(open.filter((t) => isOpenTopLevel(t) && t.dueDate !== null && t.dueDate < today));
  all.sort(byDueLatestFirst);
  const shown = all.slice(0, EARLIER_SHOWN);
  const yesterday = addDays(today, -1);
  const label = shown.length > 0 && shown.every((t) => t.dueDate === yesterday) ? "From yesterday" : "From earlier";
  return { shown, more: all.length - shown.length, label };
}

/** Three minus the starred top-level tasks done today, never below 0. */
export function slotsLeft(done: Task[], today: string): number {
  const doneToday = done.filter(
    (t) => t.parentId === null && t.starred && localOfStamp(t.doneAt)?.date === today,
  ).length;
  return Math.max(0, THREE - doneToday);
}

/** The chips of today's three, in the order the card offers them. */
export function morningCandidates(
  open: Task[],
  today: string,
  tomorrowFirst: number | null,
  weekThree: number[],
): Task[] {
  const tops = inTaskOrder(open.filter(isOpenTopLevel));
  const byId = (id: number | null) => tops.filter((t) => t.id === id);
  const dueToday = tops
    .filter((t) => t.dueDate === today)
    .sort((a, b) => (minuteOfDay(a.dueTime) ?? 1e9) - (minuteOfDay(b.dueTime) ?? 1e9));
  const overdue = tops.filter((t) => t.dueDate !== null && t.dueDate < today).sort(byDueLatestFirst);
  return distinct(
    [byId(tomorrowFirst), tops.filter((t) => t.starred), weekThree.flatMap(byId), dueToday, overdue, tops],
    DAY_CANDIDATES,
  );
}

/** The picks the card starts with: the starred candidates, else tomorrow's first and the week's three. */
export function preselected(candidates: Task[], tomorrowFirst: number | null, weekThree: number[], slots: number) {
  const starred = candidates.filter((t) => t.starred).map((t) => t.id);
  const ids = starred.length > 0 ? starred : [tomorrowFirst, ...weekThree].filter((id): id is number => id !== null);
  const offered = new Set(candidates.map((t) => t.id));
  return [...new Set(ids)].filter((id) => offered.has(id)).slice(0, slots);
}

/** The start chips of the top3 and flow styles: the next two full hours at least 5 minutes ahead (up to 21:00),
 * and 14:00 after lunch before 13:30 when it is not already a chip. */
export function startChips(minute: number): { time: string; afterLunch: boolean }[] {
  const first = Math.ceil((minute + 5) / 60) * 60;
  const chips = [first, first + 60].filter((m) => m <= 21 * 60).map((m) => ({ time: timeText(m), afterLunch: false }));
  if (minute < 13 * 60 + 30 && !chips.some((c) => c.time === "14:00")) chips.push({ time: "14:00", afterLunch: true });
  return chips;
}

export interface Box {
  start: string;
  minutes: number;
}

/** The boxes style's first slots: the next full hour at least 5 minutes ahead (at most 21:00), 60 minutes each,
 * each next start the previous end, at most 22:00. */
export function defaultBoxes(minute: number, count: number): Box[] {
  const boxes: Box[] = [];
  let start = Math.min(Math.ceil((minute + 5) / 60) * 60, 21 * 60);
  for (let i = 0; i < count; i++) {
    boxes.push({ start: timeText(start), minutes: 60 });
    start = Math.min(start + 60, 22 * 60);
  }
  return boxes;
}

export function boxesOverlap(boxes: Box[]): boolean {
  const spans = boxes
    .map((b) => ({ from: minuteOfDay(b.start), to: (minuteOfDay(b.start) ?? 0) + b.minutes }))
    .filter((s) => s.from !== null)
    .sort((a, b) => (a.from as number) - (b.from as number));
  return spans.some((s, i) => i > 0 && (s.from as number) < spans[i - 1].to);
}

/** "30 min", "1 h", "1 h 30 min". */
export function lengthText(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const rest = minutes % 60;
  return `${Math.floor(minutes / 60)} h${rest ? ` ${rest} min` : ""}`;
}

/** A title cut to 44 characters, back to its last space when that lies beyond the 20th, then "…". */
export function shortTitle(title: string, most = 44): string {
  const letters = [...title];
  if (letters.length <= most) return title;
  let cut = letters.slice(0, most).join("");
  const space = cut.lastIndexOf(" ");
  if (space > 20) cut = cut.slice(0, space);
  return `${cut}…`;
}

/** Both halves trimmed when both are filled, else two empty texts; "half" when only one is filled. */
export function ifThen(when: string, then: string): { when: string; then: string } | "half" {
  const w = when.trim();
  const t = then.trim();
  if (!w !== !t) return "half";
  return { when: w, then: t };
}

export interface DayChoices {
  carried: { task: Task; action: Carry; to: string }[];
  picks: number[];
  style: "top3" | "flow" | "boxes";
  start: string | null;
  boxes: Box[];
  when: string;
  then: string;
}

/** The input of "planning_save_day": every earlier task not kept, the picks in order with their starts. */
export function dayInput(c: DayChoices) {
  const halves = ifThen(c.when, c.then);
  const pair = halves === "half" ? { when: "", then: "" } : halves;
  return {
    carried: c.carried
      .filter((row) => row.action !== "keep")
      .map((row) => ({ taskId: row.task.id, action: row.action, to: row.action === "move" ? row.to : null })),
    three: c.picks.map((taskId, at) =>
      c.style === "boxes"
        ? { taskId, start: c.boxes[at]?.start ?? null, minutes: c.boxes[at]?.minutes ?? null }
        : { taskId, start: at === 0 ? c.start : null, minutes: null },
    ),
    ifthenWhen: pair.when,
    ifthenThen: pair.then,
  };
}

/** The evening's "mark done" chips: open top-level tasks without open sub-tasks, starred or due by today. */
export function doneCandidates(open: Task[], today: string): Task[] {
  return inTaskOrder(open.filter(isOpenTopLevel))
    .filter((t) => t.openSubtasks === 0 && (t.starred || (t.dueDate !== null && t.dueDate <= today)))
    .sort((a, b) => Number(b.starred) - Number(a.starred) || (a.dueDate ?? "9").localeCompare(b.dueDate ?? "9"))
    .slice(0, DAY_CANDIDATES);
}

/** Tomorrow's first task: due tomorrow, starred, overdue (latest first), then every other; not the ticked ones. */
export function tomorrowCandidates(open: Task[], today: string, ticked: number[]): Task[] {
  const tops = inTaskOrder(open.filter(isOpenTopLevel)).filter((t) => !ticked.includes(t.id));
  const tomorrow = addDays(today, 1);
  const overdue = tops.filter((t) => t.dueDate !== null && t.dueDate < today).sort(byDueLatestFirst);
  return distinct(
    [tops.filter((t) => t.dueDate === tomorrow), tops.filter((t) => t.starred), overdue, tops],
    DAY_CANDIDATES,
  );
}

export function eveningInput(ticked: number[], note: string, first: number | null) {
  return { done: ticked, note: note.trim(), firstTomorrow: first !== null && !ticked.includes(first) ? first : null };
}
