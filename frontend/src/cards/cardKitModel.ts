// The card kit's rules apart from the view: the dismiss budget that pauses while a card is held, and the hold
// rule that says when a card is held. Times are milliseconds of one clock.

export const HOLD_LIMIT_MS = 10_000;
export const HOLD_SLACK_MS = 25;

/** A dismiss budget: runs while not held, keeps what was left while held. */
export class DismissBudget {
  private left: number;
  private since: number | null = null;

  constructor(ms: number | null | undefined) {
    this.left = ms !== null && ms !== undefined && Number.isFinite(ms) && ms > 0 ? ms : 0;
  }

  remaining(now: number): number {
    return Math.max(0, this.left - (this.since === null ? 0 : now - this.since));
  }

  run(now: number): void {
    if (this.since === null) this.since = now;
  }

  hold(now: number): void {
    if (this.since === null) return;
    this.left = this.remaining(now);
    this.since = null;
  }

  get running(): boolean {
    return this.since !== null;
  }
}

export interface HoldInputs {
  pointer: boolean;
  keys: boolean;
  choosingFor: number | null;  // ms since a choice opened; none while closed
  busyFor: number | null;      // ms since a request went out; none while none is in flight
  plain: boolean;
}

export function held({ pointer, keys, choosingFor, busyFor, plain }: HoldInputs): boolean {
  const busy = busyFor !== null && busyFor < HOLD_LIMIT_MS;
  if (plain) return busy;
  const choosing = choosingFor !== null && choosingFor < HOLD_LIMIT_MS;
  return pointer || keys || choosing || busy;
}

/** When to render again so that a hold by choice or request ends on time; none when nothing will expire. */
export function holdRecheckIn(choosingFor: number | null, busyFor: number | null): number | null {
  const waits = [choosingFor, busyFor]
    .filter((t): t is number => t !== null && t < HOLD_LIMIT_MS)
    .map((t) => HOLD_LIMIT_MS - t + HOLD_SLACK_MS);
  return waits.length ? Math.min(...waits) : null;
}

// ---- The current card ----

export type NoteCardState = { kind: "note"; text: string; token: number };
export type PayloadCard = { kind: "reminder" | "slot"; token: number; taskKind?: unknown } & Record<string, unknown>;
export type CurrentCard = NoteCardState | PayloadCard;

function tokenOf(payload: Record<string, unknown>): number {
  return typeof payload.token === "number" ? payload.token : 0;
}

/** The card an event brings; none for a payload that is no card. */
export function cardFromEvent(event: string, payload: unknown): CurrentCard | null {
  if (event === "no-target-result") {
    if (typeof payload === "string") return { kind: "note", text: payload, token: 0 };
    if (payload && typeof payload === "object" && typeof (payload as { text?: unknown }).text === "string") {
      const p = payload as Record<string, unknown>;
      return { kind: "note", text: p.text as string, token: tokenOf(p) };
    }
    return null;
  }
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (event === "reminder-card") return { ...p, kind: "reminder", token: tokenOf(p) };
  if (event === "slot-card") return { ...p, taskKind: p.kind, kind: "slot", token: tokenOf(p) };
  return null;
}

/** What the page reports for a measured card: none without a token. */
export function sizeReport(token: number, width: number, height: number, inset: number) {
  if (!token) return null;
  const pad = Number.isFinite(inset) ? inset : 0;
  return { token, width: Math.ceil(width + 2 * pad), height: Math.ceil(height + 2 * pad), inset: pad };
}
