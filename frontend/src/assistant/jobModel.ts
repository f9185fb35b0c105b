// What a runtime job's reply offers once it has ended: Continue while the job waits for the person, and Undo on
// the list of changes it made at once while those can still be taken back.
import type { Message } from "./chatModel";

export interface AppliedItem {
  text: string;
  kind: string;
  ids: number[];
  undone: boolean;
}

export interface AppliedView {
  items: AppliedItem[];
  canUndo: boolean;
  undone: boolean;
  undoUntil: string | null;
  note?: string;
}

interface JobPayload {
  runtime?: boolean;
  canContinue?: boolean;
  applied?: AppliedView;
}

function jobPayload(message: Message): JobPayload | null {
  const payload = message.payload as JobPayload | null;
  return message.role === "assistant" && payload && typeof payload === "object" && payload.runtime === true ? payload : null;
}

/** Now as the backend writes its UTC stamps ("YYYY-MM-DD HH:MM:SS"), so the two compare as texts. */
export function utcStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace("T", " ");
}

export interface JobOffers {
  continue: boolean;
  applied: AppliedView | null;
  undo: boolean;
}

export function jobOffers(message: Message, now: Date): JobOffers {
  const payload = jobPayload(message);
  const ended = message.status !== "streaming";
  const applied =
    payload && payload.applied && typeof payload.applied === "object" && Array.isArray(payload.applied.items)
      ? payload.applied
      : null;
  const inTime = !applied?.undoUntil || applied.undoUntil > utcStamp(now);
  return {
    continue: !!payload && ended && payload.canContinue === true,
    applied,
    undo: !!applied && ended && applied.canUndo === true && applied.undone !== true && inTime,
  };
}

/** Whether the reply's own view draws the applied list, between the card of what the job read and what it changed. */
export function appliedInReply(message: Message): boolean {
  const payload = jobPayload(message) as { results?: unknown } | null;
  return !!payload && message.kind !== "proposal" && !!payload.results && typeof payload.results === "object";
}
