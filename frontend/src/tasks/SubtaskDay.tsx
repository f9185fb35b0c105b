// The day of a sub-task: its chips in the sub-task list (the day, and a bell with its reminder) and the small dialog
// that gives it a day, start, length and reminder, saved as a patch of what changed with an undo.
import { clockText } from "../state/clock";
import { useEffect, useRef, useState } from "react";
import { Button, Icon, Select, TextInput } from "../kit";
import { reminderChoiceWords, reminderOptions } from "./detailRules";
import { dateLabel, lengthText, whenLine } from "./labels";
import { plainSentence } from "./plainSentence";
import { lengthChoices, REMINDER_CHOICES } from "./taskForm";
import { localToday, taskApi } from "./taskApi";
import type { Task } from "./types";

export interface DayForm {
  dueDate: string;
  dueTime: string;
  length: string;
  reminder: string;
}

function effective(f: DayForm): DayForm {
  if (!f.dueDate) return { dueDate: "", dueTime: "", length: "", reminder: "none" };
  return f.dueTime ? f : { ...f, length: "" };
}

/** The patch of what changed between two day forms, or a refusal sentence. */
export function dayPatch(before: DayForm, now: DayForm): Record<string, unknown> | string {
  if (!now.dueDate && (now.dueTime || (now.reminder && now.reminder !== "none"))) return "Pick a day first.";
  const a = effective(before);
  const b = effective(now);
  const patch: Record<string, unknown> = {};
  if (a.dueDate !== b.dueDate) patch.dueDate = b.dueDate || null;
  if (a.dueTime !== b.dueTime) patch.dueTime = b.dueTime || null;
  if (a.length !== b.length || (b.length && a.dueTime !== b.dueTime)) {
    patch.timeboxMin = b.length ? Number(b.length) : null;
    patch.timeboxStart = b.length ? b.dueTime || null : null;
  }
  if (b.dueDate && a.reminder !== b.reminder) patch.reminder = b.reminder;
  return patch;
}

/** The choices the backend takes back in an undo: the listed ones and none. */
const sendable = (choice: string) => REMINDER_CHOICES.some((c) => c.value === choice);

/**
 * The patch that puts a sub-task's day back after `patch` was saved: its old day, start and length, and its old
 * reminder when the patch changed it or took the day (and with it the reminder) off.
 */
export function dayUndoPatch(step: Pick<Task, "dueDate" | "dueTime" | "timeboxMin" | "timeboxStart">, before: DayForm, patch: Record<string, unknown>) {
  const undo: Record<string, unknown> = {
    dueDate: step.dueDate,
    dueTime: step.dueTime,
    timeboxMin: step.timeboxMin,
    timeboxStart: step.timeboxStart,
  };
  const reminderGone = "reminder" in patch || (patch.dueDate === null && before.reminder !== "none");
  if (step.dueDate && reminderGone && sendable(before.reminder)) undo.reminder = before.reminder;
  return undo;
}

export interface SubtaskDayChipsProps {
  step: Task;
  today: string;
  /** The sub-task's reminder choice, once read ("none" or unknown: no bell). */
  reminder: string | undefined;
  onOpen(): void;
}

/** The day chip (or "Add a day") of a sub-task, and the bell with its reminder beside the day. */
export function SubtaskDayChips({ step, today, reminder, onOpen }: SubtaskDayChipsProps) {
  const done = step.status === "done";
  if (!step.dueDate) {
    if (done) return null;
    return (
      <button type="button" className="tk-link" aria-label={`Add a day to "${step.title}"`} onClick={onOpen}>
        Add a day
      </button>
    );
  }
  const bell = reminder ? reminderChoiceWords(reminder) : "";
  return (
    <>
      <button type="button" className="tk-chip" disabled={done} aria-label={`Change the day of "${step.title}"`} onClick={onOpen}>
        <Icon name="calendar" size={12} aria-hidden="true" /> {whenLine(step, today)}
      </button>
      {bell && (
        <span className="tk-chip-static tk-bell" title="Reminder">
          <Icon name="bell" size={12} aria-hidden="true" /> {bell}
        </span>
      )}
    </>
  );
}

export interface SubtaskDayProps {
  step: Task;
  parentTitle: string;
  reminder: string;
  /** Saved: the notice and its undo (which the host runs and reports). */
  onDone(notice: string, undo: () => Promise<unknown>): void;
  onClose(): void;
}

export function SubtaskDay({ step, parentTitle, reminder, onDone, onClose }: SubtaskDayProps) {
  const start: DayForm = {
    dueDate: step.dueDate ?? "",
    dueTime: step.dueTime ?? "",
    length: step.timeboxMin ? String(step.timeboxMin) : "",
    reminder,
  };
  const [form, setForm] = useState(start);
  const [problem, setProblem] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const set = (key: keyof DayForm, value: string) => setForm((f) => ({ ...f, [key]: value }));

  useEffect(() => {
    const outside = (e: PointerEvent) => !box.current?.contains(e.target as Node) && onClose();
    const close = () => onClose();
    document.addEventListener("pointerdown", outside);
    window.addEventListener("resize", close);
    window.addEventListener("scroll", close, true);
    return () => {
      document.removeEventListener("pointerdown", outside);
      window.removeEventListener("resize", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [onClose]);

  const patch = dayPatch(start, form);
  const changed = typeof patch === "string" || Object.keys(patch).length > 0;
  const save = async () => {
    if (typeof patch === "string") return setProblem(patch);
    try {
      await taskApi.update(step.id, patch);
      const undoPatch = dayUndoPatch(step, start, patch);
      const today = localToday();
      const words = form.dueDate
        ? `Set for ${dateLabel(form.dueDate, today)}${form.dueTime ? `, ${clockText(form.dueTime)}` : ""}.`
        : "Day taken off.";
      onDone(words, () => taskApi.update(step.id, undoPatch));
    } catch (reason) {
      setProblem(plainSentence(reason, "That day was not saved. Try again."));
    }
  };

  return (
    <div
      ref={box}
      className="tk-daybox"
      role="dialog"
      aria-label={parentTitle ? `step of ${parentTitle}` : "A day for this step"}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <p className="tk-dim">{parentTitle ? `step of ${parentTitle}` : "A day for this step"}</p>
      <label>
        Day <TextInput type="date" value={form.dueDate} onChange={(e) => set("dueDate", e.target.value)} />
      </label>
      <label>
        Start{" "}
        <TextInput
          type="time"
          value={form.dueTime}
          disabled={!form.dueDate}
          title={form.dueDate ? undefined : "Day first"}
          onChange={(e) => set("dueTime", e.target.value)}
        />
      </label>
      <label>
        Length{" "}
        <Select value={form.length} disabled={!form.dueTime} onChange={(e) => set("length", e.target.value)}>
          <option value="">{form.dueTime ? "Not set" : "Time first"}</option>
          {lengthChoices(step.timeboxMin).map((m) => (
            <option key={m} value={String(m)}>
              {lengthText(m)}
            </option>
          ))}
        </Select>
      </label>
      <label>
        Reminder{" "}
        <Select value={form.reminder} onChange={(e) => set("reminder", e.target.value)}>
          {reminderOptions(start.reminder).map((c) => (
            <option key={c.value} value={c.value}>
              {c.value === "none" && !form.dueDate ? "Set a day first" : c.label}
            </option>
          ))}
        </Select>
      </label>
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      <div className="tk-detail-actions">
        {changed && (
          <Button size="sm" variant="primary" onClick={() => void save()}>
            Save
          </Button>
        )}
        <Button size="sm" variant="quiet" onClick={onClose}>
          Cancel
        </Button>
        {step.dueDate && form.dueDate && (
          <Button size="sm" variant="quiet" onClick={() => setForm({ dueDate: "", dueTime: "", length: "", reminder: "none" })}>
            Take the day off
          </Button>
        )}
      </div>
    </div>
  );
}
