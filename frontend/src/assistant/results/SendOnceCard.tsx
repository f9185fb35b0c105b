// The "Send this once" consent card: where the material would go, what it is, each entry and the warnings, with
// the buttons to send it once or cancel. The card's state lives in the stored message; the view only works out
// its phase and moves the focus to the outcome after a press.
import { useEffect, useRef, useState } from "react";
import { Button, cx, Icon } from "../../kit";
import type { MessageViewProps } from "../cards";
import { EntriesList } from "./ResultBodies";
import {
  announcement,
  canSend,
  entriesLabel,
  lineIcon,
  lineLabel,
  readSendCard,
  SEND_FAILED,
  sendLabel,
  sendPhase,
  sendTitle,
  sentWords,
  statusText,
} from "./sendOnceModel";
import "./results.css";

let titles = 0;

export function SendOnceCard({ message, text, cards }: MessageViewProps) {
  const card = readSendCard(message.payload);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [said, setSaid] = useState("");
  const [focusStatus, setFocusStatus] = useState(false);
  const statusRef = useRef<HTMLDivElement>(null);
  const [titleId] = useState(() => `ac-send-title-${++titles}`);
  const phase = card ? sendPhase(card, Date.now()) : "gone";
  const shownPhase = useRef(phase);

  useEffect(() => {
    if (!card || shownPhase.current === phase) return;
    shownPhase.current = phase;
    setSaid(announcement(card, phase));
  }, [card, phase]);

  useEffect(() => {
    if (!focusStatus || !statusRef.current) return;
    statusRef.current.focus({ preventScroll: true });
    setFocusStatus(false);
  }, [focusStatus, phase]);

  if (!card) return null;
  const open = canSend(phase);
  const run = async (action: () => Promise<{ ok: true } | { ok: false; error: string }>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setProblem(null);
    const result = await action();
    running.current = false;
    setBusy(false);
    if (!result.ok) {
      setProblem(result.error);
      return;
    }
    setFocusStatus(true);
  };
  const failLine = phase === "failed" ? card.error || SEND_FAILED : null;
  const status = statusText(card, phase);
  const muted = phase === "gone" || phase === "cancelled";

  return (
    <>
      {open && text.trim() !== "" && <div className="as-text ac-intro">{text}</div>}
      <section className="ac-card ac-send" data-phase={phase} role="group" aria-labelledby={titleId}>
        <div className="ac-sr" aria-live="polite" aria-atomic="true">
          {said}
        </div>
        <div className="ac-frame">
          <div className="ac-top">
            <span className="ac-label">{sendLabel(phase)}</span>
            {open && <span className="ac-top-note">Nothing is sent until you choose</span>}
          </div>
          <div className="ac-body">
            {!muted && card.heading && <p className="ac-heading">{sentWords(card.heading, phase)}</p>}
            <h3 id={titleId} className={cx("ac-title", muted && "is-muted")}>
              <Icon name="cloud" className="ac-mark" />
              <span className="ac-title-text">{sendTitle(card, phase)}</span>
            </h3>
            {!muted && (
              <>
                {card.lines.length > 0 && (
                  <dl className="ac-lines">
                    {card.lines.map((line, i) => (
                      <div className="ac-line" key={i}>
                        <dt>
                          <Icon name={lineIcon(line.label)} />
                          {lineLabel(line.label, phase)}
                        </dt>
                        <dd>
                          <span className="ac-value">{line.value}</span>
                          {line.note && <span className="ac-note">{line.note}</span>}
                        </dd>
                      </div>
                    ))}
                  </dl>
                )}
                {card.entries.length > 0 && <EntriesList entries={card.entries} label={entriesLabel(phase)} />}
                {open &&
                  card.warnings.map((warning, i) => (
                    <p className="ac-warn" key={i}>
                      <Icon name="info" />
                      <span>{warning}</span>
                    </p>
                  ))}
                {failLine && (
                  <p className="ac-fail" role="alert">
                    <Icon name="warning" />
                    <span>{failLine}</span>
                  </p>
                )}
                {problem && problem !== failLine && (
                  <p className="as-problem ac-problem-line" role="alert">
                    {problem}
                  </p>
                )}
              </>
            )}
          </div>
          {open ? (
            <div className="ac-foot">
              <Button
                variant="primary"
                size="sm"
                disabled={busy}
                onClick={() => void run(() => cards.apply(message.id, null, false))}
              >
                {card.button}
              </Button>
              <Button variant="quiet" size="sm" disabled={busy} onClick={() => void run(() => cards.cancel(message.id))}>
                Cancel
              </Button>
              <span className="ac-aside">Asked every time</span>
            </div>
          ) : (
            status !== null && (
              <div className="ac-status" tabIndex={-1} ref={statusRef}>
                <p className="ac-status-line">
                  <Icon name={phase === "applied" ? "check" : "info"} />
                  <span>{status}</span>
                </p>
              </div>
            )
          )}
        </div>
      </section>
    </>
  );
}
