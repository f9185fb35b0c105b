// The result cards of the chat: the message view of a stored result, the card with its frame, heading, top link,
// body and "more" line, and the task row list whose rows open to their details. A card's task rows follow the
// tasks database while it is on screen (useTaskRows); nothing here writes to the stored message.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { cx, Icon } from "../../kit";
import { requestTasksView } from "../../tasks/openRequests";
import type { CardActions, MessageViewProps } from "../cards";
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
  type RowModel,
} from "./resultModel";
import { TaskDetails } from "./TaskDetails";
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
  const chatOffset = offset ?? -new Date().getTimezoneOffset();
  const clock = { offset: chatOffset, today: todayAt(chatOffset) };
  const merged = mergeFresh(stored, fresh);
  const model = cardModel(merged, intro, clock);
  if (model.kind === "empty" || model.kind === "counted") return null;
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

let regions = 0;

export interface TaskRowListProps {
  rows: readonly RowModel[];
  cards: CardActions;
  strike: boolean;
}

/** A card's task rows: one open at a time, Escape closes it and puts the focus back on its title. */
export function TaskRowList({ rows, cards, strike }: TaskRowListProps) {
  const [open, setOpen] = useState<number | null>(null);
  const [base] = useState(() => `ac-detail-${++regions}`);
  const titles = useRef(new Map<number, HTMLButtonElement>());
  const onKey = (event: KeyboardEvent<HTMLLIElement>, index: number) => {
    if (event.key !== "Escape" || open !== index) return;
    event.stopPropagation();
    event.preventDefault();
    setOpen(null);
    titles.current.get(index)?.focus();
  };
  return (
    <ul className="ac-rows">
      {rows.map((row, index) => {
        const isOpen = open === index;
        const region = `${base}-${index}`;
        const title = row.title.trim();
        return (
          <li
            key={`${row.id}-${index}`}
            className={cx("tk-row", "ac-row", strike && (row.status === "done" || row.gone) && "ac-row-done", isOpen && "ac-row-on")}
            data-task-id={row.id}
            onKeyDown={(event) => onKey(event, index)}
          >
            <span className={cx("ac-smark", `ac-smark-${row.status}`)} aria-hidden="true">
              {row.status === "done" && <Icon name="check" size={12} />}
            </span>
            <div className="tk-row-text">
              <span className="ac-row-title">
                <button
                  ref={(element) => {
                    if (element) titles.current.set(index, element);
                    else titles.current.delete(index);
                  }}
                  type="button"
                  className="tk-row-title ac-row-open"
                  aria-expanded={isOpen}
                  aria-controls={isOpen ? region : undefined}
                  aria-label={`${title || "Task"}, shows details`}
                  onClick={() => setOpen(isOpen ? null : index)}
                >
                  {row.title}
                </button>
                {row.step && <span className="tk-row-step">, {row.step}</span>}
              </span>
              <span className="tk-meta">
                {row.when && <span className={cx("tk-meta-item", row.old && "tk-meta-old")}>{row.when}</span>}
                {row.statusWord && <span className="tk-meta-item tk-meta-prog">{row.statusWord}</span>}
                {row.category && (
                  <span className="tk-meta-item ac-chip">
                    <span className="vx-dot" style={{ background: chipColour(row.category.colour) }} aria-hidden="true" />
                    {row.category.name}
                  </span>
                )}
                {row.goal && (
                  <span className="tk-meta-item ac-goal-tag">
                    <Icon name="flag" size={12} style={{ color: chipColour(row.goal.colour) }} aria-hidden="true" />
                    {row.goal.name}
                  </span>
                )}
              </span>
              {row.note && <span className="ac-row-note">{row.note}</span>}
            </div>
            <span className="tk-row-side">
              {row.starred && (
                <span className="ac-star" role="img" aria-label="Important" title="Important">
                  <Icon name="star" size={14} filled />
                </span>
              )}
              {row.priority && <PriorityBars priority={row.priority} />}
              <span className="ac-chev" aria-hidden="true">
                <Icon name="chevron-down" size={16} />
              </span>
            </span>
            {isOpen && <TaskDetails row={row} cards={cards} region={region} />}
          </li>
        );
      })}
    </ul>
  );
}

export function chipColour(colour: string | null): string {
  return colour ? `var(--cat-${colour}, var(--ink-3))` : "var(--ink-3)";
}

const BARS: Record<string, number> = { low: 1, medium: 2, high: 3 };

export function PriorityBars({ priority }: { priority: string }) {
  const filled = BARS[priority] ?? 0;
  return (
    <span className={cx("ac-bars", `ac-bars-${priority}`)} aria-hidden="true">
      {[1, 2, 3].map((n) => (
        <span key={n} className={cx("ac-bars-bar", n <= filled && "is-on")} />
      ))}
    </span>
  );
}
