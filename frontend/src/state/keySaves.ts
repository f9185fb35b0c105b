// When a provider key was last saved, in any window: the backend tells every window of each key saved. A reply that
// the provider refused for its key can only be answered once another key of that provider is saved, so the reply
// offers its retry from that moment on, in the quick chat as in the main window.
import { useSyncExternalStore } from "react";
import { listen, type ShellEvent, type Unlisten } from "../transport";

export const KEY_SAVED_EVENT = "provider-key-saved";

const savedAt = new Map<string, number>();
const watchers = new Set<() => void>();
let stopListening: Promise<Unlisten> | null = null;
let keptListening = false;

// The moment a window hears of a save, to the millisecond: a reply's stamp counts whole seconds, and a key saved in
// the second its refusal was stored still comes after it.
function heard(event: ShellEvent<{ provider?: unknown } | null>): void {
  const provider = event.payload?.provider;
  if (typeof provider !== "string") return;
  savedAt.set(provider, Date.now());
  watchers.forEach((changed) => changed());
}

/**
 * Listens for the window's whole life, from its start: a key saved while no reply is shown (another chat open, say)
 * still counts once the reply it helps is shown again.
 */
export function startKeySaves(): void {
  keptListening = true;
  stopListening ??= listen(KEY_SAVED_EVENT, heard);
}

function subscribe(changed: () => void): () => void {
  watchers.add(changed);
  stopListening ??= listen(KEY_SAVED_EVENT, heard);
  return () => {
    watchers.delete(changed);
    if (keptListening || watchers.size > 0 || !stopListening) return;
    stopListening.then((stop) => stop(), () => {});
    stopListening = null;
  };
}

/**
 * The moment (milliseconds since 1970) a key of that provider was last saved while this window listened; 0 before
 * the first.
 */
export function useKeySavedAt(provider: string): number {
  const read = () => savedAt.get(provider) ?? 0;
  return useSyncExternalStore(subscribe, read, read);
}

/** Whether a key was saved after the UTC stamp "YYYY-MM-DD HH:MM:SS" (never after a stamp that cannot be read). */
export function keySavedSince(stamp: string, at: number): boolean {
  return at > Date.parse(`${stamp.replace(" ", "T")}Z`);
}
