// Settings → Assistant and tasks → Tasks: the settings of the task planner.
import { SectionCard } from "../kit";
import { PlanningSettingsRows } from "../tasks/planning/PlanningSettingsRows";

export function TasksSettingsCard() {
  return (
    <SectionCard title="Tasks">
      <PlanningSettingsRows />
    </SectionCard>
  );
}
