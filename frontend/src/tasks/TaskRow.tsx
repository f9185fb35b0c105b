// One open task in a list: the status circle (a click completes, a long press or right-click opens the status
// menu), the title that opens the detail panel, the facts, the star and the row menu, with the completion flow:
// saving, blocked by open sub-tasks, noted (the note box), folding, and the undo offered on the circle.
import { useEffect, useRef, useState } from "react";
import { Button, OverflowMenu, type OverflowMenuItem } from "../kit";
import { addDays, rowDate, type Section } from "./labels";
import { completionRecord, undoCompletion, UNDO_FAILED, UNDO_OFFERED_MS, type CompletionRecord } from "./completionUndo";
import { noticeGoalFinished, quietly } from "./goalNotice";
import { NoteBox } from "./NoteBox";
import { plainSentence } from "./plainSentence";
import { subtaskProgress } from "./sections";
import { StatusLine, type StatusAction } from "./StatusLine";
import { STATUS_LABELS } from "./taskForm";
import { notifyTasksChanged, taskApi } from "./taskApi";
import { TaskDetailPanel } from "./TaskDetailPanel";
import type { Category, Cheer, Task } from "./types";

export const LONG_PRESS_MS = 500;
export const FOLD_MS = 240;

export type RowNotice = (text: string, undo?: () => void) => void;

export interface TaskRowProps {
  task: Task;
  today: string;
  section: Section | "next7" | "later";
  open: boolean;
  onToggle(): void;
  onNotice: RowNotice;
  onHold?(id: number, task: Task | null): void;
  onStar?(task: Task): void;
  categories?: Category[];
}

type RowState = "idle" | "saving" | "blocked" | "noted" | "folding";

const MENU_STATUSES = ["todo", "in_progress", "waiting", "someday"] as const;

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function movedWords(day: string, today: string, time: string | null): string {
  const words = day === today ? "today" : day === addDays(today, 1) ? "tomorrow" : day;
  return `Moved to ${words}${time ? `, ${time}` : ""}.`;
}

export function TaskRow({ task, today, section, open, onToggle, onNotice, onHold, onStar, categories = [] }: TaskRowProps) {
  const [state, setState] = useState<RowState>("idle");
  const [blocked, setBlocked] = useState(0);
  const [problem, setProblem] = useState("");
  const [record, setRecord] = useState<CompletionRecord | null>(null);
  const [undoOffered, setUndoOffered] = useState(false);
  const [cheer, setCheer] = useState<Cheer | null>(null);
  const [statusMenu, setStatusMenu] = useState(false);
  const [speaking, setSpeaking] = useState(false);
  const [prefill, setPrefill] = useState("");
  const press = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pressed = useRef(false);
  const busy = state === "saving" || state === "noted" || state === "folding";

  useEffect(() => {
    if (!undoOffered) return;
    const timer = setTimeout(() => setUndoOffered(false), UNDO_OFFERED_MS);
    return () => clearTimeout(timer);
  }, [undoOffered]);

  const reset = () => {
    setState("idle");
    setRecord(null);
    setUndoOffered(false);
    setCheer(null);
    setPrefill("");
    onHold?.(task.id, null);
  };

  const fold = () => {
    setState("folding");
    setTimeout(() => {
      reset();
      notifyTasksChanged();
    }, reducedMotion() ? 0 : FOLD_MS);
  };

  const complete = async (withChildren: boolean, note = "") => {
    if (busy) return;
    onHold?.(task.id, task);
    setProblem("");
    setState("saving");
    try {
      let children: { id: number; status: string }[] = [];
      if (withChildren) {
        const detail = await taskApi.get(task.id);
        children = detail.subtasks
          .filter((s) => s.status !== "done" && s.status !== "removed")
          .map((s) => ({ id: s.id, status: s.status }));
      }
      const reply = await taskApi.complete(task.id, { completeChildren: withChildren }, true);
      if (!reply.done) {
        onHold?.(task.id, null);
        setBlocked(reply.openSubtasks);
        setState("blocked");
        return;
      }
      const kept = completionRecord(task, reply, children);
      setRecord(kept);
      setCheer(reply.cheer);
      setPrefill(note);
      setState("noted");
      setUndoOffered(true);
      if (reply.goalFinished) void noticeGoalFinished(reply.goalFinished, () => void undo(kept, true));
      notifyTasksChanged();
    } catch (reason) {
      onHold?.(task.id, null);
      setState("idle");
      setProblem(plainSentence(reason, "That task could not be marked done. Try again."));
    }
  };

  const undo = async (kept: CompletionRecord | null = record, fromNotice = false) => {
    if (!kept) return;
    try {
      const run = () => undoCompletion(taskApi, kept);
      await (fromNotice ? quietly(run) : run());
      reset();
      notifyTasksChanged();
    } catch (reason) {
      onNotice(plainSentence(reason, UNDO_FAILED));
      fold();
    }
  };

  const act = async (run: () => Promise<unknown>, fallback: string, notice?: string, undoRun?: () => Promise<unknown>) => {
    setProblem("");
    try {
      await run();
      notifyTasksChanged();
      if (notice)
        onNotice(
          notice,
          undoRun &&
            (() =>
              void undoRun().then(notifyTasksChanged, (reason) => setProblem(plainSentence(reason, fallback)))),
        );
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    }
  };

  const setStatus = (status: string) =>
    act(
      () => taskApi.setStatus(task.id, status),
      "The status could not be changed. Try again.",
      `Moved to ${STATUS_LABELS[status] ?? "that status"}.`,
      () => taskApi.setStatus(task.id, task.status, true),
    );

  const moveToTomorrow = () => {
    const day = addDays(today, 1);
    return act(
      () => taskApi.update(task.id, { dueDate: day }),
      "That task could not be moved. Try again.",
      movedWords(day, today, task.dueTime),
      () => taskApi.update(task.id, { dueDate: task.dueDate, dueTime: task.dueTime }),
    );
  };

  const remove = () =>
    act(
      () => taskApi.remove(task.id),
      "That task could not be removed. Try again.",
      `Removed "${task.title}".`,
      () => taskApi.restore(task.id),
    );

  const applySpoken = (action: StatusAction) => {
    setSpeaking(false);
    if (action.kind === "done") void complete(false, action.note);
    else if (action.kind === "status") void setStatus(action.status);
    else
      void act(
        () => taskApi.update(task.id, { dueDate: action.date }),
        "That task could not be moved. Try again.",
        movedWords(action.date, today, task.dueTime),
        () => taskApi.update(task.id, { dueDate: task.dueDate, dueTime: task.dueTime }),
      );
  };

  const circleLabel = undoOffered ? "Undo: mark not done" : busy ? "Done" : "Mark done";
  const onCircle = () => {
    if (pressed.current) {
      pressed.current = false;
      return;
    }
    if (undoOffered) void undo();
    else void complete(false);
  };
  const startPress = () => {
    pressed.current = false;
    press.current = setTimeout(() => {
      pressed.current = true;
      if (!busy) setStatusMenu(true);
    }, LONG_PRESS_MS);
  };
  const endPress = () => clearTimeout(press.current);

  const menu: OverflowMenuItem[] = [
    { id: "edit", label: open ? "Close" : "Edit", onSelect: onToggle },
    ...(task.parentId === null && !open ? [{ id: "add-step", label: "Add sub-task", onSelect: onToggle }] : []),
    ...MENU_STATUSES.filter((s) => s !== task.status).map((s) => ({
      id: `status-${s}`,
      label: STATUS_LABELS[s],
      onSelect: () => void (s === "someday" ? setStatus("someday") : setStatus(s)),
    })),
    { id: "done", label: "Mark done", onSelect: () => void complete(false) },
    ...(task.parentId === null
      ? (["high", "medium", "low", null] as const).map((p) => ({
          id: `priority-${p ?? "none"}`,
          label: p ? `${p[0].toUpperCase()}${p.slice(1)} priority` : "No priority",
          onSelect: () =>
            void act(() => taskApi.update(task.id, { priority: p }), "The priority could not be saved. Try again."),
        }))
      : []),
    ...(task.parentId === null
      ? [...categories.map((c) => ({ id: c.id, name: c.name })), { id: null, name: "No category" }]
          .filter((c) => c.id !== task.categoryId)
          .map((c) => ({
            id: `category-${c.id ?? "none"}`,
            label: c.id === null ? c.name : `Category: ${c.name}`,
            onSelect: () =>
              void act(() => taskApi.update(task.id, { categoryId: c.id }), "The category could not be saved. Try again."),
          }))
      : []),
    { id: "tomorrow", label: "Move to tomorrow", onSelect: () => void moveToTomorrow() },
    { id: "remove", label: "Remove", danger: true, onSelect: () => void remove() },
  ];

  const facts = [
    rowDate(task, section === "next7" || section === "later" ? "upcoming" : section, today),
    task.repeatId !== null ? "Repeats" : "",
    task.status === "in_progress" ? "In progress" : task.status === "waiting" ? "Waiting" : "",
    task.category ?? "",
    task.goal ?? "",
    subtaskProgress(task),
  ].filter((f) => f !== "");

  return (
    <li className={`tk-row tk-row-${state}`} data-task-id={task.id}>
      <div className="tk-row-main">
        <button
          type="button"
          className={`tk-circle${busy || undoOffered ? " tk-circle-done" : ""}`}
          aria-label={circleLabel}
          title={`${STATUS_LABELS[task.status] ?? "To do"}. Right-click to change.`}
          onClick={onCircle}
          onPointerDown={startPress}
          onPointerUp={endPress}
          onPointerLeave={endPress}
          onContextMenu={(e) => {
            e.preventDefault();
            if (!busy) setStatusMenu(true);
          }}
        />
        <div className="tk-row-body">
          <button type="button" className="tk-title" aria-expanded={open} onClick={onToggle}>
            {task.title}
            {task.parentId !== null && task.parentTitle ? `, step of ${task.parentTitle}` : ""}
          </button>
          {facts.length > 0 && <span className="tk-facts">{facts.join(" · ")}</span>}
        </div>
        {task.priority && <span className={`tk-priority tk-priority-${task.priority}`}>{`${task.priority[0].toUpperCase()}${task.priority.slice(1)} priority`}</span>}
        {task.parentId === null && onStar && (
          <Button
            variant="quiet"
            size="sm"
            icon="star"
            iconOnly
            className={task.starred ? "tk-starred" : ""}
            aria-label={task.starred ? "One of today's three. Take it off" : "Make it one of today's three"}
            title={task.starred ? "Take off today's three" : "Make it one of today's three"}
            onClick={() => onStar(task)}
          />
        )}
        <Button
          variant="quiet"
          size="sm"
          icon="mic"
          iconOnly
          aria-label="Say how it is going"
          disabled={busy}
          onClick={() => setSpeaking((s) => !s)}
        />
        <OverflowMenu items={menu} label="More actions for this task" />
      </div>
      {statusMenu && (
        <div className="tk-status-menu" role="menu" aria-label="Status">
          {MENU_STATUSES.map((s) => (
            <button
              key={s}
              type="button"
              role="menuitemcheckbox"
              aria-checked={task.status === s}
              onClick={() => {
                setStatusMenu(false);
                if (s !== task.status) void setStatus(s);
              }}
            >
              {STATUS_LABELS[s]}
            </button>
          ))}
          <button type="button" onClick={() => setStatusMenu(false)}>
            Cancel
          </button>
        </div>
      )}
      {state === "blocked" && (
        <div className="tk-blocked" role="alert">
          <span>{blocked === 1 ? "1 sub-task is still open" : `${blocked} sub-tasks are still open`}</span>
          <Button size="sm" onClick={() => void complete(true)}>
            Complete them too
          </Button>
          <Button size="sm" variant="quiet" onClick={() => setState("idle")}>
            Cancel
          </Button>
        </div>
      )}
      {state === "noted" && record && (
        <NoteBox
          recordId={record.recordId}
          undoOffered={undoOffered}
          onUndo={() => void undo()}
          onFinish={fold}
          cheer={cheer}
          firstLine={prefill}
        />
      )}
      {speaking && (
        <StatusLine task={task} today={today} onApply={applySpoken} onClose={() => setSpeaking(false)} />
      )}
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      {open && state === "idle" && <TaskDetailPanel task={task} categories={categories} onNotice={onNotice} onClose={onToggle} />}
    </li>
  );
}
