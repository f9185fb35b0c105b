// Reloads a follow-up screen on the backend events it names, on window focus, on the page's task changes and when
// the window shows again.
import { useEffect } from "react";
import { listen } from "../../transport";
import { TASKS_CHANGED } from "../taskApi";

export function useReloads(reload: () => void, events: readonly string[]): void {
  const names = events.join(" ");
  useEffect(() => {
    const visible = () => document.visibilityState === "visible" && reload();
    window.addEventListener("focus", reload);
    window.addEventListener(TASKS_CHANGED, reload);
    document.addEventListener("visibilitychange", visible);
    const stops = names.split(" ").filter(Boolean).map((name) => listen(name, () => reload()));
    return () => {
      window.removeEventListener("focus", reload);
      window.removeEventListener(TASKS_CHANGED, reload);
      document.removeEventListener("visibilitychange", visible);
      for (const stop of stops) stop.then((off) => off(), () => {});
    };
  }, [reload, names]);
}
