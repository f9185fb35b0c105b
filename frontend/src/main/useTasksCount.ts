// The sidebar's Tasks count: asked at mount, on the DOM event "vx-tasks-changed" and on window focus while tasks
// are on; the backend's "tasks-unhandled" sets it directly, and an answer asked before it is left out. A failure, or
// tasks being off, makes it 0.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../transport";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";

export function useTasksCount(tasksOn: boolean): number {
  const [count, setCount] = useState(0);
  const order = useEventOrder();

  const ask = useCallback(() => {
    const newest = order.ask();
    invoke<number | { count?: number }>("tasks_unhandled_count").then(
      (answer) => newest() && setCount(countOf(answer) ?? 0),
      () => newest() && setCount(0),
    );
  }, [order]);

  useEffect(() => {
    if (!tasksOn) {
      setCount(0);
      return;
    }
    ask();
    window.addEventListener("vx-tasks-changed", ask);
    window.addEventListener("focus", ask);
    return () => {
      window.removeEventListener("vx-tasks-changed", ask);
      window.removeEventListener("focus", ask);
    };
  }, [tasksOn, ask]);

  useBackendEvent<{ count?: unknown } | null>("tasks-unhandled", (payload) => {
    if (!tasksOn || typeof payload?.count !== "number") return;
    order.heard();
    setCount(payload.count);
  });

  return tasksOn ? count : 0;
}

function countOf(answer: number | { count?: number } | null): number | undefined {
  if (typeof answer === "number") return answer;
  return typeof answer?.count === "number" ? answer.count : undefined;
}
