// The words and small computations that the goal pages, the goal choice of the task form and the goal creation
// form share: days left, the progress ring, a goal's day strip, its story, its next task, the planned-time line,
// and the checks and labels of creating or deleting a goal.
import { MONTHS, SHORT_WEEKDAYS, WEEKDAYS, addDays, daysBetween, minuteOfDay, parts, weekdayOf } from "../calendar/days";
import { clockText, shortMonth, spanText } from "../calendar/dayWords";
import { bySortThenId, localOfStamp, type TaskShape } from "../calendar/taskShape";
import { movesText } from "../labels";

export const GOAL_NAME_MAX = 80;
export const RING_SEGMENTS_MAX = 24;
export const RING_GAP_DEG = 4;
export const STRIP_MARKS = 4;
export const STORY_SHOWN = 5;
export const NEW_TASK_LINES_MAX = 100;
export const TAG_GOALS_OFFERED = 5;

export interface GoalShape {
  id: number;
  name: string;
  finishBy?: string | null;
  createdAt?: string;
  finishedAt?: string | null;
  status?: string;
  colour?: string;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

/** "Wed 5 Mar", with the year after it when it is not the year of `today`. */
export function shortDayText(date: string, today?: string): string {
  const { year, month, day } = parts(date);
  const text = `${SHORT_WEEKDAYS[weekdayOf(date)]} ${day} ${shortMonth(month)}`;
  return today && parts(today).year !== year ? `${text} ${year}` : text;
}

// ---- days left and the goal card ----

export function daysLeftText(daysLeft: number | null | undefined): string {
  if (daysLeft == null) return "";
  if (daysLeft === 0) return "Last day today";
  if (daysLeft > 0) return `${plural(daysLeft, "day", "days")} left`;
  return `${plural(-daysLeft, "day", "days")} past`;
}

/** The card's date line: the finish-by day, or "No finish-by date". */
export function cardDateLine(goal: GoalShape, today: string): string {
  return goal.finishBy ? shortDayText(goal.finishBy, today) : "No finish-by date";
}

/** The card's pace line: "Paused", "no pace shown" without a date, else the days left. */
export function cardPaceLine(goal: GoalShape, daysLeft: number | null | undefined): string {
  if (goal.status === "paused") return "Paused";
  if (!goal.finishBy || daysLeft == null) return "no pace shown";
  return daysLeftText(daysLeft);
}

export interface BigFigure {
  figure: string;
  words: string;
  finishBy: string;
}

/** The goal page's big figure; a finished goal shows only its "Finish by" line. */
export function bigFigure(goal: GoalShape, daysLeft: number | null, today: string): BigFigure | null {
  if (!goal.finishBy) return null;
  const finishBy = `Finish by ${shortDayText(goal.finishBy, today)}`;
  if (goal.status === "done" || daysLeft === null) return { figure: "", words: "", finishBy };
  if (daysLeft === 0) return { figure: "Today", words: "is the last day", finishBy };
  if (daysLeft > 0) return { figure: String(daysLeft), words: daysLeft === 1 ? "day left" : "days left", finishBy };
  return { figure: String(-daysLeft), words: daysLeft === -1 ? "day past" : "days past", finishBy };
}

// ---- counts ----

export const activeCount = (n: number) => `${n} active`;
export const goalsCount = (n: number) => plural(n, "goal", "goals");
export const addedLaterCount = (n: number) => `${n} added later`;
export const movedCount = movesText;
export const timesCount = (n: number) => (n === 0 ? "Never" : plural(n, "time", "times"));
export const tasksDoneWord = (n: number) => (n === 1 ? "task done" : "tasks done");
export const doneOfTotal = (done: number, total: number) => `${done} of ${total}`;

// ---- facts, headings and fixed texts ----

export const GOAL_EXPLAINED = "A goal is something you want to finish, like a client project or a trip.";
export const PAUSED_EXPLAINED =
  "Paused. The pace line is off, and the goal stays out of the Goal drop-down until you resume it.";

/** A date without its weekday: "3 Feb", with the year when not this year. */
export function plainDate(date: string, today: string): string {
  const { year, month, day } = parts(date);
  return `${day} ${shortMonth(month)}${year === parts(today).year ? "" : ` ${year}`}`;
}

export function startedFact(goal: GoalShape, today: string): string {
  const local = localOfStamp(goal.createdAt);
  return local ? `Started ${shortDayText(local.date, today)}` : "";
}

export function finishByFact(goal: GoalShape, today: string): string {
  return goal.finishBy ? `Finish by ${shortDayText(goal.finishBy, today)}` : "No finish-by date";
}

/** A finished goal's facts: its start as day and month, its finish-by and finished days as short dates. */
export function factsList(goal: GoalShape, today: string) {
  const started = localOfStamp(goal.createdAt);
  const finished = localOfStamp(goal.finishedAt);
  return {
    started: started ? plainDate(started.date, today) : "",
    finishBy: goal.finishBy ? shortDayText(goal.finishBy, today) : "No date",
    finished: finished ? shortDayText(finished.date, today) : "",
  };
}

export const finishedHeading = (name: string) => `Finished goals, ${name}`;

export function deleteGoalTitle(name: string): string {
  return `Delete the goal "${name}"?`;
}

export function deleteGoalBody(taskCount: number): string {
  if (taskCount === 0) return "The goal has no tasks. Nothing else changes.";
  if (taskCount === 1) return "The 1 task stays exactly as it is. Only the goal tag comes off it.";
  return `The ${taskCount} tasks stay exactly as they are. Only the goal tag comes off them.`;
}

// ---- creating a goal ----

export const newTasksText = (n: number) => (n === 0 ? "No tasks yet" : plural(n, "task", "tasks"));

export function createGoalButton(n: number): string {
  if (n === 0) return "Create goal";
  return n === 1 ? "Create goal and 1 task" : `Create goal and ${n} tasks`;
}

/** "Finish by Friday, 14 March" (the year when not this year), or "No finish-by date". */
export function finishByFull(date: string | null | undefined, today: string): string {
  if (!date) return "No finish-by date";
  const { year, month, day } = parts(date);
  const y = year === parts(today).year ? "" : ` ${year}`;
  return `Finish by ${WEEKDAYS[weekdayOf(date)]}, ${day} ${MONTHS[month - 1]}${y}`;
}

export function daysAway(date: string, today: string): string {
  const n = daysBetween(today, date);
  if (n === 0) return "today";
  if (n === 1) return "tomorrow";
  return `in ${n} days`;
}

/** The name check of a new or renamed goal: its sentence, or null when the name may stand. */
export function checkGoalName(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === "") return "A goal needs a name.";
  if ([...trimmed].length > GOAL_NAME_MAX) return "A goal name can be up to 80 characters.";
  return null;
}

/** The field of the creation form a refusal belongs to. */
export function errorField(message: string): "name" | "finishBy" | null {
  const text = message.toLowerCase();
  if (["goal called", "needs a name", "goal name can be"].some((w) => text.includes(w))) return "name";
  if (["finish by", "not a real date", "from the year 1900 to 2200"].some((w) => text.includes(w))) return "finishBy";
  return null;
}

// ---- order and choices ----

/** Goals with a finish-by date first (earlier first), then by creation stamp, then by name. */
export function goalOrder(a: GoalShape, b: GoalShape): number {
  if (!!a.finishBy !== !!b.finishBy) return a.finishBy ? -1 : 1;
  if (a.finishBy && b.finishBy && a.finishBy !== b.finishBy) return a.finishBy < b.finishBy ? -1 : 1;
  const ca = a.createdAt ?? "";
  const cb = b.createdAt ?? "";
  if (ca !== cb) return ca < cb ? -1 : 1;
  return a.name.localeCompare(b.name);
}

export function activeGoalsInOrder<G extends GoalShape>(goals: readonly G[]): G[] {
  return goals.filter((g) => (g.status ?? "active") === "active").sort(goalOrder);
}

// ---- progress ----

export interface ProgressCounts {
  done: number;
  inProgress: number;
  waiting: number;
  todo: number;
}

/** The four kinds of a goal's tasks, each held to what the kinds before it leave. */
export function progressCounts(total: number, done: number, inProgress: number, waiting: number): ProgressCounts {
  const d = Math.min(done, total);
  const p = Math.min(inProgress, total - d);
  const w = Math.min(waiting, total - d - p);
  return { done: d, inProgress: p, waiting: w, todo: total - d - p - w };
}

export type RingKind = "done" | "in_progress" | "waiting" | "todo";

export interface RingSegment {
  kind: RingKind;
  start: number;
  sweep: number;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The progress ring: one segment per task up to 24 tasks, else one per kind in proportion. */
export function ringSegments(counts: ProgressCounts): RingSegment[] {
  const kinds: [RingKind, number][] = [
    ["done", counts.done],
    ["in_progress", counts.inProgress],
    ["waiting", counts.waiting],
    ["todo", counts.todo],
  ];
  const total = kinds.reduce((sum, [, n]) => sum + n, 0);
  if (total === 0) return [{ kind: "todo", start: 0, sweep: 360 }];
  if (total <= RING_SEGMENTS_MAX) {
    const each = 360 / total;
    const gap = total === 1 ? 0 : RING_GAP_DEG;
    const order = kinds.flatMap(([kind, n]) => Array.from({ length: n }, () => kind));
    return order.map((kind, i) => ({ kind, start: round2(i * each + gap / 2), sweep: round2(each - gap) }));
  }
  const segments: RingSegment[] = [];
  let at = 0;
  for (const [kind, n] of kinds) {
    if (n === 0) continue;
    const sweep = (n / total) * 360;
    segments.push({ kind, start: round2(at), sweep: round2(sweep) });
    at += sweep;
  }
  return segments;
}

// ---- the day strip ----

export interface StripDay {
  date: string;
  isToday: boolean;
  isFinish: boolean;
  tasks: TaskShape[];
  moved?: TaskShape[];
}

export interface StripCell {
  date: string;
  label: string;
  weekend: boolean;
  past: boolean;
  marks: TaskShape[];
  more: number;
}

/** The strip's cells: every day, every second or every seventh labelled by its length, with the fixed labels. */
export function stripCells(days: readonly StripDay[], today: string): StripCell[] {
  const step = days.length <= 10 ? 1 : days.length <= 21 ? 2 : 7;
  const special = (i: number) => days[i].isToday || days[i].isFinish || i === 0 || i === days.length - 1;
  return days.map((day, i) => {
    let labelled = special(i) || i % step === 0;
    if (!special(i) && step > 1 && labelled) {
      const besideMark = [i - 1, i + 1].some((j) => j >= 0 && j < days.length && (days[j].isToday || days[j].isFinish));
      if (besideMark) labelled = false;
    }
    const weekday = weekdayOf(day.date);
    return {
      date: day.date,
      label: labelled ? (day.isToday ? "Today" : weekdayAndDay(day.date)) : "",
      weekend: weekday >= 5,
      past: day.date < today,
      marks: day.tasks.slice(0, STRIP_MARKS),
      more: Math.max(0, day.tasks.length - STRIP_MARKS),
    };
  });
}

/** "Mon 3 to Sun 9 February", or "Mon 27 Jan to Sun 2 Feb" across two months. */
export function weekSpanLabel(first: string, last: string): string {
  const f = parts(first);
  const l = parts(last);
  const head = weekdayAndDay;
  if (f.year === l.year && f.month === l.month) return `${head(first)} to ${head(last)} ${MONTHS[l.month - 1]}`;
  return `${head(first)} ${shortMonth(f.month)} to ${head(last)} ${shortMonth(l.month)}`;
}

// ---- the goal's tasks ----

const timeKey = (t: TaskShape) => minuteOfDay(t.dueTime) ?? 1440;

export interface DayGroup {
  heading: string;
  date: string | null;
  tasks: TaskShape[];
}

/** The goal's tasks grouped by due date in date order, the undated last under "No day yet". */
export function tasksByDay(tasks: readonly TaskShape[], today: string): DayGroup[] {
  const byDate = new Map<string, TaskShape[]>();
  const undated: TaskShape[] = [];
  for (const task of tasks) {
    if (!task.dueDate) undated.push(task);
    else byDate.set(task.dueDate, [...(byDate.get(task.dueDate) ?? []), task]);
  }
  const groups: DayGroup[] = [...byDate.keys()].sort().map((date) => {
    const head = `${WEEKDAYS[weekdayOf(date)]} ${parts(date).day}`;
    const list = byDate.get(date)!.sort((a, b) => timeKey(a) - timeKey(b) || bySortThenId(a, b));
    return { heading: date === today ? `Today, ${head}` : head, date, tasks: list };
  });
  if (undated.length > 0) groups.push({ heading: "No day yet", date: null, tasks: undated.sort(bySortThenId) });
  return groups;
}

/** The next task to do: the earliest dated open task, else the first undated one (in progress first). */
export function nextTask(tasks: readonly TaskShape[]): TaskShape | null {
  const open = tasks.filter((t) => t.status !== "done" && !t.removedAt);
  const dated = open.filter((t) => t.dueDate);
  if (dated.length > 0) {
    return dated.sort(
      (a, b) => (a.dueDate! < b.dueDate! ? -1 : a.dueDate! > b.dueDate! ? 1 : 0) || timeKey(a) - timeKey(b) || bySortThenId(a, b),
    )[0];
  }
  const inProgress = (t: TaskShape) => (t.status === "in_progress" ? 0 : 1);
  return open.sort((a, b) => inProgress(a) - inProgress(b) || bySortThenId(a, b))[0] ?? null;
}

/** A done row: "Done today", "Done Tue" within six days, "Done 3 Feb"; "Done" without a stamp. */
export function goalRowDone(task: TaskShape, today: string): string {
  const local = localOfStamp(task.doneAt);
  if (!local) return "Done";
  const ago = daysBetween(local.date, today);
  if (ago === 0) return "Done today";
  if (ago > 0 && ago <= 6) return `Done ${SHORT_WEEKDAYS[weekdayOf(local.date)]}`;
  return `Done ${plainDate(local.date, today)}`;
}

/** A row's day: "no day yet", "today", "tomorrow" or the date, with the time span or the time. */
export function goalRowDay(task: TaskShape, today: string): string {
  if (!task.dueDate) return "no day yet";
  const day = task.dueDate === today ? "today" : task.dueDate === addDays(today, 1) ? "tomorrow" : shortDayText(task.dueDate, today);
  return task.dueTime ? `${day}, ${spanText(task.dueTime, task.timeboxMin, task.dueDate)}` : day;
}

/** A row's notes: "added later" and the move count. */
export function goalRowNotes(addedLater: boolean, moves: number): string[] {
  const notes: string[] = [];
  if (addedLater) notes.push("added later");
  if (moves > 0) notes.push(movedCount(moves));
  return notes;
}

/** A listed task: its title, with ", done" or ", moved to " and the day. */
export function listedTask(task: TaskShape, today: string, movedTo?: string | null): string {
  if (task.status === "done") return `${task.title}, done`;
  if (movedTo) return `${task.title}, moved to ${shortDayText(movedTo, today)}`;
  return task.title;
}

// ---- the story ----

export interface StoryEvent {
  kind: string;
  title: string;
  /** The local date of the event. */
  date: string;
  /** For a move: the day it was moved to, or none. */
  to?: string | null;
}

export interface StoryLine {
  text: string;
  day: string;
}

/** "Tue 5": the weekday abbreviation and the day of the month. */
export function weekdayAndDay(date: string): string {
  return `${SHORT_WEEKDAYS[weekdayOf(date)]} ${parts(date).day}`;
}

/** The story's lines, with the start line last; a line shows its day only when it differs from the line before. */
export function storyLines(events: readonly StoryEvent[], startDate: string, originalTasks: number): StoryLine[] {
  const moveDay = (event: StoryEvent) => {
    if (!event.to) return "later";
    const gap = daysBetween(event.date, event.to);
    return gap >= 0 && gap <= 6 ? SHORT_WEEKDAYS[weekdayOf(event.to)] : shortDayText(event.to);
  };
  const lines = events.map((event) => {
    let text: string;
    if (event.kind === "finished") text = `Finished ${event.title}.`;
    else if (event.kind === "started") text = `Started ${event.title}.`;
    else if (event.kind === "moved") text = `Moved ${event.title} to ${moveDay(event)}.`;
    else text = `Added ${event.title}, after the start.`;
    return { text, date: event.date };
  });
  const start =
    originalTasks === 0
      ? "Started the goal."
      : originalTasks === 1
        ? "Started the goal with 1 task."
        : `Started the goal with ${originalTasks} tasks.`;
  lines.push({ text: start, date: startDate });
  return lines.map((line, i) => ({
    text: line.text,
    day: !line.date || (i > 0 && lines[i - 1].date === line.date) ? "" : weekdayAndDay(line.date),
  }));
}

/** "Show 4 earlier" for the hidden lines, or "Show less" when open; nothing with 5 lines or fewer. */
export function storyToggle(lineCount: number, open: boolean): string {
  if (lineCount <= STORY_SHOWN) return "";
  return open ? "Show less" : `Show ${lineCount - STORY_SHOWN} earlier`;
}

// ---- planned time ----

/** A length in hours and minutes: "45 min", "2 h", "1 h 30 min". */
export function shortLength(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? `${h} h` : `${h} h ${m} min`;
}

export function plannedTimeText(plannedMin: number, doneMin: number, withoutLength: number): string {
  let text: string;
  if (plannedMin % 60 === 0 && doneMin % 60 === 0) {
    text = `${doneMin / 60} of ${plannedMin / 60} planned ${plannedMin === 60 ? "hour" : "hours"} done.`;
  } else {
    text = `${shortLength(doneMin)} of ${shortLength(plannedMin)} planned time done.`;
  }
  if (withoutLength === 1) text += " 1 task has no length and counts as a task only.";
  else if (withoutLength > 1) text += ` ${withoutLength} tasks have no length and count as tasks only.`;
  return text;
}

/** A task's time on a goal's day as a short word for marks ("9:30 AM"), or nothing. */
export function markTime(task: TaskShape): string {
  return task.dueTime ? clockText(task.dueTime) : "";
}

/** The goals of a "goal_list" reply: the cards' goals (active and paused), then the finished ones. */
export function listedGoals(reply: unknown, withFinished = false): GoalShape[] {
  if (Array.isArray(reply)) return reply as GoalShape[];
  const list = reply as { goals?: { goal: GoalShape }[]; finished?: { goal: GoalShape }[] } | null;
  const open = (list?.goals ?? []).map((card) => card.goal);
  return withFinished ? [...open, ...(list?.finished ?? []).map((entry) => entry.goal)] : open;
}
