// The toast queue: one list per window, shared by every mounted Toaster. Each toast shows for 1.6 s, is then
// marked leaving for its exit animation, and is removed 200 ms later. A refusal (a press the backend refused) is
// told as an alert with a warning mark and stays long enough to be read.
import { useSyncExternalStore } from "react";
import { Icon } from "../icons";
import { cx } from "./classes";

export const TOAST_SHOWN_MS = 1600;
export const TOAST_LEAVE_MS = 200;
export const REFUSAL_SHOWN_MS = 6000;

export interface Toast {
  id: number;
  text: string;
  leaving: boolean;
  refused: boolean;
}

let toasts: readonly Toast[] = [];
let counter = 0;
const listeners = new Set<() => void>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of listeners) listener();
}

function queue(text: string, refused: boolean): void {
  const id = counter++;
  // The same refusal again (a second press) is told once, for as long as the newest.
  const kept = refused ? toasts.filter((toast) => !(toast.refused && toast.text === text)) : toasts;
  publish([...kept, { id, text, leaving: false, refused }]);
  setTimeout(() => {
    publish(toasts.map((toast) => (toast.id === id ? { ...toast, leaving: true } : toast)));
    setTimeout(() => publish(toasts.filter((toast) => toast.id !== id)), TOAST_LEAVE_MS);
  }, refused ? REFUSAL_SHOWN_MS : TOAST_SHOWN_MS);
}

/** Queues one short confirmation. */
export function showToast(text: string): void {
  queue(text, false);
}

/** Tells the sentence of a refused press. */
export function showRefusal(text: string): void {
  queue(text, true);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function currentToasts(): readonly Toast[] {
  return toasts;
}

/** The toast stack, bottom right, newest last; nothing at all while there are no toasts. */
export function Toaster() {
  const shown = useSyncExternalStore(subscribe, currentToasts, currentToasts);
  if (shown.length === 0) return null;
  const told = shown.filter((toast) => !toast.refused);
  const refused = shown.filter((toast) => toast.refused);
  return (
    <>
      {told.length > 0 && (
        <div className="k-toasts" role="status" aria-live="polite">
          {told.map((toast) => (
            <div key={toast.id} className={cx("k-toast", toast.leaving && "k-toast-leaving")}>
              <Icon name="check" size={14} />
              <span>{toast.text}</span>
            </div>
          ))}
        </div>
      )}
      {refused.length > 0 && (
        <div className="k-toasts k-toasts-refused" role="alert">
          {refused.map((toast) => (
            <div key={toast.id} className={cx("k-toast", "k-toast-refused", toast.leaving && "k-toast-leaving")}>
              <Icon name="warning" size={14} />
              <span>{toast.text}</span>
            </div>
          ))}
        </div>
      )}
    </>
  );
}
