// The task form's model: the empty form, the rules that tidy it, and the builders that turn it into a new task
// (`task_create`) or into an edit (`task_update` plus a separate status change).
import type { RepeatRule, Task, TaskDetail } from "./types";
import { readLength } from "./length";

export interface TaskForm {
  title: string;
  notes: string;
  dueDate: string;
  dueTime: string;
  length: string;
  repeat: string;
  reminder: string;
  priority: string;
  categoryId: string;
  follower: string;
  status: string;
  goalId: string;
  deadlineDate: string;
  deadlineTime: string;
  reminderBase: "start" | "deadline";
  endCheckin: boolean | null;
}

export const EMPTY_FORM: Readonly<TaskForm> = Object.freeze({
  title: "",
  notes: "",
  dueDate: "",
  dueTime: "",
  length: "",
  repeat: "none",
  reminder: "",
  priority: "",
  categoryId: "",
  follower: "",
  status: "todo",
  goalId: "",
  deadlineDate: "",
  deadlineTime: "",
  reminderBase: "start",
  endCheckin: null,
});

export const STATUS_LABELS: Record<string, string> = {
  todo: "To do",
  in_progress: "In progress",
  waiting: "Waiting",
  someday: "Someday",
  done: "Done",
};
export const FORM_STATUSES = ["todo", "in_progress", "waiting"] as const;

/** The status choices of the form: the three, and the task's own "someday" or "done" after them. */
export function statusChoices(own: string): { value: string; label: string }[] {
  const choices = FORM_STATUSES.map((value) => ({ value, label: STATUS_LABELS[value] }));
  if (own === "someday" || own === "done") choices.push({ value: own as never, label: STATUS_LABELS[own] });
  return choices;
}

export const REPEAT_KINDS = ["daily", "weekdays", "weekly", "monthly_day", "yearly"] as const;
export const REPEAT_LABELS: Record<string, string> = {
  none: "Does not repeat",
  daily: "Every day",
  weekdays: "Every weekday",
  weekly: "Every week",
  monthly_day: "Every month",
  yearly: "Every year",
  custom: "Custom",
};

export function formRule(kind: string): RepeatRule {
  return { id: null, kind, every: 1, byDay: null, monthDay: null, nth: null, anchor: "catch_up", untilDate: null };
}

/** The form's repeat value for a stored rule: its kind when the form can show it faithfully, else "custom". */
export function repeatOfRule(rule: RepeatRule | null | undefined): string {
  if (!rule) return "none";
  const simple =
    rule.every === 1 &&
    rule.anchor !== "after_done" &&
    !rule.untilDate &&
    (rule.kind !== "weekly" || (rule.byDay ?? "").split(",").filter((d) => d.trim() !== "").length <= 1);
  return simple && (REPEAT_KINDS as readonly string[]).includes(rule.kind) ? rule.kind : "custom";
}

export const FORM_LENGTHS = [15, 30, 45, 60, 90, 120, 180, 240];

/** The lengths offered: the fixed ones, with the task's own length in order when it is another value. */
export function lengthChoices(own: number | null): number[] {
  if (own === null || FORM_LENGTHS.includes(own)) return FORM_LENGTHS;
  return [...FORM_LENGTHS, own].sort((a, b) => a - b);
}

export const VOICE_LABELS: Record<string, string> = {
  mother: "Gentle",
  father: "Steady",
  boss: "Strict",
  friend_everyday: "Playful",
  friend_90s: "Playful",
  friend_90s_en: "Playful",
  friend_genz: "Playful",
  plain: "Plain",
};

/** The follow-up people the form offers: the seven voices, each one the store accepts (the store also keeps the
 * older "friend_90s", the same voice as "friend_90s_en"). */
export const FORM_FOLLOWERS = [
  "plain",
  "boss",
  "mother",
  "father",
  "friend_everyday",
  "friend_90s_en",
  "friend_genz",
] as const;

export const REMINDER_CHOICES: { value: string; label: string; minutes: number | null }[] = [
  { value: "none", label: "No reminder", minutes: null },
  { value: "at_time", label: "At the time", minutes: 0 },
  { value: "5_min_before", label: "5 minutes before", minutes: 5 },
  { value: "10_min_before", label: "10 minutes before", minutes: 10 },
  { value: "15_min_before", label: "15 minutes before", minutes: 15 },
  { value: "30_min_before", label: "30 minutes before", minutes: 30 },
  { value: "1_hour_before", label: "1 hour before", minutes: 60 },
  { value: "2_hours_before", label: "2 hours before", minutes: 120 },
  { value: "day_before", label: "A day before", minutes: 1440 },
];

/** Minutes before of a reminder choice (a listed one or "other_N"), or null for none or an unknown choice. */
export function reminderMinutes(choice: string): number | null {
  const listed = REMINDER_CHOICES.find((c) => c.value === choice);
  if (listed) return listed.minutes;
  const other = /^other_(\d+)$/.exec(choice);
  return other ? Number(other[1]) : null;
}

/** The form after the rules that tie its fields together. */
export function normaliseForm(form: TaskForm): TaskForm {
  const f = { ...form };
  if (!f.dueDate) {
    f.dueTime = "";
    f.repeat = "none";
    if (!f.deadlineDate) f.reminder = "none";
  }
  if (f.repeat !== "none") {
    f.deadlineDate = "";
    f.deadlineTime = "";
  }
  if (!f.deadlineDate) f.reminderBase = "start";
  if (f.repeat !== "none") f.goalId = "";
  return f;
}

const orNull = (text: string): string | null => (text === "" ? null : text);

function lengthOf(form: TaskForm): number | null {
  return readLength(form.length).minutes;
}

/** The new-task record sent to `task_create`, keys in the order the backend reads them. */
export function buildNewTask(raw: TaskForm): Record<string, unknown> {
  const f = normaliseForm(raw);
  const out: Record<string, unknown> = {};
  const title = f.title.trim();
  out.title = title;
  out.notes = f.notes;
  out.dueDate = orNull(f.dueDate);
  out.dueTime = orNull(f.dueTime);
  const length = lengthOf(f);
  if (length !== null) {
    out.timeboxMin = length;
    out.timeboxStart = orNull(f.dueTime);
  }
  out.repeat = (REPEAT_KINDS as readonly string[]).includes(f.repeat) ? formRule(f.repeat) : null;
  out.reminder = (f.dueDate || f.deadlineDate) && f.reminder !== "" ? f.reminder : null;
  if (f.deadlineDate) {
    out.deadlineDate = f.deadlineDate;
    out.deadlineTime = orNull(f.deadlineTime);
  }
  if (f.deadlineDate && f.dueDate && f.reminderBase === "deadline" && f.reminder !== "" && f.reminder !== "none")
    out.reminderBase = "deadline";
  if (length !== null && f.endCheckin !== null) out.endCheckin = f.endCheckin;
  out.priority = orNull(f.priority);
  out.categoryId = f.categoryId ? Number(f.categoryId) : null;
  if (f.goalId) out.goalId = Number(f.goalId);
  if (f.status === "in_progress" || f.status === "waiting") out.status = f.status;
  out.source = "typed";
  out.sourceText = title;
  return out;
}

export interface FormEdit {
  patch: Record<string, unknown>;
  /** A status to send through `task_set_status`, when the form's status changed to one of its three. */
  status: string | null;
  changed: boolean;
}

/** The edit between the form as first shown and as it stands now: changed keys only, in the backend's order. */
export function buildEdit(shown: TaskForm, now: TaskForm): FormEdit {
  const a = normaliseForm(shown);
  const b = normaliseForm(now);
  const patch: Record<string, unknown> = {};
  if (a.title.trim() !== b.title.trim()) patch.title = b.title.trim();
  if (a.notes !== b.notes) patch.notes = b.notes;
  if (a.priority !== b.priority) patch.priority = orNull(b.priority);
  if (a.categoryId !== b.categoryId) patch.categoryId = b.categoryId ? Number(b.categoryId) : null;
  if (a.follower !== b.follower) patch.follower = orNull(b.follower);
  if (a.goalId !== b.goalId) patch.goalId = b.goalId ? Number(b.goalId) : null;
  for (const key of ["dueDate", "dueTime", "deadlineDate", "deadlineTime"] as const) {
    if (a[key] !== b[key]) patch[key] = orNull(b[key]);
  }
  const lengthA = lengthOf(a);
  const lengthB = lengthOf(b);
  if (lengthA !== lengthB || (lengthB !== null && a.dueTime !== b.dueTime)) {
    patch.timeboxMin = lengthB;
    patch.timeboxStart = lengthB !== null ? orNull(b.dueTime) : null;
  }
  if (a.repeat !== b.repeat && b.repeat !== "custom") patch.repeat = b.repeat === "none" ? null : formRule(b.repeat);
  if (a.reminder !== b.reminder) patch.reminder = b.reminder;
  if (a.reminderBase !== b.reminderBase && b.reminder !== "" && b.reminder !== "none" && b.deadlineDate)
    patch.reminderBase = b.reminderBase;
  if (b.endCheckin !== null && a.endCheckin !== b.endCheckin) patch.endCheckin = b.endCheckin;
  const status =
    b.status !== a.status && (FORM_STATUSES as readonly string[]).includes(b.status) ? b.status : null;
  return { patch, status, changed: Object.keys(patch).length > 0 || status !== null };
}

/** The form filled from a stored task (with its detail, for the repeat rule). */
export function formFromTask(task: Task, detail?: Pick<TaskDetail, "repeat"> | null): TaskForm {
  return {
    title: task.title ?? "",
    notes: task.notes ?? "",
    dueDate: task.dueDate ?? "",
    dueTime: task.dueTime ?? "",
    length: task.timeboxMin != null ? String(task.timeboxMin) : "",
    repeat: repeatOfRule(detail?.repeat ?? null),
    reminder: "",
    priority: task.priority ?? "",
    categoryId: task.categoryId != null ? String(task.categoryId) : "",
    follower: task.follower && task.follower in VOICE_LABELS ? task.follower : "",
    status: task.status in STATUS_LABELS ? task.status : "todo",
    goalId: task.goalId != null ? String(task.goalId) : "",
    deadlineDate: task.deadlineDate ?? "",
    deadlineTime: task.deadlineTime ?? "",
    reminderBase: task.reminderBase === "deadline" ? "deadline" : "start",
    endCheckin: task.endCheckin ?? true,
  };
}

/** The reminder the form shows as chosen. */
export function shownReminder(form: TaskForm, remindAtTaskTime: boolean): string {
  if (form.reminder !== "") return form.reminder;
  return form.dueDate && form.dueTime && remindAtTaskTime ? "at_time" : "none";
}
