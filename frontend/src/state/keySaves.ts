// When a provider key was last saved in this window. A reply that the provider refused for its key can only be
// answered once another key is saved, so the reply offers its retry from that moment on.
import { useSyncExternalStore } from "react";

const KEY_SAVED = "vx-provider-key-saved";
let savedAt = 0;

export function noteKeySaved(): void {
  savedAt = Date.now();
  window.dispatchEvent(new Event(KEY_SAVED));
}

function subscribe(changed: () => void): () => void {
  window.addEventListener(KEY_SAVED, changed);
  return () => window.removeEventListener(KEY_SAVED, changed);
}

/** The moment (milliseconds since 1970) a key was last saved in this window; 0 before the first. */
export function useKeySavedAt(): number {
  return useSyncExternalStore(subscribe, () => savedAt, () => savedAt);
}

/** Whether a key was saved after the UTC stamp "YYYY-MM-DD HH:MM:SS" (never after a stamp that cannot be read). */
export function keySavedSince(stamp: string, at: number): boolean {
  return at > Date.parse(`${stamp.replace(" ", "T")}Z`);
}
