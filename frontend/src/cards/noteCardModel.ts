// The no-target note's payload and its closing countdown, apart from the view so that the rules can be tested
// without a page.

export const NOTE_SHOWN_MS = 5000;
export const NOTE_CLOSE_AFTER_DONE_MS = 1000;

export interface NotePayload {
  text: string;
  token: number;
}

/** The event's payload: {text, token}; a plain string is that text with token 0; anything else is no note. */
export function readNotePayload(payload: unknown): NotePayload | null {
  if (typeof payload === "string") return { text: payload, token: 0 };
  if (payload && typeof payload === "object" && typeof (payload as { text?: unknown }).text === "string") {
    const { text, token } = payload as { text: string; token?: unknown };
    return { text, token: typeof token === "number" ? token : 0 };
  }
  return null;
}

/** A countdown that can pause and resume with the time it had left. Times are milliseconds of one clock. */
export class Countdown {
  private left: number;
  private runningSince: number | null;

  constructor(total: number, now: number) {
    this.left = total;
    this.runningSince = now;
  }

  remaining(now: number): number {
    const spent = this.runningSince === null ? 0 : now - this.runningSince;
    return Math.max(0, this.left - spent);
  }

  pause(now: number): void {
    if (this.runningSince === null) return;
    this.left = this.remaining(now);
    this.runningSince = null;
  }

  resume(now: number): void {
    if (this.runningSince === null) this.runningSince = now;
  }

  get paused(): boolean {
    return this.runningSince === null;
  }
}
