// The words of the planning cards that come from the planning state: the month review's lines.
export interface CategoryCount {
  name: string | null;
  colour: string | null;
  count: number;
}

export interface FinishedGoal {
  id: number;
  name: string;
  colour: string;
  finishedAt: string;
  tasksDone: number;
}

export interface MonthReview {
  month: string;
  total: number;
  byCategory: CategoryCount[];
  weeksPlanned: number;
  goal: number | null;
  goalsFinished: FinishedGoal[];
}

export type PlanningCard = "none" | "week" | "morning" | "button" | "switch" | "evening" | "month";

export interface PlanningState {
  style: "top3" | "flow" | "boxes";
  evening: boolean;
  name: string | null;
  card: PlanningCard;
  today: string;
  weekStart: string;
  weekEnd: string;
  minute: number;
  tomorrowFirst: number | null;
  month: MonthReview | null;
}

const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

/** The English name of a "YYYY-MM" month; the text itself when it does not read as one. */
export function monthName(text: string): string {
  const match = /^\d{4,}-(\d{2})$/.exec(text);
  const index = match ? Number(match[1]) - 1 : -1;
  return index >= 0 && index < 12 ? MONTHS[index] : text;
}

const count = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

/** The lines of the month card, in order: the total, one per category, the planned weeks, the finished goals. */
export function monthLines(review: MonthReview): { total: string; categories: string[]; weeks: string; goals: string[] } {
  const name = monthName(review.month);
  const total =
    review.total === 0
      ? `No tasks were marked done in ${name}.`
      : `In ${name} you finished ${count(review.total, "task", "tasks")}.`;
  const goals = review.goalsFinished.length
    ? [
        `You finished ${count(review.goalsFinished.length, "goal", "goals")}.`,
        ...review.goalsFinished.map((goal) => `${goal.name}, ${count(goal.tasksDone, "task", "tasks")}`),
      ]
    : [];
  return {
    total,
    categories: review.byCategory.map((entry) => `${entry.name ?? "No category"} ${entry.count}`),
    weeks: `You planned ${count(review.weeksPlanned, "week", "weeks")}.`,
    goals,
  };
}

/** The line over the morning card's picks: how many may still be picked today; one alone is no choice of order. */
export function picksLine(slots: number): string {
  if (slots === 1) return "Pick one. Make it the hardest.";
  return slots < 3 ? `Pick up to ${slots}. Hardest one first.` : "Pick up to three. Hardest one first.";
}
