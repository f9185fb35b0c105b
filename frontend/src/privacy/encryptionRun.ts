// What the Encryption panel shows, worked out from the backend's status and the run's events: the one shared
// progress record of a run (its steps, its end, its failure), the panel's state, and every sentence it shows.
import { keychainWord } from "../platform";
import { localeDate, wallDate } from "../state/clock";

export type KeyPhase = "plain" | "loading" | "ready" | "absent" | "refused";
export type Needs = "folder" | "backups" | "fresh-backup" | null;

export interface EncryptionStatus {
  phase: KeyPhase;
  encrypted: number;
  plain: number;
  hasSpare: boolean;
  converting: boolean;
  needs: Needs;
  lastBackupUnix: number | null;
}

export interface RunRecord {
  running: boolean;
  on: boolean;
  index: number;
  total: number;
  step: string | null;
  error: string | null;
  cancelled: boolean;
  done: boolean;
  keyRemoved: boolean | null;
}

export const IDLE_RUN: RunRecord = {
  running: false,
  on: true,
  index: 0,
  total: 0,
  step: null,
  error: null,
  cancelled: false,
  done: false,
  keyRemoved: null,
};

// A run is either started before its command is sent ("start"), or, when the command may be refused with a
// sentence for its form, cleared when the form is sent ("submitted") and started once the command is accepted
// ("accepted"). The run's events can arrive before that answer; "accepted" then leaves what they recorded.
export type RunAction =
  | { kind: "start"; on: boolean }
  | { kind: "submitted" }
  | { kind: "accepted"; on: boolean }
  | { kind: "step"; payload: { index?: number; total?: number; step?: string; on?: boolean } }
  | { kind: "finished"; payload: { on?: boolean; keyRemoved?: boolean } }
  | { kind: "failed"; payload: { message?: string; cancelled?: boolean } };

/** Whether a run's event has been recorded since the record was last cleared. */
function heardFrom(run: RunRecord): boolean {
  return run.running || run.step !== null || run.done || run.error !== null;
}

export function runReducer(run: RunRecord, action: RunAction): RunRecord {
  switch (action.kind) {
    case "start":
      return { ...IDLE_RUN, running: true, on: action.on };
    case "submitted":
      return IDLE_RUN;
    case "accepted":
      return heardFrom(run) ? run : { ...IDLE_RUN, running: true, on: action.on };
    case "step":
      return {
        ...run,
        running: true,
        done: false,
        error: null,
        cancelled: false,
        on: action.payload.on ?? run.on,
        index: action.payload.index ?? run.index,
        total: action.payload.total ?? run.total,
        step: action.payload.step ?? run.step,
      };
    case "finished":
      return {
        ...run,
        running: false,
        done: true,
        on: action.payload.on ?? run.on,
        keyRemoved: typeof action.payload.keyRemoved === "boolean" ? action.payload.keyRemoved : null,
      };
    case "failed":
      return {
        ...run,
        running: false,
        done: false,
        error: String(action.payload.message ?? ""),
        cancelled: action.payload.cancelled === true,
      };
  }
}

const STEP_TEXTS: Record<string, string> = {
  copying: "writing a converted copy",
  checking: "checking the copy against the original",
  switching: "putting the checked copy in place",
};

export function progressLine(run: RunRecord): string {
  if (!run.step || run.total === 0) return "Getting ready.";
  return `File ${run.index} of ${run.total}: ${STEP_TEXTS[run.step] ?? run.step}.`;
}

/** How full the bar is: the files finished so far. */
export function progressFraction(run: RunRecord): number {
  if (run.total === 0) return 0;
  return Math.min(1, Math.max(0, (run.index - 1) / run.total));
}

export function outcomeText(run: RunRecord): string | null {
  if (run.done && run.on) return "Your history is encrypted. Every file was checked before it replaced the original.";
  if (run.done && run.keyRemoved === false)
    return `Encryption is off and your history is stored as it was before. The ${keychainWord} would not let the old key be removed; it no longer opens anything, and you can delete the item named history-key there.`;
  if (run.done)
    return `Encryption is off. Your history is stored as it was before, and the key has been removed from the ${keychainWord}.`;
  if (run.cancelled)
    return "You stopped it. Files already converted stay converted and checked; the rest are as they were.";
  if (run.error) return `${run.error} Nothing that was not finished was changed.`;
  return null;
}

export type PanelView = "running" | "encrypted" | "partial" | "locked" | "off";

export function panelView(status: EncryptionStatus | null, run: RunRecord): PanelView {
  if (run.running || status?.converting) return "running";
  if (!status) return "off";
  if (status.phase === "absent" || status.phase === "refused" || status.phase === "loading") return "locked";
  if (status.encrypted > 0 && status.phase === "ready") return status.plain > 0 ? "partial" : "encrypted";
  return "off";
}

export const NEEDS_BUTTON: Record<Exclude<Needs, null>, string> = {
  folder: "Open Backup",
  backups: "Set up backups",
  "fresh-backup": "Back up first",
};

/** When the newest locked backup was made, in words; "a while ago" when it is not known. */
export function lastBackupText(unix: number | null, now: number = Date.now()): string {
  if (unix === null || !Number.isFinite(unix)) return "a while ago";
  const days = Math.floor((now / 1000 - unix) / 86_400);
  if (days <= 1) return "yesterday";
  if (days < 60) return `${days} days ago`;
  return localeDate(wallDate(unix * 1000), { year: "numeric", month: "long", day: "numeric" });
}

export function readStatus(value: unknown): EncryptionStatus | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const phase = typeof v.phase === "string" ? (v.phase as KeyPhase) : "plain";
  return {
    phase,
    encrypted: typeof v.encrypted === "number" ? v.encrypted : 0,
    plain: typeof v.plain === "number" ? v.plain : 0,
    hasSpare: v.hasSpare === true,
    converting: v.converting === true,
    needs: v.needs === "folder" || v.needs === "backups" || v.needs === "fresh-backup" ? v.needs : null,
    lastBackupUnix: typeof v.lastBackupUnix === "number" ? v.lastBackupUnix : null,
  };
}
