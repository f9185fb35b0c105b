// The evening card: the tasks that got done, one line about the day, and the task to start with tomorrow.
import { useEffect, useState } from "react";
import { Button } from "../../kit";
import { taskApi } from "../taskApi";
import type { Task } from "../types";
import { AnotherTask, CardFrame, Problem, TASKS_UNREAD, skip, useSave, type Receipt } from "./cardFrame";
import { NOTE_LIMIT, OTHER_TASKS, doneCandidates, eveningInput, inTaskOrder, isOpenTopLevel, tomorrowCandidates } from "./dayPlan";
import type { PlanningState } from "./planningText";

const SAVE_FAILED = "That could not be saved. Nothing was changed. Try again.";

export function EveningCard({
  state,
  leaving,
  onClosed,
  onSaved,
}: {
  state: PlanningState;
  leaving: boolean;
  onClosed(): void;
  onSaved(receipt: Receipt): void;
}) {
  const [open, setOpen] = useState<Task[] | null>(null);
  const [readProblem, setReadProblem] = useState("");
  const [ticked, setTicked] = useState<number[]>([]);
  const [note, setNote] = useState("");
  const [first, setFirst] = useState<number | null>(null);
  const [added, setAdded] = useState<number[]>([]);

  useEffect(() => {
    taskApi
      .list({ view: "all" })
      .then((list) => setOpen(list.rows))
      .catch(() => setReadProblem(TASKS_UNREAD));
  }, []);

  const { busy, problem, save } = useSave(SAVE_FAILED, onSaved);
  const toDo = open ? doneCandidates(open, state.today) : [];
  const chips = open ? tomorrowCandidates(open, state.today, ticked) : [];
  const extra = (open ?? []).filter((t) => added.includes(t.id) && !chips.some((c) => c.id === t.id));
  const tomorrowChips = [...chips, ...extra].filter((t) => !ticked.includes(t.id));
  const others = open
    ? inTaskOrder(open.filter(isOpenTopLevel))
        .filter((t) => !ticked.includes(t.id) && !tomorrowChips.some((c) => c.id === t.id))
        .slice(0, OTHER_TASKS)
    : [];

  const tick = (id: number) => {
    if (ticked.includes(id)) return setTicked(ticked.filter((x) => x !== id));
    setTicked([...ticked, id]);
    if (first === id) setFirst(null);
  };
  const saveEvening = () => {
    if (!open || busy) return;
    void save("planning_save_evening", eveningInput(ticked, note, first));
  };
  const skipCard = () => skip("evening", onClosed);

  return (
    <CardFrame label="The end of your day" leaving={leaving} onEscape={skipCard} onEnter={saveEvening}>
      <div className="pl-head">
        <h3 className="pl-title">A minute to close the day</h3>
        <Button size="sm" variant="quiet" onClick={skipCard}>
          Not tonight
        </Button>
      </div>
      <Problem text={readProblem} />
      {toDo.length > 0 && (
        <>
          <p className="pl-lbl">Anything to mark done?</p>
          <div className="pl-chips" role="group" aria-label="Anything to mark done?">
            {toDo.map((task) => (
              <button
                type="button"
                key={task.id}
                className={ticked.includes(task.id) ? "pl-chip pl-chip-on pl-done" : "pl-chip"}
                aria-pressed={ticked.includes(task.id)}
                onClick={() => tick(task.id)}
              >
                {ticked.includes(task.id) ? "✓ " : ""}
                {task.title}
              </button>
            ))}
          </div>
        </>
      )}
      <p className="pl-lbl">One line about today</p>
      <input
        aria-label="One line about today"
        maxLength={NOTE_LIMIT}
        placeholder="Optional"
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      {tomorrowChips.length > 0 && (
        <>
          <p className="pl-lbl">Tomorrow's first task</p>
          <div className="pl-chips" role="group" aria-label="Tomorrow's first task">
            {tomorrowChips.map((task) => (
              <button
                type="button"
                key={task.id}
                className={first === task.id ? "pl-chip pl-chip-on" : "pl-chip"}
                aria-pressed={first === task.id}
                onClick={() => setFirst(first === task.id ? null : task.id)}
              >
                {task.title}
              </button>
            ))}
            <AnotherTask
              others={others}
              onPick={(id) => {
                setAdded([...added, id]);
                setFirst(id);
              }}
            />
          </div>
        </>
      )}
      <Problem text={problem} />
      <div className="pl-foot">
        <Button size="sm" variant="primary" disabled={!open || busy} onClick={saveEvening}>
          Save
        </Button>
      </div>
    </CardFrame>
  );
}
