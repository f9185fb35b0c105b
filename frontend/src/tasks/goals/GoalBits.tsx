// Small pieces every goal screen draws: the goal's flag in its colour, the eight colour swatches, a status mark.
import type { CSSProperties } from "react";
import { Icon } from "../../kit";
import { PALETTE, paletteColour } from "../report/palette";
import "./goals.css";

/** The style that hands a goal's colour to its screen as `--gc`. */
export const goalColour = (colour: string | null | undefined) => ({ "--gc": paletteColour(colour) }) as CSSProperties;

export function Flag({ colour }: { colour: string | null | undefined }) {
  return (
    <span className="gl-flag" style={goalColour(colour)} aria-hidden="true">
      <Icon name="flag" size={14} />
    </span>
  );
}

/** Eight swatches in palette order; pressing the chosen one again clears the choice. */
export function Swatches({ value, onChange }: { value: string; onChange(colour: string): void }) {
  return (
    <div className="gl-swatches">
      {PALETTE.map((c) => (
        <button
          key={c.id}
          type="button"
          className="gl-swatch"
          style={{ background: paletteColour(c.id) }}
          aria-label={c.label}
          aria-pressed={value === c.id}
          onClick={() => onChange(value === c.id ? "" : c.id)}
        />
      ))}
    </div>
  );
}

/** The small mark of a task's status. */
export function StatusMark({ status }: { status: string }) {
  return <span className="gl-mark" data-status={status} aria-hidden="true" />;
}
