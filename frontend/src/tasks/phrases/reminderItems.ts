// Reminder items in the front end: tasks of kind "reminder", a name and a time that never count as tasks. Their
// form, its checks, the task or edit built from it, the preview of when it goes off, and the groups and lines of
// the reminders list.
import { WEEKDAYS, addDays, daysBetween, minuteOfDay, weekdayOf } from "../calendar/days";
import { clockText, dayLabel, fullDate } from "../calendar/dayWords";
import { typedClock } from "../../state/clock";
import { repeatWords, type RepeatRule } from "./answer";

export type RepeatChoice = "none" | "daily" | "weekdays" | "weekly" | "monthly_day" | "days" | "custom";

export const REPEAT_CHOICES: readonly { id: Exclude<RepeatChoice, "custom">; label: string }[] = [
  { id: "none", label: "Once" },
  { id: "daily", label: "Every day" },
  { id: "weekdays", label: "Weekdays" },
  { id: "weekly", label: "Every week" },
  { id: "monthly_day", label: "Every month" },
  { id: "days", label: "Every few days" },
];

export const ITEM_TIME_WITHOUT = "09:00";
export const ITEM_DEFAULT_TIME = "08:00";
export const ITEM_NOTICE_MS = 6000;

/** The words the reminder items' screens show as they stand. */
export const ITEM_TEXTS = {
  chip: "Just a reminder",
  formNote: "A name and a time only. It is not counted as a task.",
  notTasks: "Not tasks: they never count, and never fill your history.",
  added: "Reminder added.",
  newHeading: "New reminder",
  add: "Add reminder",
  empty: "No reminders yet.",
  back: "Back to Tasks",
  madeTask: "It is a task now. Find it in Today.",
  paused: "Paused",
  pausedNotice: "Paused.",
  heading: "Reminders",
} as const;

export type ItemMenuId = "edit" | "pause" | "resume" | "delete" | "make-task";

/** An item's menu: Edit, Pause or Resume, Delete and Make it a task; a done item offers only Delete. */
export function itemMenu(item: Pick<ReminderItem, "status" | "paused">): { id: ItemMenuId; label: string }[] {
  if (item.status === "done") return [{ id: "delete", label: "Delete" }];
  return [
    { id: "edit", label: "Edit" },
    item.paused ? { id: "resume", label: "Resume" } : { id: "pause", label: "Pause" },
    { id: "delete", label: "Delete" },
    { id: "make-task", label: "Make it a task" },
  ];
}

export interface ItemForm {
  title: string;
  date: string;
  time: string;
  repeat: RepeatChoice;
  every: string;
}

export interface ReminderItem {
  id: number;
  title: string;
  status: string;
  dueDate?: string | null;
  dueTime?: string | null;
  paused?: boolean;
  repeat?: RepeatRule | null;
  nextDate?: string | null;
  nextTime?: string | null;
  /** The local date and time ("YYYY-MM-DD HH:MM") it was last taken, when it was. */
  lastTakenLocal?: string | null;
}

/** The choice a stored rule shows as. */
export function repeatChoiceOf(rule: RepeatRule | null | undefined): RepeatChoice {
  if (!rule) return "none";
  if (rule.anchor === "after_done" || rule.untilDate) return "custom";
  if (rule.kind === "daily") return rule.every === 1 ? "daily" : "days";
  if (rule.every !== 1) return "custom";
  if (rule.kind === "weekdays" || rule.kind === "monthly_day") return rule.kind;
  if (rule.kind === "weekly") {
    const days = (rule.byDay ?? "").split(",").filter((d) => d.trim() !== "");
    return days.length <= 1 ? "weekly" : "custom";
  }
  return "custom";
}

export function formFromItem(item: ReminderItem): ItemForm {
  return {
    title: item.title,
    date: item.dueDate ?? "",
    time: item.dueTime ?? "",
    repeat: repeatChoiceOf(item.repeat),
    every: item.repeat ? String(item.repeat.every) : "2",
  };
}

/** A new item's day and time: 08:00 today when it is not yet 08:00, else 08:00 tomorrow. */
export function defaultWhen(today: string, nowTime: string): { date: string; time: string } {
  const now = minuteOfDay(nowTime) ?? 0;
  return { date: now < 480 ? today : addDays(today, 1), time: ITEM_DEFAULT_TIME };
}

/** The form from typed words: the understood day and time, or the defaults. */
export function formFromWords(
  title: string,
  understood: { date: string | null; time: string | null; repeat: RepeatRule | null },
  today: string,
  nowTime: string,
): ItemForm {
  const fallback = defaultWhen(today, nowTime);
  const choice = repeatChoiceOf(understood.repeat);
  return {
    title: title.trim(),
    date: understood.date ?? fallback.date,
    time: understood.time ?? fallback.time,
    repeat: choice === "custom" ? "none" : choice,
    every: choice === "days" && understood.repeat ? String(understood.repeat.every) : "2",
  };
}

function intervalOf(form: ItemForm): number | null {
  if (!/^\d{1,3}$/.test(form.every.trim())) return null;
  const n = Number(form.every.trim());
  return n >= 1 && n <= 365 ? n : null;
}

/** The first refusal of the form, or null; `original` is the item's form as first shown (none for a new item). */
export function checkItem(form: ItemForm, original: ItemForm | null, today: string, nowTime: string): string | null {
  if (form.title.trim() === "") return "Say what to remind you about.";
  if (!form.date) return "Pick a day.";
  if (!form.time) return "Pick a time.";
  if (form.repeat === "days" && intervalOf(form) === null) return "Every how many days? Use a whole number from 1 to 365.";
  const whenChanged =
    !original ||
    original.date !== form.date ||
    original.time !== form.time ||
    original.repeat !== form.repeat ||
    original.every !== form.every;
  if (whenChanged) {
    const at = minuteOfDay(form.time) ?? 0;
    const now = minuteOfDay(nowTime) ?? 0;
    if (form.date < today || (form.date === today && at <= now)) return "That time has passed. Pick a time that is still ahead.";
  }
  return null;
}

function everyWords(form: ItemForm): string {
  switch (form.repeat) {
    case "daily":
      return "every day";
    case "weekdays":
      return "every weekday";
    case "weekly":
      return "every week";
    case "monthly_day":
      return "every month";
    case "days": {
      const n = intervalOf(form) ?? 2;
      return n === 1 ? "every day" : `every ${n} days`;
    }
    default:
      return "";
  }
}

/** "Goes off tomorrow, Tuesday 4 February 2025, 8:00 AM. Then every day." */
export function itemPreview(form: ItemForm, today: string): string {
  const day =
    form.date === today ? `today, ${fullDate(form.date)}` : form.date === addDays(today, 1) ? `tomorrow, ${fullDate(form.date)}` : fullDate(form.date);
  const then = everyWords(form);
  return `Goes off ${day}, ${clockText(form.time)}.${then ? ` Then ${then}.` : ""}`;
}

/** The rule a choice writes: "days" is daily with the interval, the others their kind once over. */
export function ruleOf(form: ItemForm): RepeatRule | null {
  if (form.repeat === "none" || form.repeat === "custom") return null;
  const kind = form.repeat === "days" ? "daily" : form.repeat;
  const every = form.repeat === "days" ? (intervalOf(form) ?? 2) : 1;
  return { id: null, kind, every, byDay: null, monthDay: null, nth: null, anchor: "catch_up", untilDate: null };
}

/** The `task_create` input of a new item. */
export function newItemInput(form: ItemForm, typedWords?: string): Record<string, unknown> {
  const input: Record<string, unknown> = { title: form.title.trim(), kind: "reminder", dueDate: form.date, dueTime: form.time };
  const rule = ruleOf(form);
  if (rule) input.repeat = rule;
  input.reminder = "at_time";
  input.source = "typed";
  if (typedWords !== undefined) input.sourceText = typedWords;
  return input;
}

/** The patch of an edit: only what changed; the repeat again when the day moved under a weekly or monthly rule. */
export function itemPatch(form: ItemForm, original: ItemForm): Record<string, unknown> {
  const patch: Record<string, unknown> = {};
  if (form.title.trim() !== original.title.trim()) patch.title = form.title.trim();
  if (form.date !== original.date) patch.dueDate = form.date;
  if (form.time !== original.time) patch.dueTime = form.time;
  if (form.repeat !== "custom") {
    const choiceChanged = form.repeat !== original.repeat || (form.repeat === "days" && form.every !== original.every);
    const dayMovedUnderRule = form.date !== original.date && (form.repeat === "weekly" || form.repeat === "monthly_day");
    if (choiceChanged || dayMovedUnderRule) patch.repeat = ruleOf(form);
  }
  return patch;
}

/** Typed words that say a reminder, refused before saving; null when they may be saved. */
export function refuseReminderWords(said: {
  categoryTag: boolean;
  goalTag: boolean;
  date: string | null;
  time: string | null;
  repeat: boolean;
}): string | null {
  if (said.categoryTag) return "A reminder has no category. Take the #name out.";
  if (said.goalTag) return "A reminder cannot join a goal. Take the @name out.";
  if (!said.date || (!said.time && !said.repeat)) {
    return `A reminder needs a day and a time. Try: remind me to take a tablet tomorrow at ${typedClock(480)}.`;
  }
  return null;
}

// ---- the reminders list ----

export type ItemGroup = "today" | "tomorrow" | "later" | "paused" | "done";
export const GROUP_ORDER: readonly ItemGroup[] = ["today", "tomorrow", "later", "paused", "done"];
export const GROUP_LABELS: Record<ItemGroup, string> = {
  today: "Today",
  tomorrow: "Tomorrow",
  later: "Later",
  paused: "Paused",
  done: "Done",
};

const takenOn = (item: ReminderItem) => item.lastTakenLocal?.slice(0, 10) ?? null;

export function groupOf(item: ReminderItem, today: string): ItemGroup {
  if (item.paused) return "paused";
  if (takenOn(item) === today) return "today";
  if (item.status === "done") return "done";
  const next = item.nextDate ?? item.dueDate ?? null;
  if (!next || next <= today) return "today";
  return next === addDays(today, 1) ? "tomorrow" : "later";
}

/** The groups in their order, empty ones left out; today and tomorrow sorted by time. */
export function groupItems(items: readonly ReminderItem[], today: string): { group: ItemGroup; items: ReminderItem[] }[] {
  const time = (i: ReminderItem) => minuteOfDay(i.nextTime ?? i.dueTime) ?? minuteOfDay(ITEM_TIME_WITHOUT)!;
  return GROUP_ORDER.map((group) => {
    const list = items.filter((i) => groupOf(i, today) === group);
    if (group === "today" || group === "tomorrow") list.sort((a, b) => time(a) - time(b) || a.id - b.id);
    return { group, items: list };
  }).filter((g) => g.items.length > 0);
}

export function statusLine(item: ReminderItem, today: string): string {
  if (item.paused) return "Paused";
  if (takenOn(item) === today) return `Taken today, ${clockText(item.lastTakenLocal!.slice(11, 16))}`;
  const next = item.nextDate ?? (item.status === "done" ? null : item.dueDate);
  if (next) {
    const day = next === today ? "today" : next === addDays(today, 1) ? "tomorrow" : dayLabel(next, today);
    return `Next: ${day}, ${clockText(item.nextTime ?? item.dueTime ?? ITEM_TIME_WITHOUT)}`;
  }
  return item.status === "done" ? "Done" : "";
}

/** The day it was last taken: "yesterday", the weekday two to six days ago, else the day label. */
function takenWords(day: string, today: string): string {
  const ago = daysBetween(day, today);
  if (ago === 1) return "yesterday";
  if (ago >= 2 && ago <= 6) return WEEKDAYS[weekdayOf(day)];
  return dayLabel(day, today);
}

/**
 * When an item goes off: its repeat words (or, once, its day) with " at " and its time, or "At " and the time;
 * then when it was last taken, unless it is paused or was taken today.
 */
export function scheduleLine(item: ReminderItem, today: string): string {
  const time = clockText(item.dueTime ?? ITEM_TIME_WITHOUT);
  const when = item.repeat ? repeatWords(item.repeat) : item.dueDate ? dayLabel(item.dueDate, today) : null;
  const line = when ? `${when} at ${time}` : `At ${time}`;
  const taken = takenOn(item);
  if (item.paused || !taken || taken === today) return line;
  return `${line}, last taken ${takenWords(taken, today)}`;
}

export function afterTaking(next: { date: string; time: string } | null, today: string): string {
  if (!next) return "Done.";
  const day = next.date === today ? "today" : next.date === addDays(today, 1) ? "tomorrow" : dayLabel(next.date, today);
  return `Done. Next: ${day}, ${clockText(next.time)}`;
}

export const removedSentence = (title: string) => `Removed "${title}".`;

/** The reminders page's subtitle: what is on and what is paused, naming what is counted. */
export function countsLine(on: number, paused: number): string {
  if (on === 0 && paused === 0) return "";
  const active = `${on} ${on === 1 ? "reminder" : "reminders"} on`;
  return paused > 0 ? `${active}, ${paused} paused` : active;
}
