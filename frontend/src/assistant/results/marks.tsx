// The small marks of a task on a card: the colour of a category chip or goal tag, and the priority bars.
import { cx } from "../../kit";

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
