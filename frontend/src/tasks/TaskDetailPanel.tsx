// The detail panel of a task: the task in full (when, deadline, reminder, repeat, chips, notes, sub-tasks, who
// follows it up, how often it moved), the task form to edit it, and sub-tasks added, ticked, dated and removed in
// place. Under a row its head is the title with an edit button; a host that hands it a status control (the side
// panel) gets the inline look: the title, the status pill with the facts, and "Edit" at the foot.
// Every change is followed by "vx-tasks-changed".
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, enterSaves } from "../kit";
import { editFormOf, movedNotice, reminderChoiceOf } from "./detailRules";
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
import { SubtaskDay, SubtaskDayChips } from "./SubtaskDay";
import { buildEdit, REPEAT_LABELS, repeatOfRule, STATUS_LABELS, type TaskForm } from "./taskForm";
import { TaskFormFields } from "./TaskFormFields";
import { localNow, localToday, notifyTasksChanged, taskApi } from "./taskApi";
import type { Category, Task, TaskDetail } from "./types";

export const EDIT_NOT_SAVED = "That change was not saved. Try again.";
export const DETAIL_UNREADABLE = "This task could not be read just now. Close it and open it again.";

/** A host's way to change the task's status; the panel reads the task again once a call has settled. */
export interface StatusControl {
  status(task: Task, next: string): Promise<unknown> | void;
  done(task: Task): Promise<unknown> | void;
}

export type EditFocus = "title" | "start" | "end";

export interface TaskDetailPanelProps {
  task: Task;
  categories?: readonly Category[];
  /** Put the focus in the new-sub-task field once the detail is read (again when the value changes). */
  focusNewStep?: boolean | number;
  /** Start in edit mode once the detail is read; a new `editRequest` value asks again. */
  startEditing?: boolean;
  editRequest?: number;
  /** The field the form focuses when it opens on the host's request. */
  editFocus?: EditFocus;
  onChanged?(): void;
  onClose(): void;
  onManageCategories?(): void;
  onNotice(text: string, undo?: () => void): void;
  /** Given: the inline look. */
  statusControl?: StatusControl;
}

const PILL_STATUSES = ["todo", "in_progress", "waiting", "someday", "done"] as const;

/** Escape closes, except while a drop-down list has the focus; it goes no further than the panel. */
function onEscape(run: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== "Escape" || (e.target as HTMLElement).tagName === "SELECT") return;
    e.preventDefault();
    run();
  };
}

export function TaskDetailPanel({
  task,
  categories = [],
  focusNewStep,
  startEditing = false,
  editRequest = 0,
  editFocus = "title",
  onChanged,
  onClose,
  onManageCategories,
  onNotice,
  statusControl,
}: TaskDetailPanelProps) {
  const [detail, setDetail] = useState<TaskDetail | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  // `asked` counts the host's asks while the form is open: each one draws the fields again to take the focus.
  const [editing, setEditing] = useState<{ shown: TaskForm; now: TaskForm; focus: EditFocus; asked: number } | null>(null);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [newStep, setNewStep] = useState("");
  const sending = useRef(false);
  const mainPerson = useMainPerson();
  const [offered, setOffered] = useState(offeredIds);
  const [dayFor, setDayFor] = useState<{ step: Task; reminder: string } | null>(null);
  const [stepReminders, setStepReminders] = useState<Record<number, string>>({});
  const reads = useRef(0);
  const askedEdit = useRef<number | null>(null);
  const editingNow = useRef(false);
  editingNow.current = editing !== null;
  const stepField = useRef<HTMLInputElement>(null);
  const today = localToday();

  const load = useCallback(() => {
    const read = ++reads.current;
    taskApi.get(task.id).then(
      (d) => {
        if (read !== reads.current) return;
        setDetail(d);
        setUnreadable(false);
        // The bell beside a dated sub-task's day needs that sub-task's own reminders.
        const dated = d.subtasks.filter((s) => s.dueDate);
        void Promise.all(
          dated.map((s) => taskApi.get(s.id).then((sd) => [s.id, reminderChoiceOf(sd.reminders)] as const, () => null)),
        ).then((pairs) => {
          if (read === reads.current) setStepReminders(Object.fromEntries(pairs.filter((p) => p !== null)));
        });
      },
      () => read === reads.current && setUnreadable(true),
    );
  }, [task.id]);
  useEffect(load, [load, task.updatedAt, task.openSubtasks, task.subtaskCount]);

  const loaded = detail !== null;
  const startEdit = useCallback((d: TaskDetail, focus: EditFocus) => {
    const form = editFormOf(d);
    setProblem("");
    setEditing({ shown: form, now: form, focus, asked: 0 });
  }, []);
  useEffect(() => {
    if (!detail || detail.task.id !== task.id || !startEditing || askedEdit.current === editRequest) return;
    askedEdit.current = editRequest;
    // An open form keeps what was typed in it; only the focus moves to the field asked for.
    if (editingNow.current) setEditing((was) => was && { ...was, focus: editFocus, asked: was.asked + 1 });
    else startEdit(detail, editFocus);
  }, [detail, task.id, startEditing, editRequest, editFocus, startEdit]);
  useEffect(() => {
    if (loaded && focusNewStep) stepField.current?.focus();
  }, [loaded, focusNewStep]);

  const changed = () => {
    notifyTasksChanged();
    onChanged?.();
    load();
  };

  if (unreadable) return <p className="tk-problem">{DETAIL_UNREADABLE}</p>;
  if (!detail) return <div className="tk-detail" aria-busy="true" />;
  const t = detail.task;

  const save = async () => {
    if (!editing) return;
    const edit = buildEdit(editing.shown, editing.now);
    if (!edit.changed) return setEditing(null);
    const moved = movedNotice(t, edit.patch, today);
    setBusy(true);
    setProblem("");
    try {
      if (edit.status) await taskApi.setStatus(t.id, edit.status);
      if (Object.keys(edit.patch).length) await taskApi.update(t.id, edit.patch);
      if ("reminder" in edit.patch && edit.patch.reminder !== "none") window.dispatchEvent(new Event("vx-reminder-set"));
      setEditing(null);
      changed();
      if (moved)
        onNotice(moved.text, () =>
          taskApi.update(t.id, moved.undo).then(changed, (reason) => setProblem(plainSentence(reason, EDIT_NOT_SAVED))),
        );
    } catch (reason) {
      setProblem(plainSentence(reason, EDIT_NOT_SAVED));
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

  const problemLine = problem && (
    <p className="tk-problem" role="alert">
      {problem}
    </p>
  );

  if (editing) {
    return (
      <div className="tk-detail" onKeyDown={onEscape(() => setEditing(null))}>
        <TaskFormFields
          key={editing.asked}
          form={editing.now}
          ownStatus={t.status}
          categories={categories}
          subtask={t.parentId !== null}
          autoFocus={editing.focus}
          onChange={(now) => setEditing({ ...editing, now })}
        />
        {problemLine}
        <div className="tk-detail-actions">
          <Button variant="primary" busy={busy} onClick={() => void save()}>
            Save
          </Button>
          <Button variant="quiet" onClick={() => setEditing(null)}>
            Cancel
          </Button>
          {onManageCategories && (
            <Button variant="quiet" onClick={onManageCategories}>
              Manage categories
            </Button>
          )}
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
    if (strict) await step(() => taskApi.setFollower(t.id, "boss"), EDIT_NOT_SAVED);
  };
  const openDay = async (s: Task) => {
    let reminder = stepReminders[s.id];
    if (reminder === undefined) {
      reminder = "none";
      try {
        reminder = reminderChoiceOf((await taskApi.get(s.id)).reminders);
      } catch {
        // Without its reminders the dialog starts from none.
      }
    }
    setDayFor({ step: s, reminder });
  };
  const setStatus = (next: string) => {
    if (!statusControl || next === t.status) return;
    const call = next === "done" ? statusControl.done(t) : statusControl.status(t, next);
    void Promise.resolve(call).finally(load);
  };
  const foot = [followUpText(t, t.parentId === null ? mainPerson : null), movesText(detail.movedCount), deadlineMovesText(detail.deadlineMovedCount)].filter(
    (f) => f !== "",
  );
  const factList = facts.length > 0 && (
    <dl className="tk-facts-list">
      {facts.map(([name, value]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );

  return (
    <div className={`tk-detail${statusControl ? " tk-detail-inline" : ""}`} onKeyDown={onEscape(onClose)}>
      {statusControl ? (
        <div className="tk-detail-facts">
          <h3>{t.title}</h3>
          <select className="tk-pill" aria-label="Status" value={t.status} onChange={(e) => setStatus(e.target.value)}>
            {PILL_STATUSES.map((s) => (
              <option key={s} value={s}>
                {STATUS_LABELS[s]}
              </option>
            ))}
          </select>
          {factList}
        </div>
      ) : (
        <>
          <div className="tk-detail-head">
            <h3>{t.title}</h3>
            <Button
              variant="quiet"
              size="sm"
              icon="pencil"
              iconOnly
              aria-label="Edit this task"
              onClick={() => startEdit(detail, "title")}
            />
          </div>
          {factList}
        </>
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
                  <SubtaskDayChips step={s} today={today} reminder={stepReminders[s.id]} onOpen={() => void openDay(s)} />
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
                  undo().then(changed, (reason) => setProblem(plainSentence(reason, "That day was not saved. Try again.")));
                });
                changed();
              }}
            />
          )}
          <input
            ref={stepField}
            className="k-input"
            placeholder="Add a sub-task"
            aria-label="Add a sub-task"
            maxLength={120}
            value={newStep}
            onChange={(e) => setNewStep(e.target.value)}
            onKeyDown={enterSaves(() => void addStep())}
          />
          {detail.subtasks.length > 0 && (
            <p className="tk-dim">Category, goal and priority come from the task. A sub-task cannot have its own.</p>
          )}
        </section>
      )}
      {(foot.length > 0 || statusControl) && (
        <div className="tk-detail-foot">
          {foot.length > 0 && <p className="tk-dim">{foot.join(" · ")}</p>}
          {statusControl && (
            <Button size="sm" variant="quiet" onClick={() => startEdit(detail, "title")}>
              Edit
            </Button>
          )}
        </div>
      )}
      {problemLine}
    </div>
  );
}
