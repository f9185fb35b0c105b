// What the AI Models page shows for each row, decided apart from drawing it so the rules can be tested.
import { cleanupProviders, speechProviders } from "../cloud/providers";
import { machineWord } from "../platform";

export interface ModelEntry {
  id: string;
  kind: "speech" | "cleanup" | "assistant" | string;
  name: string;
  sizeMb: number;
  blurb: string;
  canDo: string;
  cannotDo: string;
  installed: boolean;
  active: boolean;
  isDefault: boolean;
  fitsRam: boolean;
  cleanupCapable: boolean;
}

export const KIND_SECTIONS = [
  { kind: "speech", title: "Speech", help: "Turns your voice into words." },
  { kind: "cleanup", title: "Cleanup", help: "Fixes fillers, stutters and spoken corrections." },
  {
    kind: "assistant",
    title: "Assistant",
    help: "Answers your questions and plans your tasks. It runs on this computer when the Assistant uses it, and stops when it is not needed.",
  },
] as const;

/** 2497 → "2.5 GB", 488 → "488 MB". */
export function sizeText(sizeMb: number): string {
  return sizeMb >= 1000 ? `${(sizeMb / 1000).toFixed(1)} GB` : `${sizeMb} MB`;
}

export function asEntries(models: unknown[]): ModelEntry[] {
  return models.filter((m): m is ModelEntry => typeof m === "object" && m !== null && typeof (m as ModelEntry).id === "string");
}

/** A cloud choice in effect for the card: a cloud speech engine, or a clean-up provider; never for the assistant. */
export function cloudInEffect(kind: string, speechEngine: string, polishProvider: string): boolean {
  if (kind === "speech") return speechProviders.some((p) => p.id === speechEngine);
  if (kind === "cleanup") return polishProvider !== "";
  return false;
}

/** A local model is in use only when it is the chosen one, on disk, and no cloud choice runs in its place. */
export function localInUse(entry: ModelEntry, speechEngine: string, polishProvider: string): boolean {
  return entry.active && entry.installed && !cloudInEffect(entry.kind, speechEngine, polishProvider);
}

export type RowAction =
  | { kind: "progress"; pct: number }
  | { kind: "inUse" }
  | { kind: "confirmDelete" }
  | { kind: "installed"; canUse: boolean }
  | { kind: "download" };

/** The first matching action of a local row. */
export function rowAction(entry: ModelEntry, inUse: boolean, progress: number | undefined, armed: boolean): RowAction {
  if (progress !== undefined) return { kind: "progress", pct: progress };
  if (entry.installed && inUse && entry.kind !== "assistant") return { kind: "inUse" };
  if (entry.installed && armed) return { kind: "confirmDelete" };
  if (entry.installed)
    return { kind: "installed", canUse: !inUse && (entry.kind === "speech" || entry.cleanupCapable) };
  return { kind: "download" };
}

export function pageSub(threeAIs: boolean): string {
  return threeAIs
    ? `Three AIs run on this ${machineWord}: one hears you, one tidies up what you said, and one is your Assistant. Pick the balance of speed and accuracy that suits your machine.`
    : `Two AIs run on this ${machineWord}: one hears you, one tidies up what you said. Pick the balance of speed and accuracy that suits your machine.`;
}

export function speedHelp(ramGb: number): string {
  const base = `Speed depends far more on your ${machineWord} than on any table we could print, so measure it here instead of guessing. This corrects one real sentence and times it`;
  return ramGb > 0 ? `${base}. This ${machineWord} has ${ramGb} GB of memory.` : `${base}.`;
}

/** The cloud rows of a card: available speech providers, all clean-up providers, none for the assistant. */
export function cloudRows(kind: string): { id: string; name: string; note: string }[] {
  if (kind === "speech") return speechProviders.filter((p) => p.available).map((p) => ({ id: p.id, name: p.name, note: p.note }));
  if (kind === "cleanup") return cleanupProviders.map((p) => ({ id: p.id, name: p.name, note: p.note }));
  return [];
}
