// The chips that show how a typed task line was read (its day, length, repeat, reminder, category and goal).
import "./reading.css";
import { colourValue } from "./calendar/taskShape";
import type { Chip } from "./phrases/answer";

export function ReadingChips({ chips }: { chips: readonly Chip[] }) {
  if (chips.length === 0) return null;
  return (
    <div className="vx-add-task-chips" aria-label="How it was read">
      {chips.map((chip) => (
        <span key={`${chip.kind}-${chip.text}`} className={chip.quiet ? "vx-chip is-quiet" : "vx-chip"} data-chip={chip.kind}>
          {chip.kind === "category" && (
            <span className="vx-dot" style={{ background: colourValue(chip.colour) }} aria-hidden="true" />
          )}
          {chip.text}
        </span>
      ))}
    </div>
  );
}
