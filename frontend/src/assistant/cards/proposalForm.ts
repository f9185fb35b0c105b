// The proposal card's edit form as plain data: which fields a card offers, the values the form starts from, the
// edits record it sends (only what changed), and the checks before saving.
import type { CardPayload, Item } from "./proposalModel";

export type Field =
  | "title"
  | "when"
  | "length"
  | "deadline"
  | "reminder"
  | "category"
  | "goal"
  | "priority"
  | "status"
  | "notes";

const ALL_FIELDS: Field[] = ["title", "when", "length", "deadline", "reminder", "category", "goal", "priority", "status", "notes"];

// Which key of an update card's `values.change` makes which field editable.
const CHANGE_FIELDS: [string, Field][] = [
  ["title", "title"],
  ["dueDate", "when"],
  ["dueTime", "when"],
  ["timeboxMin", "length"],
  ["deadlineDate", "deadline"],
  ["deadlineTime", "deadline"],
  ["reminder", "reminder"],
  ["categoryId", "category"],
  ["priority", "priority"],
  ["status", "status"],
  ["notes", "notes"],
];

type Values = Record<string, unknown>;

const valuesOf = (card: CardPayload): Values =>
  card.values && typeof card.values === "object" && !Array.isArray(card.values) ? (card.values as Values) : {};
const changeOf = (card: CardPayload): Values => {
  const change = valuesOf(card).change;
  return change && typeof change === "object" && !Array.isArray(change) ? (change as Values) : {};
};
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): string => (typeof v === "number" && Number.isFinite(v) ? String(v) : "");

/** The fields the form offers for the card, in the form's order. */
export function editableFields(card: CardPayload): Field[] {
  switch (card.action) {
    case "create_task":
      return ALL_FIELDS;
    case "create_reminder_item":
      return ["title", "when"];
    case "update_task": {
      const change = changeOf(card);
      const offered = new Set(CHANGE_FIELDS.filter(([key]) => key in change).map(([, field]) => field));
      const fields = ALL_FIELDS.filter((f) => offered.has(f));
      return fields.length > 0 ? fields : ["title"];
    }
    case "move_task":
      return "timeboxMin" in changeOf(card) ? ["when", "length"] : ["when"];
    case "log_done":
      return ["title", "length"];
    case "create_goal":
      return ["title"];
    case "create_snippet":
      return ["title", "notes"];
    default:
      return [];
  }
}

export type ItemFields = "titleAndDay" | "start" | null;

export function itemFields(card: CardPayload, item: Item): ItemFields {
  if ((card.action === "create_goal" || card.action === "add_tasks_to_goal") && item.kind === "new") return "titleAndDay";
  if (card.action === "plan_day" && item.kind === "pick") return "start";
  return null;
}

export const canEdit = (card: CardPayload): boolean =>
  editableFields(card).length > 0 || card.items.some((item) => itemFields(card, item) !== null);

export interface ItemForm {
  index: number;
  included: boolean;
  title: string;
  dueDate: string;
  dueTime: string;
}

export interface CardForm {
  title: string;
  dueDate: string;
  dueTime: string;
  length: string; // minutes, "" for none
  deadlineDate: string;
  deadlineTime: string;
  reminder: string;
  categoryId: string;
  goalId: string;
  priority: string;
  status: string;
  notes: string;
  items: ItemForm[];
}

/** The values the form starts from: the card's own, with the ticks as the person left them. */
export function formStart(card: CardPayload, ticks: ReadonlyMap<number, boolean>): CardForm {
  const values = valuesOf(card);
  const changing = card.action === "update_task" || card.action === "move_task";
  const from = changing ? changeOf(card) : values;
  const titleKey: Record<string, string> = {
    create_goal: "name",
    create_task: "title",
    create_reminder_item: "title",
    log_done: "title",
    create_snippet: "trigger",
  };
  const title =
    card.action === "update_task" ? str(changeOf(card).title) || card.title : str(values[titleKey[card.action] ?? ""]) || card.title;
  const tasks = Array.isArray(values.tasks) ? (values.tasks as Values[]) : [];
  const picks = Array.isArray(values.picks) ? (values.picks as Values[]) : [];
  return {
    title,
    dueDate: str(from.dueDate),
    dueTime: str(from.dueTime),
    length: num(card.action === "log_done" ? values.lengthMin : from.timeboxMin),
    deadlineDate: str(from.deadlineDate),
    deadlineTime: str(from.deadlineTime),
    reminder: str(from.reminder),
    categoryId: num(from.categoryId),
    goalId: num(from.goalId),
    priority: str(from.priority),
    status: str(from.status) || (card.action === "create_task" ? "todo" : ""),
    notes: card.action === "create_snippet" ? str(values.text) : str(from.notes),
    items: card.items.map((item) => {
      const task = tasks[item.index] ?? {};
      const pick = picks[item.index] ?? {};
      return {
        index: item.index,
        included: ticks.get(item.index) ?? item.included,
        title: item.kind === "new" ? str(task.title) || item.title : item.title,
        dueDate: str(task.dueDate),
        dueTime: card.action === "plan_day" ? str(pick.start) : str(task.dueTime),
      };
    }),
  };
}

const orNull = (text: string): string | null => (text.trim() === "" ? null : text);
const idOrNull = (text: string): number | null => (/^-?\d+$/.test(text.trim()) ? Number(text.trim()) : null);
const minutesOrNull = (text: string): number | null => {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) && n > 0 ? Math.round(n) : null;
};

/** The edits record of what changed between the start and now; null when nothing did. */
export function formEdits(card: CardPayload, start: CardForm, now: CardForm): Record<string, unknown> | null {
  const fields = new Set(editableFields(card));
  const edits: Record<string, unknown> = {};
  const changed = (key: keyof CardForm) => start[key] !== now[key];
  if (fields.has("title") && changed("title")) edits.title = now.title.trim();
  if (fields.has("when")) {
    if (changed("dueDate")) edits.dueDate = orNull(now.dueDate);
    if (changed("dueTime")) edits.dueTime = orNull(now.dueTime);
  }
  if (fields.has("length") && changed("length")) edits.lengthMin = minutesOrNull(now.length);
  if (fields.has("deadline")) {
    if (changed("deadlineDate")) edits.deadlineDate = orNull(now.deadlineDate);
    if (changed("deadlineTime")) edits.deadlineTime = orNull(now.deadlineTime);
  }
  if (fields.has("reminder") && changed("reminder") && now.reminder !== "") edits.reminder = now.reminder;
  if (fields.has("category") && changed("categoryId")) edits.categoryId = idOrNull(now.categoryId);
  if (fields.has("goal") && changed("goalId")) edits.goalId = idOrNull(now.goalId);
  if (fields.has("priority") && changed("priority")) edits.priority = orNull(now.priority);
  if (fields.has("status") && changed("status") && now.status !== "") edits.status = now.status;
  if (fields.has("notes") && changed("notes")) edits.notes = orNull(now.notes.trim());
  const items: Record<string, unknown>[] = [];
  now.items.forEach((item, i) => {
    const was = start.items[i];
    const shown = card.items[i];
    if (!was || !shown) return;
    const kind = itemFields(card, shown);
    const edit: Record<string, unknown> = { index: item.index };
    if (item.included !== shown.included) edit.included = item.included;
    if (kind === "titleAndDay") {
      if (item.title !== was.title) edit.title = item.title.trim();
      if (item.dueDate !== was.dueDate) edit.dueDate = orNull(item.dueDate);
      if (item.dueTime !== was.dueTime) edit.dueTime = orNull(item.dueTime);
    }
    if (kind === "start" && item.dueTime !== was.dueTime) edit.dueTime = orNull(item.dueTime);
    if (Object.keys(edit).length > 1) items.push(edit);
  });
  if (items.length > 0) edits.items = items;
  return Object.keys(edits).length > 0 ? edits : null;
}

/** The first sentence that stops the form from saving, or null. */
export function formProblem(card: CardPayload, form: CardForm): string | null {
  const fields = editableFields(card);
  if (fields.includes("title") && form.title.trim() === "") {
    if (card.action === "create_goal") return "Give the goal a name.";
    if (card.action === "create_snippet") return "Give the snippet some trigger words.";
    return "Give the task a title.";
  }
  if (card.action === "create_snippet" && form.notes.trim() === "") return "Give the snippet the text it types.";
  const untitled = form.items.some((item, i) => {
    const shown = card.items[i];
    return shown && item.included && itemFields(card, shown) === "titleAndDay" && item.title.trim() === "";
  });
  return untitled ? "Give each task a title, or untick it." : null;
}

/** "Save and" with the main button's label, its first letter in lower case; "Save" for an empty label. */
export function saveAndLabel(main: string): string {
  return main === "" ? "Save" : `Save and ${main.charAt(0).toLowerCase()}${main.slice(1)}`;
}
