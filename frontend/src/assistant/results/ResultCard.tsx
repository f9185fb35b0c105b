// The result cards of the chat: the message view of a stored result and the card with its frame, heading, top
// link, body and "more" line. A card's task rows follow the
// tasks database while it is on screen (useTaskRows); nothing here writes to the stored message.
import { useEffect, useMemo, useState } from "react";
import { offsetAt, offsetNow } from "../../state/clock";
import { requestTasksView } from "../../tasks/openRequests";
import type { CardActions, MessageViewProps } from "../cards";
import { ReadSummary } from "../ReadSummary";
import { RichText } from "../RichText";
import { ResultBody } from "./ResultBodies";
import {
  cardModel,
  isObject,
  mergeFresh,
  moreCount,
  moreLabel,
  moreTarget,
  refreshIds,
  strikes,
  todayAt,
  topLink,
  type Json,
} from "./resultModel";
import { TaskRowList } from "./TaskRows";
import { useTaskRows } from "./useTaskRows";
import "./results.css";

const ANNOUNCE_AFTER_MS = 80;
const RECENT_MS = 15_000;

function createdMs(stamp: string): number {
  return new Date(`${stamp.replace(" ", "T")}Z`).getTime();
}

/** Announces the text once, shortly after the view is first drawn, when the message is recent. */
function useAnnouncement(text: string, createdAt: string): string {
  const [said, setSaid] = useState("");
  useEffect(() => {
    const age = Math.abs(Date.now() - createdMs(createdAt));
    if (text.trim() === "" || !(age < RECENT_MS)) return;
    const timer = setTimeout(() => setSaid(text), ANNOUNCE_AFTER_MS);
    return () => clearTimeout(timer);
    // Once per view: later redraws do not announce again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return said;
}

export function ResultMessage({ message, text, cards }: MessageViewProps) {
  const said = useAnnouncement(text, message.createdAt);
  return (
    <div className="ac-message">
      <div className="ac-sr" aria-live="polite" aria-atomic="true">
        {said}
      </div>
      {text.trim() !== "" && (
        <div className="as-text ac-intro">
          <RichText text={text} />
        </div>
      )}
      <ResultCardView card={message.payload} intro={text} cards={cards} />
    </div>
  );
}

export interface ResultCardViewProps {
  card: unknown;
  intro: string;
  cards: CardActions;
  offset?: number;
}

export function ResultCardView({ card, intro, cards, offset }: ResultCardViewProps) {
  const stored: Json = isObject(card) ? card : {};
  const ids = useMemo(() => refreshIds(stored), [stored]);
  const fresh = useTaskRows(ids);
  const chatOffset = offset ?? offsetNow();
  const clock = { offset: chatOffset, today: todayAt(chatOffset), ...(offset === undefined && { offsetAt }) };
  const merged = mergeFresh(stored, fresh);
  const model = cardModel(merged, intro, clock);
  if (model.kind === "counted") return <ReadSummary read={model.read} />;
  if (model.kind === "empty") return null;
  const heading = typeof stored.heading === "string" ? stored.heading : "";
  const link = topLink(model);
  const more = moreCount(stored);
  const openAt = () => {
    requestTasksView(moreTarget(model, stored));
    cards.openTasks();
  };
  const opens = !!cards.openTask;
  return (
    <section className="ac-card ac-result" role="group" aria-label={heading}>
      <div className="ac-frame">
        <div className="ac-top">
          <span className="ac-result-heading">{heading}</span>
          {link && (
            <button
              type="button"
              className="as-link"
              onClick={() => {
                if (link.target) {
                  requestTasksView(link.target);
                  cards.openTasks();
                } else if (link.page) cards.openPage(link.page);
              }}
            >
              {link.text}
            </button>
          )}
        </div>
        <div className="ac-result-body">
          {model.kind === "rows" ? (
            model.groups.map((group, i) => (
              <div className="ac-group" key={i}>
                {group.title && <h4 className="ac-group-title">{group.title}</h4>}
                <TaskRowList rows={group.rows} cards={cards} strike={strikes(stored)} />
              </div>
            ))
          ) : (
            <ResultBody model={model} cards={cards} />
          )}
        </div>
        {more > 0 &&
          (opens ? (
            <p className="ac-more">
              <button type="button" className="as-link" aria-label={moreLabel(more, true)} onClick={openAt}>
                {`${more} more`}
              </button>
            </p>
          ) : (
            <p className="ac-more" aria-label={moreLabel(more, false)}>
              {`${more} more`}
            </p>
          ))}
      </div>
    </section>
  );
}
