// What Settings → Cleanup says about the switch: on or off, what it does, and why it cannot run yet.
import { machineWord, productName } from "../platform";

export interface CleanupReadiness {
  ready?: boolean;
  runtime?: boolean;
  enoughRam?: boolean;
  needsRamGb?: number;
  ramGb?: number;
}

/** Nothing while the readiness is unknown or ready, else the one sentence that says what is missing. */
export function readinessTail(readiness: CleanupReadiness | null | undefined): string | null {
  if (!readiness || readiness.ready !== false) return null;
  if (readiness.runtime === false)
    return `The local AI runtime is missing from this install. Reinstall ${productName} to restore it.`;
  if (readiness.enoughRam === false)
    return `Needs about ${readiness.needsRamGb} GB of memory; this ${machineWord} has ${readiness.ramGb} GB. Cloud cleanup with your own key works on any machine.`;
  return "No cleanup model installed yet. Download one on the AI Models page.";
}

/** The switch row's sub-text. */
export function cleanupSub(on: boolean, readiness: CleanupReadiness | null | undefined): string {
  const tail = readinessTail(readiness);
  return (
    (on ? "On." : "Off until you turn it on.") +
    " Fixes spoken self-corrections and product names using a local AI model." +
    (tail ? ` ${tail}` : "")
  );
}

/** The switch is held while the readiness is known and not ready. */
export function cleanupBlocked(readiness: CleanupReadiness | null | undefined): boolean {
  return readinessTail(readiness) !== null;
}
