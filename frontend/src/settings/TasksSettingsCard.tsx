// Settings → Assistant and tasks → Tasks: the tasks switch, the follow-ups (their two switches, the voice, a running
// pause, the quiet hours), the planning rows and the weekly report.
import { SectionCard } from "../kit";
import {
  EndCheckinRow,
  PauseRow,
  QuietHoursRow,
  RemindAtTaskTimeRow,
  TasksSwitchRow,
  VoiceRow,
  WeeklyReportRows,
} from "../tasks/followups/FollowUpSettingsRows";
import { PlanningSettingsRows } from "../tasks/planning/PlanningSettingsRows";

export function TasksSettingsCard() {
  return (
    <SectionCard title="Tasks">
      <TasksSwitchRow />
      <RemindAtTaskTimeRow />
      <EndCheckinRow />
      <VoiceRow />
      <PauseRow />
      <QuietHoursRow />
      <PlanningSettingsRows />
      <WeeklyReportRows />
    </SectionCard>
  );
}
