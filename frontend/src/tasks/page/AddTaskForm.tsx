// The tasks page's form for a new task: a title that may carry "#category" and "@goal" tags (goals offered while an
// "@" is typed), the task form's fields under "Details", the note against the deadline with its suggested start,
// and the preview of when the reminder goes off. Started from a seed; reports the created task and its closing.
// The title goes through the shared safety guard: a crisis answer clears it and shows help instead of saving.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { Button, Popover, TextInput } from "../../kit";
import {
  SUGGEST_DELAY_MS,
  deadlineNote,
  reminderPreview,
  startSetSentence,
  suggestionKey,
  type SuggestedStart,
} from "../deadline";
import { activeGoalsInOrder, type GoalShape } from "../goals/goalLabels";
import { whenLine } from "../labels";
import { plainSentence } from "../plainSentence";
import { HelpCard, useSafetyGuard } from "../safetyGuard";
import { useRemindAtTaskTime } from "../followSwitches";
import { GoalSuggestionList, useGoalSuggestions } from "../GoalSuggestions";
import { ReadingChips, ReadingChoices } from "../ReadingChips";
import { goalTagNote, tagChips } from "../tags";
import { TaskFormFields } from "../TaskFormFields";
import { localNow, localToday, taskApi } from "../taskApi";
import { useLineReading } from "../phrases/lineReading";
import type { Choices, OpenChoice } from "../phrases/answer";
import { carriesReminder, lineTags, quickAddInput, readingView } from "../../taskadd/taskAddModel";
import { notifyReminderSet } from "../followups/followUpOps";
import { EMPTY_FORM, buildNewTask, reminderMinutes, shownReminder, type TaskForm } from "../taskForm";
import type { Category, Task } from "../types";
import type { Notice } from "./NoticeLine";

export type { Notice };

export interface AddTaskFormProps {
  seed?: TaskForm;
  categories: readonly Category[];
  goals: readonly GoalShape[];
  onCreated: (task: Task) => void;
  onCategoriesChanged?: () => void;
  onNotice?: (notice: Notice) => void;
  onClose?: () => void;
}

/** The suggested start for the form's deadline, asked 200 ms after the triple settles, once per triple. */
function useSuggestion(form: TaskForm): [SuggestedStart | null, () => void] {
  const key = suggestionKey(form);
  const answers = useRef(new Map<string, SuggestedStart>());
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!key || answers.current.has(key)) return;
    const [date, time, length] = key.split(" ");
    const timer = window.setTimeout(() => {
      taskApi
        .suggestStart(date, time, Number(length))
        .then((reply) => {
          answers.current.set(key, reply as unknown as SuggestedStart);
          setTick((n) => n + 1);
        })
        .catch(() => undefined);
    }, SUGGEST_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [key]);
  const answer = key && !dismissed.has(key) ? (answers.current.get(key) ?? null) : null;
  return [answer, () => key && setDismissed((d) => new Set(d).add(key))];
}

/** The new task with what the reading of the typed line understood (`read`), where Details left that part open. */
function withReading(own: Record<string, unknown>, read: Record<string, unknown>, chosenReminder: string): Record<string, unknown> {
  const input: Record<string, unknown> = { ...own, title: read.title, dueDate: read.dueDate, dueTime: read.dueTime };
  if (own.timeboxMin === undefined && read.timeboxMin !== undefined) {
    input.timeboxMin = read.timeboxMin;
    input.timeboxStart = read.timeboxStart;
  } else if (own.timeboxMin !== undefined) {
    input.timeboxStart = read.dueTime;
  }
  if (own.repeat === null) input.repeat = read.repeat;
  // A reminder chosen under Details goes with the day the line gave; else the one the line said, if any.
  input.reminder = chosenReminder && read.dueDate ? chosenReminder : read.reminder;
  if (read.deadlineDate) {
    input.deadlineDate = read.deadlineDate;
    input.deadlineTime = read.deadlineTime;
  }
  if (input.repeat) delete input.goalId;
  input.sourceText = read.sourceText;
  return input;
}

/** A sentence that stops the add, shown as it is. */
class Problem extends Error {}

const now = () => ({ today: localToday(), time: localNow() });

export function AddTaskForm({
  seed = EMPTY_FORM,
  categories,
  goals,
  onCreated,
  onCategoriesChanged,
  onNotice,
  onClose,
}: AddTaskFormProps) {
  const [form, setForm] = useState<TaskForm>({ ...seed });
  const [details, setDetails] = useState(false);
  const [error, setError] = useState("");
  // The readings offered when the line left a day or a time open, until the line changes.
  const [choice, setChoice] = useState<OpenChoice | null>(null);
  const [busy, setBusy] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  // The line in the field now, which an add that waited on the reader compares with the line it took.
  const typed = useRef(form.title);
  typed.current = form.title;
  const today = localToday();
  const active = activeGoalsInOrder(goals);
  const remindAtTaskTime = useRemindAtTaskTime();
  const suggestions = useGoalSuggestions(form.title, active, (title) => setForm({ ...form, title }));
  const guard = useSafetyGuard(form.title, () => setForm((current) => ({ ...current, title: "" })));

  const tags = lineTags(form.title, categories, goals);
  const { category, known, goal } = tags;
  const afterCategory = category ? category.title : form.title;
  // A day or time set under Details is the task's own; without one, the typed line is read as the quick-add window
  // reads it, for its day, time, length, repeat and reminder.
  const readsLine = !form.dueDate && !form.dueTime && !form.deadlineDate;
  const { reading, answerFor } = useLineReading(tags.line, !readsLine);
  const repeating = form.repeat !== "none";
  const view = readingView(tags, readsLine ? reading : null, now(), remindAtTaskTime, suggestions.offered !== null);
  const goalNote = repeating ? goalTagNote(goal, true, suggestions.offered !== null) : view.note;
  const [suggestion, dismissSuggestion] = useSuggestion(form);
  const note = deadlineNote(form, suggestion, today);
  const preview = reminderPreview(form, reminderMinutes(shownReminder(form, remindAtTaskTime)), today);

  const takeStart = (date: string, time: string) => {
    const before = form;
    const next = { ...form, dueDate: date, dueTime: time, reminder: "at_time", reminderBase: "start" as const };
    setForm(next);
    onNotice?.({ text: startSetSentence(whenLine({ dueDate: date, dueTime: time, timeboxMin: null }, today)), undo: () => setForm(before) });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void add();
  };

  const add = async (choices: Choices = {}) => {
    if (form.title.trim() === "" || busy || guard.card) return;
    setBusy(true);
    setError("");
    setChoice(null);
    try {
      if (!(await guard.ensureSafe(form.title))) return;
      const plan = readsLine ? quickAddInput(form.title, tags, await answerFor(tags.line), now(), choices) : null;
      if (plan && "problem" in plan) {
        // A line changed while it was read asks nothing of the line it was.
        if (typed.current !== form.title) return;
        setChoice(plan.choice ?? null);
        throw new Problem(plan.problem);
      }
      let categoryId = form.categoryId;
      if (category && !(plan && plan.reminderItem)) {
        const found = known ?? (await taskApi.createCategory(category.name, null));
        categoryId = String(found.id);
        if (!known) onCategoriesChanged?.();
      }
      const title = goal.goal ? goal.title : afterCategory;
      const goalId = goal.goal && !repeating ? String(goal.goal.id) : form.goalId;
      const own = buildNewTask({ ...form, title, categoryId, goalId });
      const input = !plan ? own : plan.reminderItem ? plan.input : withReading(own, plan.input, form.reminder);
      const created = await taskApi.create(input);
      // Words typed while the task was being added are the next line, kept.
      setForm({ ...seed, ...(typed.current !== form.title && { title: typed.current }) });
      onCreated(created);
      const said = readsLine ? (input.reminder as string | null) : shownReminder(form, remindAtTaskTime);
      if (carriesReminder(created, said, remindAtTaskTime)) notifyReminderSet();
      titleRef.current?.focus();
    } catch (reason) {
      setError(reason instanceof Problem ? reason.message : plainSentence(reason, "The task could not be added just now."));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape" && !event.defaultPrevented && onClose) onClose();
  };

  if (guard.card) {
    const okay = () => {
      guard.dismiss();
      titleRef.current?.focus();
    };
    return (
      <div className="vx-add-task">
        <HelpCard card={guard.card} onOkay={okay} />
      </div>
    );
  }

  return (
    <form className="vx-add-task" onSubmit={submit} onKeyDown={onKey} aria-label="Add a task">
      <div className="vx-add-task-row">
        <TextInput
          ref={titleRef}
          aria-label="New task"
          placeholder="Add a task, like: Call the bank tomorrow #Home"
          value={form.title}
          onChange={(e) => {
            setForm({ ...form, title: e.target.value });
            setError("");
            setChoice(null);
          }}
          onKeyDown={suggestions.onKeyDown}
        />
        <Button variant="quiet" size="sm" aria-expanded={details} onClick={() => setDetails(!details)}>
          Details
        </Button>
        <Button type="submit" variant="primary" size="sm" busy={busy} disabled={form.title.trim() === ""}>
          Add
        </Button>
      </div>
      {suggestions.offered && (
        <Popover label="Goals" anchor={titleRef.current} keep={titleRef.current} placement="dropdown" onClose={suggestions.close}>
          <GoalSuggestionList state={suggestions} />
        </Popover>
      )}
      <ReadingChips
        chips={
          readsLine
            ? view.chips
            : tagChips(category ? { name: category.name, known } : null, goal.goal && !repeating ? goal.goal.name : null)
        }
      />
      {goalNote && <p className="vx-add-task-note">{goalNote}</p>}
      {details && (
        <TaskFormFields form={form} onChange={setForm} categories={[...categories]} autoFocus="start" />
      )}
      {note && (
        <div className={`vx-add-task-note${note.warning ? " is-warning" : ""}`} role="status">
          <span>{note.text}</span>
          {note.fix && (
            <Button size="sm" variant="secondary" onClick={() => takeStart(note.fix!.date, note.fix!.time)}>
              {note.fix.label}
            </Button>
          )}
          {!note.warning && (
            <Button size="sm" variant="quiet" onClick={dismissSuggestion}>
              Not now
            </Button>
          )}
        </div>
      )}
      {details && preview && <p className="vx-add-task-preview">{preview}</p>}
      {error && (
        <p className="k-error" role="alert">
          {error}
        </p>
      )}
      {choice && <ReadingChoices choice={choice} busy={busy} onPick={(picked) => void add(picked)} />}
    </form>
  );
}
