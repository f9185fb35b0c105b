// The detail panel under a task row: the task in full (when, deadline, reminder, repeat, chips, notes, sub-tasks,
// who follows it up, how often it moved), the task form to edit it, and sub-tasks added, ticked and removed in
// place. Every change is followed by "vx-tasks-changed".
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../kit";
import {
  deadlineMovesText,
  deadlineText,
  followUpText,
  lengthText,
  movesText,
  overdueText,
  reminderFact,
  whenLine,
} from "./labels";
import { plainSentence } from "./plainSentence";
import { useMainPerson } from "./mainPerson";
import { markOffered, offeredIds, strictOffer } from "./strictOffer";
import { SubtaskDay } from "./SubtaskDay";
import { buildEdit, formFromTask, REMINDER_CHOICES, REPEAT_LABELS, repeatOfRule, type TaskForm } from "./taskForm";
import { TaskFormFields } from "./TaskFormFields";
import { localNow, localToday, notifyTasksChanged, taskApi } from "./taskApi";
import type { Task, TaskDetail } from "./types";

export interface TaskDetailPanelProps {
  task: Task;
  onNotice(text: string, undo?: () => void): void;
  onClose(): void;
}

// The reminder choice a sub-task's dialog starts from: that of its newest waiting offset reminder.
function choiceOf(detail: TaskDetail): string {
  const waiting = [...detail.reminders].reverse().find((r) => !r.firedAt && r.offsetMin !== null);
  if (!waiting) return "none";
  return REMINDER_CHOICES.find((c) => c.minutes === waiting.offsetMin && c.value !== "none")?.value ?? "none";
}

export function TaskDetailPanel({ task, onNotice, onClose }: TaskDetailPanelProps) {
  const [detail, setDetail] = useState<TaskDetail | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const [editing, setEditing] = useState<{ shown: TaskForm; now: TaskForm } | null>(null);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [newStep, setNewStep] = useState("");
  const sending = useRef(false);
  const mainPerson = useMainPerson();
  const [offered, setOffered] = useState(offeredIds);
  const [dayFor, setDayFor] = useState<{ step: Task; reminder: string } | null>(null);
  const today = localToday();

  const load = useCallback(() => {
    taskApi.get(task.id).then(
      (d) => {
        setDetail(d);
        setUnreadable(false);
      },
      () => setUnreadable(true),
    );
  }, [task.id]);
  useEffect(load, [load, task.updatedAt, task.openSubtasks, task.subtaskCount]);

  const changed = () => {
    notifyTasksChanged();
    load();
  };

  if (unreadable) return <p className="tk-problem">This task could not be read just now. Close it and open it again.</p>;
  if (!detail) return <div className="tk-detail" aria-busy="true" />;
  const t = detail.task;

  const save = async () => {
    if (!editing) return;
    const edit = buildEdit(editing.shown, editing.now);
    if (!edit.changed) return setEditing(null);
    setBusy(true);
    setProblem("");
    try {
      if (edit.status) await taskApi.setStatus(t.id, edit.status);
      if (Object.keys(edit.patch).length) await taskApi.update(t.id, edit.patch);
      if ("reminder" in edit.patch && edit.patch.reminder !== "none") window.dispatchEvent(new Event("vx-reminder-set"));
      setEditing(null);
      changed();
    } catch (reason) {
      setProblem(plainSentence(reason, "That change was not saved. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const step = async (run: () => Promise<unknown>, fallback: string) => {
    setProblem("");
    try {
      await run();
      changed();
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    }
  };

  const addStep = async () => {
    const title = newStep.trim();
    if (!title || sending.current) return;
    sending.current = true;
    await step(
      () => taskApi.create({ title, parentId: t.id, source: "typed", sourceText: title }),
      "That sub-task could not be added. Try again.",
    );
    setNewStep("");
    sending.current = false;
  };

  if (editing) {
    return (
      <div
        className="tk-detail"
        onKeyDown={(e) => {
          if (e.key === "Escape" && (e.target as HTMLElement).tagName !== "SELECT") setEditing(null);
        }}
      >
        <TaskFormFields form={editing.now} ownStatus={t.status} onChange={(now) => setEditing({ ...editing, now })} />
        {problem && (
          <p className="tk-problem" role="alert">
            {problem}
          </p>
        )}
        <div className="tk-detail-actions">
          <Button variant="primary" busy={busy} onClick={() => void save()}>
            Save
          </Button>
          <Button variant="quiet" onClick={() => setEditing(null)}>
            Cancel
          </Button>
        </div>
      </div>
    );
  }

  const done = detail.subtasks.filter((s) => s.status === "done").length;
  const repeat = t.parentId === null && detail.repeat ? REPEAT_LABELS[repeatOfRule(detail.repeat)] : "";
  const facts = [
    t.dueDate ? ["When", whenLine(t, today)] : null,
    t.timeboxMin ? ["Length", lengthText(t.timeboxMin)] : null,
    t.deadlineDate ? ["Deadline", overdueText({ dueDate: t.deadlineDate, dueTime: t.deadlineTime }, today, localNow()) || deadlineText(t, today)] : null,
    detail.reminders.length ? ["Reminder", reminderFact(detail.reminders, today)] : null,
    repeat ? ["Repeats", repeat] : null,
  ].filter((f): f is string[] => f !== null && f[1] !== "");
  const offer = strictOffer(t, mainPerson, offered);
  const answerOffer = async (strict: boolean) => {
    markOffered(t.id);
    setOffered(offeredIds());
    if (strict) await step(() => taskApi.setFollower(t.id, "boss"), "That change was not saved. Try again.");
  };
  const openDay = async (s: Task) => {
    let reminder = "none";
    try {
      reminder = choiceOf(await taskApi.get(s.id));
    } catch {
      // Without its reminders the dialog starts from none.
    }
    setDayFor({ step: s, reminder });
  };
  const foot = [followUpText(t, t.parentId === null ? mainPerson : null), movesText(detail.movedCount), deadlineMovesText(detail.deadlineMovedCount)].filter(
    (f) => f !== "",
  );

  return (
    <div
      className="tk-detail"
      onKeyDown={(e) => {
        if (e.key === "Escape" && (e.target as HTMLElement).tagName !== "SELECT") onClose();
      }}
    >
      <div className="tk-detail-head">
        <h3>{t.title}</h3>
        <Button
          variant="quiet"
          size="sm"
          icon="pencil"
          iconOnly
          aria-label="Edit this task"
          onClick={() => {
            const form = formFromTask(t, detail);
            setEditing({ shown: form, now: form });
          }}
        />
      </div>
      {facts.length > 0 && (
        <dl className="tk-facts-list">
          {facts.map(([name, value]) => (
            <div key={name}>
              <dt>{name}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      {t.parentId !== null && t.parentTitle && <p className="tk-dim">Step of {t.parentTitle}</p>}
      {t.parentId === null && (t.goal || t.category || t.priority) && (
        <p className="tk-chips">
          {t.goal && <span className="tk-chip-static">{t.goal}</span>}
          {t.category && <span className="tk-chip-static">{t.category}</span>}
          {t.priority && <span className="tk-chip-static">{t.priority[0].toUpperCase() + t.priority.slice(1)}</span>}
        </p>
      )}
      {t.notes && <p className="tk-notes">{t.notes}</p>}
      {offer && (
        <p className="tk-offer">
          {offer}{" "}
          <Button size="sm" onClick={() => void answerOffer(true)}>
            Use Strict
          </Button>
          <Button size="sm" variant="quiet" onClick={() => void answerOffer(false)}>
            No thanks
          </Button>
        </p>
      )}
      {t.parentId === null && (
        <section className="tk-steps" aria-label="Sub-tasks">
          <h4>{detail.subtasks.length ? `Sub-tasks, ${done} of ${detail.subtasks.length} done` : "Sub-tasks"}</h4>
          <ul>
            {detail.subtasks.map((s) => {
              const isDone = s.status === "done";
              return (
                <li key={s.id} className={isDone ? "tk-step-done" : ""}>
                  <button
                    type="button"
                    className={`tk-circle tk-circle-small${isDone ? " tk-circle-done" : ""}`}
                    aria-label={isDone ? `Mark "${s.title}" not done` : `Mark "${s.title}" done`}
                    onClick={() =>
                      void step(
                        () => (isDone ? taskApi.setStatus(s.id, "todo") : taskApi.complete(s.id, {})),
                        "That sub-task could not be changed. Try again.",
                      )
                    }
                  />
                  <span className="tk-step-title">{s.title}</span>
                  {s.dueDate ? (
                    <button
                      type="button"
                      className="tk-chip"
                      disabled={isDone}
                      aria-label={`Change the day of "${s.title}"`}
                      onClick={() => void openDay(s)}
                    >
                      {whenLine(s, today)}
                    </button>
                  ) : (
                    !isDone && (
                      <button
                        type="button"
                        className="tk-link"
                        aria-label={`Add a day to "${s.title}"`}
                        onClick={() => void openDay(s)}
                      >
                        Add a day
                      </button>
                    )
                  )}
                  {!isDone && (
                    <Button
                      variant="quiet"
                      size="sm"
                      icon="x"
                      iconOnly
                      aria-label={`Remove "${s.title}"`}
                      onClick={() => void step(() => taskApi.remove(s.id), "That sub-task could not be removed. Try again.")}
                    />
                  )}
                </li>
              );
            })}
          </ul>
          {dayFor && (
            <SubtaskDay
              step={dayFor.step}
              parentTitle={t.title}
              reminder={dayFor.reminder}
              onClose={() => setDayFor(null)}
              onDone={(text, undo) => {
                setDayFor(null);
                onNotice(text, () => {
                  undo();
                  changed();
                });
                changed();
              }}
            />
          )}
          <input
            className="k-input"
            placeholder="Add a sub-task"
            aria-label="Add a sub-task"
            maxLength={120}
            value={newStep}
            onChange={(e) => setNewStep(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void addStep();
              }
            }}
          />
          {detail.subtasks.length > 0 && (
            <p className="tk-dim">Category, goal and priority come from the task. A sub-task cannot have its own.</p>
          )}
        </section>
      )}
      {foot.length > 0 && <p className="tk-dim">{foot.join(" · ")}</p>}
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
    </div>
  );
}
