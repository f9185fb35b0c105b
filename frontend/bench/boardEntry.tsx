// The page of the board benchmark: renders the board over a given number of tasks and answers how long the
// render and the first layout took.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { BoardView } from "../src/tasks/board/BoardView";
import { addDays, localToday } from "../src/tasks/calendar/days";
import type { TaskShape } from "../src/tasks/calendar/taskShape";

const STATUSES = ["todo", "in_progress", "waiting", "done"];
const noop = () => undefined;
const actions = { open: noop, tick: noop, star: noop, status: noop, tomorrow: noop, remove: noop, say: noop };

function tasks(count: number): TaskShape[] {
  const today = localToday();
  return Array.from({ length: count }, (_, i) => {
    const status = STATUSES[i % 4];
    const day = addDays(today, (i % 21) - 10);
    return {
      id: i + 1,
      title: `Task number ${i + 1} with a few words`,
      status,
      sort: i,
      dueDate: i % 3 === 0 ? null : day,
      dueTime: i % 5 === 0 ? "09:30" : null,
      timeboxMin: i % 7 === 0 ? 45 : null,
      doneAt: status === "done" ? `${addDays(today, -(i % 6))} 10:00:00` : null,
      statusAt: status === "waiting" ? `${addDays(today, -2)} 08:00:00` : null,
      category: i % 2 ? "Home" : null,
      categoryColour: "teal",
      goal: i % 9 === 0 ? "Move house" : null,
      subtaskCount: i % 10 === 0 ? 4 : 0,
      openSubtasks: i % 10 === 0 ? 1 : 0,
    };
  });
}

declare global {
  interface Window {
    vxBench: { run(count: number): number };
  }
}

window.vxBench = {
  run(count) {
    const list = tasks(count);
    const host = document.createElement("div");
    host.style.width = "1200px";
    document.body.append(host);
    const root = createRoot(host);
    const start = performance.now();
    flushSync(() =>
      root.render(<BoardView tasks={list} today={localToday()} offsetMinutes={0} nowMinute={600} actions={actions} />),
    );
    void host.getBoundingClientRect().height;
    const took = performance.now() - start;
    root.unmount();
    host.remove();
    return took;
  },
};
