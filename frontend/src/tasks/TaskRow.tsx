// One open task in a list: the status circle (a click completes, a long press or right-click opens the status
// menu), the title that opens the detail panel, the facts, the star and the row menu, with the completion flow:
// saving, blocked by open sub-tasks, noted (the note box), folding, and the undo offered on the circle. A row that
// leaves while its note holds words hands the note to the page (carry), which shows it again.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../kit";
import { colourValue } from "./calendar/taskShape";
import type { CarriedNote } from "./CarriedNote";
import { prefersReducedMotion } from "./drag/dragEngine";
import { addDays, movedToStatusText, movedToText, rowDate, type Section } from "./labels";
import { completeTask, takeBack, UNDO_FAILED, UNDO_OFFERED_MS, type CompletionRecord } from "./completionUndo";
import { noticeGoalFinished } from "./goalNotice";
import { hasWords, NoteBox } from "./NoteBox";
import { plainSentence } from "./plainSentence";
import { MENU_LABELS, rowMenu, type RowAction, type RowMenuKind } from "./rowMenu";
import { subtaskProgress } from "./sections";
import { StatusLine, type StatusAction } from "./StatusLine";
import { SubtasksStillOpen } from "./SubtasksStillOpen";
import { STATUS_LABELS } from "./taskForm";
import { notifyTasksChanged, taskApi } from "./taskApi";
import { TaskDetailPanel } from "./TaskDetailPanel";
import { MoreButton, TaskPopover, type TaskMenuItem } from "./TaskPopover";
import type { AttachmentInput, Category, Cheer, Task } from "./types";
import { focusLeftByUndo, focusOnceShown, NOTICE_UNDO } from "./undoFocus";

export const LONG_PRESS_MS = 500;
export const FOLD_MS = 240;
export const STAR_NOT_SAVED = "The star could not be saved. Try again.";

export type RowNotice = (text: string, undo?: () => void) => void;

export interface RowExtras {
  /** The host already shows the goal (a goal's own list). */
  hideGoal?: boolean;
  /** Quiet words shown as extra facts. */
  quiet?: readonly string[];
}

export interface TaskRowProps {
  task: Task;
  today: string;
  section: Section | "next7" | "later";
  open: boolean;
  onToggle(): void;
  onNotice: RowNotice;
  onHold?(id: number, task: Task | null): void;
  /** Star or unstar; a refusal is the host's to tell, a failure rejects and shows in the row. */
  onStar?(task: Task): Promise<void>;
  categories?: readonly Category[];
  /** Just added: the row comes in with its entry animation. */
  fresh?: boolean;
  /** Each new value opens the detail with its edit form. */
  editRequest?: number;
  extras?: RowExtras;
  onChanged?(): void;
  /** The row leaves while its note holds words: the page keeps the note. */
  onCarry?(note: CarriedNote): void;
  onAddSubtask?(task: Task): void;
  onManageCategories?(): void;
  /** A refusal says the task is no longer there as shown (its event was missed): the host reads again. */
  onStale?(sentence: string): void;
}

/** The refusal of a change to a task that was removed meanwhile. */
export const REMOVED_REFUSAL = "That task was removed. Restore it first.";

type RowState = "idle" | "saving" | "blocked" | "noted" | "folding";

const EDIT_BUTTON = '.tk-detail button[aria-label="Edit this task"]';
const STEP_FIELD = '.tk-detail input[aria-label="Add a sub-task"]';
const WAIT_FOR_PANEL_MS = 3000;

function priorityMark(priority: string): string {
  return `${priority[0].toUpperCase()}${priority.slice(1)} priority`;
}

/** Runs `then` on the first element under `root` matching `selector`, once it is there (the panel loads late). */
function whenShown(root: HTMLElement | null, selector: string, then: (element: HTMLElement) => void): void {
  if (!root) return;
  const found = root.querySelector<HTMLElement>(selector);
  if (found) return then(found);
  const watch = new MutationObserver(() => {
    const element = root.querySelector<HTMLElement>(selector);
    if (!element) return;
    watch.disconnect();
    clearTimeout(giveUp);
    then(element);
  });
  watch.observe(root, { childList: true, subtree: true });
  const giveUp = setTimeout(() => watch.disconnect(), WAIT_FOR_PANEL_MS);
}

/** After a fold: the next row's title, else the previous row's, else the add field; only when the focus was in
 *  the folding row (or nowhere), so a person typing elsewhere keeps their place. */
function moveFocusFrom(row: HTMLElement | null): void {
  if (!row) return;
  const active = document.activeElement;
  if (active && active !== document.body && !row.contains(active)) return;
  const list = row.closest(".tk-listview") ?? row.parentElement;
  const titles = Array.from(list?.querySelectorAll<HTMLElement>(".tk-row > .tk-row-main .tk-title") ?? []);
  const own = titles.findIndex((title) => row.contains(title));
  const next = own < 0 ? undefined : (titles[own + 1] ?? titles[own - 1]);
  (next ?? document.querySelector<HTMLElement>(".vx-add-task input"))?.focus();
}

/** A part of the task's row on the page (its circle or its title), which the list may draw anew. */
const rowPart = (taskId: number, part: ".tk-circle" | ".tk-title") =>
  `.tk-page .tk-row[data-task-id="${taskId}"] > .tk-row-main ${part}`;

export function TaskRow({
  task,
  today,
  section,
  open,
  onToggle,
  onNotice,
  onHold,
  onStar,
  categories = [],
  fresh = false,
  editRequest = 0,
  extras = {},
  onChanged,
  onCarry,
  onAddSubtask,
  onManageCategories,
  onStale,
}: TaskRowProps) {
  const [state, setState] = useState<RowState>("idle");
  const [blocked, setBlocked] = useState(0);
  const [problem, setProblem] = useState("");
  const [record, setRecord] = useState<CompletionRecord | null>(null);
  const [undoOffered, setUndoOffered] = useState(false);
  const [cheer, setCheer] = useState<Cheer | null>(null);
  const [menu, setMenu] = useState<{ kind: RowMenuKind; fromMore: boolean } | null>(null);
  const [speaking, setSpeaking] = useState(false);
  const [prefill, setPrefill] = useState("");
  const press = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pressed = useRef(false);
  const rowRef = useRef<HTMLLIElement>(null);
  const titleRef = useRef<HTMLButtonElement>(null);
  const circleRef = useRef<HTMLButtonElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const busy = state === "saving" || state === "noted" || state === "folding";

  // What a carry needs when the row goes: the latest state, record, cheer, note and undo deadline.
  const kept = useRef({
    state,
    record,
    cheer,
    task,
    note: { line: "", files: [] as AttachmentInput[] },
    undoUntil: 0,
    onCarry,
  });
  Object.assign(kept.current, { state, record, cheer, onCarry });
  const keepNote = useCallback((line: string, files: AttachmentInput[]) => {
    kept.current.note = { line, files };
  }, []);
  useEffect(
    () => () => {
      const last = kept.current;
      if (last.state !== "noted" || !last.record || !hasWords(last.note.line, last.note.files)) return;
      last.onCarry?.({ task: last.task, record: last.record, cheer: last.cheer, ...last.note, undoUntil: last.undoUntil });
    },
    [],
  );

  useEffect(() => {
    if (!undoOffered) return;
    const timer = setTimeout(() => setUndoOffered(false), UNDO_OFFERED_MS);
    return () => clearTimeout(timer);
  }, [undoOffered]);

  const changed = () => {
    notifyTasksChanged();
    onChanged?.();
  };

  const openDetailAnd = (selector: string, then: (element: HTMLElement) => void) => {
    if (!open) onToggle();
    // The panel shows only while the row is idle; it renders after this state change.
    requestAnimationFrame(() => whenShown(rowRef.current, selector, then));
  };
  const startEditing = () => openDetailAnd(EDIT_BUTTON, (button) => button.click());
  const addSubtask = () =>
    onAddSubtask ? onAddSubtask(task) : openDetailAnd(STEP_FIELD, (field) => field.focus({ preventScroll: false }));
  const closeDetail = () => {
    if (open) onToggle();
    titleRef.current?.focus();
  };

  const lastEditRequest = useRef(editRequest);
  useEffect(() => {
    if (editRequest === lastEditRequest.current) return;
    lastEditRequest.current = editRequest;
    startEditing();
    // Only a new request value opens the editor.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editRequest]);

  const reset = () => {
    setState("idle");
    setRecord(null);
    setUndoOffered(false);
    setCheer(null);
    setPrefill("");
    kept.current.note = { line: "", files: [] };
    onHold?.(task.id, null);
  };

  const refused = (reason: unknown, fallback: string) => {
    const sentence = plainSentence(reason, fallback);
    setProblem(sentence);
    if (sentence === REMOVED_REFUSAL) onStale?.(sentence);
  };

  const fold = () => {
    setState("folding");
    setTimeout(
      () => {
        moveFocusFrom(rowRef.current);
        reset();
        changed();
      },
      prefersReducedMotion() ? 0 : FOLD_MS,
    );
  };

  const complete = async (withChildren: boolean, note = "") => {
    if (busy) return;
    onHold?.(task.id, task);
    kept.current.task = task;
    setProblem("");
    setState("saving");
    try {
      const completed = await completeTask(taskApi, task, withChildren);
      if (!completed.done) {
        onHold?.(task.id, null);
        setBlocked(completed.openSubtasks);
        setState("blocked");
        return;
      }
      const { reply, record: completion } = completed;
      kept.current.undoUntil = Date.now() + UNDO_OFFERED_MS;
      setRecord(completion);
      setCheer(reply.cheer);
      setPrefill(note);
      setState("noted");
      setUndoOffered(true);
      if (reply.goalFinished) void noticeGoalFinished(reply.goalFinished, () => void undo(completion, true));
      notifyTasksChanged();
    } catch (reason) {
      onHold?.(task.id, null);
      setState("idle");
      refused(reason, "That task could not be marked done. Try again.");
    }
  };

  const undo = async (completion: CompletionRecord | null = record, fromNotice = false) => {
    if (!completion) return;
    try {
      await takeBack(taskApi, completion, fromNotice);
      // The note box (or the notice) with the pressed Undo goes away: the row's circle takes the focus.
      const refocus = focusLeftByUndo(rowRef.current);
      reset();
      changed();
      if (refocus) focusOnceShown(rowPart(task.id, ".tk-circle"));
    } catch (reason) {
      onNotice(plainSentence(reason, UNDO_FAILED));
      fold();
    }
  };

  const act = async (run: () => Promise<unknown>, fallback: string, notice?: string, undoRun?: () => Promise<unknown>) => {
    setProblem("");
    try {
      await run();
      changed();
      if (notice)
        onNotice(
          notice,
          undoRun &&
            (() =>
              void undoRun().then(
                () => {
                  changed();
                  focusOnceShown(rowPart(task.id, ".tk-title"));
                },
                (reason) => refused(reason, fallback),
              )),
        );
    } catch (reason) {
      refused(reason, fallback);
    }
  };

  const setStatus = (status: string, fallback = "The status could not be changed. Try again.") =>
    act(
      () => taskApi.setStatus(task.id, status),
      fallback,
      movedToStatusText(status),
      () => taskApi.setStatus(task.id, task.status, true),
    );

  const moveTo = (day: string) =>
    act(
      () => taskApi.update(task.id, { dueDate: day }),
      "That task could not be moved. Try again.",
      movedToText(day, task.dueTime, today),
      () => taskApi.update(task.id, { dueDate: task.dueDate, dueTime: task.dueTime }),
    );

  // The removed row takes its buttons with it: the notice that tells it, with its Undo, takes the focus.
  const remove = () =>
    act(
      () => taskApi.remove(task.id),
      "That task could not be removed. Try again.",
      `Removed "${task.title}".`,
      () => taskApi.restore(task.id),
    ).then(() => focusOnceShown(NOTICE_UNDO));

  const star = async () => {
    if (!onStar) return;
    setProblem("");
    try {
      await onStar(task);
    } catch (reason) {
      refused(reason, STAR_NOT_SAVED);
    }
  };

  const perform = (action: RowAction) => {
    switch (action.kind) {
      case "edit":
        return onToggle();
      case "add-step":
        return addSubtask();
      case "status":
        return action.status !== task.status ? void setStatus(action.status) : undefined;
      case "done":
        return void complete(false);
      case "priority":
        return void act(() => taskApi.update(task.id, { priority: action.priority }), "The priority could not be saved. Try again.");
      case "category":
        return void act(
          () => taskApi.update(task.id, { categoryId: action.categoryId }),
          "The category could not be saved. Try again.",
        );
      case "manage-categories":
        return onManageCategories?.();
      case "tomorrow":
        return void moveTo(addDays(today, 1));
      case "someday":
        return void setStatus("someday", "That task could not be moved. Try again.");
      case "remove":
        return void remove();
    }
  };

  const applySpoken = (action: StatusAction) => {
    setSpeaking(false);
    if (action.kind === "done") void complete(false, action.note);
    else if (action.kind === "status") void setStatus(action.status);
    else void moveTo(action.date);
  };

  // Each row's buttons name their task, so that a list of them reads apart (as the Board's cards do).
  const circleLabel = `${undoOffered ? "Undo, mark not done" : busy ? "Done" : "Mark done"}: ${task.title}`;
  const onCircle = () => {
    if (pressed.current) {
      pressed.current = false;
      return;
    }
    if (undoOffered) void undo();
    else void complete(false);
  };
  const openStatusMenu = () => {
    if (!busy) setMenu({ kind: "status", fromMore: false });
  };
  const startPress = () => {
    pressed.current = false;
    press.current = setTimeout(() => {
      pressed.current = true;
      openStatusMenu();
    }, LONG_PRESS_MS);
  };
  const endPress = () => clearTimeout(press.current);

  // The More menu and the submenus opened from it.
  const moreOpen = menu !== null && menu.fromMore;
  const menuItems: TaskMenuItem[] = menu
    ? rowMenu(menu.kind, task, { open, categories, fromMore: menu.fromMore }).map((entry) => ({
        id: entry.id,
        label: entry.label,
        checked: entry.checked,
        dot: entry.dot,
        danger: entry.danger,
        onSelect: () => {
          if (entry.opens) setMenu({ kind: entry.opens, fromMore: true });
          else if (entry.action) perform(entry.action);
        },
      }))
    : [];

  const onRowKey = (event: React.KeyboardEvent) => {
    if (event.key !== "Escape" || !open || event.defaultPrevented) return;
    // The panel, the note box, the spoken line and fields handle their own Escape.
    const target = event.target as HTMLElement;
    if (target.closest(".tk-detail, .tk-notebox, .tk-statusline, input, textarea, select, [role='dialog']")) return;
    event.preventDefault();
    closeDetail();
  };

  const dated = rowDate(task, section === "next7" || section === "later" ? "upcoming" : section, today);
  const facts = [
    dated,
    task.repeatId !== null ? "Repeats" : "",
    task.status === "in_progress" ? "In progress" : task.status === "waiting" ? "Waiting" : "",
  ].filter((f) => f !== "");
  const after = [...(!extras.hideGoal && task.goal ? [task.goal] : []), ...(extras.quiet ?? []), subtaskProgress(task)].filter(
    (f) => f !== "",
  );

  return (
    <li
      ref={rowRef}
      className={`tk-row tk-row-${state}${fresh ? " tk-row-fresh" : ""}`}
      data-task-id={task.id}
      onKeyDown={onRowKey}
    >
      <div className="tk-row-main">
        <button
          ref={circleRef}
          type="button"
          className={`tk-circle${busy || undoOffered ? " tk-circle-done" : ""}`}
          aria-label={circleLabel}
          // A hint for the pointer only: the keyboard changes the status from the More menu, so the hint is drawn
          // (on hover) rather than given as a title, which would be read as the button's description.
          data-hint={`${STATUS_LABELS[task.status] ?? "To do"}. Right-click to change.`}
          onClick={onCircle}
          onPointerDown={startPress}
          onPointerUp={endPress}
          onPointerLeave={endPress}
          onContextMenu={(e) => {
            e.preventDefault();
            openStatusMenu();
          }}
        />
        <div className="tk-row-body">
          <button ref={titleRef} type="button" className="tk-title" aria-expanded={open} onClick={onToggle}>
            {task.title}
            {task.parentId !== null && task.parentTitle ? `, step of ${task.parentTitle}` : ""}
          </button>
          {(facts.length > 0 || task.category || after.length > 0) && (
            <span className="tk-facts">
              {facts.join(" · ")}
              {task.category && (
                <span className="tk-fact-category">
                  {facts.length > 0 ? " · " : ""}
                  <span className="vx-dot" style={{ background: colourValue(task.categoryColour) }} aria-hidden="true" />
                  {task.category}
                </span>
              )}
              {after.length > 0 && `${facts.length > 0 || task.category ? " · " : ""}${after.join(" · ")}`}
            </span>
          )}
        </div>
        {task.priority && <span className={`tk-priority tk-priority-${task.priority}`}>{priorityMark(task.priority)}</span>}
        {task.parentId === null && onStar && (
          <Button
            variant="quiet"
            size="sm"
            icon="star"
            iconOnly
            className={task.starred ? "tk-starred" : ""}
            aria-pressed={task.starred}
            aria-label={task.starred ? `${task.title} is one of today's three. Take it off` : `Make ${task.title} one of today's three`}
            title={task.starred ? "Take off today's three" : "Make it one of today's three"}
            onClick={() => void star()}
          />
        )}
        <Button variant="quiet" size="sm" icon="pencil" iconOnly aria-label={`Edit ${task.title}`} title="Edit this task" onClick={startEditing} />
        <Button
          variant="quiet"
          size="sm"
          icon="mic"
          iconOnly
          aria-label={`Say how ${task.title} is going`}
          title="Say how it is going"
          disabled={busy}
          onClick={() => setSpeaking((s) => !s)}
        />
        <MoreButton
          ref={moreRef}
          label={`More actions for ${task.title}`}
          title={MENU_LABELS.more}
          open={moreOpen}
          onToggle={() => setMenu(moreOpen ? null : { kind: "more", fromMore: true })}
        />
      </div>
      {menu && (
        <TaskPopover
          key={`${menu.kind}-${menu.fromMore}`}
          label={MENU_LABELS[menu.kind]}
          anchor={menu.fromMore ? moreRef.current : circleRef.current}
          items={menuItems}
          onClose={() => setMenu(null)}
        />
      )}
      {state === "blocked" && (
        <SubtasksStillOpen open={blocked} onCompleteAll={() => void complete(true)} onCancel={() => setState("idle")} />
      )}
      {state === "noted" && record && (
        <NoteBox
          recordId={record.recordId}
          undoOffered={undoOffered}
          onUndo={() => void undo()}
          onFinish={fold}
          cheer={cheer}
          firstLine={prefill}
          onNote={keepNote}
        />
      )}
      {speaking && <StatusLine task={task} today={today} onApply={applySpoken} onClose={() => setSpeaking(false)} />}
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      {open && state === "idle" && <TaskDetailPanel task={task} categories={categories} onNotice={onNotice} onClose={closeDetail} />}
    </li>
  );
}
