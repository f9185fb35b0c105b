// The quick-add page's rules without the page: the open request, the height cap, the reading of the typed line
// and the task or reminder it makes, the confirmation line after an add, today's list in its groups, the log
// form's "When" and "Goal" choices and its time check, and the page's own blur rule.
import { clockText } from "../state/clock";
import { minuteOfDay } from "../tasks/calendar/days";
import { activeGoalsInOrder, type GoalShape } from "../tasks/goals/goalLabels";
import { addDays, dateLabel } from "../tasks/labels";
import {
  chips,
  kept,
  keptDeadline,
  keptTitle,
  openChoice,
  timesSaidTwice,
  type Chip,
  type Choices,
  type Now,
  type OpenChoice,
  type WhenAnswer,
} from "../tasks/phrases/answer";
import { checkItem, formFromWords, newItemInput, refuseReminderWords } from "../tasks/phrases/reminderItems";
import {
  categoryOfTag,
  categoryTag,
  goalOptions,
  goalTag,
  goalTagNote,
  tagChips,
  type CategoryLike,
  type CategoryTag,
  type GoalOption,
  type GoalTag,
} from "../tasks/tags";
import { REMINDER_CHOICES } from "../tasks/taskForm";
import type { Task } from "../tasks/types";

export interface OpenRequest {
  token: number;
  list: boolean;
  cap: number;
  assistant: boolean;
}

/** The request of an open, or null for anything without a token above 0. */
export function readRequest(value: unknown): OpenRequest | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const token = typeof v.token === "number" && v.token > 0 ? v.token : 0;
  if (!token) return null;
  return { token, list: v.list === true, cap: typeof v.cap === "number" ? v.cap : Number.NaN, assistant: v.assistant === true };
}

/** The request's cap when it is a finite number of at least 240; else the page's own from the screen's height. */
export function capOf(requested: number, availableHeight: number): number {
  if (Number.isFinite(requested) && requested >= 240) return requested;
  if (!(availableHeight > 0)) return 520;
  return Math.max(240, Math.min(520, Math.floor((availableHeight * 70) / 100)));
}

/** White space collapsed; over 44 characters cut at the last space after the 20th, else at 44, then "…". */
export function shortTitle(title: string): string {
  const plain = title.replace(/\s+/g, " ").trim();
  const chars = [...plain];
  if (chars.length <= 44) return plain;
  const head = chars.slice(0, 44).join("");
  const space = head.lastIndexOf(" ");
  return `${space > 20 ? head.slice(0, space) : head}…`;
}

/** "today", "tomorrow", "yesterday" or the date label. */
export function dayWord(day: string, today: string): string {
  if (day === today) return "today";
  if (day === addDays(today, 1)) return "tomorrow";
  if (day === addDays(today, -1)) return "yesterday";
  return dateLabel(day, today);
}

/** "Added: " + the title, then ", " + the day word and ", " + the time when the task has a date (as its chip). */
export function addedLine(task: Pick<Task, "title" | "dueDate" | "dueTime">, today: string): string {
  let line = `Added: ${shortTitle(task.title)}`;
  if (task.dueDate) line += `, ${dayWord(task.dueDate, today)}${task.dueTime ? `, ${clockText(task.dueTime)}` : ""}`;
  return line;
}

export const ADDED_CLOSE_MS = 1300;

// ---- the reading of the typed line ----

export interface LineTags<C extends CategoryLike, G extends GoalShape> {
  category: CategoryTag | null;
  /** The category the tag names, or null for one still to be created. */
  known: C | null;
  goal: GoalTag<G>;
  /** The words the date reader gets: the line with its tags taken out. */
  line: string;
}

/** The "#category" and "@goal" tags of the typed line, read as the task form reads them. */
export function lineTags<C extends CategoryLike, G extends GoalShape>(
  text: string,
  categories: readonly C[],
  goals: readonly G[],
): LineTags<C, G> {
  const category = categoryTag(text);
  const afterCategory = category ? category.title : text;
  const goal = goalTag(afterCategory, activeGoalsInOrder(goals));
  return {
    category,
    known: category ? categoryOfTag(category, categories) : null,
    goal,
    line: (goal.goal ? goal.title : afterCategory).trim(),
  };
}

const reminderWords = (id: string) => REMINDER_CHOICES.find((c) => c.value === id)?.label ?? id;

/**
 * What the page shows under the field: the chips of the latest reading (read against the words it was made of,
 * so they stay while a newer reading is on its way) with the chips of the current tags, and the note of a goal
 * tag that cannot stand.
 */
export function readingView(
  tags: LineTags<CategoryLike, GoalShape>,
  reading: { line: string; answer: WhenAnswer | null } | null,
  now: Now,
  remindAtTaskTime: boolean,
  offering: boolean,
): { chips: Chip[]; note: string | null } {
  const answer = reading?.answer ?? null;
  const repeating = !!answer?.repeat;
  const reminderItem = answer?.kind === "reminder";
  const goalName = tags.goal.goal && !repeating && !reminderItem ? tags.goal.goal.name : null;
  return {
    chips: [
      ...chips(reading?.line ?? "", answer, {}, now, { reminderWords, remindAtTaskTime }),
      ...tagChips(tags.category ? { name: tags.category.name, known: tags.known } : null, goalName),
    ],
    note: reminderItem ? null : goalTagNote(tags.goal, repeating, offering),
  };
}

export type QuickAdd =
  | { problem: string; choice?: OpenChoice }
  | { reminderItem: boolean; input: Record<string, unknown>; category: CategoryTag | null };

/**
 * The `task_create` input the typed line makes with the readings picked so far, or the problem that stops the add
 * (with the readings to pick from, when a day or a time is still open).
 */
export function quickAddInput(
  text: string,
  tags: LineTags<CategoryLike, GoalShape>,
  answer: WhenAnswer | null,
  now: Now,
  choices: Choices = {},
): QuickAdd {
  const line = tags.line;
  if (answer && timesSaidTwice(line, answer).length >= 2) return { problem: "Two times were said. Keep just one of them." };
  const choice = openChoice(line, answer, choices, now);
  if (choice) return { problem: choice.question, choice };
  const due = kept(line, answer, choices, now);
  const deadline = keptDeadline(answer, choices, now);
  const title = keptTitle(line, answer, choices);
  if (answer?.kind === "reminder") {
    const refused = refuseReminderWords({
      categoryTag: !!tags.category,
      goalTag: !!(tags.goal.goal || tags.goal.typed),
      date: due.date,
      time: due.time,
      repeat: !!answer.repeat,
    });
    if (refused) return { problem: refused };
    const form = formFromWords(title, { date: due.date, time: due.time, repeat: answer.repeat }, now.today, now.time);
    const check = checkItem(form, null, now.today, now.time);
    if (check) return { problem: check };
    return { reminderItem: true, input: newItemInput(form, text.trim()), category: null };
  }
  const input: Record<string, unknown> = { title, dueDate: due.date, dueTime: due.time };
  const length = answer?.durationMin ?? null;
  if (length) {
    input.timeboxMin = length;
    input.timeboxStart = due.time;
  }
  const repeat = answer?.repeat ?? null;
  input.repeat = repeat;
  input.reminder = answer?.reminder && (due.date || deadline.date) ? answer.reminder : null;
  if (deadline.date) {
    input.deadlineDate = deadline.date;
    input.deadlineTime = deadline.time;
  }
  if (tags.goal.goal && !repeat) input.goalId = tags.goal.goal.id;
  input.source = "typed";
  input.sourceText = text.trim();
  return { reminderItem: false, input, category: tags.category };
}

/** Whether the new task carries a reminder: the one said, else the start reminder of a timed task while the switch is on. */
export function carriesReminder(task: Pick<Task, "kind" | "dueTime">, said: string | null | undefined, remindAtTaskTime: boolean): boolean {
  if (task.kind === "reminder") return false;
  if (said) return said !== "none";
  return !!task.dueTime && remindAtTaskTime;
}
export const ADDED_WITH_GOAL_CLOSE_MS = 2700;
export const UNDO_CLOSE_MS = 6000;

// ---- today's list ----

export type GroupKey = "earlier" | "earlierToday" | "today" | "tomorrow" | "day" | "later" | "nodate";

export interface ListRow {
  task: Task;
  /** The time, or for the earlier and later groups the date label and the time. */
  when: string;
  /** Collapsed rows of tomorrow and the day groups name the group first. */
  collapsedWhen: string;
}

export interface ListGroup {
  key: GroupKey;
  label: string;
  rows: ListRow[];
}

const OPEN = new Set(["todo", "in_progress", "waiting"]);
const isDay = (d: string | null): d is string => !!d && /^\d{4}-\d{2}-\d{2}$/.test(d);

function byManual(a: Task, b: Task): number {
  return a.sort - b.sort || a.id - b.id;
}
function byTimeThenManual(a: Task, b: Task): number {
  if (a.dueTime && b.dueTime) return a.dueTime.localeCompare(b.dueTime) || byManual(a, b);
  if (a.dueTime) return -1;
  if (b.dueTime) return 1;
  return byManual(a, b);
}
function byDateThenTime(a: Task, b: Task): number {
  return (a.dueDate ?? "").localeCompare(b.dueDate ?? "") || byTimeThenManual(a, b);
}

/** The open top-level tasks around today in their groups, in order; `keep` holds done rows whose Undo shows. */
export function todayGroups(tasks: readonly Task[], today: string, now: string, keep: ReadonlySet<number> = new Set()): ListGroup[] {
  const rows = tasks.filter((t) => t.parentId === null && (OPEN.has(t.status) || keep.has(t.id)));
  const groups = new Map<string, ListGroup>();
  const order: string[] = [];
  const put = (id: string, key: GroupKey, label: string, task: Task) => {
    if (!groups.has(id)) {
      groups.set(id, { key, label, rows: [] });
      order.push(id);
    }
    groups.get(id)!.rows.push({ task, when: "", collapsedWhen: "" });
  };
  const week = Array.from({ length: 6 }, (_, i) => addDays(today, i + 2));
  for (const task of rows) {
    const day = task.dueDate;
    if (!isDay(day)) put("nodate", "nodate", "No date", task);
    else if (day < today) put("earlier", "earlier", "From earlier", task);
    else if (day === today && task.dueTime && task.dueTime < now) put("earlierToday", "earlierToday", "Earlier today", task);
    else if (day === today) put("today", "today", "Today", task);
    else if (day === addDays(today, 1)) put("tomorrow", "tomorrow", "Tomorrow", task);
    else if (week.includes(day)) put(day, "day", dateLabel(day, today), task);
    else put("later", "later", "Later", task);
  }
  const rank = (id: string) => {
    const fixed = ["earlier", "earlierToday", "today", "tomorrow"];
    if (fixed.includes(id)) return fixed.indexOf(id);
    if (id === "later") return 20;
    if (id === "nodate") return 21;
    return 4 + week.indexOf(id);
  };
  return order
    .sort((a, b) => rank(a) - rank(b))
    .map((id) => {
      const group = groups.get(id)!;
      const dated = group.key === "earlier" || group.key === "later";
      const tasksInOrder = group.rows.map((r) => r.task).sort(dated ? byDateThenTime : byTimeThenManual);
      return {
        ...group,
        rows: tasksInOrder.map((task) => {
          const time = task.dueTime ? clockText(task.dueTime) : "";
          const when = dated ? `${dateLabel(task.dueDate!, today)}${time ? `, ${time}` : ""}` : time;
          const named = group.key === "tomorrow" || group.key === "day";
          return { task, when, collapsedWhen: named ? `${group.label}${time ? `, ${time}` : ""}` : when };
        }),
      };
    });
}

export const COLLAPSED_ROWS = 3;

/** The collapsed list: the first rows of all groups together; and the button's words. */
export function collapsedRows(groups: readonly ListGroup[]): ListRow[] {
  return groups.flatMap((g) => g.rows).slice(0, COLLAPSED_ROWS);
}
export function moreButton(groups: readonly ListGroup[], expanded: boolean): string | null {
  const total = groups.reduce((n, g) => n + g.rows.length, 0);
  if (total <= COLLAPSED_ROWS) return null;
  return expanded ? "Show fewer" : `${total - COLLAPSED_ROWS} more`;
}

export function openSubtasksText(n: number): string {
  return n === 1 ? "Has 1 open sub-task." : `Has ${n} open sub-tasks.`;
}

// ---- the log form ----

export const LOG_AGO: { label: string; minutes: number }[] = [
  { label: "Just now", minutes: 0 },
  { label: "15 minutes ago", minutes: 15 },
  { label: "30 minutes ago", minutes: 30 },
  { label: "An hour ago", minutes: 60 },
  { label: "2 hours ago", minutes: 120 },
  { label: "4 hours ago", minutes: 240 },
];
export const LOG_LENGTHS = [5, 10, 15, 20, 30, 45, 60, 90, 120, 180];

export const NOT_COME_YET = "That time has not come yet today. Pick a time that has passed.";

/** The log form's refusal of a time later than now, or null. */
export function logTimeProblem(time: string, now: string): string | null {
  const at = minuteOfDay(time);
  const current = minuteOfDay(now);
  return at !== null && current !== null && at > current ? NOT_COME_YET : null;
}

/** The log form's goal choices: "No goal" and the active goals; shown only when there is more than that one. */
export function logGoalChoices(goals: readonly GoalShape[], today: string): GoalOption[] {
  return goalOptions(goals, today, null).filter((o) => o.value !== "new");
}

/** The "When" choices that still fall on today, with the clock each stands for. */
export function logTimeChoices(now: string): { label: string; time: string }[] {
  const [h, m] = now.split(":").map(Number);
  const minute = h * 60 + m;
  return LOG_AGO.filter((c) => minute - c.minutes >= 0).map((c) => {
    const at = minute - c.minutes;
    return { label: c.label, time: `${String(Math.floor(at / 60)).padStart(2, "0")}:${String(at % 60).padStart(2, "0")}` };
  });
}

// ---- the page's own blur rule ----

export interface OpenStamp {
  openedAt: number;
  dragAt: number;
  open: boolean;
}

/** Close on a focus loss: the open stands, nothing is being saved, no drag in the last 1500 ms, 800 ms since it opened. */
export function closesOnBlur(stamp: OpenStamp, saving: boolean, now: number): boolean {
  if (!stamp.open || saving) return false;
  if (stamp.dragAt && now - stamp.dragAt < 1500) return false;
  return now - stamp.openedAt >= 800;
}

// ---- size report ----

export interface Measured {
  width: number;
  height: number;
  inset: number;
}
export function measured(cardWidth: number, cardHeight: number, inset: number): Measured {
  return { width: Math.ceil(cardWidth + 2 * inset), height: Math.ceil(cardHeight + 2 * inset), inset };
}
export function sameSize(a: Measured | null, b: Measured): boolean {
  return !!a && a.width === b.width && a.height === b.height && a.inset === b.inset;
}
