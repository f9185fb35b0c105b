// The three planning styles as Settings and the planning cards name them.
export type PlanningStyle = "top3" | "flow" | "boxes";

export interface PlanningSettings {
  style: PlanningStyle;
  evening: boolean;
}

export const PLANNING_STYLES: readonly { id: PlanningStyle; label: string; help: string }[] = [
  {
    id: "top3",
    label: "Top 3",
    help: "Each week, write everything down and pick three. Each day, pick three and give the first one a time.",
  },
  {
    id: "flow",
    label: "Go with the flow",
    help: 'No planning cards. Lists and reminders, with a "Plan my day" button when you want it.',
  },
  { id: "boxes", label: "Time boxes", help: "Top 3, and each of the three gets a time slot." },
];
