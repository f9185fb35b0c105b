// The fields of the task form over the model of taskForm.ts: one controlled record, changed a field at a time.
// The page that hosts the form decides when to build a new task or an edit from it. The reminder and the end
// check-in show the window's follow-up switches while the task has no choice of its own.
import { FormField, Select, TextArea, TextInput, Toggle } from "../kit";
import { reminderOptions } from "./detailRules";
import { voiceLabel } from "./followups/followups";
import { GoalChoice } from "./goals/GoalChoice";
import { useEndCheckinDefault, useRemindAtTaskTime } from "./followSwitches";
import { readLength, lengthText } from "./length";
import {
  FORM_FOLLOWERS,
  REPEAT_KINDS,
  REPEAT_LABELS,
  lengthChoices,
  shownReminder,
  statusChoices,
  type TaskForm,
} from "./taskForm";

export interface TaskFormFieldsProps {
  form: TaskForm;
  onChange: (form: TaskForm) => void;
  /** The task's own status when editing ("someday" or "done" adds it as a fourth choice). */
  ownStatus?: string;
  categories?: readonly { id: number; name: string }[];
  autoFocus?: "title" | "start" | "end";
  /** A sub-task takes the goal of its task: the goal choice is shown disabled. */
  subtask?: boolean;
}

export function TaskFormFields({
  form,
  onChange,
  ownStatus = "todo",
  categories = [],
  autoFocus = "title",
  subtask = false,
}: TaskFormFieldsProps) {
  const set = <K extends keyof TaskForm>(key: K, value: TaskForm[K]) => onChange({ ...form, [key]: value });
  const length = readLength(form.length);
  const ownLength = length.minutes;
  const remindAtTaskTime = useRemindAtTaskTime();
  const endCheckinDefault = useEndCheckinDefault();
  return (
    <div className="tk-form-fields">
      <FormField label="Title">
        <TextInput
          value={form.title}
          autoFocus={autoFocus === "title"}
          onChange={(e) => set("title", e.target.value)}
        />
      </FormField>
      <FormField label="Notes">
        <TextArea value={form.notes} rows={3} onChange={(e) => set("notes", e.target.value)} />
      </FormField>
      <div className="tk-form-row">
        <FormField label="Day">
          <TextInput
            type="date"
            value={form.dueDate}
            autoFocus={autoFocus === "start"}
            onChange={(e) => set("dueDate", e.target.value)}
          />
        </FormField>
        <FormField label="Time">
          <TextInput type="time" value={form.dueTime} onChange={(e) => set("dueTime", e.target.value)} />
        </FormField>
        <FormField label="Length" error={length.error ?? undefined}>
          <TextInput
            value={form.length}
            autoFocus={autoFocus === "end"}
            list="tk-lengths"
            placeholder="e.g. 45 or 1h 30"
            onChange={(e) => set("length", e.target.value)}
          />
          <datalist id="tk-lengths">
            {lengthChoices(ownLength).map((m) => (
              <option key={m} value={String(m)} label={lengthText(m)} />
            ))}
          </datalist>
        </FormField>
      </div>
      {ownLength !== null && (
        <div className="tk-form-row tk-form-switch">
          <Toggle
            label="Check in when it ends"
            on={form.endCheckin ?? endCheckinDefault}
            onChange={(on) => set("endCheckin", on)}
          />
          <span aria-hidden="true">Check in when it ends</span>
        </div>
      )}
      <div className="tk-form-row">
        <FormField label="Repeat">
          <Select value={form.repeat} onChange={(e) => set("repeat", e.target.value)} disabled={!form.dueDate}>
            {["none", ...REPEAT_KINDS, ...(form.repeat === "custom" ? ["custom"] : [])].map((kind) => (
              <option key={kind} value={kind} disabled={kind === "custom"}>
                {REPEAT_LABELS[kind]}
              </option>
            ))}
          </Select>
        </FormField>
        <FormField label="Reminder">
          <Select value={shownReminder(form, remindAtTaskTime)} onChange={(e) => set("reminder", e.target.value)}>
            {reminderOptions(shownReminder(form, remindAtTaskTime)).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </Select>
        </FormField>
        <FormField label="Status">
          <Select value={form.status} onChange={(e) => set("status", e.target.value)}>
            {statusChoices(ownStatus).map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </Select>
        </FormField>
      </div>
      <div className="tk-form-row">
        <FormField label="Deadline">
          <TextInput
            type="date"
            value={form.deadlineDate}
            disabled={form.repeat !== "none"}
            onChange={(e) => set("deadlineDate", e.target.value)}
          />
        </FormField>
        <FormField label="Deadline time">
          <TextInput
            type="time"
            value={form.deadlineTime}
            disabled={form.repeat !== "none"}
            onChange={(e) => set("deadlineTime", e.target.value)}
          />
        </FormField>
      </div>
      <div className="tk-form-row">
        <FormField label="Category">
          <Select value={form.categoryId} onChange={(e) => set("categoryId", e.target.value)}>
            <option value="">No category</option>
            {categories.map((c) => (
              <option key={c.id} value={String(c.id)}>
                {c.name}
              </option>
            ))}
          </Select>
        </FormField>
        <FormField label="Follow-up">
          <Select value={form.follower} onChange={(e) => set("follower", e.target.value)}>
            <option value="">Main person</option>
            {FORM_FOLLOWERS.map((p) => (
              <option key={p} value={p}>
                {voiceLabel(p)}
              </option>
            ))}
          </Select>
        </FormField>
      </div>
      <div className="tk-form-row tk-form-goal">
        <GoalChoice
          value={form.goalId}
          onChange={(goalId) => set("goalId", goalId)}
          repeating={form.repeat !== "none"}
          subtask={subtask}
        />
      </div>
    </div>
  );
}
