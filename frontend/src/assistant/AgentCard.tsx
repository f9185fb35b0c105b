// The agent card in the chat: every staged change with its lines, a tick to keep it or leave it out (the backend
// rebuilds the card, so its button counts again), the warnings, and the button that applies the ticked changes
// as one batch; once pressed, what became of it.
import { useRef, useState } from "react";
import { Button } from "../kit";
import { inPersonsClock } from "../state/clock";
import { registerMessageView, type MessageViewProps } from "./cards";
import { APPLY_FAILED, GONE_TEXT, lineInPersonsClock } from "./cards/proposalModel";
// The general proposal card registers first, so that this view, registered after it, wins for agent cards.
import "./cards/ProposalCard";
import type { Message } from "./chatModel";

interface CardLine {
  label: string;
  value: string;
  note: string | null;
}

export interface AgentCardItem {
  index: number;
  title: string;
  lines: unknown[];
  included: boolean;
  kind: string;
  note: string | null;
}

export interface AgentCardPayload {
  action: "agent_batch";
  status: string;
  heading: string;
  title: string;
  items: AgentCardItem[];
  warnings: string[];
  button: string;
  defaultButton: string;
  doneText: string;
  cancelledText: string;
  expired?: boolean;
  canUndo?: boolean;
  error?: string | null;
}

export function agentCardOf(message: Message): AgentCardPayload | null {
  const payload = message.payload as Partial<AgentCardPayload> | null;
  if (message.kind !== "proposal" || !payload || payload.action !== "agent_batch") return null;
  return payload as AgentCardPayload;
}

function isLine(line: unknown): line is CardLine {
  return !!line && typeof line === "object" && "label" in line && "value" in line;
}

/** The edits that tick one entry in or out; the others stay as they are. */
export function tickEdit(index: number, included: boolean) {
  return { items: [{ index, included }] };
}

const PRESS_LINE = "Here it is. Nothing is saved until you press ";

/**
 * The card's first line as it stands now. The line the card was made with names the button of that moment: it
 * names the button as it is while the card waits, and goes once the card was pressed (its settled words say the
 * rest). Any other line (the model's own words) is kept.
 */
export function cardLine(text: string, card: AgentCardPayload): string {
  if (!text.startsWith(PRESS_LINE)) return text;
  return card.status === "pending" ? `${PRESS_LINE}${card.button}.` : "";
}

/** What a card that is no longer pending says (one of a status it does not know can no longer be used). */
export function settledText(card: AgentCardPayload): string | null {
  if (card.status === "pending") return null;
  if (card.status === "applied") return inPersonsClock(card.doneText);
  if (card.status === "cancelled") return inPersonsClock(card.cancelledText);
  if (card.status === "undone") return "Undone. Everything is as it was.";
  // A batch that failed was taken back entry by entry: the card can no longer be pressed, and says why.
  if (card.status === "failed") return card.error?.trim() || APPLY_FAILED;
  return GONE_TEXT;
}

/**
 * The heading over the list, as the card stands: what will be done while it waits, what became of it once
 * pressed ("Marked 2 tasks done.", never "I will mark done:" over changes already made).
 */
export function headingOf(card: AgentCardPayload): string {
  if (card.status === "pending") return card.heading;
  return settledText(card) ?? card.heading;
}

export function AgentCard({ message, text, cards }: MessageViewProps) {
  const card = agentCardOf(message);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  if (!card) return null;
  const pending = card.status === "pending";
  const run = async (action: () => Promise<{ ok: true } | { ok: false; error: string }>, settles = false) => {
    setBusy(true);
    setProblem(null);
    const result = await action();
    setBusy(false);
    if (!result.ok) setProblem(result.error);
    // The pressed button goes with the card's new state: the keyboard goes on from the line that tells it.
    else if (settles) headingRef.current?.focus();
  };
  const heading = headingOf(card);
  const line = cardLine(text, card);
  return (
    <section className="as-agent-card" aria-label={heading}>
      {line && <p className="as-agent-card-text">{line}</p>}
      <h3 ref={headingRef} tabIndex={-1}>
        {heading}
      </h3>
      <ul className="as-agent-items">
        {card.items.map((item) => (
          <li key={item.index} data-kind={item.kind} data-included={item.included}>
            <label className="as-agent-item-head">
              {pending && cards.edit && (
                <input
                  type="checkbox"
                  checked={item.included}
                  disabled={busy}
                  onChange={(event) => run(() => cards.edit!(message.id, tickEdit(item.index, event.target.checked)))}
                />
              )}
              <span className="as-agent-item-title">{item.title}</span>
              {item.note && <span className="as-note"> {inPersonsClock(item.note)}</span>}
            </label>
            <dl className="as-agent-lines">
              {item.lines.filter(isLine).map(lineInPersonsClock).map((line, i) => (
                <div key={i}>
                  <dt>{line.label}</dt>
                  <dd>
                    {line.value}
                    {line.note && <span className="as-note"> {line.note}</span>}
                  </dd>
                </div>
              ))}
            </dl>
          </li>
        ))}
      </ul>
      {card.warnings.length > 0 && (
        <ul className="as-agent-warnings">
          {card.warnings.map((warning) => (
            <li key={warning}>{inPersonsClock(warning)}</li>
          ))}
        </ul>
      )}
      {pending ? (
        <div className="as-agent-actions">
          <Button
            variant={card.defaultButton === "cancel" ? "danger" : "primary"}
            busy={busy}
            onClick={() => run(() => cards.apply(message.id, { items: [] }, card.expired === true), true)}
          >
            {card.button}
          </Button>
          <Button variant="quiet" disabled={busy} onClick={() => run(() => cards.cancel(message.id), true)}>
            Cancel
          </Button>
        </div>
      ) : (
        <div className="as-agent-actions">
          {card.status === "applied" && card.canUndo && cards.undo && (
            <Button variant="quiet" busy={busy} onClick={() => run(() => cards.undo!(message.id), true)}>
              Undo
            </Button>
          )}
        </div>
      )}
      {problem && problem.trim() !== heading && <p className="as-problem">{problem}</p>}
    </section>
  );
}

registerMessageView((message) => agentCardOf(message) !== null, AgentCard);
