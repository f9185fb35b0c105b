// The "Send this once" consent card as plain data: its phase from the stored card and the clock, its title, the
// entries that would be sent, the icon of each line and the texts of its outcome.
import type { IconName } from "../../kit";
import { lineInPersonsClock, phaseOf, type CardPayload } from "../cards/proposalModel";
import { isObject, type EntryModel, type Json } from "./resultModel";

/** Every phase of a consent card: those in which it can still be sent first. */
export const SEND_PHASES = ["pending", "failed", "applied", "cancelled", "undone", "gone"] as const;
export type SendPhase = (typeof SEND_PHASES)[number];

export const TOO_OLD = "This card is too old to send. Ask me again.";
export const SEND_FAILED = "That could not be done. Nothing was changed.";
const ENTRY_FOLD = 110;

export interface SendLine {
  label: string;
  value: string;
  note: string | null;
}

export interface SendCard {
  status: string;
  expiresAt: string | null;
  expired: boolean;
  heading: string;
  title: string;
  lines: SendLine[];
  warnings: string[];
  button: string;
  doneText: string;
  cancelledText: string;
  resultText: string;
  error: string;
  entries: EntryModel[];
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

export function isSendOnce(payload: unknown): boolean {
  return isObject(payload) && payload.action === "send_once";
}

/** The proposal card's phase, where a consent card too old to press is simply gone. */
export function sendPhase(card: Pick<SendCard, "status" | "expired" | "expiresAt">, now: number): SendPhase {
  const phase = phaseOf(card as CardPayload, now);
  return phase === "expired" ? "gone" : phase;
}

export function canSend(phase: SendPhase): boolean {
  return phase === "pending" || phase === "failed";
}

function sendEntry(value: Json): EntryModel {
  const body = text(value.text).trim();
  const app = text(value.app).trim();
  const long = Array.from(body.replace(/\s+/g, " ").trim()).length > ENTRY_FOLD;
  return { when: text(value.label), app: app || null, first: "", text: body, more: long || text(value.text).includes("\n") };
}

function capitalised(words: string): string {
  return words ? words[0].toUpperCase() + words.slice(1) : words;
}

export function readSendCard(payload: unknown): SendCard | null {
  if (!isSendOnce(payload)) return null;
  const p = payload as Json;
  const values = isObject(p.values) ? p.values : null;
  const sends = !!values && ["history", "prompt", "file"].includes(text(values.kind)) && Array.isArray(values.entries);
  const what = sends ? text(values!.what) : "";
  const result = isObject(p.result) ? text(p.result.text).trim() : "";
  return {
    status: text(p.status),
    expiresAt: typeof p.expiresAt === "string" ? p.expiresAt : null,
    expired: p.expired === true,
    heading: text(p.heading),
    title: what ? capitalised(what) : text(p.title),
    lines: (Array.isArray(p.lines) ? p.lines : []).filter(isObject).map((line) => ({
      label: text(line.label),
      value: text(line.value),
      note: text(line.note) || null,
    })).map(lineInPersonsClock),
    warnings: (Array.isArray(p.warnings) ? p.warnings : []).filter((w): w is string => typeof w === "string"),
    button: text(p.button) || "Send this once",
    doneText: text(p.doneText),
    cancelledText: text(p.cancelledText),
    resultText: result,
    error: text(p.error).trim(),
    entries: sends ? (values!.entries as unknown[]).filter(isObject).map(sendEntry) : [],
  };
}

/** What the status area says once the card is done with. */
export function statusText(card: SendCard, phase: SendPhase): string | null {
  if (phase === "applied") return card.resultText || card.doneText;
  if (phase === "cancelled") return card.cancelledText;
  if (phase === "gone") return TOO_OLD;
  return null;
}

const WOULD_BE_SENT = "What would be sent";
const WAS_SENT = "What was sent";

/** Whether the card's material went out: once sent, and after, whatever the card says later. */
function went(phase: SendPhase): boolean {
  return phase === "applied" || phase === "undone";
}

/** The words over what goes out, as the card stands: what would be sent while it waits, what was sent once it went. */
export function sentWords(words: string, phase: SendPhase): string {
  return went(phase) && words.startsWith(WOULD_BE_SENT) ? WAS_SENT + words.slice(WOULD_BE_SENT.length) : words;
}

export function entriesLabel(phase: SendPhase): string {
  return sentWords(WOULD_BE_SENT, phase);
}

const QUESTION = "Send this once?";

/** The label above the card: its question while it can be sent, then whether it went. */
export function sendLabel(phase: SendPhase): string {
  if (canSend(phase)) return QUESTION;
  return went(phase) ? "Sent once" : "Not sent";
}

/** The card's title; a title that only asks the question gives way to the label once the card is done with. */
export function sendTitle(card: SendCard, phase: SendPhase): string {
  return card.title === QUESTION ? sendLabel(phase) : card.title;
}

// Line labels that speak of the send to come, as they read once it went.
const SENT_LABELS: Record<string, string> = { "Goes to": "Went to" };

export function lineLabel(label: string, phase: SendPhase): string {
  return went(phase) ? (SENT_LABELS[label] ?? label) : label;
}

/** What the live region announces when the phase changes to it. */
export function announcement(card: SendCard, phase: SendPhase): string {
  if (phase === "applied") return card.resultText || card.doneText;
  if (phase === "cancelled") return card.cancelledText;
  return "";
}

const LINE_ICONS: Record<string, IconName> = {
  "Goes to": "cloud",
  Trigger: "mic",
  Types: "keyboard",
  What: "info",
  When: "clock",
  Until: "clock",
  Now: "bell",
  Deadline: "flag",
  Reminder: "bell",
  Repeat: "repeat",
  Category: "layers",
  Goal: "target",
  Priority: "bars",
  Status: "board",
  Note: "note",
  Title: "pencil",
  "Finish by": "calendar",
  To: "calendar",
};

export function lineIcon(label: string): IconName {
  return LINE_ICONS[label] ?? "info";
}
