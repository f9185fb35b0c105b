// The week report's ways in: the Tasks page's "Week report" view (its week kept in reportWeek) and the Insights
// page's report tab with a week of its own.
import { useEffect, useState, type ReactNode } from "react";
import { PageHeader } from "../../kit";
import { machineWord } from "../../platform";
import { registerTasksView, type TasksViewContext } from "../TasksPage";
import { localToday } from "../taskApi";
import { WeekReportView } from "./WeekReportView";
import { REPORT_SUBTITLE, REPORT_VIEW, setPageWeek, usePageWeek } from "./reportWeek";
import { defaultWeek } from "./weekMath";

function TasksWeekReport({ today, onSubtitle }: TasksViewContext) {
  const week = usePageWeek(today);
  useEffect(() => {
    onSubtitle?.(REPORT_SUBTITLE);
    return () => onSubtitle?.("");
  }, [onSubtitle]);
  return <WeekReportView weekStart={week} onWeek={setPageWeek} today={today} />;
}

registerTasksView({ id: REPORT_VIEW, label: "Week report", icon: "bars", render: (c) => <TasksWeekReport {...c} /> }, "completed");

/** The Insights page's "Week report" tab: its header, the tab strip and a week of its own. */
export function InsightsWeekReport({ tabs }: { tabs: ReactNode }) {
  const [week, setWeek] = useState(() => defaultWeek(localToday()));
  return (
    <>
      <PageHeader
        title="Insights"
        sub={`Counted from your own task records on this ${machineWord}. Nothing here leaves this ${machineWord}.`}
      />
      {tabs}
      <WeekReportView weekStart={week} onWeek={setWeek} />
    </>
  );
}
