// The "#category" and "@goal" tags of a typed title: which category and goal they name, the title without them,
// the goals offered while an "@" is being typed, the notes when a goal tag cannot stand, and the goal choices of
// a form.
import { daysBetween } from "./calendar/days";
import { TAG_GOALS_OFFERED, activeGoalsInOrder, daysLeftText, type GoalShape } from "./goals/goalLabels";
import type { Chip } from "./phrases/answer";

const CATEGORY_NAME_MAX = 30;
const ENDERS = ",.;:!?)";
const fold = (text: string) => text.replace(/[ \t]{2,}/g, " ").trim();

export interface CategoryTag {
  name: string;
  /** The title with the tag taken out. */
  title: string;
}

/** The first "#name" at the start or after a blank: a letter, then letters, digits, "_" or "-"; cut to 30. */
export function categoryTag(text: string): CategoryTag | null {
  const m = /(^|\s)#(\p{L}[\p{L}\p{N}_-]*)/u.exec(text);
  if (!m) return null;
  const at = m.index + m[1].length;
  const name = [...m[2]].slice(0, CATEGORY_NAME_MAX).join("");
  return { name, title: fold(text.slice(0, at) + text.slice(at + 1 + m[2].length)) };
}

export interface CategoryLike {
  id: number;
  name: string;
  colour?: string | null;
}

/** The category a tag names (without regard to case), or null for a new one ("Create " and the name). */
export function categoryOfTag<C extends CategoryLike>(tag: CategoryTag, categories: readonly C[]): C | null {
  const lower = tag.name.toLowerCase();
  return categories.find((c) => c.name.toLowerCase() === lower) ?? null;
}

/** The chips of a title's tags: the category (its name and colour, or "Create " and the name), then the goal. */
export function tagChips(category: { name: string; known: CategoryLike | null } | null, goalName: string | null): Chip[] {
  const out: Chip[] = [];
  if (category) {
    const { known } = category;
    out.push({ kind: "category", text: known ? known.name : `Create ${category.name}`, colour: known?.colour ?? undefined });
  }
  if (goalName) out.push({ kind: "goal", text: goalName });
  return out;
}

export interface GoalTag<G extends GoalShape> {
  goal: G | null;
  /** The title with a matched tag taken out (unchanged when none matched). */
  title: string;
  /** The word after the first "@" when no goal matched. */
  typed: string | null;
}

const atStarts = (text: string) =>
  [...text.matchAll(/@/g)].map((m) => m.index!).filter((i) => i === 0 || /\s/.test(text[i - 1]));

/** The goal an "@" tag names: the first "@" followed by a goal's name (longest wins), ended by the end, a blank or , . ; : ! ? ). */
export function goalTag<G extends GoalShape>(text: string, goals: readonly G[]): GoalTag<G> {
  const starts = atStarts(text);
  const lowerText = text.toLowerCase();
  for (const at of starts) {
    let best: G | null = null;
    for (const goal of goals) {
      const name = goal.name.toLowerCase();
      if (!lowerText.startsWith(name, at + 1)) continue;
      const after = text[at + 1 + name.length];
      if (after !== undefined && !/\s/.test(after) && !ENDERS.includes(after)) continue;
      if (!best || goal.name.length > best.name.length) best = goal;
    }
    if (best) {
      const rest = text.slice(0, at) + text.slice(at + 1 + best.name.length);
      const title = fold(rest).replace(/ ([,.;:!?])/g, "$1").trim();
      return { goal: best, title, typed: null };
    }
  }
  if (starts.length === 0) return { goal: null, title: text, typed: null };
  const word = /^[^\s]*/.exec(text.slice(starts[0] + 1))![0].replace(/[,.;:!?)]+$/, "");
  return { goal: null, title: text, typed: word };
}

export interface GoalSuggestions<G> {
  /** Where the "@" being typed starts. */
  at: number;
  goals: G[];
}

/** While no goal is matched: the last "@" with at most 60 characters and no line break after it, and its goals. */
export function goalSuggestions<G extends GoalShape>(text: string, goals: readonly G[]): GoalSuggestions<G> | null {
  if (goalTag(text, goals).goal) return null;
  const at = atStarts(text).pop();
  if (at === undefined) return null;
  const typed = text.slice(at + 1);
  if (typed.length > 60 || /[\r\n]/.test(typed)) return null;
  const lower = typed.toLowerCase();
  const starting = goals.filter((g) => g.name.toLowerCase().startsWith(lower));
  const containing = goals.filter((g) => !starting.includes(g) && g.name.toLowerCase().includes(lower));
  const offered = [...starting, ...containing].slice(0, TAG_GOALS_OFFERED);
  return offered.length > 0 ? { at, goals: offered } : null;
}

/** The text after choosing a suggested goal: from that "@" on, "@", the name and a blank. */
export function chooseSuggestion(text: string, at: number, goal: GoalShape): string {
  return `${text.slice(0, at)}@${goal.name} `;
}

export const REPEAT_GOAL_NOTE = "A repeating task cannot join a goal, so the goal tag is left off.";

/** The note under a title with a goal tag that cannot stand, or null. */
export function goalTagNote(tag: GoalTag<GoalShape>, repeating: boolean, offering: boolean): string | null {
  if (tag.goal && repeating) return REPEAT_GOAL_NOTE;
  if (!tag.goal && tag.typed && !offering) return `There is no goal called "${tag.typed}". The words stay in the title.`;
  return null;
}

// ---- goal choices of a form ----

export interface GoalOption {
  value: string;
  label: string;
}

export const REPEAT_NO_GOAL = "A repeating task never finishes, so it cannot join a goal.";
export const SUBTASK_NO_GOAL = "A sub-task takes the goal of its task.";

/** "No goal", the active goals in order with their days left, the task's own goal when not active, "New goal...". */
export function goalOptions(goals: readonly GoalShape[], today: string, ownGoalId: number | null): GoalOption[] {
  const active = activeGoalsInOrder(goals);
  const options: GoalOption[] = [{ value: "", label: "No goal" }];
  for (const goal of active) {
    const left = goal.finishBy ? daysLeftText(daysBetween(today, goal.finishBy)).toLowerCase() : "no date";
    options.push({ value: String(goal.id), label: `${goal.name}, ${left}` });
  }
  if (ownGoalId !== null && !active.some((g) => g.id === ownGoalId)) {
    const own = goals.find((g) => g.id === ownGoalId);
    if (own) options.push({ value: String(own.id), label: own.name });
  }
  options.push({ value: "new", label: "New goal..." });
  return options;
}
