// The calendar's geometry and groupings, free of the page: blocks on the hour grid and their lanes, snapping of
// moves and lengths, the month window that is read, the month's weeks, range steps and headings, the untimed
// tray, deadline flags, bells, month chips, the first scroll position, and what a drop turns into.
import {
  MONTHS,
  WEEKDAYS,
  addDays,
  addMonths,
  daysBetween,
  isRealDay,
  minuteOfDay,
  monthStart,
  parts,
  weekStartOf,
  weekdayOf,
} from "./days";
import { deadlineFlag, movedToText } from "../labels";
import { clockText, dayLabel, spanText } from "./dayWords";
import { bySortThenId, isDone, isReminderItem, type TaskShape } from "./taskShape";
import { wallSpan } from "../../state/clock";

export const HOUR_PX = 56;
export const SNAP_MIN = 15;
export const MIN_LENGTH = 15;
export const DEFAULT_LENGTH = 30;
export const DAY_MIN = 1440;
export const MIN_BLOCK_PX = 22;
/** The room a block takes when lanes are worked out: 22 px of a 56 px hour, rounded up to whole minutes. */
export const MIN_ROOM_MIN = Math.ceil((MIN_BLOCK_PX / HOUR_PX) * 60);
export const MONTH_CHIPS = 3;
export const TRAY_CHIPS = 2;
export const MONTH_BELLS = 3;
export const SPAN_SHOWN_PX = 46;
export const BELL_STACK_DAY_PX = 22;
export const BELL_STACK_WEEK_PX = 24;
/** A block's line of text (the extra-small font at a line height of 1.25) and its padding and borders. */
export const BLOCK_LINE_PX = 13.75;
export const BLOCK_CHROME_PX = 6;

export type CalendarMode = "day" | "week" | "month";
export const MODE_WORD: Record<CalendarMode, string> = { day: "day", week: "week", month: "month" };

// ---- blocks and lanes ----

export interface Block {
  task: TaskShape;
  start: number;
  length: number;
  top: number;
  height: number;
  showSpan: boolean;
  lane: number;
  lanes: number;
}

/** The length a task is drawn and dragged with: its time box when above 0, else 30 minutes. */
export function lengthOf(task: Pick<TaskShape, "timeboxMin">): number {
  return task.timeboxMin && task.timeboxMin > 0 ? task.timeboxMin : DEFAULT_LENGTH;
}

export const minuteToPx = (minute: number) => (minute / 60) * HOUR_PX;

/** The day and minute a timed task is drawn at: the moment it rings on the clock, so that a time in a gap that
 *  crosses midnight (23:45 when the clocks skip from 23:30 to the next day's 00:00) is drawn at that day's 00:00. */
function drawnAt(task: TaskShape): { date: string; start: number } | null {
  const minute = minuteOfDay(task.dueTime);
  if (!task.dueDate || minute === null) return null;
  const start = wallSpan(task.dueDate, minute, 0).start;
  const days = Math.floor(start / DAY_MIN);
  return { date: days ? addDays(task.dueDate, days) : task.dueDate, start: start - days * DAY_MIN };
}

/** The day a task is drawn on: a timed task's is the day its time rings on (the next day for a time in a gap that
 *  crosses midnight, as the List and the Board name it), any other task's its due date. */
export function drawnDay(task: TaskShape): string | null {
  return drawnAt(task)?.date ?? task.dueDate ?? null;
}

/** A task timed on the day as a block (lanes not yet set), or null when it is not timed on that day. */
export function blockOf(task: TaskShape, date: string): Block | null {
  const drawn = drawnAt(task);
  if (!drawn || drawn.date !== date) return null;
  const start = drawn.start;
  const length = Math.max(1, Math.min(lengthOf(task), DAY_MIN - start));
  const height = Math.max(MIN_BLOCK_PX, minuteToPx(length));
  return { task, start, length, top: minuteToPx(start), height, showSpan: height >= SPAN_SHOWN_PX, lane: 0, lanes: 1 };
}

/** How many whole lines of its title a block of this height shows: at least one, and under a tall block's title
 *  the lines of its time span and of the task it is a step of. */
export function titleLines(height: number, showSpan: boolean, step: boolean): number {
  const below = (showSpan ? 1 : 0) + (step && showSpan ? 1 : 0);
  return Math.max(1, Math.floor((height - BLOCK_CHROME_PX) / BLOCK_LINE_PX) - below);
}

/**
 * Shares a column among overlapping blocks. Each block counts as ending no sooner than 24 minutes after its start
 * (the room its lowest height takes); a group closes when the next block starts at or after the group's latest
 * end; within a group a block takes the first lane free by its start.
 */
export function assignLanes(blocks: Block[]): Block[] {
  const sorted = [...blocks].sort(
    (a, b) => a.start - b.start || b.start + b.length - (a.start + a.length) || a.task.id - b.task.id,
  );
  let group: Block[] = [];
  let laneEnds: number[] = [];
  let groupEnd = -Infinity;
  const close = () => {
    for (const block of group) block.lanes = laneEnds.length;
    group = [];
    laneEnds = [];
  };
  for (const block of sorted) {
    const end = Math.max(block.start + block.length, block.start + MIN_ROOM_MIN);
    if (group.length > 0 && block.start >= groupEnd) close();
    if (group.length === 0) groupEnd = -Infinity;
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= block.start);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(end);
    } else {
      laneEnds[lane] = end;
    }
    block.lane = lane;
    group.push(block);
    groupEnd = Math.max(groupEnd, end);
  }
  close();
  return sorted;
}

/** The blocks of one day column, with their lanes. */
export function dayBlocks(tasks: readonly TaskShape[], date: string): Block[] {
  const blocks: Block[] = [];
  for (const task of tasks) {
    if (isReminderItem(task)) continue;
    const block = blockOf(task, date);
    if (block) blocks.push(block);
  }
  return assignLanes(blocks);
}

/** Left edge and width of a block in a column, in px. */
export function laneBox(block: Pick<Block, "lane" | "lanes">, columnWidth: number): { left: number; width: number } {
  const share = columnWidth / block.lanes;
  return { left: block.lane * share + 2, width: share - 4 };
}

// ---- dragging on the grid ----

export const snap = (minute: number) => Math.round(minute / SNAP_MIN) * SNAP_MIN;

/** The pointer's minute on a day column. */
export function pointerMinute(pointerY: number, columnTop: number): number {
  return ((pointerY - columnTop) / HOUR_PX) * 60;
}

/** Where a carried task lands: the pointer's minute less the grab offset, snapped, kept inside the day. */
export function landingSlot(pointerMin: number, grabOffset: number, length: number): number {
  const lastStart = Math.floor((DAY_MIN - length) / SNAP_MIN) * SNAP_MIN;
  return Math.max(0, Math.min(snap(pointerMin - grabOffset), Math.max(0, lastStart)));
}

/** The length given by dragging a block's lower edge to the pointer's minute. */
export function edgeLength(pointerMin: number, start: number): number {
  const end = Math.max(start + MIN_LENGTH, Math.min(snap(pointerMin), DAY_MIN));
  return end - start;
}

// ---- drop targets ----

export type DropTarget =
  | { kind: "col"; column: string }
  | { kind: "day" | "tray" | "cell"; date: string };

const BOARD_COLUMNS = new Set(["todo", "in_progress", "waiting", "done"]);

/** A drop key ("col:done", "day:2025-02-03" …) read as a target, or null when it names none. */
export function readDropKey(key: string | null | undefined): DropTarget | null {
  const m = /^(col|day|tray|cell):(.*)$/.exec(key ?? "");
  if (!m) return null;
  if (m[1] === "col") return BOARD_COLUMNS.has(m[2]) ? { kind: "col", column: m[2] } : null;
  return isRealDay(m[2]) ? { kind: m[1] as "day" | "tray" | "cell", date: m[2] } : null;
}

// ---- range, window, weeks and headings ----

/** The window of tasks read around the anchor's month: 14 days before its first day to 13 after the next's. */
export function monthWindow(anchor: string): { from: string; to: string } {
  const first = monthStart(anchor);
  return { from: addDays(first, -14), to: addDays(addMonths(first, 1), 13) };
}

/** The weeks (each seven dates) that cover the anchor's month, from the week-start day. */
export function monthWeeks(anchor: string, weekStart: number): string[][] {
  const first = monthStart(anchor);
  const last = addDays(addMonths(first, 1), -1);
  const weeks: string[][] = [];
  for (let day = weekStartOf(first, weekStart); daysBetween(day, last) >= 0; day = addDays(day, 7)) {
    weeks.push(Array.from({ length: 7 }, (_, i) => addDays(day, i)));
  }
  return weeks;
}

/** The days a mode shows: one, the seven of the week, or every day of the month's weeks. */
export function visibleDays(mode: CalendarMode, anchor: string, weekStart: number): string[] {
  if (mode === "day") return [anchor];
  if (mode === "week") {
    const first = weekStartOf(anchor, weekStart);
    return Array.from({ length: 7 }, (_, i) => addDays(first, i));
  }
  return monthWeeks(anchor, weekStart).flat();
}

/** The anchor one step back (-1) or on (+1). */
export function stepAnchor(mode: CalendarMode, anchor: string, direction: 1 | -1): string {
  if (mode === "day") return addDays(anchor, direction);
  if (mode === "week") return addDays(anchor, 7 * direction);
  return addMonths(anchor, direction);
}

const yearIf = (year: number, current: number) => (year === current ? "" : ` ${year}`);

/** The heading of the range shown. */
export function rangeHeading(mode: CalendarMode, anchor: string, weekStart: number, today: string): string {
  const current = parts(today).year;
  const a = parts(anchor);
  if (mode === "month") return `${MONTHS[a.month - 1]} ${a.year}`;
  if (mode === "day") {
    return `${WEEKDAYS[weekdayOf(anchor)]} ${a.day} ${MONTHS[a.month - 1]}${yearIf(a.year, current)}`;
  }
  const first = weekStartOf(anchor, weekStart);
  const f = parts(first);
  const l = parts(addDays(first, 6));
  if (f.year !== l.year) return `${f.day} ${MONTHS[f.month - 1]} ${f.year} to ${l.day} ${MONTHS[l.month - 1]} ${l.year}`;
  if (f.month === l.month) return `${f.day} to ${l.day} ${MONTHS[l.month - 1]}${yearIf(l.year, current)}`;
  return `${f.day} ${MONTHS[f.month - 1]} to ${l.day} ${MONTHS[l.month - 1]}${yearIf(l.year, current)}`;
}

/** The day-mode head's count: "Nothing planned.", "1 task", "3 tasks". */
export function dayCountText(count: number): string {
  return count === 0 ? "Nothing planned." : count === 1 ? "1 task" : `${count} tasks`;
}

/**
 * The first scroll position in px: 90 minutes before now when today is shown, else 60 minutes before the earliest
 * timed task shown, else 08:00; never above the top.
 */
export function firstScroll(days: readonly string[], tasks: readonly TaskShape[], today: string, nowMinute: number): number {
  let minute = 480;
  if (days.includes(today)) {
    minute = nowMinute - 90;
  } else {
    const shown = new Set(days);
    const starts = tasks
      .filter((t) => !isReminderItem(t) && t.dueDate && shown.has(t.dueDate))
      .map((t) => minuteOfDay(t.dueTime))
      .filter((m): m is number => m !== null);
    if (starts.length > 0) minute = Math.min(...starts) - 60;
  }
  return Math.round(minuteToPx(Math.max(0, minute)));
}

// ---- the tasks of a day without a time, flags, bells and month chips ----

const openFirst = (a: TaskShape, b: TaskShape) => Number(isDone(a)) - Number(isDone(b));

/** Tasks of the day without a time: open before done, then sort number, then id. */
export function untimedOf(tasks: readonly TaskShape[], date: string): TaskShape[] {
  return tasks
    .filter((t) => !isReminderItem(t) && t.dueDate === date && minuteOfDay(t.dueTime) === null)
    .sort((a, b) => openFirst(a, b) || bySortThenId(a, b));
}

/** Open tasks without a due date whose deadline is the day, as flags. */
export function deadlineFlags(tasks: readonly TaskShape[], date: string): TaskShape[] {
  return tasks
    .filter((t) => !t.dueDate && t.deadlineDate === date && !isDone(t) && !t.removedAt && !isReminderItem(t))
    .sort(bySortThenId);
}

export function flagLabel(task: TaskShape): string {
  return deadlineFlag({ deadlineTime: task.deadlineTime ?? null, title: task.title });
}

export interface Bell {
  task: TaskShape;
  minute: number;
  /** Its place among the bells of its 15-minute slot. */
  stack: number;
}

/** The reminder bells of a day, when the goal filter shows all goals. */
export function bellsOf(tasks: readonly TaskShape[], date: string, allGoals: boolean): Bell[] {
  if (!allGoals) return [];
  const bells = tasks
    .filter((t) => isReminderItem(t) && !t.paused && !t.removedAt && drawnDay(t) === date)
    .map((task) => ({ task, minute: drawnAt(task)?.start ?? minuteOfDay(task.dueTime) ?? 540, stack: 0 }))
    .sort((a, b) => a.minute - b.minute || a.task.id - b.task.id);
  const perSlot = new Map<number, number>();
  for (const bell of bells) {
    const slot = Math.floor(bell.minute / SNAP_MIN);
    bell.stack = perSlot.get(slot) ?? 0;
    perSlot.set(slot, bell.stack + 1);
  }
  return bells;
}

export function bellLabel(bell: Bell): string {
  return `Reminder: ${bell.task.title}, ${clockText(bell.task.dueTime ?? "09:00")}`;
}

/** The chips of a month cell: open before done, timed before untimed, timed by time, then sort number, id. */
export function monthChips(tasks: readonly TaskShape[], date: string): TaskShape[] {
  const timeKey = (t: TaskShape) => drawnAt(t)?.start ?? DAY_MIN;
  return tasks
    .filter((t) => !isReminderItem(t) && drawnDay(t) === date)
    .sort((a, b) => openFirst(a, b) || timeKey(a) - timeKey(b) || bySortThenId(a, b));
}

/** What a cell or tray shows of a list: the first `shown` and the count left. */
export function firstOf<T>(items: readonly T[], shown: number): { items: T[]; more: number } {
  return { items: items.slice(0, shown), more: Math.max(0, items.length - shown) };
}

/** A block's visible time: its span when tall enough, else its start. */
export function blockTime(block: Block): string {
  const drawn = drawnAt(block.task);
  // Drawn on the day after its date (a gap across midnight): its time on that day's clock.
  if (drawn && drawn.date !== block.task.dueDate) {
    const pad = (n: number) => String(n).padStart(2, "0");
    return spanText(`${pad(Math.floor(drawn.start / 60))}:${pad(drawn.start % 60)}`, block.showSpan ? block.length : null, drawn.date);
  }
  return spanText(block.task.dueTime ?? "", block.showSpan ? block.length : null, block.task.dueDate);
}

/** The tasks of a calendar window grouped by the day they are drawn on (`drawnDay`) and by deadline date, so a month
 *  of cells is one pass. */
export function indexByDay(tasks: readonly TaskShape[]): Map<string, TaskShape[]> {
  const byDay = new Map<string, TaskShape[]>();
  const add = (date: string, task: TaskShape) => {
    const list = byDay.get(date);
    if (list) list.push(task);
    else byDay.set(date, [task]);
  };
  for (const task of tasks) {
    const day = drawnDay(task);
    if (day) add(day, task);
    else if (task.deadlineDate) add(task.deadlineDate, task);
  }
  return byDay;
}

// ---- drops as changes ----

export interface Placement {
  date: string;
  /** HH:MM, null to take the time off, or absent to keep it. */
  time?: string | null;
}

export type TaskPatch = Record<string, string | number | null>;

/** The patch a placement sends; empty when nothing changes. */
export function placementPatch(task: TaskShape, place: Placement): TaskPatch {
  const patch: TaskPatch = {};
  if (place.date !== (task.dueDate ?? null)) patch.dueDate = place.date;
  if (place.time !== undefined) {
    if (place.time !== (task.dueTime ?? null)) patch.dueTime = place.time;
    if (task.timeboxStart != null && task.timeboxStart !== place.time) patch.timeboxStart = place.time;
  }
  return patch;
}

/** What a move keeps for its undo: the old day, time and time box. */
export function undoPatch(task: TaskShape): TaskPatch {
  return {
    dueDate: task.dueDate ?? null,
    dueTime: task.dueTime ?? null,
    timeboxStart: task.timeboxStart ?? null,
    timeboxMin: task.timeboxMin ?? null,
  };
}

/** The sentence that confirms a placement. */
export function placementSentence(task: TaskShape, place: Placement, today: string): string {
  if (place.time === null && task.dueTime) {
    if (place.date === task.dueDate) return "Time taken off.";
    return `Moved to ${dayLabel(place.date, today)}, with no time.`;
  }
  const time = place.time === undefined ? task.dueTime : place.time;
  return movedToText(place.date, time ? clockText(time) : null, today);
}

/** The patch of a new length from the lower edge. */
export function resizePatch(task: TaskShape, length: number): TaskPatch {
  const patch: TaskPatch = { timeboxMin: length };
  if (task.dueTime && task.timeboxStart !== task.dueTime) patch.timeboxStart = task.dueTime;
  return patch;
}
