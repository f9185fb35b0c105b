import { Icon } from "../kit";
import type { Mark } from "./wizardModel";

const LABELS: Record<Mark, string> = { on: "Done", off: "Not yet", unknown: "Not known yet" };

/** A small round mark: ticked when done, a question mark when not known, empty when not yet. */
export function StatusMark({ state }: { state: Mark }) {
  return (
    <span className={`su-mark su-mark-${state}`} role="img" aria-label={LABELS[state]}>
      {state === "on" && <Icon name="check" size={12} />}
      {state === "unknown" && "?"}
    </span>
  );
}
