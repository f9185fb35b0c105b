// The result cards of the chat as view models: which body a stored card gets (the first matching kind wins), the
// rows it shows with their words, the ids its refresh asks for, how fresh rows are laid over the stored ones, which
// rows are struck through, the "more" line and the place on the Tasks page that its links open.
import { inPersonsClock } from "../../state/clock";
import { clockText } from "../../tasks/calendar/dayWords";
import type { TasksView } from "../../tasks/openRequests";
import { STATUS_LABELS } from "../../tasks/taskForm";

export type Json = Record<string, unknown>;

/**
 * The chat's clock: the offset from UTC in minutes (east positive) and today's local date at that offset; on the
 * computer's own clock, `offsetAt` reads a stored moment by the zone's offset at that moment.
 */
export interface Clock {
  offset: number;
  today: string;
  offsetAt?: (ms: number) => number;
}

export interface Named {
  name: string;
  colour: string | null;
}

export interface RowModel {
  id: number;
  title: string;
  step: string | null;
  status: string;
  when: string;
  old: boolean;
  statusWord: string | null;
  category: Named | null;
  goal: Named | null;
  priority: string | null;
  note: string | null;
  starred: boolean;
  gone: boolean;
}

export interface Group {
  title: string | null;
  rows: RowModel[];
}

export interface GoalModel {
  id: number;
  name: string;
  colour: string;
  counts: string;
  left: string;
  finish: string | null;
  share: number;
}

export interface SingleGoal extends GoalModel {
  paceText: string;
  next: RowModel[];
  finished: boolean;
  said: { counts: boolean; left: boolean; pace: boolean };
}

export interface ReminderModel {
  id: number;
  title: string;
  summary: string;
  paused: boolean;
  next: string | null;
}

export interface SlotModel {
  text: string;
  day: string;
  length: string;
}

export interface Figure {
  id: string;
  label: string;
  text: string;
  note: string | null;
}

export interface WeekModel {
  figures: Figure[];
  began: Figure[];
  busiest: string | null;
  paragraph: string | null;
}

export interface InfoModel {
  row: RowModel | null;
  figures: Figure[];
}

export interface EntryModel {
  when: string;
  app: string | null;
  first: string;
  text: string;
  more: boolean;
}

export interface PromptModel {
  id: number;
  title: string;
  first: string;
  tags: string[];
}

export interface SnippetModel {
  trigger: string;
  first: string;
}

export type CardModel =
  | { kind: "empty" }
  | { kind: "counted"; read: unknown }
  | { kind: "dictations"; entries: EntryModel[] }
  | { kind: "prompts"; prompts: PromptModel[]; total: number }
  | { kind: "snippets"; snippets: SnippetModel[]; total: number }
  | { kind: "info"; info: InfoModel }
  | { kind: "goal"; goal: SingleGoal }
  | { kind: "goals"; goals: GoalModel[] }
  | { kind: "reminders"; reminders: ReminderModel[] }
  | { kind: "slots"; slots: SlotModel[] }
  | { kind: "week"; week: WeekModel }
  | { kind: "rows"; groups: Group[] };

export type CardKind = CardModel["kind"];

// ---- small readers ----

export function isObject(value: unknown): value is Json {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

function present(value: unknown): boolean {
  return value !== null && value !== undefined && value !== false;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function num(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

function arrayOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function objects(value: unknown): Json[] {
  return arrayOf(value).filter(isObject);
}

function folded(value: string): string {
  return value.replace(/\s+/g, " ").trim();
}

function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

// ---- dates ----

const WEEKDAYS_SHORT = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const WEEKDAYS_FULL = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const MONTHS_SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function dayNumber(date: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!match) return null;
  const value = Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return Number.isNaN(value) ? null : Math.floor(value / 86_400_000);
}

function dateOfNumber(day: number): Date {
  return new Date(day * 86_400_000);
}

/** "Mon 3 Mar", with the year added when it is not today's year. */
export function shortDate(date: string, today: string): string {
  const day = dayNumber(date);
  if (day === null) return date;
  const at = dateOfNumber(day);
  const words = `${WEEKDAYS_SHORT[at.getUTCDay()]} ${at.getUTCDate()} ${MONTHS_SHORT[at.getUTCMonth()]}`;
  return date.slice(0, 4) === today.slice(0, 4) ? words : `${words} ${at.getUTCFullYear()}`;
}

/** "Today", "Tomorrow", "Yesterday", the weekday for 2 to 6 days ahead, else the short date. */
export function dayWords(date: string, today: string): string {
  const day = dayNumber(date);
  const now = dayNumber(today);
  if (day === null || now === null) return date;
  const ahead = day - now;
  if (ahead === 0) return "Today";
  if (ahead === 1) return "Tomorrow";
  if (ahead === -1) return "Yesterday";
  if (ahead >= 2 && ahead <= 6) return WEEKDAYS_FULL[dateOfNumber(day).getUTCDay()];
  return shortDate(date, today);
}

/** The local date (YYYY-MM-DD) of a UTC stamp "YYYY-MM-DD HH:MM:SS" on the clock; null for anything else. */
export function localDateOf(stamp: string, clock: Pick<Clock, "offset" | "offsetAt">): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})/.exec(stamp);
  if (!match) return null;
  const utc = Date.UTC(+match[1], +match[2] - 1, +match[3], +match[4], +match[5]);
  if (Number.isNaN(utc)) return null;
  const offset = clock.offsetAt ? clock.offsetAt(utc) : clock.offset;
  return new Date(utc + offset * 60_000).toISOString().slice(0, 10);
}

/** The local date of a moment at the offset. */
export function todayAt(offset: number, now: number = Date.now()): string {
  return new Date(now + offset * 60_000).toISOString().slice(0, 10);
}

/** "Done", "Done today", "Done Mon" for the six days before, else "Done Mon 3 Mar". */
export function doneWords(doneAt: unknown, clock: Clock): string {
  const date = typeof doneAt === "string" ? localDateOf(doneAt, clock) : null;
  if (!date) return "Done";
  const back = (dayNumber(clock.today) ?? 0) - (dayNumber(date) ?? 0);
  if (back === 0) return "Done today";
  if (back >= 1 && back <= 6) return `Done ${WEEKDAYS_SHORT[dateOfNumber(dayNumber(date) ?? 0).getUTCDay()]}`;
  return `Done ${shortDate(date, clock.today)}`;
}

/** "45 min", "1 hour", "2 hours", "1 h 30 min". */
export function lengthWords(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (rest === 0) return hours === 1 ? "1 hour" : `${hours} hours`;
  return `${hours} h ${rest} min`;
}

// ---- task rows ----

const STATUSES = ["todo", "in_progress", "waiting", "someday", "done"];

function named(name: unknown, colour: unknown): Named | null {
  return typeof name === "string" && name !== "" ? { name, colour: typeof colour === "string" ? colour : null } : null;
}

function startsWithWords(words: string, start: string): boolean {
  return words === start || words.startsWith(`${start} `) || words.startsWith(`${start},`);
}

export function rowModel(row: Json, clock: Clock): RowModel {
  const stored = text(row.status);
  const status = STATUSES.includes(stored) ? stored : "todo";
  const done = status === "done";
  const when = done ? doneWords(row.doneAt, clock) : inPersonsClock(text(row.when));
  const parent = text(row.parentTitle).trim();
  const note = done ? text(row.note).trim() : "";
  return {
    id: num(row.id),
    title: text(row.title),
    step: parent ? `step of ${parent}` : null,
    status,
    when,
    old: !done && (startsWithWords(when, "Was due") || startsWithWords(when, "Deadline was")),
    statusWord:
      stored === "removed" ? "Removed" : ["in_progress", "waiting", "someday"].includes(stored) ? STATUS_LABELS[stored] : null,
    category: named(row.category, row.categoryColour),
    goal: named(row.goal, row.goalColour),
    priority: typeof row.priority === "string" && row.priority !== "" ? row.priority : null,
    note: note || null,
    starred: row.starred === true,
    gone: stored === "removed",
  };
}

function isRow(value: unknown): value is Json & { id: number } {
  return isObject(value) && typeof value.id === "number" && Number.isFinite(value.id);
}

function goalNext(card: Json): unknown[] {
  return isObject(card.goal) ? arrayOf(card.goal.next) : [];
}

export const MOST_IDS = 40;

/** The ids a card's refresh asks for: rows, then earlier rows, then a goal's next tasks, each once, at most 40. */
export function refreshIds(card: Json): number[] {
  const ids: number[] = [];
  for (const value of [...arrayOf(card.rows), ...arrayOf(card.earlier), ...goalNext(card)]) {
    if (!isRow(value) || ids.includes(value.id)) continue;
    ids.push(value.id);
    if (ids.length === MOST_IDS) break;
  }
  return ids;
}

export interface FreshRows {
  rows: Json[];
  gone: number[];
}

export function readFresh(reply: unknown): FreshRows | null {
  if (!isObject(reply)) return null;
  return { rows: objects(reply.rows), gone: arrayOf(reply.gone).filter((id): id is number => typeof id === "number") };
}

function mergeRow(row: unknown, fresh: FreshRows): unknown {
  if (!isRow(row)) return row;
  const found = fresh.rows.find((candidate) => candidate.id === row.id);
  if (found) {
    const merged: Json = { ...row, ...found };
    for (const key of ["note", "starred"]) if (found[key] === null || found[key] === undefined) merged[key] = row[key];
    return merged;
  }
  return fresh.gone.includes(row.id) ? { ...row, status: "removed" } : row;
}

/** The card with the fresh rows laid over its rows, earlier rows and a goal's next tasks; as stored without. */
export function mergeFresh(card: Json, fresh: FreshRows | null): Json {
  if (!fresh) return card;
  const merged: Json = { ...card };
  for (const key of ["rows", "earlier"]) if (Array.isArray(card[key])) merged[key] = (card[key] as unknown[]).map((r) => mergeRow(r, fresh));
  if (isObject(card.goal) && Array.isArray(card.goal.next))
    merged.goal = { ...card.goal, next: card.goal.next.map((r) => mergeRow(r, fresh)) };
  return merged;
}

/** Done and gone rows are struck through on a job's cards, except on the "Finished" one. */
export function strikes(card: Json): boolean {
  return card.tool === "cards" && card.view !== "done";
}

/** A "more" count: a finite number above 0, rounded down; else 0. */
export function moreCount(card: Json): number {
  const more = card.more;
  return typeof more === "number" && Number.isFinite(more) && more > 0 ? Math.floor(more) : 0;
}

export function moreLabel(count: number, opens: boolean): string {
  return `${count} ${count === 1 ? "more task" : "more tasks"}${opens ? ", opens the Tasks page" : ""}`;
}

// ---- bodies ----

function daysLeftWords(days: number): string {
  if (days === 0) return "Last day today";
  if (days > 0) return days === 1 ? "1 day left" : `${days} days left`;
  return days === -1 ? "1 day past" : `${-days} days past`;
}

export function goalModel(goal: Json, clock: Clock): GoalModel {
  const done = num(goal.done);
  const total = num(goal.total);
  const status = text(goal.status);
  const daysLeft = goal.daysLeft;
  const left =
    status === "paused"
      ? "Paused"
      : status === "done"
        ? "Finished"
        : typeof daysLeft !== "number"
          ? "No finish-by date"
          : daysLeftWords(daysLeft);
  return {
    id: num(goal.id),
    name: text(goal.name),
    colour: text(goal.colour),
    counts: `${done} of ${total} done`,
    left,
    finish: typeof goal.finishBy === "string" && goal.finishBy ? shortDate(goal.finishBy, clock.today) : null,
    share: total > 0 ? Math.min(1, Math.max(0, done / total)) : 0,
  };
}

function says(message: string, thing: string): boolean {
  const wanted = thing.trim().toLowerCase();
  return wanted !== "" && message.toLowerCase().includes(wanted);
}

export function singleGoal(goal: Json, message: string, clock: Clock): SingleGoal {
  const model = goalModel(goal, clock);
  const paceText = text(goal.paceText);
  return {
    ...model,
    paceText,
    next: objects(goal.next).map((row) => rowModel(row, clock)),
    finished: goal.status === "done",
    said: {
      counts: says(message, model.counts),
      left: says(message, model.left) || (goal.daysLeft === 0 && message.toLowerCase().includes("due today")),
      pace: says(message, paceText),
    },
  };
}

const GOAL_COLOURS = ["blue", "green", "amber", "violet", "rose", "teal", "olive", "slate"];

export function goalColour(colour: string | null): string {
  return colour && GOAL_COLOURS.includes(colour) ? `var(--cat-${colour})` : "var(--ink-3)";
}

export function reminderModel(item: Json, clock: Clock): ReminderModel {
  const paused = item.paused === true;
  const nextDate = text(item.nextDate);
  const nextTime = text(item.nextTime);
  let next: string | null = null;
  if (!paused && nextDate) next = `Next: ${dayWords(nextDate, clock.today)}${nextTime ? `, ${clockText(nextTime)}` : ""}`;
  return { id: num(item.id), title: text(item.title), summary: inPersonsClock(text(item.summary)), paused, next };
}

export function slotModel(slot: Json, clock: Clock): SlotModel {
  return { text: inPersonsClock(text(slot.text)), day: dayWords(text(slot.date), clock.today), length: lengthWords(num(slot.minutes)) };
}

function figure(id: string, label: string, value: unknown, note: string | null = null): Figure {
  return { id, label, text: typeof value === "string" ? value : String(num(value)), note };
}

export function weekModel(week: Json, message: string): WeekModel {
  const figures = [
    figure("scheduled", "Scheduled", week.scheduled),
    figure("done", "Done", week.done),
    figure("moved", "Moved to next week", week.movedToNextWeek),
    figure("dropped", "Dropped", week.dropped),
  ];
  if (num(week.stillOpen) > 0) figures.push(figure("open", "Still open", week.stillOpen));
  const began =
    num(week.done) > 0
      ? [
          figure("ahead", "Planned ahead", week.plannedAhead),
          figure("sameDay", "Came up that day", week.cameUpThatDay),
          figure("after", "Logged afterwards", week.loggedAfterwards),
        ]
      : [];
  const busiest = isObject(week.busiestDay)
    ? `Busiest day: ${text(week.busiestDay.weekday)}, ${num(week.busiestDay.count)} done`
    : null;
  const paragraph = text(week.paragraph).trim();
  return { figures, began, busiest, paragraph: paragraph && paragraph !== message.trim() ? paragraph : null };
}

function times(n: number): string {
  return n === 1 ? "Once" : `${n} times`;
}

export function infoModel(info: Json, rows: unknown[], clock: Clock): InfoModel {
  const first = objects(rows)[0];
  const daysAgo = num(info.daysAgo);
  const figures: Figure[] = [
    {
      id: "created",
      label: "Created",
      text: daysAgo <= 0 ? "Today" : daysAgo === 1 ? "Yesterday" : `${daysAgo} days ago`,
      note: typeof info.createdDay === "string" ? shortDate(info.createdDay, clock.today) : null,
    },
  ];
  const firstDate = text(info.firstDate);
  const currentDate = text(info.currentDate);
  const moved = num(info.moved);
  const isMoved = moved > 0 || (firstDate !== "" && firstDate !== currentDate);
  if (firstDate && isMoved) figures.push(figure("first", "First planned for", shortDate(firstDate, clock.today)));
  if (currentDate) figures.push(figure("now", isMoved ? "Now" : "Planned for", shortDate(currentDate, clock.today)));
  else figures.push(figure("now", "Now", "No date"));
  if (moved > 0) {
    const slipped = num(info.slippedDays);
    figures.push(figure("moved", "Moved later", times(moved), slipped > 0 ? `${plural(slipped, "day", "days")} in total` : null));
  }
  if (num(info.deadlineMoved) > 0) figures.push(figure("deadline", "Deadline moved", times(num(info.deadlineMoved))));
  if (num(info.daysLate) > 0) figures.push(figure("late", "Late by", plural(num(info.daysLate), "day", "days")));
  return { row: first ? rowModel(first, clock) : null, figures };
}

export function dictationEntry(item: Json): EntryModel {
  const body = text(item.text).trim();
  const first = text(item.first);
  const app = text(item.app).trim();
  return { when: inPersonsClock(text(item.when)), app: app || null, first, text: body, more: folded(body) !== folded(first) };
}

export function promptModel(row: Json): PromptModel {
  return {
    id: num(row.id),
    title: text(row.title),
    first: text(row.first),
    tags: arrayOf(row.tags).filter((t): t is string => typeof t === "string").slice(0, 3),
  };
}

// ---- the card model ----

function listed<T>(value: unknown, make: (item: Json) => T): { items: T[]; total: number } {
  const holder = isObject(value) ? value : {};
  const items = objects(holder.items).map(make);
  return { items, total: typeof holder.total === "number" ? holder.total : items.length };
}

/** The view model of a stored result card; the first matching kind decides. */
export function cardModel(card: unknown, message: string, clock: Clock): CardModel {
  if (!isObject(card) || card.empty === true) return { kind: "empty" };
  if (card.tool === "read_file" && present(card.counts)) return { kind: "counted", read: card.read ?? null };
  if (present(card.dictations)) {
    const entries = listed(card.dictations, dictationEntry).items;
    return entries.length ? { kind: "dictations", entries } : { kind: "empty" };
  }
  if (present(card.prompts)) {
    const { items, total } = listed(card.prompts, promptModel);
    return items.length ? { kind: "prompts", prompts: items, total } : { kind: "empty" };
  }
  if (present(card.snippets)) {
    const { items, total } = listed(card.snippets, (row) => ({ trigger: text(row.trigger), first: text(row.first) }));
    return items.length ? { kind: "snippets", snippets: items, total } : { kind: "empty" };
  }
  if (present(card.info) && isObject(card.info)) return { kind: "info", info: infoModel(card.info, arrayOf(card.rows), clock) };
  if (present(card.goal) && isObject(card.goal)) return { kind: "goal", goal: singleGoal(card.goal, message, clock) };
  if (present(card.goals)) {
    const goals = objects(card.goals).map((goal) => goalModel(goal, clock));
    return goals.length ? { kind: "goals", goals } : { kind: "empty" };
  }
  if (present(card.reminders)) {
    const reminders = objects(card.reminders).map((item) => reminderModel(item, clock));
    return reminders.length ? { kind: "reminders", reminders } : { kind: "empty" };
  }
  if (present(card.slots)) {
    const slots = objects(card.slots).map((slot) => slotModel(slot, clock));
    return slots.length ? { kind: "slots", slots } : { kind: "empty" };
  }
  if (present(card.week) && isObject(card.week)) return { kind: "week", week: weekModel(card.week, message) };
  const groups: Group[] = [
    { title: null, rows: objects(card.rows).map((row) => rowModel(row, clock)) },
    { title: "From earlier", rows: objects(card.earlier).map((row) => rowModel(row, clock)) },
  ].filter((group) => group.rows.length > 0);
  return groups.length ? { kind: "rows", groups } : { kind: "empty" };
}

/** Whether a job's card has anything to show: a "cards" card with a row, goal or reminder. */
export function jobCardShows(card: unknown): card is Json {
  if (!isObject(card) || card.tool !== "cards") return false;
  return [card.rows, card.earlier, card.goals, card.reminders].some((list) => Array.isArray(list) && list.length > 0);
}

// ---- links to the Tasks page ----

export interface TopLink {
  text: string;
  target: TasksView | null;
  page: string | null;
}

export function topLink(model: CardModel): TopLink | null {
  switch (model.kind) {
    case "goals":
      return { text: "Open Goals", target: { view: "goals" }, page: null };
    case "goal":
      return { text: "Open the goal", target: { view: "goal", goalId: model.goal.id }, page: null };
    case "reminders":
      return { text: "Open Reminders", target: { view: "reminders" }, page: null };
    case "dictations":
      return { text: "Open History", target: null, page: "history" };
    case "prompts":
      return { text: "Open in Prompts", target: null, page: "prompts" };
    case "snippets":
      return { text: "Open in Snippets", target: null, page: "snippets" };
    default:
      return null;
  }
}

/** Where the "more" link opens the Tasks page: the top link's place, else the place of the card's view. */
export function moreTarget(model: CardModel, card: Json): TasksView {
  const link = topLink(model);
  if (link?.target) return link.target;
  switch (card.view) {
    case "today":
      return { view: "list", section: "today" };
    case "overdue":
      return { view: "list", section: "earlier" };
    case "done":
      return { view: "completed" };
    default:
      return { view: "list" };
  }
}
