// The chips that show how a typed task line was read (its day, length, repeat, reminder, category and goal), and
// the readings offered when the line leaves a day or a time open.
import "./reading.css";
import { Button } from "../kit";
import { colourValue } from "./calendar/taskShape";
import type { Chip, Choices, OpenChoice } from "./phrases/answer";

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

/** One button per reading; a press adds the line read that way. */
export function ReadingChoices({ choice, busy, onPick }: { choice: OpenChoice; busy: boolean; onPick: (choices: Choices) => void }) {
  return (
    <div className="vx-reading-choices" role="group" aria-label={choice.question}>
      {choice.options.map((option) => (
        <Button key={option.label} size="sm" variant="secondary" disabled={busy} onClick={() => onPick(option.choices)}>
          {option.label}
        </Button>
      ))}
    </div>
  );
}
