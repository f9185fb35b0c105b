// The goals offered while an "@" is being typed in a task title, shared by every field that reads "@goal" tags.
// The focus stays in the field: while the list shows, Up and Down move in it, Enter takes the marked goal and
// Escape closes it (until the text changes); a click takes a goal without taking the focus from the field.
import "./reading.css";
import { useState, type KeyboardEvent } from "react";
import { cx } from "../kit";
import type { GoalShape } from "./goals/goalLabels";
import { chooseSuggestion, goalSuggestions, type GoalSuggestions as Offered } from "./tags";

export interface GoalSuggestionState<G extends GoalShape> {
  /** The goals offered, or null while the list is not showing. */
  offered: Offered<G> | null;
  active: number;
  take(goal: G): void;
  close(): void;
  /** Handles the list's keys; true when the key was taken (and its default prevented). */
  onKeyDown(event: KeyboardEvent): boolean;
}

export function useGoalSuggestions<G extends GoalShape>(
  text: string,
  goals: readonly G[],
  onText: (text: string) => void,
): GoalSuggestionState<G> {
  const [moved, setMoved] = useState({ text: "", active: 0 });
  const [closedAt, setClosedAt] = useState<string | null>(null);
  const found = goalSuggestions(text, goals);
  const offered = found && closedAt !== text ? found : null;
  const active = offered && moved.text === text ? Math.min(moved.active, offered.goals.length - 1) : 0;

  const take = (goal: G) => {
    if (found) onText(chooseSuggestion(text, found.at, goal));
  };
  const close = () => setClosedAt(text);
  const onKeyDown = (event: KeyboardEvent) => {
    if (!offered || event.nativeEvent.isComposing) return false;
    const count = offered.goals.length;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const step = event.key === "ArrowDown" ? 1 : -1;
      setMoved({ text, active: (active + step + count) % count });
    } else if (event.key === "Enter") take(offered.goals[active]);
    else if (event.key === "Escape") close();
    else return false;
    event.preventDefault();
    event.stopPropagation();
    return true;
  };
  return { offered, active, take, close, onKeyDown };
}

export function GoalSuggestionList<G extends GoalShape>({ state, className }: { state: GoalSuggestionState<G>; className?: string }) {
  if (!state.offered) return null;
  return (
    <div role="listbox" aria-label="Goals" className={cx("vx-goal-suggestions", className)}>
      {state.offered.goals.map((goal, i) => (
        <button
          key={goal.id}
          type="button"
          role="option"
          tabIndex={-1}
          aria-selected={i === state.active}
          className={cx("k-menu-item", i === state.active && "is-active")}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => state.take(goal)}
        >
          {goal.name}
        </button>
      ))}
    </div>
  );
}
