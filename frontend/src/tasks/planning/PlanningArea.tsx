// The planning area at the top of the Tasks page: it asks the backend which card is due and shows the week,
// morning, evening or month card, the switch question or the "Plan my day" button. A closed card plays its exit,
// then the state is read again, so the next due card follows at once; after a save a one-line confirmation with
// Undo stays a few seconds. The state is read when the page shows, when the day changes and when the history key
// changes.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { useBackendEvent } from "../../frame/useBackendEvent";
import { invoke } from "../../transport";
import { clockText } from "../calendar/dayWords";
import { plainSentence } from "../plainSentence";
import { localToday, notifyTasksChanged, offsetMinutes, taskApi } from "../taskApi";
import { CardFrame, Problem, useAnswer, type Receipt } from "./cardFrame";
import { shortTitle } from "./dayPlan";
import { EveningCard } from "./EveningCard";
import { MorningCard, type DaySaved } from "./MorningCard";
import { monthLines, monthName, type MonthReview, type PlanningState } from "./planningText";
import { WeekCard } from "./WeekCard";
import "./planning.css";

const EXIT_MS = 170;
const SHOWN_MS = 6000;
const SHOWN_WITH_NOTES_MS = 12000;
const UNDO_FAILED = "That could not be undone.";
const DAY_CHECK_MS = 60_000;

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

interface TimeNote {
  id: number;
  title: string;
  start: string;
  state: "kept" | "replaced" | "failed";
}

interface Confirmation {
  id: number;
  text: string;
  receipt: Receipt;
  problem: string;
  notes: TimeNote[];
}

export function PlanningArea({ today }: { today: string }) {
  const [state, setState] = useState<PlanningState | null>(null);
  const [manual, setManual] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const live = useRef(true);
  const counter = useRef(0);
  // The page's own day can stay the same for hours while nothing on it changes; the area reads the clock itself so
  // that the next day's card comes when the date turns.
  const [day, setDay] = useState(today);
  useEffect(() => setDay(today), [today]);
  useEffect(() => {
    const timer = window.setInterval(() => setDay(localToday()), DAY_CHECK_MS);
    return () => window.clearInterval(timer);
  }, []);

  const load = useCallback(() => {
    invoke<PlanningState>("planning_get", { tzOffsetMinutes: offsetMinutes() })
      .then((answer) => live.current && setState(answer))
      .catch(() => {}); // the last card stays
  }, []);
  useEffect(() => {
    live.current = true;
    load();
    return () => {
      live.current = false;
    };
  }, [load, day]);
  useBackendEvent("history-key-state", load);

  const close = useCallback(
    (then?: () => void) => {
      setLeaving(true);
      window.setTimeout(
        () => {
          if (!live.current) return;
          setLeaving(false);
          setManual(false);
          then?.();
          setState(null);
          load();
        },
        reducedMotion() ? 0 : EXIT_MS,
      );
    },
    [load],
  );

  const confirm = (text: string, receipt: Receipt, notes: TimeNote[] = []) =>
    close(() => {
      const id = ++counter.current;
      setConfirmation({ id, text, receipt, problem: "", notes });
      notifyTasksChanged();
      window.setTimeout(
        () => live.current && setConfirmation((c) => (c?.id === id ? null : c)),
        notes.length ? SHOWN_WITH_NOTES_MS : SHOWN_MS,
      );
    });
  const daySaved = ({ receipt, starts, titles }: DaySaved) => {
    const notes = (receipt.ownTimeKept ?? [])
      .filter((id) => titles.has(id) && starts.has(id))
      .map((id) => ({ id, title: shortTitle(titles.get(id) as string), start: starts.get(id) as string, state: "kept" as const }));
    confirm("Your day is set.", receipt, notes);
  };

  const shown = (
    <>
      {confirmation && <ConfirmationLine confirmation={confirmation} onChange={setConfirmation} onUndone={load} />}
    </>
  );
  if (!state) return shown;
  const closed = () => close();
  let card = null;
  if (manual) card = <MorningCard key={`m-${state.today}-1`} state={state} manual leaving={leaving} onClosed={closed} onSaved={daySaved} />;
  else if (state.card === "week")
    card = (
      <WeekCard key={`w-${state.weekStart}`} state={state} leaving={leaving} onClosed={closed}
        onSaved={(r) => confirm("Your week is set.", r)} />
    );
  else if (state.card === "morning")
    card = <MorningCard key={`m-${state.today}-0`} state={state} manual={false} leaving={leaving} onClosed={closed} onSaved={daySaved} />;
  else if (state.card === "evening")
    card = (
      <EveningCard key={`e-${state.today}`} state={state} leaving={leaving} onClosed={closed}
        onSaved={(r) => confirm("That is saved.", r)} />
    );
  else if (state.card === "switch") card = <SwitchCard leaving={leaving} onClosed={closed} />;
  else if (state.card === "month" && state.month)
    card = <MonthCard key={`mo-${state.month.month}`} review={state.month} leaving={leaving} onClosed={closed} />;
  else if (state.card === "button")
    card = (
      <Button size="sm" variant="quiet" icon="target" className="pl-quiet" onClick={() => setManual(true)}>
        Plan my day
      </Button>
    );
  return (
    <>
      {shown}
      {card}
    </>
  );
}

function ConfirmationLine({
  confirmation,
  onChange,
  onUndone,
}: {
  confirmation: Confirmation;
  onChange(next: Confirmation | null): void;
  onUndone(): void;
}) {
  const [busy, setBusy] = useState(false);
  const undo = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await invoke("planning_undo", { receipt: confirmation.receipt, tzOffsetMinutes: offsetMinutes() });
      onChange(null);
      notifyTasksChanged();
      onUndone();
    } catch (reason) {
      onChange({ ...confirmation, problem: plainSentence(reason, UNDO_FAILED), notes: [] });
    } finally {
      setBusy(false);
    }
  };
  const useStart = async (note: TimeNote) => {
    const set = (state: TimeNote["state"]) =>
      onChange({ ...confirmation, notes: confirmation.notes.map((n) => (n.id === note.id ? { ...n, state } : n)) });
    try {
      await taskApi.update(note.id, { dueTime: note.start, notAMove: true });
      set("replaced");
      notifyTasksChanged();
    } catch {
      set("failed");
    }
  };
  return (
    <div className="pl-confirm" role="status">
      {confirmation.problem ? (
        <p className="pl-problem">{confirmation.problem}</p>
      ) : (
        <p>
          {confirmation.text}{" "}
          <button type="button" className="pl-link" disabled={busy} onClick={() => void undo()}>
            Undo
          </button>
        </p>
      )}
      {!confirmation.problem &&
        confirmation.notes.map((note) => (
          <p className="pl-sub" key={note.id}>
            {note.state === "replaced"
              ? `${note.title} now starts at ${clockText(note.start)}.`
              : note.state === "failed"
                ? "That time could not be changed. Try again. "
                : `${note.title} keeps its own time; your start is saved as its time box. `}
            {note.state !== "replaced" && (
              <button type="button" className="pl-link" onClick={() => void useStart(note)}>
                Use {clockText(note.start)} instead
              </button>
            )}
          </p>
        ))}
    </div>
  );
}

function SwitchCard({ leaving, onClosed }: { leaving: boolean; onClosed(): void }) {
  const { busy, problem, send } = useAnswer(onClosed);
  return (
    <CardFrame label="Planning style" leaving={leaving} onEscape={() => void send("switch", "kept")}>
      <div className="pl-head">
        <h3 className="pl-title">Planning cards don't seem to fit.</h3>
      </div>
      <p>Switch to Go with the flow?</p>
      <p className="pl-sub">
        With Go with the flow there are no planning cards, only a Plan my day button when you want it. You can change
        this any time in Settings.
      </p>
      <Problem text={problem} />
      <div className="pl-foot">
        <Button size="sm" variant="primary" disabled={busy} onClick={() => void send("switch", "switched")}>
          Switch
        </Button>
        <Button size="sm" variant="quiet" disabled={busy} onClick={() => void send("switch", "kept")}>
          Keep them
        </Button>
      </div>
    </CardFrame>
  );
}

function MonthCard({ review, leaving, onClosed }: { review: MonthReview; leaving: boolean; onClosed(): void }) {
  const { busy, problem, send } = useAnswer(onClosed);
  const lines = monthLines(review);
  const done = () => void send("month", "done");
  return (
    <CardFrame label="Last month" leaving={leaving} onEscape={done}>
      <div className="pl-head">
        <h3 className="pl-title">{monthName(review.month)}</h3>
      </div>
      <p>{lines.total}</p>
      {lines.categories.length > 0 && (
        <ul className="pl-cats">
          {lines.categories.map((line, at) => (
            <li key={at}>{line}</li>
          ))}
        </ul>
      )}
      <p>{lines.weeks}</p>
      {lines.goals.length > 0 && (
        <>
          <p>{lines.goals[0]}</p>
          <ul className="pl-cats">
            {lines.goals.slice(1).map((line, at) => (
              <li key={at}>{line}</li>
            ))}
          </ul>
        </>
      )}
      <Problem text={problem} />
      <div className="pl-foot">
        <Button size="sm" variant="primary" disabled={busy} onClick={done}>
          Close
        </Button>
      </div>
    </CardFrame>
  );
}
