// The task rows of a card: one row open at a time, showing its details; Escape closes it.
import { useRef, useState, type KeyboardEvent } from "react";
import { cx, Icon } from "../../kit";
import type { CardActions } from "../cards";
import { chipColour, PriorityBars } from "./marks";
import type { RowModel } from "./resultModel";
import { TaskDetails } from "./TaskDetails";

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
