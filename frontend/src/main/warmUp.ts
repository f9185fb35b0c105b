// Fills the History and Insights pages' first answers shortly after start, so those pages open with data. The
// caches live here until their pages take them; each is filled only while still empty, and failures are ignored.
import { invoke } from "../transport";

export const warmCache: {
  history: { rows: unknown; count: unknown } | null;
  insights: unknown;
} = { history: null, insights: null };

function localDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Starts the two warm-up timers; the returned function cancels them. */
export function startWarmUp(): () => void {
  const tzOffsetMinutes = -new Date().getTimezoneOffset();
  const history = window.setTimeout(() => {
    if (warmCache.history) return;
    const filter = { search: "", origin: "all", dateFrom: null, dateTo: null, tzOffsetMinutes };
    Promise.all([
      invoke("get_history", { offset: 0, limit: 40, ...filter }),
      invoke("get_history_count", filter),
    ]).then(([rows, count]) => (warmCache.history ??= { rows, count }), () => {});
  }, 1500);
  const insights = window.setTimeout(() => {
    if (warmCache.insights) return;
    invoke("insights", { today: localDay(new Date()), tzOffsetMinutes }).then(
      (answer) => (warmCache.insights ??= answer),
      () => {},
    );
  }, 2600);
  return () => {
    window.clearTimeout(history);
    window.clearTimeout(insights);
  };
}
