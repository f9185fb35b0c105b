// A change the assistant proposes, drawn from its stored payload: what will happen, the buttons to apply or cancel
// it, and once it is done the status line with its undo.
import { useEffect, useRef, useState } from "react";
import { Button, cx, Icon, type IconName } from "../../kit";
import { registerMessageView, type MessageViewProps } from "../cards";
import { ProposalEditForm } from "./ProposalEditForm";
import { canEdit, formStart } from "./proposalForm";
import {
  APPLY_FAILED,
  actionable,
  cardLabel,
  isFresh,
  markOf,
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
  type CardLink,
  type CardPayload,
} from "./proposalModel";
import { requestTasksView } from "../../tasks/openRequests";
import "./cards.css";

const MARK_ICONS: Record<string, IconName> = {
  done: "done",
  goal: "flag",
  calendar: "calendar",
  bin: "trash",
  bell: "bell",
  snippet: "keyboard",
  task: "tasks",
};

const LINE_ICONS: Record<string, IconName> = {
  "Goes to": "external",
  Trigger: "keyboard",
  Types: "keyboard",
  What: "note",
  When: "clock",
  Until: "clock",
  Now: "clock",
  Deadline: "flag",
  Reminder: "bell",
  Repeat: "repeat",
  Category: "layers",
  Goal: "target",
  Priority: "star",
  Status: "check",
  Note: "note",
  Title: "pencil",
  "Finish by": "calendar",
  To: "chevron-right",
};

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
  const [editing, setEditing] = useState(false);
  const [spoken, setSpoken] = useState<string | null>(null);
  const statusRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const now = useClockTick(card, card ? card.status : "");
  const shownPhase = card ? phaseOf(card, now) : null;
  // When first shown, a fresh card whose safe choice is to cancel starts with the focus on Cancel, and a fresh card
  // is read out (its first look only: later renders neither move the focus nor speak again).
  const shownAt = useRef<{ card: CardPayload | null; createdAt: string }>({ card, createdAt: message.createdAt });
  const lastPhase = useRef(shownPhase);
  useEffect(() => {
    const { card: first, createdAt } = shownAt.current;
    const at = Date.now();
    if (!first || !isFresh(createdAt, at) || !actionable(phaseOf(first, at))) return;
    if (first.status === "pending" && first.defaultButton === "cancel") cancelRef.current?.focus();
    const timer = setTimeout(() => {
      const phase = lastPhase.current;
      if (phase && actionable(phase)) setSpoken(`${cardLabel(first, phase)}. ${first.heading} ${first.title}`);
    }, 80);
    return () => clearTimeout(timer);
  }, []);
  // When the phase changes while the card is shown, the live region says what became of it, and stops speaking of
  // the change proposed.
  useEffect(() => {
    if (shownPhase === lastPhase.current) return;
    lastPhase.current = shownPhase;
    setSpoken(card && shownPhase && !actionable(shownPhase) ? statusLine(card, shownPhase) : null);
  }, [card, shownPhase]);
  if (!card || !shownPhase) return null;
  const phase = shownPhase;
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
    setEditing(false);
    statusRef.current?.focus();
  };
  const apply = () => run(() => cards.apply(message.id, tickEdits(card, ticks), phase === "expired"));
  const cancel = () => run(() => cards.cancel(message.id));
  const save = (edits: Record<string, unknown>) =>
    run(() => (cards.edit ? cards.edit(message.id, edits) : Promise.resolve({ ok: true as const })));
  const saveAndApply = (edits: Record<string, unknown> | null) => run(() => cards.apply(message.id, edits, phase === "expired"));
  const label = mainLabel(card, phase, ticks);
  const undo = () => run(() => (cards.undo ? cards.undo(message.id) : Promise.resolve({ ok: true as const })));
  const cancelFirst = card.defaultButton === "cancel";
  const link = phase === "applied" ? openLink(card) : null;
  const follow = (to: CardLink) => {
    if ("target" in to) {
      requestTasksView(to.target);
      cards.openTasks();
    } else cards.openPage(to.page);
  };
  const status = statusLine(card, phase);
  const warnings = warningsShown(card, phase);
  // A refused apply also stores the card as failed with the same sentence: it is said once, where the failure shows.
  const failure = phase === "failed" ? card.error?.trim() || APPLY_FAILED : null;
  const problemRepeatsFailure = failure !== null && problem?.trim() === failure;
  // "I will create:" speaks of what a press will do: it heads the card only while a press can still do it.
  const heading = actionable(phase) ? card.heading : "";
  const topLabel = cardLabel(card, phase);

  return (
    <section className="ac-card ac-proposal" data-phase={phase} aria-label={heading || topLabel}>
      <div className="ac-top">
        <span className="ac-label">{topLabel}</span>
        {open && <span className="ac-top-note">Nothing changes until you choose</span>}
      </div>
      {heading && <div className="ac-heading">{heading}</div>}
      <div className={cx("ac-title", phase === "gone" && "ac-muted")}>
        <span className="ac-mark" data-mark={markOf(card)} aria-hidden="true">
          <Icon name={MARK_ICONS[markOf(card)]} size={14} />
        </span>
        {card.title}
      </div>
      {open && card.lines.length > 0 && (
        <dl className="ac-lines">
          {card.lines.map((line, i) => (
            <div className="ac-line" key={i}>
              <dt>
                <Icon name={LINE_ICONS[line.label] ?? "info"} size={12} />
                {line.label}
              </dt>
              <dd>
                {line.value}
                {line.note && <span className="ac-line-note">{line.note}</span>}
              </dd>
            </div>
          ))}
        </dl>
      )}
      {editing && open && (
        <ProposalEditForm
          card={card}
          start={formStart(card, ticks)}
          mainLabel={label}
          busy={busy}
          onSave={save}
          onSaveAndApply={saveAndApply}
          onClose={() => setEditing(false)}
        />
      )}
      {card.items.length > 0 && !(editing && open) && (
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
                      className="ac-tick"
                      checked={ticked}
                      aria-label={item.title}
                      onChange={(e) => setTicks(new Map(ticks).set(item.index, e.target.checked))}
                      onKeyDown={(e) => {
                        if (e.key !== "Enter") return;
                        if (cancelFirst) {
                          if (!busy) void cancel();
                        }
                        else if (!mainDisabled(card, ticks, busy)) void apply();
                      }}
                    />
                  ) : (
                    <span className="ac-item-check" aria-hidden="true">✓</span>
                  )}
                  <span className="ac-item-title">{item.title}</span>
                  <span className="ac-item-right">{item.lines.map((l) => l.value).join(", ")}</span>
                  {(item.note || item.lines.some((l) => l.note)) && (
                    <span className="ac-item-under">
                      {[item.note, ...item.lines.map((l) => l.note)].filter(Boolean).join(", ")}
                    </span>
                  )}
                </li>
              );
            })}
        </ul>
      )}
      {warnings.length > 0 && (
        <ul className="ac-warn">
          {warnings.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
      )}
      {failure !== null && (
        <div className="ac-fail" role={problemRepeatsFailure ? "alert" : undefined}>
          {failure}
        </div>
      )}
      {open && !editing ? (
        <div className="ac-foot">
          <Button
            variant={
              card.action === "remove_task" || (card.action === "agent_batch" && cancelFirst)
                ? "danger"
                : cancelFirst
                  ? "secondary"
                  : "primary"
            }
            disabled={mainDisabled(card, ticks, busy)}
            busy={busy}
            onClick={apply}
          >
            {label}
          </Button>
          {canEdit(card) && (
            <Button variant="secondary" disabled={busy} onClick={() => setEditing(true)}>
              Edit
            </Button>
          )}
          <Button ref={cancelRef} variant={cancelFirst ? "primary" : "secondary"} disabled={busy} onClick={cancel}>
            Cancel
          </Button>
          <span className="ac-aside">Undo stays after</span>
        </div>
      ) : open ? null : (
        <div className="ac-status" ref={statusRef} tabIndex={-1}>
          <span>{status}</span>
          {link && (
            <button type="button" className="as-link" onClick={() => follow(link)}>
              {link.label}
            </button>
          )}
          {canUndoNow(card, now) && (
            <>
              <Button size="sm" disabled={busy} onClick={undo}>
                Undo
              </Button>
              {card.undoUntil && <span className="ac-aside">Undo works for a short while.</span>}
            </>
          )}
        </div>
      )}
      {problem && !problemRepeatsFailure && (
        <div className="ac-fail" role="alert">
          {problem}
        </div>
      )}
      <div className="ac-sr" aria-live="polite">
        {spoken}
      </div>
    </section>
  );
}

registerMessageView((message) => message.kind === "proposal" && readCard(message.payload) !== null, ProposalCard);
