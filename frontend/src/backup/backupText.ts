// The Backup screen's texts and rules as pure functions: sizes, times, the passphrase meter, when saving is
// allowed, and which view is shown.
import type { JobRecord } from "./jobStore";

const grouping = new Intl.NumberFormat();
export const count = (n: number) => grouping.format(n);

export function sizeText(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(2)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  if (bytes >= 1e3) return `${Math.round(bytes / 1e3)} KB`;
  return `${bytes} B`;
}

export function timeSince(unix: number, nowMs: number = Date.now()): string {
  const seconds = Math.max(0, Math.round(nowMs / 1000 - unix));
  if (seconds < 90) return "just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 36) return hours === 1 ? "an hour ago" : `${hours} hours ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

export function timeUntil(unix: number, nowMs: number = Date.now()): string {
  const seconds = Math.round(unix - nowMs / 1000);
  if (seconds <= 60) return "due now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return minutes === 1 ? "in a minute" : `in ${minutes} minutes`;
  const hours = Math.round(minutes / 60);
  if (hours < 36) return hours === 1 ? "in an hour" : `in ${hours} hours`;
  return `in ${Math.round(hours / 24)} days`;
}

export interface Rating {
  acceptable: boolean;
  level: string;
  length: number;
  longEnough: boolean;
  hasLower: boolean;
  hasUpper: boolean;
  hasDigit: boolean;
  hasSymbol: boolean;
  problems: string[];
}

const LEVELS: Record<string, { label: string; bars: number; tone: "bad" | "middle" | "good" }> = {
  "too-weak": { label: "Too weak", bars: 1, tone: "bad" },
  weak: { label: "Weak", bars: 2, tone: "bad" },
  fair: { label: "Fair", bars: 3, tone: "middle" },
  strong: { label: "Strong", bars: 4, tone: "good" },
  "very-strong": { label: "Very strong", bars: 5, tone: "good" },
};

export interface Meter {
  label: string;
  bars: number;
  tone: "bad" | "middle" | "good";
  rules: { text: string; met: boolean }[];
  hint: string | null;
}

export function meterOf(rating: Rating | null): Meter {
  const level = LEVELS[rating?.level ?? "too-weak"] ?? LEVELS["too-weak"];
  const length = rating?.length ?? 0;
  return {
    label: length === 0 ? "Not set" : level.label,
    bars: level.bars,
    tone: level.tone,
    rules: [
      { text: "12 or more characters", met: !!rating?.longEnough },
      { text: "A lowercase letter", met: !!rating?.hasLower },
      { text: "A capital letter", met: !!rating?.hasUpper },
      { text: "A number", met: !!rating?.hasDigit },
      { text: "A symbol, such as ! or -", met: !!rating?.hasSymbol },
    ],
    hint: rating?.problems.find((p) => !p.startsWith("Add a") && !p.startsWith("Use at least")) ?? null,
  };
}

export interface SetupForm {
  folder: string | null;
  protection: "passphrase" | "none";
  passphrase: string;
  repeat: string;
  generated: boolean;
  savedIt: boolean;
  understood: boolean;
}

export function saveAllowed(form: SetupForm, rating: Rating | null): boolean {
  if (!form.folder) return false;
  if (form.protection === "none") return form.understood;
  if (!rating?.acceptable) return false;
  if (form.generated) return form.savedIt;
  return form.passphrase !== "" && form.passphrase === form.repeat;
}

export type ScreenView = "home" | "setup" | "ask" | "keep";
export type Shown = "nothing" | "running" | "saved" | "failed" | ScreenView | "welcome";

/** The order in which the screen decides what to show. */
export function shownView(prefsKnown: boolean, configured: boolean, job: JobRecord, view: ScreenView): Shown {
  if (!prefsKnown) return "nothing";
  if (job.running) return "running";
  if (job.kind === "backup" && job.summary && !job.scheduled) return "saved";
  if (job.kind === "backup" && (job.error || job.cancelled) && !job.scheduled) return "failed";
  if (view === "ask" || view === "keep" || view === "setup") return view;
  return configured ? "home" : "welcome";
}

export function progressPercent(done: number, total: number): number | null {
  if (total <= 0) return null;
  return Math.min(100, Math.round((done / total) * 100));
}

/** A count with its noun in the singular or the plural. */
export const noun = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;

/** What the folder holds for Voxmere, as the Keep row says it. */
export function folderHoldsText(files: number, sets: number, bytes: number): string {
  return `The folder holds ${noun(files, "file", "files")} in ${noun(sets, "set", "sets")}, ${sizeText(bytes)}.`;
}

/** The sentence under "Backup saved" after the file name. */
export function savedSentence(summary: Record<string, unknown>, keepSets: number): string {
  const counts = (summary.counts ?? {}) as Record<string, number>;
  const n = (key: string) => Number(counts[key]) || 0;
  const parts = [noun(n("history") + n("archive"), "dictation", "dictations")];
  if (n("notes") > 0) parts.push(noun(n("notes"), "note", "notes"));
  if (n("prompts") > 0) parts.push(noun(n("prompts"), "prompt", "prompts"));
  if (n("tasks") > 0) parts.push(noun(n("tasks"), "task", "tasks"));
  const recordings = n("historyAudio") + n("archiveAudio") + n("notesAudio");
  if (recordings > 0) parts.push(noun(recordings, "recording", "recordings"));
  // One "and", before the last of the list.
  const list = parts.length > 1 ? `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}` : parts[0];
  let text = ` is saved, ${sizeText(Number(summary.bytes) || 0)}. It holds ${list}`;
  if (recordings === 0) text += ", with no recordings";
  text += ". It was opened again and checked after it was saved.";
  if (n("tasks") > 0) text += " Files attached to tasks are not in a backup, only their names.";
  text += summary.protected
    ? " It is locked with your passphrase."
    : " It has no passphrase, so anyone who gets the file can read it.";
  const pruned = Number((summary.pruned as Record<string, number> | undefined)?.files) || 0;
  if (pruned > 0)
    text += ` ${noun(pruned, "older backup file was", "older backup files were")} removed from the folder to keep only the last ${keepSets === 1 ? "set" : `${keepSets} sets`}.`;
  return text;
}
