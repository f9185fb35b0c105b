// The setup wizard's steps and the texts its status board derives from what the backend reported.

import { machineWord } from "../platform";

export type StepId = "welcome" | "permissions" | "model" | "key" | "try" | "summary";

export interface StepInfo {
  id: StepId;
  name: string;
  /** The header title as text before, the emphasised word, and text after. */
  title: [string, string, string] | null;
}

export const STEPS: readonly StepInfo[] = [
  { id: "welcome", name: "Welcome", title: ["", "Welcome", " to Voxmere"] },
  { id: "permissions", name: "Permissions", title: ["Let Voxmere ", "hear", " you, and type for you"] },
  { id: "model", name: "Speech model", title: ["One ", "download", ", and then it is yours"] },
  { id: "key", name: "Your key", title: ["Pick the key you will ", "hold", ""] },
  { id: "try", name: "Say something", title: ["Say ", "something", ""] },
  { id: "summary", name: "Setup", title: null },
];

/** The five steps of the walk-through, in order. */
export const WALK: readonly StepId[] = ["welcome", "permissions", "model", "key", "try"];

export function stepInfo(id: StepId): StepInfo {
  return STEPS.find((s) => s.id === id)!;
}

/** How far along the walk-through a step is, 0 to 1; the board is 0. The background grows with it. */
export function stepShare(id: StepId): number {
  const at = WALK.indexOf(id);
  return at < 0 ? 0 : at / 4;
}

export interface Permissions {
  microphone: string;
  accessibility: boolean;
}

export interface SpeechModel {
  id: string;
  name: string;
  sizeMb: number;
  blurb: string;
  isDefault: boolean;
  installed: boolean;
  active: boolean;
  fitsRam: boolean;
  kind?: string;
}

export type Mark = "on" | "off" | "unknown";

/** A permission's mark: on when granted, off when the last read succeeded, else not known. */
export function permissionMark(granted: boolean, loaded: boolean): Mark {
  if (granted) return "on";
  return loaded ? "off" : "unknown";
}

export function permissionSub(granted: boolean, loaded: boolean, what: "hear" | "type for"): string {
  if (granted) return "Granted";
  return loaded ? `Not granted, so Voxmere cannot ${what} you` : "Checking…";
}

export function modelSub(models: readonly SpeechModel[], loaded: boolean): string {
  if (!loaded) return "Could not read the model list. Try reopening this page";
  const installed = models.filter((m) => m.installed).map((m) => m.name);
  if (installed.length === 0) return "None yet. Dictation needs one";
  const active = models.find((m) => m.active);
  return `${installed.join(", ")} installed${active ? ` · using ${active.name}` : ""}`;
}

/** The history count: a number once read, "checking" before the first answer, "unread" after a failed read. */
export type HistoryCount = number | "checking" | "unread";

export function tryMark(count: HistoryCount): Mark {
  if (typeof count !== "number") return "unknown";
  return count > 0 ? "on" : "off";
}

export function trySub(count: HistoryCount): string {
  if (count === "checking") return "Checking…";
  if (count === "unread") return "Could not read your history, so this one is unknown";
  if (count > 0) return `Working. ${count} ${count === 1 ? "dictation" : "dictations"} on this ${machineWord} so far`;
  return "Not tried yet. Read a sentence and watch your words come back";
}
