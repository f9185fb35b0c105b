// The dictation status that the frame shows to the Dictate page, and the error banner above every page, both
// driven by backend events. The reducer is pure; the frame feeds it every event it hears.
import { productName } from "../platform";

export type DictationPhase = "idle" | "recording" | "transcribing" | "correcting";

export interface DictationStatus {
  phase: DictationPhase;
  raw: string;
  corrected: string;
  inserted: boolean;
  banner: string;
}

export const IDLE_STATUS: DictationStatus = { phase: "idle", raw: "", corrected: "", inserted: false, banner: "" };

/** The events that change the status; the frame subscribes to each of them. */
export const DICTATION_EVENTS = [
  "dictation-start",
  "dictation-stop",
  "transcribing",
  "dictation-cancelled",
  "transcript",
  "correcting",
  "corrected",
  "inserted",
  "insert-error",
  "transcript-error",
  "recording-error",
  "polish-fallback",
  "groq-fallback",
] as const;

export type DictationEventName = (typeof DICTATION_EVENTS)[number];

const REJECTED_KEY = "rejected the saved API key";

function text(payload: unknown): string {
  return typeof payload === "string" ? payload : payload == null ? "" : String(payload);
}

export function dictationReducer(status: DictationStatus, event: DictationEventName, payload: unknown): DictationStatus {
  switch (event) {
    case "dictation-start":
      return { phase: "recording", raw: "", corrected: "", inserted: false, banner: "" };
    case "dictation-stop":
    case "transcribing":
      return { ...status, phase: "transcribing" };
    case "dictation-cancelled":
      return { ...status, phase: "idle" };
    case "transcript":
      return { ...status, raw: text(payload), phase: "correcting" };
    case "correcting":
      return { ...status, phase: "correcting" };
    case "corrected":
      return { ...status, corrected: text(payload), phase: "idle" };
    case "inserted":
      return { ...status, inserted: true };
    case "insert-error":
      return {
        ...status,
        banner: `Couldn't type into your app (${text(payload)}). ${productName} types through the X display, so it needs an X11 session.`,
      };
    case "transcript-error":
    case "recording-error":
      return { ...status, banner: text(payload), phase: "idle" };
    case "polish-fallback":
    case "groq-fallback": {
      const sentence = text(payload);
      return sentence.includes(REJECTED_KEY) ? { ...status, banner: sentence } : status;
    }
  }
}
