// A new goal in three steps (name, finish-by day and colour; the first tasks typed one per line, their days and
// times read as quick add reads them; the plan) ending in one goal_create. On the Goals page it ends on a done
// card and keeps its values while the window lives; in the task form's goal picker it hands the goal back.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, TextArea, TextInput, enterSaves } from "../../kit";
import type { WhenAnswer } from "../phrases/answer";
import { DayField, type DayFieldHandle } from "../DayField";
import { notifyGoalsChanged, notifyTasksChanged, taskApi } from "../taskApi";
import {
  GOAL_NAME_MAX,
  NEW_TASK_LINES_MAX,
  checkGoalName,
  createGoalButton,
  daysAway,
  finishByFull,
  newTasksText,
  type GoalShape,
} from "./goalLabels";
import { Swatches } from "./GoalBits";
import { goalsApi, type GoalCreated } from "./goalsApi";
import {
  EMPTY_VALUES,
  TOO_MANY_LINES,
  createFailure,
  firstTasks,
  keepValues,
  keptValues,
  rowOf,
  rowWhenText,
  splitLines,
  type FlowValues,
  type Row,
} from "./newGoalRows";
import { typedClock } from "../../state/clock";

export const READ_DELAY_MS = 200;

export interface NewGoalFlowProps {
  mode: "page" | "popover";
  /** The goals not done, for the name check. */
  goals: readonly GoalShape[];
  today: string;
  onCancel(): void;
  onMade(result: GoalCreated): void;
  onOpenGoal?(id: number): void;
}

type Readings = ReadonlyMap<string, WhenAnswer | null>;

async function readLines(lines: readonly string[], known: Readings): Promise<Map<string, WhenAnswer | null>> {
  const unread = [...new Set(lines)].filter((line) => !known.has(line));
  const answers = await Promise.all(
    unread.map((line) => taskApi.parseWhen(line).then((a) => a as unknown as WhenAnswer, () => null)),
  );
  const next = new Map(known);
  unread.forEach((line, i) => next.set(line, answers[i]));
  return next;
}

function Steps({ step }: { step: number }) {
  return (
    <div className="gl-steps">
      <span>Step {step} of 3</span>
      <span className="gl-spacer" />
      {[1, 2, 3].map((n) => (
        <span key={n} className="gl-dot" data-lit={n === step || undefined} aria-hidden="true" />
      ))}
    </div>
  );
}

function RowList({ rows, label, daysOnly }: { rows: readonly Row[]; label: string; daysOnly: boolean }) {
  return (
    <ol className="gl-read" aria-label={label}>
      {rows.map((row, i) => (
        <li key={i}>
          <span className="gl-read-n">{i + 1}</span>
          <span className="gl-read-title">
            {row.title}
            {row.note && <small className="gl-read-note">{row.note}</small>}
          </span>
          <span className="gl-read-when">{rowWhenText(row, daysOnly)}</span>
        </li>
      ))}
    </ol>
  );
}

export function NewGoalFlow({ mode, goals, today, onCancel, onMade, onOpenGoal }: NewGoalFlowProps) {
  const page = mode === "page";
  const [values, setValues] = useState<FlowValues>(() => (page && keptValues()) || EMPTY_VALUES);
  const [step, setStep] = useState(1);
  const [readings, setReadings] = useState<Readings>(new Map());
  const [nameError, setNameError] = useState("");
  const [finishError, setFinishError] = useState("");
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [made, setMade] = useState<GoalCreated | null>(null);
  const inFlight = useRef(false);
  const nameField = useRef<HTMLInputElement>(null);
  const textField = useRef<HTMLTextAreaElement>(null);
  const createButton = useRef<HTMLButtonElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);
  const finishField = useRef<DayFieldHandle>(null);
  const [finishTyping, setFinishTyping] = useState(false);

  const change = (patch: Partial<FlowValues>) =>
    setValues((now) => {
      const next = { ...now, ...patch };
      if (page) keepValues(next);
      return next;
    });
  const { lines, lineCount } = splitLines(values.text);
  const tooMany = lineCount > NEW_TASK_LINES_MAX;
  const rows = lines.map((line) => rowOf(line, readings.get(line)));
  const planned = values.skipped ? [] : rows;
  const anyTime = rows.some((row) => row.dueTime);

  // Step 2 reads the lines 200 ms after they last changed; a newer change or leaving the step drops the answers.
  const linesKey = lines.join("\n");
  useEffect(() => {
    if (step !== 2 || lines.length === 0) return;
    let live = true;
    const timer = window.setTimeout(() => {
      void readLines(lines, readings).then((next) => live && setReadings(next));
    }, READ_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
    // The readings themselves are left out: a stored answer must not start another round.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, linesKey]);

  useLayoutEffect(() => {
    const target = { 1: nameField, 2: textField, 3: createButton, 4: openButton }[step]?.current;
    target?.focus({ preventScroll: true });
  }, [step]);
  useEffect(() => {
    if (problem) createButton.current?.focus({ preventScroll: true });
  }, [problem]);

  const cancel = () => {
    keepValues(null);
    onCancel();
  };
  const next1 = async () => {
    if (finishTyping && (await finishField.current?.commit()) === null) return;
    const wrong = checkGoalName(values.name);
    if (wrong) return setNameError(wrong);
    const wanted = values.name.trim().toLowerCase();
    const clash = goals.find((g) => g.name.trim().toLowerCase() === wanted);
    if (clash) return setNameError(`There is already a goal called ${clash.name.trim()}.`);
    setNameError("");
    setFinishError("");
    setStep(2);
  };
  const next2 = async () => {
    if (tooMany || busy) return;
    setBusy(true);
    const all = await readLines(lines, readings);
    setReadings(all);
    change({ skipped: false });
    setStep(3);
    setBusy(false);
  };
  const create = async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setProblem("");
    try {
      const result = await goalsApi.create({
        name: values.name.trim(),
        finishBy: values.finishBy || null,
        colour: values.colour || null,
        note: null,
        tasks: firstTasks(planned, values.daysOnly),
      });
      keepValues(null);
      notifyGoalsChanged();
      notifyTasksChanged();
      if (page) {
        setMade(result);
        setStep(4);
      }
      onMade(result);
    } catch (reason) {
      const spot = createFailure(reason);
      if (spot.field === "name") setNameError(spot.text);
      else if (spot.field === "finishBy") setFinishError(spot.text);
      else setProblem(spot.text);
      if (spot.field !== "problem") setStep(1);
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  };
  const startAgain = () => {
    keepValues(null);
    setValues(EMPTY_VALUES);
    setReadings(new Map());
    setMade(null);
    setNameError("");
    setFinishError("");
    setProblem("");
    setStep(1);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    // Enter in a field never submits a form the flow sits in (the task form's goal picker).
    if (e.key === "Enter" && e.target instanceof HTMLInputElement) e.preventDefault();
    if (e.key !== "Escape" || step === 4) return;
    e.stopPropagation();
    e.preventDefault();
    cancel();
  };

  const body = () => {
    if (step === 4 && made)
      return (
        <div role="status" className="gl-made">
          <h3>Done. Your goal is ready.</h3>
          <p>
            {made.goal.name} is in your Goals
            {made.tasks.length > 0 ? " with its tasks on the days you typed" : ""}. You can add more tasks at any time.
          </p>
          <div className="gl-buttons">
            <Button ref={openButton} size="sm" variant="primary" onClick={() => onOpenGoal?.(made.goal.id)}>
              Open the goal
            </Button>
            <Button size="sm" variant="quiet" onClick={startAgain}>
              Start again
            </Button>
          </div>
        </div>
      );
    if (step === 1)
      return (
        <>
          <Steps step={1} />
          <h3>What are you trying to finish?</h3>
          <label className="gl-field">
            <span>Name</span>
            <TextInput
              ref={nameField}
              aria-label="Name"
              maxLength={GOAL_NAME_MAX}
              placeholder="Client landing page"
              value={values.name}
              onChange={(e) => {
                change({ name: e.target.value });
                setNameError("");
              }}
              onKeyDown={enterSaves(() => void next1())}
            />
          </label>
          {nameError && <p className="gl-error">{nameError}</p>}
          <label className="gl-field">
            <span>
              Finish by <small>optional</small>
            </span>
            <span className="gl-day">
              <DayField
                handle={finishField}
                label="Finish by"
                earliest={today}
                dayOnly
                placeholder="No date"
                value={values.finishBy}
                onChange={(day) => {
                  change({ finishBy: day });
                  setFinishError("");
                }}
                onTyping={setFinishTyping}
              />
              {values.finishBy && values.finishBy >= today && (
                <span className="gl-away">{daysAway(values.finishBy, today)}</span>
              )}
            </span>
          </label>
          {finishError && <p className="gl-error">{finishError}</p>}
          <div className="gl-field" role="group" aria-label="Color">
            <span>
              Color <small>optional</small>
            </span>
            <Swatches value={values.colour} onChange={(colour) => change({ colour })} />
            {!values.colour && <small>Picked for you if you skip it.</small>}
          </div>
          <div className="gl-buttons">
            <Button size="sm" variant="primary" onClick={next1}>
              Next
            </Button>
            <Button size="sm" variant="quiet" onClick={cancel}>
              Cancel
            </Button>
          </div>
        </>
      );
    if (step === 2)
      return (
        <>
          <Steps step={2} />
          <h3>What needs to happen to finish this?</h3>
          <p className="gl-hint">One task per line. Days and times you type are read for you, as in quick add.</p>
          <TextArea
            ref={textField}
            rows={6}
            aria-label="Tasks, one to a line"
            placeholder={`Brief and sitemap, today 11 to 12\nWireframes, Tue ${typedClock(600)} to ${typedClock(840)}\nFinal invoice, Tue`}
            value={values.text}
            onChange={(e) => change({ text: e.target.value, skipped: false })}
          />
          {rows.length > 0 && <RowList rows={rows} label="What was read" daysOnly={values.daysOnly} />}
          <p className="gl-count">
            <b>{newTasksText(rows.length)}</b> A list helps, but it is not required.{" "}
            {anyTime && (
              <button
                type="button"
                className="gl-chip"
                aria-pressed={values.daysOnly}
                onClick={() => change({ daysOnly: !values.daysOnly })}
              >
                Add time blocks later
              </button>
            )}
          </p>
          {tooMany && (
            <p className="gl-error" role="alert">
              {TOO_MANY_LINES}
            </p>
          )}
          <div className="gl-buttons">
            <Button size="sm" variant="primary" busy={busy} disabled={tooMany} onClick={() => void next2()}>
              Next
            </Button>
            <Button size="sm" variant="quiet" disabled={busy} onClick={() => setStep(1)}>
              Back
            </Button>
            <Button
              size="sm"
              variant="quiet"
              disabled={busy}
              onClick={() => {
                change({ skipped: true });
                setStep(3);
              }}
            >
              Skip planning
            </Button>
          </div>
        </>
      );
    return (
      <>
        <Steps step={3} />
        <h3>Here is the plan</h3>
        <p className="gl-plan-name">
          <b>{values.name.trim()}</b>
          <br />
          <span>{finishByFull(values.finishBy || null, today)}</span>
        </p>
        {planned.length > 0 ? (
          <RowList rows={planned} label="The tasks that will be made" daysOnly={values.daysOnly} />
        ) : (
          <p>No tasks yet. Add them on the goal page whenever you like.</p>
        )}
        {problem && (
          <p className="gl-problem" role="alert">
            {problem}
          </p>
        )}
        <div className="gl-buttons">
          <Button ref={createButton} size="sm" variant="primary" busy={busy} onClick={() => void create()}>
            {createGoalButton(planned.length)}
          </Button>
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => setStep(2)}>
            Back
          </Button>
        </div>
        <p className="gl-hint">Nothing is created until you press the button.</p>
      </>
    );
  };

  const flow = (
    <div role="group" aria-label="New goal" className={page ? "gl-new" : "gl-new gl-new-pop"} onKeyDown={onKeyDown}>
      {body()}
    </div>
  );
  return page ? <div className="gl-new-wrap">{flow}</div> : flow;
}
