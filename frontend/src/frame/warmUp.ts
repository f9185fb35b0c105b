// Fills the History and Insights pages' first answers shortly after start, so those pages open with data. The
// caches live for the life of the window; each slot is filled only while still empty, and failures are ignored.
import { offsetNow, wallDate } from "../state/clock";
import { invoke } from "../transport";

export interface HistoryWarm {
  rows: unknown[] | null;
  count: number | null;
  stats: { count: number; words: number; archived: number } | null;
}

export const warmCache: {
  history: HistoryWarm;
  insights: unknown;
  vocabulary: [string, number][] | null;
  retention: unknown;
} = { history: { rows: null, count: null, stats: null }, insights: null, vocabulary: null, retention: null };

/** Empties the History slots (after a deletion the cached first page is stale). */
export function forgetHistory(): void {
  warmCache.history = { rows: null, count: null, stats: null };
}

function localDay(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Starts the two warm-up timers; the returned function cancels them. */
export function startWarmUp(): () => void {
  const tzOffsetMinutes = offsetNow();
  const history = window.setTimeout(() => {
    const slots = warmCache.history;
    if (slots.rows && slots.rows.length > 0) return;
    const filter = { search: "", origin: "all", dateFrom: null, dateTo: null, tzOffsetMinutes };
    invoke<unknown[]>("get_history", { offset: 0, limit: 40, ...filter }).then(
      (rows) => (warmCache.history.rows ??= rows),
      () => {},
    );
    invoke<number>("get_history_count", filter).then((n) => (warmCache.history.count ??= n), () => {});
    invoke<HistoryWarm["stats"]>("get_history_stats").then((s) => (warmCache.history.stats ??= s), () => {});
  }, 1500);
  const insights = window.setTimeout(() => {
    if (warmCache.insights) return;
    invoke("insights", { today: localDay(wallDate()), tzOffsetMinutes }).then(
      (answer) => (warmCache.insights ??= answer),
      () => {},
    );
  }, 2600);
  return () => {
    window.clearTimeout(history);
    window.clearTimeout(insights);
  };
}
