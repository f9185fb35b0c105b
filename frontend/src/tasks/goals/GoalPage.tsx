// One goal's page in the Goals section: its header with the status actions, how it is going (ring, days left,
// pace, planned time, next task), the strip of its days, its tasks by status or by day, and what happened. Every
// load is numbered and only the latest answer is shown; actions run one at a time.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Alert, Button, Icon, OverflowMenu, TextInput, type OverflowMenuItem, enterSaves } from "../../kit";
import { addDays } from "../calendar/days";
import { clockText } from "../calendar/dayWords";
import { plainSentence } from "../plainSentence";
import { DayField, type DayFieldHandle } from "../DayField";
import { noticeGoalFinished } from "../goalNotice";
import { AddTaskForm } from "../page/AddTaskForm";
import type { GoalSectionInputs } from "../page/taskHost";
import { GOALS_CHANGED, notifyGoalsChanged, notifyTasksChanged, taskApi } from "../taskApi";
import { EMPTY_FORM } from "../taskForm";
import type { Task } from "../types";
import { Flag, StatusMark, Swatches, goalColour } from "./GoalBits";
import { DELETED_NOTICE, GoalDelete } from "./GoalDelete";
import {
  GOAL_NAME_MAX,
  PAUSED_EXPLAINED,
  addedLaterCount,
  checkGoalName,
  errorField,
  goalRowDay,
  goalRowDone,
  goalRowNotes,
  nextTask,
  plannedTimeText,
  progressCounts,
  shortDayText,
  tasksByDay,
  weekSpanLabel,
  weekdayAndDay,
  type GoalShape,
} from "./goalLabels";
import { DayStrip, DaysBox, ProgressRing, Trail } from "./GoalPageParts";
import { goalsApi, type Goal, type GoalDetail, type GoalTaskRow } from "./goalsApi";

export const LOAD_FAILED = "This goal could not be read just now. Go back and open it again.";
const UNDO_FAILED = "That could not be undone.";
const SAVE_FAILED = "That change was not saved. Try again.";

export interface GoalPageProps {
  id: number;
  inputs: GoalSectionInputs;
  /** The goals offered to the add form. */
  goals: readonly GoalShape[];
  onBack(): void;
  onGone(): void;
}

type Panel = { kind: "edit"; focus: "name" | "date" } | { kind: "delete" } | null;

export function GoalPage({ id, inputs, goals, onBack, onGone }: GoalPageProps) {
  const { today, version, onSubtitle, onChanged, onNotice } = inputs;
  const [detail, setDetail] = useState<GoalDetail | null>(null);
  const [error, setError] = useState("");
  const [taskView, setTaskView] = useState<"status" | "day">("status");
  const [closed, setClosed] = useState<Record<string, boolean>>({});
  const [panel, setPanel] = useState<Panel>(null);
  const [adding, setAdding] = useState(false);
  const [busy, setBusy] = useState(false);
  const round = useRef(0);
  const addButton = useRef<HTMLButtonElement>(null);
  const focused = useRef(false);

  const load = useCallback(() => {
    const mine = ++round.current;
    goalsApi.detail(id).then(
      (answer) => {
        if (mine !== round.current) return;
        setDetail(answer);
        setError("");
        onSubtitle(answer.goal.name);
      },
      (reason) => mine === round.current && setError(plainSentence(reason, LOAD_FAILED)),
    );
  }, [id, onSubtitle]);
  useEffect(load, [load, version]);
  useEffect(() => {
    window.addEventListener(GOALS_CHANGED, load);
    return () => {
      window.removeEventListener(GOALS_CHANGED, load);
      round.current += 1;
    };
  }, [load]);
  useEffect(() => {
    if (!detail || focused.current) return;
    focused.current = true;
    if (document.activeElement === document.body || !document.activeElement) addButton.current?.focus({ preventScroll: true });
  }, [detail]);

  const run = async (call: () => Promise<unknown>, fallback: string, notice?: { text: string; undo: () => Promise<unknown> }) => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await call();
      notifyGoalsChanged();
      notifyTasksChanged();
      onChanged();
      load();
      // A change without a notice of its own (reopen, resume) still ends the one before it: "Goal finished." with
      // its Undo must not stay on a goal that is open again.
      if (!notice) onNotice("");
      if (notice)
        onNotice(notice.text, () => {
          notice.undo().then(
            () => {
              notifyGoalsChanged();
              notifyTasksChanged();
              onChanged();
            },
            (reason) => setError(plainSentence(reason, UNDO_FAILED)),
          );
        });
    } catch (reason) {
      setError(plainSentence(reason, fallback));
    } finally {
      setBusy(false);
    }
  };

  const alert = error && (
    <Alert tone="danger" icon="info" className="gl-alert">
      {error}
    </Alert>
  );
  const back = (
    <button type="button" className="gl-link gl-back" onClick={onBack}>
      <Icon name="back" size={14} /> All goals
    </button>
  );
  if (!detail)
    return (
      <section className="gl-page">
        {back}
        {alert}
      </section>
    );

  const { goal, counts, progress } = detail;
  const rows = detail.groups.flatMap((g) => g.tasks);
  const tasks = rows.map((r) => r.task);
  const resume = () => run(() => goalsApi.resume(goal.id), "The goal could not be resumed. Try again.");
  const menu: OverflowMenuItem[] = [];
  if (goal.status === "active")
    menu.push({
      id: "pause",
      label: "Pause goal",
      icon: "pause",
      onSelect: () =>
        void run(() => goalsApi.pause(goal.id), "The goal could not be paused. Try again.", {
          text: "Goal paused.",
          undo: () => goalsApi.resume(goal.id),
        }),
    });
  if (goal.status === "paused") menu.push({ id: "resume", label: "Resume goal", icon: "play", onSelect: () => void resume() });
  if (goal.status === "done")
    menu.push({
      id: "reopen",
      label: "Reopen goal",
      icon: "refresh",
      onSelect: () => void run(() => goalsApi.reopen(goal.id), "The goal could not be opened again. Try again."),
    });
  if (goal.status !== "done")
    menu.push({
      id: "finish",
      label: "Finish goal",
      icon: "check",
      onSelect: () =>
        void run(() => goalsApi.finish(goal.id), "The goal could not be finished. Try again.", {
          text: "Goal finished.",
          undo: () => goalsApi.reopen(goal.id),
        }),
    });
  menu.push(
    { id: "rename", label: "Rename goal", icon: "pencil", onSelect: () => setPanel({ kind: "edit", focus: "name" }) },
    { id: "date", label: "Change finish-by date", icon: "calendar", onSelect: () => setPanel({ kind: "edit", focus: "date" }) },
    { id: "delete", label: "Delete goal", icon: "trash", danger: true, onSelect: () => setPanel({ kind: "delete" }) },
  );

  const inProgress = tasks.filter((t) => t.status === "in_progress").length;
  const waiting = tasks.filter((t) => t.status === "waiting").length;
  const ringCounts = progressCounts(progress.tasksTotal, progress.tasksDone, inProgress, waiting);
  const next = nextTask(tasks);
  const originals = tasks.filter((t) => t.goalScope === "original").length;

  const markNotDone = (task: Task) =>
    run(() => taskApi.setStatus(task.id, "todo", false), "That task could not be reopened. Try again.", {
      text: "Moved to To do.",
      // Done again, the task may finish its goal again: that notice replaces the one that said it was open again.
      undo: () =>
        taskApi.complete(task.id, {}, false).then((reply) => {
          if (reply.goalFinished) void noticeGoalFinished(reply.goalFinished);
        }),
    });
  const section = (key: string, heading: string, count: number, startsClosed: boolean, body: ReactNode) => {
    const isClosed = closed[key] ?? startsClosed;
    return (
      <div key={key} className="gl-group">
        <button
          type="button"
          className="gl-group-head"
          aria-expanded={!isClosed}
          onClick={() => setClosed({ ...closed, [key]: !isClosed })}
        >
          <Icon name={isClosed ? "chevron-right" : "chevron-down"} size={12} /> {heading} <span className="gl-hint">{count}</span>
        </button>
        {!isClosed && body}
      </div>
    );
  };
  const rowOf = (row: GoalTaskRow) => (
    <GoalRow key={row.task.id} row={row} today={today} inputs={inputs} busy={busy} onMarkNotDone={markNotDone} />
  );

  return (
    <section className="gl-page" aria-label={goal.name} style={goalColour(goal.colour)}>
      {back}
      <header className="gl-page-head">
        <h2 className="gl-name">
          <Flag colour={goal.colour} /> {goal.name}
        </h2>
        <span className="gl-spacer" />
        <Button ref={addButton} size="sm" variant="primary" icon="plus" aria-expanded={adding} onClick={() => setAdding(!adding)}>
          Add task
        </Button>
        <OverflowMenu label="More about this goal" items={menu} />
      </header>
      <p className="gl-hint">
        Started {shortDayText(detail.startedOn, today)} ·{" "}
        {goal.finishBy ? `Finish by ${shortDayText(goal.finishBy, today)}` : "No finish-by date"}
      </p>
      {alert}
      {goal.status === "paused" && (
        <div className="gl-banner" role="status">
          <span>{PAUSED_EXPLAINED}</span>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => void resume()}>
            Resume
          </Button>
        </div>
      )}
      {panel?.kind === "edit" && (
        <GoalEditForm
          goal={goal}
          today={today}
          focus={panel.focus}
          onClose={() => setPanel(null)}
          onSaved={() => {
            setPanel(null);
            notifyGoalsChanged();
            onChanged();
            load();
          }}
        />
      )}
      {panel?.kind === "delete" && (
        <GoalDelete
          id={goal.id}
          name={goal.name}
          taskCount={counts.total + counts.removed}
          onKeep={() => setPanel(null)}
          onDeleted={() => {
            onChanged();
            onNotice(DELETED_NOTICE);
            onGone();
          }}
          onFailed={(text) => {
            setPanel(null);
            setError(text);
          }}
        />
      )}
      {adding && (
        <AddTaskForm
          seed={{ ...EMPTY_FORM, goalId: String(goal.id) }}
          categories={inputs.categories}
          goals={goals}
          onCreated={(task) => {
            inputs.onCreated(task);
            load();
          }}
          onCategoriesChanged={onChanged}
          onNotice={(n) => onNotice(n.text, n.undo)}
          onClose={() => setAdding(false)}
        />
      )}

      <section className="gl-band" aria-label="How it is going">
        <ProgressRing counts={ringCounts} done={progress.tasksDone} total={progress.tasksTotal} />
        <DaysBox goal={goal} daysLeft={detail.daysLeft} today={today} />
        <div className="gl-band-lines">
          <p className="gl-pace">
            <Icon name="clock" size={14} /> {detail.pace.text}
          </p>
          {progress.byTime && (
            <p className="gl-planned">
              {plannedTimeText(progress.plannedMinutes, progress.plannedMinutesDone, progress.tasksTotal - progress.withLength)}
            </p>
          )}
          {next && (
            <p className="gl-next">
              <span className="gl-hint">Next up</span> <StatusMark status={next.status} /> <b>{next.title}</b>{" "}
              <span>{goalRowDay(next, today)}</span>
            </p>
          )}
        </div>
      </section>

      {detail.strip.days.length > 0 && (
        <DayStrip days={detail.strip.days} today={today} caption={weekSpanLabel(detail.strip.from, detail.strip.to)} />
      )}

      <div className="gl-columns">
        <section className="gl-tasks" aria-label="Tasks">
          <div className="gl-tasks-head">
            <h3>Tasks</h3>
            <span className="gl-hint">
              {counts.total}
              {counts.addedLater > 0 ? `, ${addedLaterCount(counts.addedLater)}` : ""}
            </span>
            <span className="gl-spacer" />
            <span role="group" aria-label="Show the tasks" className="gl-switch">
              {(["status", "day"] as const).map((v) => (
                <button key={v} type="button" aria-pressed={taskView === v} onClick={() => setTaskView(v)}>
                  {v === "status" ? "By status" : "By day"}
                </button>
              ))}
            </span>
          </div>
          {detail.groups.length === 0 ? (
            <p className="gl-hint">No tasks yet. Use Add task to put the first one here.</p>
          ) : taskView === "status" ? (
            detail.groups.map((g) =>
              section(`s:${g.status}`, g.label, g.tasks.length, g.status === "done", <ul aria-label={g.label}>{g.tasks.map(rowOf)}</ul>),
            )
          ) : (
            tasksByDay(tasks, today).map((day) => {
              const dayRows = day.tasks.map((t) => rows.find((r) => r.task.id === t.id)!);
              return section(`d:${day.date ?? ""}`, day.heading, dayRows.length, false, <ul aria-label={day.heading}>{dayRows.map(rowOf)}</ul>);
            })
          )}
        </section>
        <Trail trail={detail.trail} startedOn={detail.startedOn} originalTasks={originals} />
      </div>
    </section>
  );
}

function GoalRow({
  row,
  today,
  inputs,
  busy,
  onMarkNotDone,
}: {
  row: GoalTaskRow;
  today: string;
  inputs: GoalSectionInputs;
  busy: boolean;
  onMarkNotDone(task: Task): void;
}) {
  const { task } = row;
  const quiet = goalRowNotes(row.addedLater, row.movedCount);
  if (task.status === "done")
    return (
      <li className="gl-done-row">
        <button
          type="button"
          className="gl-done-mark"
          disabled={busy}
          aria-label={`Mark "${task.title}" not done`}
          onClick={() => onMarkNotDone(task)}
        >
          <Icon name="check" size={12} />
        </button>
        <span className="gl-done-title">{task.title}</span>
        {quiet.map((q) => (
          <span key={q} className="gl-hint">
            {" "}
            · {q}
          </span>
        ))}
        <span className="gl-hint"> {goalRowDone(task, today)}</span>
      </li>
    );
  return (
    <>
      {inputs.renderRow(task, { hideGoal: true, quiet })}
      {row.subtasks.length > 0 && (
        <li className="gl-subs">
          <ul aria-label="Sub-tasks">
            {row.subtasks.map((sub) => (
              <li key={sub.id} data-done={sub.status === "done" || undefined}>
                <StatusMark status={sub.status} /> <span className="gl-sub-title">{sub.title}</span>{" "}
                <span className="gl-hint">{subWhen(sub, today)}</span>
              </li>
            ))}
          </ul>
        </li>
      )}
    </>
  );
}

/** A sub-task's when-text: nothing without a day; Today, Tomorrow or the weekday and day, with its time. */
function subWhen(task: Task, today: string): string {
  if (!task.dueDate) return "";
  const day = task.dueDate === today ? "Today" : task.dueDate === addDays(today, 1) ? "Tomorrow" : weekdayAndDay(task.dueDate);
  return task.dueTime ? `${day}, ${clockText(task.dueTime)}` : day;
}

function GoalEditForm({
  goal,
  today,
  focus,
  onClose,
  onSaved,
}: {
  goal: Goal;
  today: string;
  focus: "name" | "date";
  onClose(): void;
  onSaved(): void;
}) {
  const [name, setName] = useState(goal.name);
  const [finishBy, setFinishBy] = useState(goal.finishBy ?? "");
  const [colour, setColour] = useState(goal.colour);
  const [nameError, setNameError] = useState("");
  const [dateError, setDateError] = useState("");
  const [dayTyping, setDayTyping] = useState(false);
  const dayField = useRef<DayFieldHandle>(null);
  const [problem, setProblem] = useState("");
  const [saving, setSaving] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  const dateField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    (focus === "name" ? nameField : dateField).current?.focus({ preventScroll: true });
  }, [focus]);

  const patchWith = (day: string) => {
    const patch: Record<string, string | null> = {};
    if (name.trim() !== goal.name) patch.name = name.trim();
    if (day !== (goal.finishBy ?? "")) patch.finishBy = day || null;
    if (colour !== goal.colour && colour) patch.colour = colour;
    return patch;
  };
  const changed = dayTyping || Object.keys(patchWith(finishBy)).length > 0;
  const earliest = goal.finishBy && goal.finishBy < today ? goal.finishBy : today;

  const save = async () => {
    if (saving || !changed) return;
    const wrong = checkGoalName(name);
    if (wrong) return setNameError(wrong);
    const day = dayTyping ? await dayField.current?.commit() : finishBy;
    if (day === null || day === undefined) return;
    const patch = patchWith(day);
    if (Object.keys(patch).length === 0) return;
    setSaving(true);
    setNameError("");
    setDateError("");
    setProblem("");
    try {
      await goalsApi.update(goal.id, patch);
      onSaved();
    } catch (reason) {
      const text = plainSentence(reason, SAVE_FAILED);
      const field = errorField(text);
      if (field === "name") setNameError(text);
      else if (field === "finishBy") setDateError(text);
      else setProblem(text);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div
      role="group"
      aria-label="Edit this goal"
      className="gl-edit"
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.stopPropagation();
        e.preventDefault();
        onClose();
      }}
    >
      <label className="gl-field">
        <span>Name</span>
        <TextInput
          ref={nameField}
          aria-label="Name"
          maxLength={GOAL_NAME_MAX}
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setNameError("");
          }}
          onKeyDown={enterSaves(() => void save())}
        />
      </label>
      {nameError && <p className="gl-error">{nameError}</p>}
      <label className="gl-field">
        <span>Finish by</span>
        <DayField
          inputRef={dateField}
          handle={dayField}
          label="Finish by"
          earliest={earliest}
          dayOnly
          placeholder="No date"
          value={finishBy}
          onChange={(day) => {
            setFinishBy(day);
            setDateError("");
          }}
          onTyping={setDayTyping}
        />
      </label>
      {dateError && <p className="gl-error">{dateError}</p>}
      <div className="gl-field" role="group" aria-label="Color">
        <span>Color</span>
        <Swatches value={colour} onChange={(c) => c && setColour(c)} />
      </div>
      {problem && (
        <p className="gl-problem" role="alert">
          {problem}
        </p>
      )}
      <div className="gl-buttons">
        <Button size="sm" variant="primary" busy={saving} disabled={!changed} onClick={() => void save()}>
          Save
        </Button>
        <Button size="sm" variant="quiet" onClick={onClose}>
          Cancel
        </Button>
      </div>
    </div>
  );
}

