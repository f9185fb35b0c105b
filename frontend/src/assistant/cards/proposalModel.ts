// The proposal and question cards as plain data: the phase a card shows from its payload and the clock, the main
// button's label, the ticks that differ from what the card holds, and the question card's state.
import { inPersonsClock } from "../../state/clock";
import type { PageKey } from "../../state/nav";
import type { TasksView } from "../../tasks/openRequests";

/** Every phase a card can show: those a press can still act on first, then what became of the card. */
export const PHASES = ["pending", "expired", "failed", "applied", "cancelled", "undone", "gone"] as const;
export type Phase = (typeof PHASES)[number];

export interface Line {
  label: string;
  value: string;
  note: string | null;
}

export interface Item {
  index: number;
  title: string;
  lines: Line[];
  included: boolean;
  kind: string;
  note: string | null;
}

export interface Thing {
  kind: string;
  id: number;
  title: string;
}

export interface CardPayload {
  action: string;
  status: string;
  heading: string;
  title: string;
  lines: Line[];
  items: Item[];
  warnings: string[];
  button: string;
  defaultButton: string;
  doneText: string;
  cancelledText: string;
  expiresAt: string | null;
  expired: boolean;
  result: { text?: string; created?: Thing[]; changed?: Thing[] } | null;
  canUndo: boolean;
  undoUntil: string | null;
  error: string | null;
  values: unknown;
  undoText?: string;
}

export const OLD_CARD = "This was proposed more than a day ago. Check it, then confirm again.";
export const GONE_TEXT = "This card can no longer be used. Ask me again to make a new one.";
export const UNDONE_TEXT = "Undone. Everything is as it was.";
const DAY_MS = 86_400_000;

const text = (value: unknown, fallback = ""): string => (typeof value === "string" ? value : fallback);
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

// Lines whose value, or whose note, holds the person's own words (a title, a note, a snippet, a name as said):
// those stay as they are when the card's times are put in the person's clock.
const OWN_VALUE = new Set(["Title", "Task", "Note", "Notes", "What", "Types", "Trigger", "Goes to", "Category", "Goal"]);
const OWN_NOTE = new Set(["Title", "What", "Types", "Trigger", "Goes to", "Category"]);

const inClock = <T>(value: T): T => (typeof value === "string" ? (inPersonsClock(value) as T) : value);

/** A card line with the backend's 12-hour times in the person's clock, stored cards included. */
export function lineInPersonsClock<L extends { label: string; value: string; note: string | null }>(line: L): L {
  if (!line || typeof line !== "object") return line;
  return {
    ...line,
    value: OWN_VALUE.has(line.label) ? line.value : inClock(line.value),
    note: OWN_NOTE.has(line.label) ? line.note : inClock(line.note),
  };
}

function itemInPersonsClock(item: Item): Item {
  if (!item || typeof item !== "object") return item;
  return { ...item, lines: list<Line>(item.lines).map(lineInPersonsClock), note: inClock(item.note) };
}

function resultOf(value: unknown): CardPayload["result"] {
  if (!value || typeof value !== "object") return null;
  const result = value as NonNullable<CardPayload["result"]>;
  return "text" in result ? { ...result, text: inClock(result.text) } : result;
}

/** The payload of a proposal message, with every key at a safe default and its times in the person's clock. */
export function readCard(payload: unknown): CardPayload | null {
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  return {
    action: text(p.action),
    status: text(p.status),
    heading: text(p.heading),
    title: text(p.title),
    lines: list<Line>(p.lines).map(lineInPersonsClock),
    items: list<Item>(p.items).map(itemInPersonsClock),
    warnings: list<unknown>(p.warnings).filter((w): w is string => typeof w === "string").map(inPersonsClock),
    button: text(p.button),
    defaultButton: text(p.defaultButton, "apply"),
    doneText: inPersonsClock(text(p.doneText)),
    cancelledText: inPersonsClock(text(p.cancelledText)),
    expiresAt: typeof p.expiresAt === "string" ? p.expiresAt : null,
    expired: p.expired === true,
    result: resultOf(p.result),
    canUndo: p.canUndo === true,
    undoUntil: typeof p.undoUntil === "string" ? p.undoUntil : null,
    error: typeof p.error === "string" ? p.error : null,
    values: p.values ?? {},
    undoText: typeof p.undoText === "string" ? inPersonsClock(p.undoText) : undefined,
  };
}

/** A UTC stamp "YYYY-MM-DD HH:MM:SS" as milliseconds; null when it does not read. */
export function stampMs(stamp: string | null | undefined): number | null {
  if (!stamp || !/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(stamp)) return null;
  const ms = Date.parse(stamp.replace(" ", "T") + "Z");
  return Number.isNaN(ms) ? null : ms;
}

export function phaseOf(card: CardPayload, now: number): Phase {
  switch (card.status) {
    case "pending": {
      const expires = stampMs(card.expiresAt);
      return card.expired || (expires !== null && now > expires) ? "expired" : "pending";
    }
    case "failed":
    case "applied":
    case "cancelled":
    case "undone":
      return card.status;
    default:
      return "gone";
  }
}

/** What a card that could not be applied says when it kept no sentence of its own. */
export const APPLY_FAILED = "That could not be done. Nothing was changed.";

export const actionable = (phase: Phase): boolean => phase === "pending" || phase === "expired" || phase === "failed";

/** When the card must look again at the clock: 50 ms after its expiry (pending) or its undo limit (applied). */
export function nextCheck(card: CardPayload, phase: Phase, now: number): number | null {
  const at = phase === "pending" ? stampMs(card.expiresAt) : phase === "applied" ? stampMs(card.undoUntil) : null;
  return at !== null && at >= now ? at - now + 50 : null;
}

export function warningsShown(card: CardPayload, phase: Phase): string[] {
  if (!actionable(phase)) return [];
  const shown = [...card.warnings];
  if (phase === "expired" && !shown.includes(OLD_CARD)) shown.push(OLD_CARD);
  return shown;
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The main button's label, recounted for the ticks the person changed. */
export function mainLabel(card: CardPayload, phase: Phase, ticks: ReadonlyMap<number, boolean>): string {
  if (phase === "expired") return "Confirm";
  const ticked = card.items.filter((item) => ticks.get(item.index) ?? item.included).length;
  if (card.action === "create_goal" && /^Create the goal( and \d+ tasks?)?$/.test(card.button))
    return ticked === 0 ? "Create the goal" : `Create the goal and ${plural(ticked, "task", "tasks")}`;
  if (card.action === "agent_batch") {
    const included = card.items.filter((item) => item.included).length;
    if (ticked !== included)
      return card.button.replace(/\d+ (tasks?|changes?)\b/, (_whole, word: string) =>
        plural(ticked, word.replace(/s$/, ""), word.endsWith("s") ? word : `${word}s`),
      );
  }
  return card.button;
}

export function mainDisabled(card: CardPayload, ticks: ReadonlyMap<number, boolean>, busy: boolean): boolean {
  if (busy) return true;
  if (!["plan_day", "add_tasks_to_goal", "agent_batch"].includes(card.action)) return false;
  return !card.items.some((item) => ticks.get(item.index) ?? item.included);
}

/** Edits carrying only the ticks that differ from the card; null when none does. */
export function tickEdits(card: CardPayload, ticks: ReadonlyMap<number, boolean>): { items: { index: number; included: boolean }[] } | null {
  const items = card.items
    .filter((item) => ticks.has(item.index) && ticks.get(item.index) !== item.included)
    .map((item) => ({ index: item.index, included: ticks.get(item.index) as boolean }));
  return items.length > 0 ? { items } : null;
}

/** The mark beside the title, by action (an agent batch by the kinds of its items). */
export function markOf(card: CardPayload): string {
  switch (card.action) {
    case "complete_task":
    case "log_done":
      return "done";
    case "create_goal":
    case "add_tasks_to_goal":
      return "goal";
    case "plan_day":
      return "calendar";
    case "remove_task":
      return "bin";
    case "create_reminder_item":
    case "pause_followups":
      return "bell";
    case "create_snippet":
      return "snippet";
    case "agent_batch": {
      const kinds = new Set(card.items.map((item) => item.kind));
      if (kinds.size === 1 && kinds.has("done")) return "done";
      if (kinds.size === 1 && kinds.has("remove")) return "bin";
      if (kinds.size === 1 && kinds.has("goal")) return "goal";
      return "task";
    }
    default:
      return "task";
  }
}

/** A message less than 15 s old, either way. */
export function isFresh(createdAt: string, now: number): boolean {
  const made = stampMs(createdAt);
  return made !== null && Math.abs(now - made) < 15_000;
}

/**
 * The label above the title, as the card stands: a change proposed while a press can still make it, then what
 * became of it, so that neither the screen nor a screen reader speaks of a change to come once it was made.
 */
export function cardLabel(card: CardPayload, phase: Phase): string {
  const many = card.items.length > 0;
  switch (phase) {
    case "applied":
      return many ? "Changes made" : "Change made";
    case "cancelled":
      return "Canceled";
    case "undone":
      return "Undone";
    case "gone":
      return "No longer in use";
    default:
      return many ? "Proposed changes" : "Proposed change";
  }
}

export function statusLine(card: CardPayload, phase: Phase): string | null {
  switch (phase) {
    case "applied":
      return text(card.result?.text).trim() || card.doneText;
    case "cancelled":
      return card.cancelledText;
    case "undone":
      return card.undoText || UNDONE_TEXT;
    case "gone":
      return GONE_TEXT;
    default:
      return null;
  }
}

export function canUndoNow(card: CardPayload, now: number): boolean {
  if (card.status !== "applied" || !card.canUndo) return false;
  const until = stampMs(card.undoUntil);
  return card.undoUntil === null || (until !== null && now <= until);
}

/** Where an applied card's link goes: a page name and its label, or nothing. */
/** Where an applied card's link leads: a page of the main window, or a view of the tasks page handed over to it. */
export type CardLink = { label: string; page: PageKey } | { label: string; target: TasksView };

export function openLink(card: CardPayload): CardLink | null {
  if (card.action === "create_snippet") return { page: "snippets", label: "Open in Snippets" };
  const things = [...list<Thing>(card.result?.created), ...list<Thing>(card.result?.changed)].filter((t) =>
    ["task", "reminder", "goal"].includes(t.kind),
  );
  if (things.length === 0) return null;
  const goals = things.filter((t) => t.kind === "goal");
  if (goals.length === 1)
    return { target: Number.isInteger(goals[0].id) ? { view: "goal", goalId: goals[0].id } : { view: "goals" }, label: "Open the goal" };
  if (goals.length > 1) return { target: { view: "goals" }, label: "Open Goals" };
  if (things.every((t) => t.kind === "reminder")) return { target: { view: "reminders" }, label: "Open Reminders" };
  return { page: "tasks", label: "Open Tasks" };
}

// ---- Question cards ----

export interface Chip {
  id: string;
  label: string;
}

export interface QuestionPayload {
  field: string;
  chips: Chip[];
  freeText: boolean;
  placeholder: string | null;
  status: string;
  answer: string | null;
  step: number | null;
  of: number | null;
}

export function readQuestion(payload: unknown): QuestionPayload {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const whole = (v: unknown) => (typeof v === "number" && Number.isInteger(v) ? v : null);
  return {
    field: text(p.field),
    chips: list<Chip>(p.chips).filter((c) => c && typeof c.id === "string" && typeof c.label === "string"),
    freeText: p.freeText === true,
    placeholder: typeof p.placeholder === "string" ? p.placeholder : null,
    status: text(p.status, "open"),
    answer: typeof p.answer === "string" ? p.answer : null,
    step: whole(p.step),
    of: whole(p.of),
  };
}

export type QuestionState = "open" | "answered" | "cancelled" | "left";

export function questionState(q: QuestionPayload, createdAt: string, now: number): QuestionState {
  if (q.status === "answered") return "answered";
  if (q.status === "cancelled") return "cancelled";
  if (q.status === "expired") return "left";
  const made = stampMs(createdAt);
  return made !== null && now - made > DAY_MS ? "left" : "open";
}

export function questionClosedText(state: QuestionState, answer: string | null): string {
  if (state === "answered") return answer ? `You answered: ${answer}` : "You answered.";
  if (state === "cancelled") return "Left. Nothing was saved.";
  return "Left for a day. Nothing was saved.";
}

export function pushbackNote(q: QuestionPayload): string | null {
  if (q.field !== "pushback" || q.step === null || q.of === null || q.step < 1 || q.of < q.step) return null;
  return `Push-back ${q.step} of ${q.of}`;
}
