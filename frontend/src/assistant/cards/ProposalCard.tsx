// A change the assistant proposes, drawn from its stored payload: what will happen, the buttons to apply or cancel
// it, and once it is done the status line with its undo.
import { useEffect, useRef, useState } from "react";
import { Button, cx } from "../../kit";
import { registerMessageView, type MessageViewProps } from "../cards";
import {
  actionable,
  canUndoNow,
  mainDisabled,
  mainLabel,
  nextCheck,
  openLink,
  phaseOf,
  readCard,
  statusLine,
  tickEdits,
  warningsShown,
  type CardPayload,
} from "./proposalModel";
import "./cards.css";

// Re-renders at the moment the card's clock-driven phase changes.
function useClockTick(card: CardPayload | null, phase: string): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!card) return;
    const wait = nextCheck(card, phaseOf(card, now), now);
    if (wait === null) return;
    const timer = setTimeout(() => setNow(Date.now()), wait);
    return () => clearTimeout(timer);
  }, [card, phase, now]);
  return now;
}

export function ProposalCard({ message, cards }: MessageViewProps) {
  const card = readCard(message.payload);
  const [ticks, setTicks] = useState<Map<number, boolean>>(new Map());
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const statusRef = useRef<HTMLDivElement>(null);
  const now = useClockTick(card, card ? card.status : "");
  if (!card) return null;
  const phase = phaseOf(card, now);
  const open = actionable(phase);

  const run = async (action: () => Promise<{ ok: true } | { ok: false; error: string }>) => {
    setBusy(true);
    setProblem(null);
    const result = await action();
    setBusy(false);
    if (!result.ok) {
      setProblem(result.error);
      return;
    }
    setTicks(new Map());
    statusRef.current?.focus();
  };
  const apply = () => run(() => cards.apply(message.id, tickEdits(card, ticks), phase === "expired"));
  const cancel = () => run(() => cards.cancel(message.id));
  const undo = () => run(() => (cards.undo ? cards.undo(message.id) : Promise.resolve({ ok: true as const })));
  const cancelFirst = card.defaultButton === "cancel";
  const link = phase === "applied" ? openLink(card) : null;
  const status = statusLine(card, phase);
  const warnings = warningsShown(card, phase);

  return (
    <section className="ac-card ac-proposal" data-phase={phase} aria-label={card.heading || "Proposed change"}>
      <div className="ac-label">
        {card.items.length > 0 ? "Proposed changes" : "Proposed change"}
        {open && <span className="ac-label-note">Nothing changes until you choose</span>}
      </div>
      {!["applied", "cancelled", "undone"].includes(phase) && card.heading && <div className="ac-heading">{card.heading}</div>}
      <div className={cx("ac-title", phase === "gone" && "ac-muted")}>{card.title}</div>
      {open && card.lines.length > 0 && (
        <dl className="ac-lines">
          {card.lines.map((line, i) => (
            <div className="ac-line" key={i}>
              <dt>{line.label}</dt>
              <dd>
                {line.value}
                {line.note && <span className="ac-line-note">{line.note}</span>}
              </dd>
            </div>
          ))}
        </dl>
      )}
      {card.items.length > 0 && (
        <ul className="ac-items">
          {card.items
            .filter((item) => open || item.included)
            .map((item) => {
              const ticked = ticks.get(item.index) ?? item.included;
              return (
                <li key={item.index} className={cx("ac-item", open && !ticked && "ac-off")}>
                  {open ? (
                    <input
                      type="checkbox"
                      checked={ticked}
                      aria-label={item.title}
                      onChange={(e) => setTicks(new Map(ticks).set(item.index, e.target.checked))}
                      onKeyDown={(e) => {
                        if (e.key !== "Enter") return;
                        if (cancelFirst) void cancel();
                        else if (!mainDisabled(card, ticks, busy)) void apply();
                      }}
                    />
                  ) : (
                    <span className="ac-check" aria-hidden="true">✓</span>
                  )}
                  <span className="ac-item-title">{item.title}</span>
                  <span className="ac-item-values">{item.lines.map((l) => l.value).join(", ")}</span>
                  {(item.note || item.lines.some((l) => l.note)) && (
                    <span className="ac-item-note">
                      {[item.note, ...item.lines.map((l) => l.note)].filter(Boolean).join(", ")}
                    </span>
                  )}
                </li>
              );
            })}
        </ul>
      )}
      {warnings.length > 0 && (
        <ul className="ac-warnings">
          {warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      )}
      {phase === "failed" && (
        <div className="ac-problem">{card.error ?? "That could not be done. Nothing was changed."}</div>
      )}
      {open ? (
        <div className="ac-buttons">
          <Button
            variant={card.action === "remove_task" ? "danger" : cancelFirst ? "secondary" : "primary"}
            disabled={mainDisabled(card, ticks, busy)}
            busy={busy}
            onClick={apply}
          >
            {mainLabel(card, phase, ticks)}
          </Button>
          <Button variant={cancelFirst ? "primary" : "secondary"} disabled={busy} onClick={cancel}>
            Cancel
          </Button>
          <span className="ac-note">Undo stays after</span>
        </div>
      ) : (
        <div className="ac-status" ref={statusRef} tabIndex={-1} role="status">
          <span>{status}</span>
          {link && (
            <button type="button" className="as-link" onClick={() => cards.openPage(link.page)}>
              {link.label}
            </button>
          )}
          {canUndoNow(card, now) && (
            <>
              <Button size="sm" disabled={busy} onClick={undo}>
                Undo
              </Button>
              {card.undoUntil && <span className="ac-note">Undo works for a short while.</span>}
            </>
          )}
        </div>
      )}
      {problem && (
        <div className="ac-problem" role="alert">
          {problem}
        </div>
      )}
    </section>
  );
}

registerMessageView((message) => message.kind === "proposal" && readCard(message.payload) !== null, ProposalCard);
