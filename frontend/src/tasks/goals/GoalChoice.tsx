// The task form's goal picker: "No goal", the active goals with their days left, the task's own goal when it is
// not active, and "New goal...", which opens the new-goal flow under the picker and selects the goal it makes.
import { useRef, useState } from "react";
import { FormField, Select } from "../../kit";
import { REPEAT_NO_GOAL, SUBTASK_NO_GOAL, goalOptions } from "../tags";
import { localToday } from "../taskApi";
import { listedGoals, type GoalShape } from "./goalLabels";
import { useGoalList } from "./goalsApi";
import { NewGoalFlow } from "./NewGoalFlow";

export interface GoalChoiceProps {
  /** The goal id as text, or empty for none. */
  value: string;
  onChange(value: string): void;
  repeating: boolean;
  subtask: boolean;
}

export function GoalChoice({ value, onChange, repeating, subtask }: GoalChoiceProps) {
  const { list, reload } = useGoalList(0);
  const [made, setMade] = useState<GoalShape | null>(null);
  const [making, setMaking] = useState(false);
  const picker = useRef<HTMLSelectElement>(null);
  const today = localToday();
  const goals = listedGoals(list, true);
  // A goal just made stays offered until the goal list has caught up with it.
  if (made && !goals.some((g) => g.id === made.id)) goals.push(made);
  const options = goalOptions(goals, today, value ? Number(value) : null);
  const note = repeating ? REPEAT_NO_GOAL : subtask ? SUBTASK_NO_GOAL : undefined;
  const backToPicker = () => {
    setMaking(false);
    picker.current?.focus({ preventScroll: true });
  };
  return (
    <>
      <FormField label="Goal" help={note}>
        <Select
          ref={picker}
          aria-label="Goal"
          // A repeating task is saved without a goal, so the picker shows none while it repeats.
          value={repeating ? "" : value}
          disabled={repeating || subtask}
          onChange={(e) => (e.target.value === "new" ? setMaking(true) : onChange(e.target.value))}
        >
          {options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </Select>
      </FormField>
      {making && (
        <div className="tk-goal-new">
          <NewGoalFlow
            mode="popover"
            goals={listedGoals(list)}
            today={today}
            onCancel={backToPicker}
            onMade={(result) => {
              setMade(result.goal);
              onChange(String(result.goal.id));
              backToPicker();
              reload();
            }}
          />
        </div>
      )}
    </>
  );
}
