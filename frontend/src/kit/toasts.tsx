// The toast queue: one list per window, shared by every mounted Toaster. Each toast shows for 1.6 s, is then
// marked leaving for its exit animation, and is removed 200 ms later.
import { useSyncExternalStore } from "react";
import { Icon } from "../icons";
import { cx } from "./classes";

export const TOAST_SHOWN_MS = 1600;
export const TOAST_LEAVE_MS = 200;

export interface Toast {
  id: number;
  text: string;
  leaving: boolean;
}

let toasts: readonly Toast[] = [];
let counter = 0;
const listeners = new Set<() => void>();

function publish(next: readonly Toast[]): void {
  toasts = next;
  for (const listener of listeners) listener();
}

/** Queues one short confirmation. */
export function showToast(text: string): void {
  const id = counter++;
  publish([...toasts, { id, text, leaving: false }]);
  setTimeout(() => {
    publish(toasts.map((toast) => (toast.id === id ? { ...toast, leaving: true } : toast)));
    setTimeout(() => publish(toasts.filter((toast) => toast.id !== id)), TOAST_LEAVE_MS);
  }, TOAST_SHOWN_MS);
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
  return (
    <div className="k-toasts" role="status" aria-live="polite">
      {shown.map((toast) => (
        <div key={toast.id} className={cx("k-toast", toast.leaving && "k-toast-leaving")}>
          <Icon name="check" size={14} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
