// The floating icon's pure rules: icons of the action buttons, the count and its label, the progress ring and
// the pace mark, the phase that the dictation events move through, the visual state drawn, the tip, and the
// drag threshold. The icon window's page and the settings previews use them; tests read them directly.
import { inPersonsClock } from "../state/clock";
import type { IconName } from "../icons";

export type IconLook = "inspect" | "paper" | "ledge" | "custom";
export type IconState = "rest" | "hover" | "hold" | "free" | "work" | "warn";
export type Phase = "idle" | "recording" | "transcribing" | "correcting" | "done" | "error";
export type ProgressMode = "off" | "ring" | "pace";

export interface ShownButton {
  id: string;
  label: string;
}

export interface IconProgress {
  done: number;
  total: number;
  next: { title: string; time: string | null } | null;
  quietStart: string | null;
  quietEnd: string | null;
}

const ACTION_ICONS: Record<string, IconName> = {
  mic: "mic",
  scratchpad: "note",
  prompts: "bubble-spark",
  keepawake: "cup",
  addtask: "task-add",
  assistant: "sparkle",
};

export function actionIcon(id: string): IconName {
  return ACTION_ICONS[id] ?? "more";
}

function whole(n: number): number {
  return Number.isFinite(n) ? Math.floor(n) : 0;
}

export function countBadge(n: number): string {
  const count = whole(n);
  if (count <= 0) return "";
  return count > 9 ? "9+" : String(count);
}

export function waitingLabel(n: number): string {
  const count = whole(n);
  if (count <= 0) return "";
  return count === 1 ? "1 reminder waiting" : `${count} reminders waiting`;
}

export function progressMode(mode: unknown): ProgressMode {
  return mode === "ring" || mode === "pace" ? mode : "off";
}

function clockMinute(text: string | null | undefined): number | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec((text ?? "").trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  return hours <= 23 && minutes <= 59 ? hours * 60 + minutes : null;
}

/** The working day for the pace mark: the hours outside quiet hours that run over midnight, else 9:00 to 18:00. */
export function dayWindow(quietStart: string | null | undefined, quietEnd: string | null | undefined): [number, number] {
  const start = clockMinute(quietStart);
  const end = clockMinute(quietEnd);
  if (start !== null && end !== null && start > end && start - end >= 240) return [end, start];
  return [540, 1080];
}

export function paceAt(minute: number, [from, to]: [number, number]): number {
  if (!(to > from)) return 0;
  const share = Math.min(1, Math.max(0, (minute - from) / (to - from)));
  return Math.floor(share * 60) / 60;
}

export function ringFill(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(1, Math.max(0, done / total));
}

export function stillGoing(done: number, total: number): boolean {
  return total > 0 && done < total;
}

/** The drawing's state for the page's phase. */
export function visualState(phase: Phase, handsFree: boolean, hovering: boolean): IconState {
  switch (phase) {
    case "recording":
      return handsFree ? "free" : "hold";
    case "idle":
      return hovering ? "hover" : "rest";
    case "done":
      return "rest";
    case "error":
      return "warn";
    default:
      return "work";
  }
}

// ---- The phase and its return to idle ----

export const RETURN_AFTER_MS = {
  inserted: 1200,
  corrected: 2000,
  "transcript-error": 2200,
  "recording-error": 2200,
  "insert-error": 3200,
} as const;

export interface PhaseStep {
  phase: Phase;
  handsFree?: boolean;
  ripple?: boolean;        // play one ripple
  returnAfter?: number;    // start the return timer (ms)
  cancelReturn?: boolean;  // cancel the running return timer
}

/** What one dictation event does to the phase; none for an event that changes nothing. */
export function phaseAfter(phase: Phase, event: string): PhaseStep | null {
  const recording = phase === "recording";
  switch (event) {
    case "dictation-start":
      return { phase: "recording", handsFree: false, cancelReturn: true };
    case "dictation-hands-free":
      return { phase, handsFree: true };
    case "dictation-cancelled":
      return { phase: "idle", handsFree: false, cancelReturn: true };
    case "dictation-stop":
      return { phase: recording ? "transcribing" : phase, handsFree: false };
    case "transcribing":
      return recording ? { phase: "transcribing" } : null;
    case "correcting":
      return recording ? null : { phase: "correcting" };
    case "inserted":
      return recording ? null : { phase: "done", ripple: true, returnAfter: RETURN_AFTER_MS.inserted };
    case "corrected":
      return { phase, returnAfter: RETURN_AFTER_MS.corrected };
    case "transcript-error":
      return recording ? null : { phase: "error", returnAfter: RETURN_AFTER_MS["transcript-error"] };
    case "insert-error":
      return recording ? null : { phase: "error", returnAfter: RETURN_AFTER_MS["insert-error"] };
    case "recording-error":
      return { phase: "error", returnAfter: RETURN_AFTER_MS["recording-error"] };
    default:
      return null;
  }
}

/** The return timer's end: back to idle unless a new recording began meanwhile. */
export function phaseOnReturn(phase: Phase): Phase {
  return phase === "recording" ? phase : "idle";
}

// ---- Drag ----

export const DRAG_THRESHOLD_PX = 4;

/** The window's new physical place for a pointer moved by (dx, dy) CSS pixels; none while it is still a click. */
export function draggedTo(
  origin: { x: number; y: number },
  dx: number,
  dy: number,
  pixelRatio: number | undefined,
  alreadyDragging: boolean,
): { x: number; y: number } | null {
  if (!alreadyDragging && Math.hypot(dx, dy) <= DRAG_THRESHOLD_PX) return null;
  const ratio = pixelRatio && Number.isFinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1;
  return { x: Math.round(origin.x + dx * ratio), y: Math.round(origin.y + dy * ratio) };
}

// ---- Words ----

const TRAILING = /[.,;:!?]+$/;

export function shortTitle(text: string, limit = 26): string {
  const flat = text.replace(/\s+/g, " ").trim();
  if ([...flat].length <= limit) return flat.replace(TRAILING, "");
  let cut = [...flat].slice(0, limit - 1).join("");
  const blank = cut.lastIndexOf(" ");
  if (blank >= 13) cut = cut.slice(0, blank);
  return cut.trimEnd().replace(TRAILING, "") + "…";
}

export function progressSentence(progress: IconProgress | null | undefined): string {
  if (!progress || !(progress.total > 0)) return "";
  const head = `${progress.done} of ${progress.total} today`;
  if (progress.done >= progress.total) return `${head}. All done.`;
  if (!progress.next) return `${head}.`;
  const title = shortTitle(progress.next.title);
  return progress.next.time ? `${head}. Next: ${title}, ${inPersonsClock(progress.next.time)}.` : `${head}. Next: ${title}.`;
}

export interface TipInputs {
  hoveredAction: string | null;
  ringOn: boolean;
  progress: IconProgress | null;
  tasksOn: boolean;
  waiting: number;
  keepAwake: { active?: boolean; short_label?: string } | null;
  keepAwakeDefaultShort: string;
  shown: ShownButton[];
}

export function iconTip(t: TipInputs): string {
  if (!t.hoveredAction) return t.ringOn ? progressSentence(t.progress) : waitingLabel(t.tasksOn ? t.waiting : 0);
  if (t.hoveredAction === "keepawake") {
    if (t.keepAwake?.active) return t.keepAwake.short_label ?? "";
    return `Keep awake ${t.keepAwakeDefaultShort}`.trim();
  }
  return t.shown.find((b) => b.id === t.hoveredAction)?.label ?? "";
}

// ---- The progress ring's dashes ----

export const RING_RADIUS = 12;
const CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

function two(n: number): string {
  return n.toFixed(2);
}

export function ringDash(fill: number): string {
  return `${two(fill * CIRCUMFERENCE)} ${two(CIRCUMFERENCE)}`;
}

export function paceDash(pace: number): { dasharray: string; dashoffset: string } {
  return { dasharray: `2.6 ${two(CIRCUMFERENCE - 2.6)}`, dashoffset: two(-(pace * CIRCUMFERENCE - 1.3)) };
}
