// "Filter by goal" on the tasks page: a button naming the current choice and its menu of All goals, each goal not
// done (nearest finish-by date first) and No goal. A click just after the menu closed does not open it again, so
// the press that closed it from the button does not reopen it.
import { useRef, useState } from "react";
import { Icon, Popover } from "../../kit";
import { goalFilterLabel, type GoalFilter } from "../goalFilter";
import { Flag } from "./GoalBits";
import { goalOrder, type GoalShape } from "./goalLabels";

export const REOPEN_GUARD_MS = 250;

export interface GoalFilterMenuProps {
  filter: GoalFilter;
  /** Every goal the page knows; the finished ones are not offered. */
  goals: readonly GoalShape[];
  onChange(filter: GoalFilter): void;
}

export function GoalFilterMenu({ filter, goals, onChange }: GoalFilterMenuProps) {
  const [open, setOpen] = useState(false);
  const closedAt = useRef(0);
  const button = useRef<HTMLButtonElement>(null);
  const offered = goals.filter((g) => g.status !== "done").sort(goalOrder);
  const current: GoalFilter = typeof filter === "number" && !offered.some((g) => g.id === filter) ? "all" : filter;
  if (offered.length === 0 && current === "all") return null;

  const close = () => {
    closedAt.current = Date.now();
    setOpen(false);
  };
  const choose = (next: GoalFilter) => {
    close();
    onChange(next);
    button.current?.focus({ preventScroll: true });
  };
  const item = (value: GoalFilter, label: string, colour?: string | null) => (
    <button
      key={String(value)}
      type="button"
      role="menuitemradio"
      aria-checked={current === value}
      className="gl-filter-item"
      onClick={() => choose(value)}
    >
      {colour !== undefined && <Flag colour={colour} />}
      {label}
    </button>
  );
  return (
    <>
      <button
        ref={button}
        type="button"
        className="gl-filter"
        aria-label="Filter by goal"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-pressed={current !== "all"}
        onClick={() => {
          if (open) return close();
          if (Date.now() - closedAt.current < REOPEN_GUARD_MS) return;
          setOpen(true);
        }}
      >
        <Icon name="flag" size={14} /> {goalFilterLabel(current, offered)} <Icon name="chevron-down" size={12} />
      </button>
      {open && (
        <Popover label="Filter by goal" role="menu" anchor={button.current} keep={button.current} placement="end" onClose={close}>
          <div className="gl-filter-menu">
            {item("all", "All goals")}
            {offered.map((g) => item(g.id, g.name, g.colour ?? null))}
            {item("none", "No goal")}
          </div>
        </Popover>
      )}
    </>
  );
}
