// Segmented controls and tabs: one choice among buttons, with roving focus. Only the chosen button is in the tab
// order; ArrowLeft and ArrowRight step the choice round the ring of choosable buttons and move the focus with it.
import { useRef, type KeyboardEvent, type ReactNode } from "react";
import { Icon, type IconName } from "../icons";
import { cx } from "./classes";

/**
 * The id one arrow step away from `value` in `ring`, wrapping at either end; null when the choice cannot move
 * (the value is not in the ring, or the ring has fewer than two entries).
 */
export function stepInRing(ring: readonly string[], value: string, direction: 1 | -1): string | null {
  const at = ring.indexOf(value);
  if (at < 0 || ring.length < 2) return null;
  return ring[(at + direction + ring.length) % ring.length];
}

function arrowDirection(key: string): 1 | -1 | 0 {
  if (key === "ArrowRight") return 1;
  if (key === "ArrowLeft") return -1;
  return 0;
}

/** The key handler shared by both: suppresses the arrow's default, then moves choice and focus when it can. */
function useArrowChoice(ring: readonly string[], value: string, onChange: (id: string) => void) {
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  const onKeyDown = (event: KeyboardEvent) => {
    const direction = arrowDirection(event.key);
    if (direction === 0) return;
    event.preventDefault();
    const next = stepInRing(ring, value, direction);
    if (next === null) return;
    onChange(next);
    buttons.current.get(next)?.focus();
  };
  const refFor = (id: string) => (element: HTMLButtonElement | null) => {
    if (element) buttons.current.set(id, element);
    else buttons.current.delete(id);
  };
  return { onKeyDown, refFor };
}

export interface SegmentedOption {
  id: string;
  label: ReactNode;
  /** Drawn before the label, hidden from assistive technology: the label alone names the button. */
  icon?: IconName;
  disabled?: boolean;
  title?: string;
}

export interface SegmentedControlProps {
  options: readonly SegmentedOption[];
  value: string;
  onChange: (id: string) => void;
  label: string;
  size?: "md" | "sm";
  className?: string;
}

export function SegmentedControl({ options, value, onChange, label, size = "md", className }: SegmentedControlProps) {
  const ring = options.filter((option) => !option.disabled).map((option) => option.id);
  const { onKeyDown, refFor } = useArrowChoice(ring, value, onChange);
  return (
    <div role="radiogroup" aria-label={label} className={cx("k-seg", `k-seg-${size}`, className)} onKeyDown={onKeyDown}>
      {options.map((option) => {
        const chosen = option.id === value;
        return (
          <button
            key={option.id}
            ref={refFor(option.id)}
            type="button"
            role="radio"
            aria-checked={chosen}
            disabled={option.disabled}
            title={option.title}
            tabIndex={chosen ? 0 : -1}
            onClick={() => onChange(option.id)}
          >
            {option.icon && <Icon name={option.icon} size={13} />}
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

export interface TabItem {
  id: string;
  label: ReactNode;
  count?: number | string | null;
}

export interface TabsProps {
  tabs: readonly TabItem[];
  value: string;
  onChange: (id: string) => void;
  label: string;
  className?: string;
}

export function Tabs({ tabs, value, onChange, label, className }: TabsProps) {
  const { onKeyDown, refFor } = useArrowChoice(
    tabs.map((tab) => tab.id),
    value,
    onChange,
  );
  return (
    <div role="tablist" aria-label={label} className={cx("k-tabs", className)} onKeyDown={onKeyDown}>
      {tabs.map((tab) => {
        const chosen = tab.id === value;
        return (
          <button
            key={tab.id}
            ref={refFor(tab.id)}
            type="button"
            role="tab"
            className="k-tab"
            aria-selected={chosen}
            tabIndex={chosen ? 0 : -1}
            onClick={() => onChange(tab.id)}
          >
            {tab.label}
            {tab.count != null && <span className="k-tab-count">{tab.count}</span>}
          </button>
        );
      })}
    </div>
  );
}
