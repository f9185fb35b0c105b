// The planning area at the top of the Tasks page: it asks the backend which card is due and shows the month review
// or the switch question. A closed card plays its exit, then the state is read again, so the next due card
// follows at once. The state is read when the page shows, when the day changes and when the history key changes.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Button } from "../../kit";
import { useBackendEvent } from "../../frame/useBackendEvent";
import { invoke } from "../../transport";
import { plainSentence } from "../plainSentence";
import { offsetMinutes } from "../taskApi";
import { monthLines, monthName, type MonthReview, type PlanningState } from "./planningText";
import "./planning.css";

const EXIT_MS = 170;
const ANSWER_FAILED = "That could not be saved. Try again.";

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function PlanningArea({ today }: { today: string }) {
  const [state, setState] = useState<PlanningState | null>(null);
  const [leaving, setLeaving] = useState(false);
  const live = useRef(true);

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
  }, [load, today]);
  useBackendEvent("history-key-state", load);

  const close = useCallback(() => {
    setLeaving(true);
    window.setTimeout(
      () => {
        if (!live.current) return;
        setLeaving(false);
        setState(null);
        load();
      },
      reducedMotion() ? 0 : EXIT_MS,
    );
  }, [load]);

  if (!state) return null;
  if (state.card === "switch") return <SwitchCard leaving={leaving} onClosed={close} />;
  if (state.card === "month" && state.month) return <MonthCard review={state.month} leaving={leaving} onClosed={close} />;
  return null;
}

function answer(card: string, outcome: string): Promise<unknown> {
  return invoke("planning_answer", { card, outcome, tzOffsetMinutes: offsetMinutes() });
}

/** Runs one answer at a time: a second press while it runs is ignored; a refusal is shown in the card. */
function useAnswer(onClosed: () => void) {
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

function CardFrame({
  label,
  leaving,
  onEscape,
  children,
}: {
  label: string;
  leaving: boolean;
  onEscape(): void;
  children: ReactNode;
}) {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onEscape();
    }
  };
  return (
    <section aria-label={label} className={leaving ? "pl-card pl-card-out" : "pl-card"} onKeyDown={onKeyDown} tabIndex={-1}>
      {children}
    </section>
  );
}

function Problem({ text }: { text: string }) {
  return text ? (
    <p className="pl-problem" role="alert">
      {text}
    </p>
  ) : null;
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
