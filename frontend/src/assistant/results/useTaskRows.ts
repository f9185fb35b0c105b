// Keeps a card's task rows in step with the tasks database while the card is on screen: one call at once when the
// card is drawn or its ids change, again at once on every "vx-tasks-changed", and 250 ms after the last of a burst
// of "tasks-unhandled". Only the reply to the latest call is taken; a failed call leaves the card as it is.
import { useEffect, useState } from "react";
import { TASKS_CHANGED, offsetMinutes } from "../../tasks/taskApi";
import { invoke, listen } from "../../transport";
import { readFresh, type FreshRows } from "./resultModel";

export const UNHANDLED_FOLD_MS = 250;

type Loose = (name: string, args: unknown) => Promise<unknown>;

export function useTaskRows(ids: readonly number[]): FreshRows | null {
  const [fresh, setFresh] = useState<FreshRows | null>(null);
  const key = ids.join(",");
  useEffect(() => {
    setFresh(null);
    if (key === "") return;
    const asked = key.split(",").map(Number);
    let alive = true;
    let latest = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const call = () => {
      if (!alive) return;
      const number = ++latest;
      (invoke as unknown as Loose)("assistant_task_rows", { ids: asked, tzOffsetMinutes: offsetMinutes() })
        .then((reply) => {
          const rows = readFresh(reply);
          if (alive && number === latest && rows) setFresh(rows);
        })
        .catch(() => undefined);
    };
    const fold = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        call();
      }, UNHANDLED_FOLD_MS);
    };
    call();
    window.addEventListener(TASKS_CHANGED, call);
    const unlisten = listen("tasks-unhandled", fold);
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
      window.removeEventListener(TASKS_CHANGED, call);
      unlisten.then((stop) => stop(), () => undefined);
    };
  }, [key]);
  return fresh;
}
