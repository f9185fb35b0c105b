// Keeps the permissions record current: asked when the window gains focus or the document becomes visible, and
// every 2 s while `polling` holds (record unknown, setup needed, or the About section open).
import { useEffect } from "react";
import type { SharedStore } from "../state/sharedStore";

export const PERMISSION_POLL_MS = 2000;

export function usePermissionWatch(store: SharedStore, polling: boolean): void {
  useEffect(() => {
    const reload = () => void store.loadPermissions();
    const onVisible = () => document.visibilityState === "visible" && reload();
    window.addEventListener("focus", reload);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.removeEventListener("focus", reload);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [store]);

  useEffect(() => {
    if (!polling) return;
    const timer = window.setInterval(() => void store.loadPermissions(), PERMISSION_POLL_MS);
    return () => window.clearInterval(timer);
  }, [store, polling]);
}
