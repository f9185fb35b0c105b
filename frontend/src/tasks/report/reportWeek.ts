// The week the Tasks page's report shows, kept for the page's lifetime beside the view (so leaving the view and
// coming back keeps it), and the "vx-open-week-report" request that opens the view on a given week.
import { useEffect, useSyncExternalStore } from "react";
import { defaultWeek, mondayOf } from "./weekMath";

export const OPEN_WEEK_REPORT = "vx-open-week-report";
export const REPORT_VIEW = "report";
export const REPORT_SUBTITLE = "What you scheduled, finished and moved. Worked out on this computer.";

let pageWeek: string | null = null;
const watchers = new Set<() => void>();

export function setPageWeek(week: string): void {
  pageWeek = week;
  watchers.forEach((tell) => tell());
}

export function usePageWeek(today: string): string {
  return useSyncExternalStore(
    (tell) => {
      watchers.add(tell);
      return () => watchers.delete(tell);
    },
    () => pageWeek ?? defaultWeek(today),
  );
}

/** The week a "vx-open-week-report" request names, as its Monday; null when it names none. */
export function requestedWeek(event: Event): string | null {
  const detail = (event as CustomEvent<{ weekStart?: unknown }>).detail;
  return typeof detail?.weekStart === "string" ? mondayOf(detail.weekStart) : null;
}

/** Takes a request to open the report: keeps its week for the Tasks page's view and asks for the view. */
export function useWeekReportRequests(showReport: () => void): void {
  useEffect(() => {
    const open = (event: Event) => {
      const week = requestedWeek(event);
      if (week) setPageWeek(week);
      showReport();
    };
    window.addEventListener(OPEN_WEEK_REPORT, open);
    return () => window.removeEventListener(OPEN_WEEK_REPORT, open);
  }, [showReport]);
}

