// What every planning card shares: its frame with the Escape and Enter keys, the alert line, the one-at-a-time
// answer, and the "See last week" button of Mondays.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import { Button } from "../../kit";
import { invoke } from "../../transport";
import { addDays, weekdayOf } from "../calendar/days";
import { plainSentence } from "../plainSentence";
import { offsetMinutes } from "../taskApi";
import type { Task } from "../types";
import { useReportSwitches } from "../followups/reportSwitches";
import { OPEN_WEEK_REPORT } from "../report/reportWeek";

export const ANSWER_FAILED = "That could not be saved. Try again.";
export const TASKS_UNREAD = "Your tasks could not be read just now. Try again in a moment.";
export const HALF_FILLED = "Fill both halves, or leave both empty.";

const NO_ENTER_ROLES = ["button", "menu", "menuitem", "link", "radio", "option", "switch", "checkbox"];

function enterRunsMainAction(event: KeyboardEvent): boolean {
  if (event.key !== "Enter" || event.nativeEvent.isComposing) return false;
  const target = event.target as HTMLElement;
  const role = target.getAttribute?.("role") ?? "";
  if (target.tagName === "BUTTON" || target.tagName === "A" || target.tagName === "SELECT" || NO_ENTER_ROLES.includes(role))
    return false;
  if (target.tagName === "TEXTAREA" && !event.metaKey && !event.ctrlKey) return false;
  return true;
}

export function CardFrame({
  label,
  leaving,
  onEscape,
  onEnter,
  children,
}: {
  label: string;
  leaving: boolean;
  onEscape(): void;
  onEnter?(): void;
  children: ReactNode;
}) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onEscape();
    } else if (onEnter && enterRunsMainAction(event)) {
      event.preventDefault();
      onEnter();
    }
  };
  return (
    <section aria-label={label} className={leaving ? "pl-card pl-card-out" : "pl-card"} onKeyDown={onKeyDown} tabIndex={-1}>
      {children}
    </section>
  );
}

export function Problem({ text }: { text: string }) {
  return text ? (
    <p className="pl-problem" role="alert">
      {text}
    </p>
  ) : null;
}

export function answer(card: string, outcome: string): Promise<unknown> {
  return invoke("planning_answer", { card, outcome, tzOffsetMinutes: offsetMinutes() });
}

/** Skipping a card: the answer's failure is ignored, the card closes either way. */
export function skip(card: string, onClosed: () => void): void {
  answer(card, "skipped")
    .catch(() => {})
    .finally(onClosed);
}

/** Runs one answer at a time: a second press while it runs is ignored; a refusal is shown in the card. */
export function useAnswer(onClosed: () => void) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const send = async (card: string, outcome: string) => {
    if (busy) return;
    setBusy(true);
    setProblem("");
    try {
      await answer(card, outcome);
      onClosed();
    } catch (reason) {
      setProblem(plainSentence(reason, ANSWER_FAILED));
    } finally {
      setBusy(false);
    }
  };
  return { busy, problem, send };
}

/** One save at a time; its receipt goes to `onSaved`, a refusal into the alert line. */
export function useSave(fallback: string, onSaved: (receipt: Receipt) => void) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const save = async (
    command: "planning_save_day" | "planning_save_week" | "planning_save_evening",
    input: unknown,
  ) => {
    if (busy) return;
    setBusy(true);
    setProblem("");
    try {
      onSaved(await invoke<Receipt>(command, { input, tzOffsetMinutes: offsetMinutes() }));
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    } finally {
      setBusy(false);
    }
  };
  return { busy, problem, setProblem, save };
}

export interface Receipt {
  ownTimeKept: number[];
  [key: string]: unknown;
}

/** "See last week" on Mondays while the week report and its Monday look are on. */
export function SeeLastWeek({ today, weekStart }: { today: string; weekStart: string }) {
  const switches = useReportSwitches();
  const on = switches.on && switches.monday;
  if (!on || weekdayOf(today) !== 0) return null;
  const open = () =>
    window.dispatchEvent(new CustomEvent(OPEN_WEEK_REPORT, { detail: { weekStart: addDays(weekStart, -7) } }));
  return (
    <Button size="sm" variant="quiet" icon="bars" onClick={open}>
      See last week
    </Button>
  );
}

/** The if-then row: "If" [field] ", then I will" [field] ".". */
export function IfThenRow({
  when,
  then,
  onWhen,
  onThen,
  placeholders,
}: {
  when: string;
  then: string;
  onWhen(text: string): void;
  onThen(text: string): void;
  placeholders: [string, string];
}) {
  return (
    <div className="pl-ifthen">
      <span>If</span>
      <input
        aria-label="If this happens"
        maxLength={200}
        placeholder={placeholders[0]}
        value={when}
        onChange={(e) => onWhen(e.target.value)}
      />
      <span>, then I will</span>
      <input
        aria-label="Then I will do this"
        maxLength={200}
        placeholder={placeholders[1]}
        value={then}
        onChange={(e) => onThen(e.target.value)}
      />
      <span>.</span>
    </div>
  );
}

/** The "Another task" menu: the open tasks not offered as chips. */
export function AnotherTask({ others, onPick }: { others: Task[]; onPick(id: number): void }) {
  if (others.length === 0) return null;
  return (
    <select
      aria-label="Another task"
      value=""
      onChange={(e) => {
        const id = Number(e.target.value);
        if (id) onPick(id);
      }}
    >
      <option value="">Another task</option>
      {others.map((t) => (
        <option key={t.id} value={t.id}>
          {t.title}
        </option>
      ))}
    </select>
  );
}
