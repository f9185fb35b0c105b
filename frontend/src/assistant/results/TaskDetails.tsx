// The details under an open task row of a card: the status switch with the line of the last change and its undo,
// the task's dates, chips, notes and sub-tasks, and the link that opens it on the Tasks page. Changes go through
// the ordinary task commands, tell the other views, and leave a card note for the conversation.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { cx, Icon } from "../../kit";
import { completionRecord, takeBack } from "../../tasks/completionUndo";
import { dayWords, deadlineText, reminderFact, whenLine } from "../../tasks/labels";
import { repeatWords } from "../../tasks/phrases/answer";
import { plainSentence } from "../../tasks/plainSentence";
import { localToday, notifyGoalsChanged, notifyTasksChanged, taskApi, TASKS_CHANGED } from "../../tasks/taskApi";
import type { TaskDetail } from "../../tasks/types";
import type { CardActions } from "../cards";
import { chipColour, PriorityBars } from "./marks";
import {
  arrowTarget,
  clipNotes,
  doneLine,
  movedLine,
  NOT_CHANGED,
  NOT_OPENED,
  NOT_READ,
  NOT_UNDONE,
  OFFERED_STATUSES,
  openNote,
  REMOVED,
  statusLabel,
  stillOpen,
  subtaskSummary,
  tabStop,
  UNDO_OFFER_MS,
  UNDONE,
  undoableMove,
} from "./detailsModel";
import { shortDate, type RowModel } from "./resultModel";

interface Line {
  text: string;
  undo: (() => Promise<unknown>) | null;
  before: string;
}

export interface TaskDetailsProps {
  row: RowModel;
  cards: Pick<CardActions, "openTask" | "noteTaskStatus">;
  region: string;
}

function useTaskRead(id: number, gone: boolean): { read: TaskDetail | null; failed: boolean } {
  const [read, setRead] = useState<TaskDetail | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (gone) return;
    let alive = true;
    const load = () =>
      taskApi.get(id).then(
        (detail) => {
          if (!alive) return;
          setRead(detail);
          setFailed(false);
        },
        () => alive && setFailed(true),
      );
    void load();
    window.addEventListener(TASKS_CHANGED, load);
    return () => {
      alive = false;
      window.removeEventListener(TASKS_CHANGED, load);
    };
  }, [id, gone]);
  return { read, failed };
}

export function TaskDetails({ row, cards, region }: TaskDetailsProps) {
  const { read, failed } = useTaskRead(row.id, row.gone);
  const [setHere, setSetHere] = useState<string | null>(null);
  const [line, setLine] = useState<Line | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [whole, setWhole] = useState(false);
  const busy = useRef(false);
  const [, setBusyShown] = useState(false);
  const withdraw = useRef<ReturnType<typeof setTimeout> | null>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => setSetHere(null), [row.status]);
  useEffect(() => () => {
    if (withdraw.current) clearTimeout(withdraw.current);
  }, []);

  const label = `Details of ${row.title}`;
  if (row.gone)
    return (
      <div id={region} className="ac-detail" role="region" aria-label={label}>
        <p className="ac-tline" role="status">
          {REMOVED}
        </p>
      </div>
    );

  const current = setHere ?? row.status;
  const mark = (on: boolean) => {
    busy.current = on;
    setBusyShown(on);
  };
  const show = (next: Line) => {
    if (withdraw.current) clearTimeout(withdraw.current);
    withdraw.current = null;
    setLine(next);
    if (next.undo)
      withdraw.current = setTimeout(() => setLine((shown) => (shown === next ? { ...next, undo: null } : shown)), UNDO_OFFER_MS);
  };

  const change = async (status: string) => {
    if (status === current || busy.current) return;
    mark(true);
    setProblem(null);
    setNote(null);
    const before = current;
    const task = read?.task ?? null;
    try {
      let next: Line;
      let noted = status;
      if (status === "done") {
        const reply = await taskApi.complete(row.id, { completeChildren: false }, false);
        if (!reply.done) {
          setProblem(stillOpen(reply.openSubtasks));
          return;
        }
        const repeats = reply.nextDueDate !== null;
        const record = task ? completionRecord(task, reply) : null;
        const goal = reply.goalFinished?.name ?? null;
        if (goal) notifyGoalsChanged();
        next = {
          text: doneLine(repeats && reply.nextDueDate ? dayWords(reply.nextDueDate, localToday()) : null, goal),
          undo: record ? () => takeBack(taskApi, record, true) : null,
          before,
        };
        if (!repeats) setSetHere("done");
        noted = "done";
      } else {
        await taskApi.setStatus(row.id, status);
        next = {
          text: movedLine(status),
          undo: undoableMove(before) ? () => taskApi.setStatus(row.id, before) : null,
          before,
        };
        setSetHere(status);
      }
      notifyTasksChanged();
      cards.noteTaskStatus(row.id, noted);
      show(next);
    } catch (reason) {
      setProblem(plainSentence(reason, NOT_CHANGED));
    } finally {
      mark(false);
    }
  };

  const undo = async () => {
    if (!line?.undo || busy.current) return;
    mark(true);
    if (withdraw.current) clearTimeout(withdraw.current);
    withdraw.current = null;
    setProblem(null);
    try {
      await line.undo();
      notifyTasksChanged();
      cards.noteTaskStatus(row.id, line.before);
      setSetHere(line.before);
      setLine({ text: UNDONE, undo: null, before: line.before });
      focusStatus(line.before);
    } catch (reason) {
      setProblem(plainSentence(reason, NOT_UNDONE));
      setLine({ ...line, undo: null });
      focusStatus(current);
    } finally {
      mark(false);
    }
  };
  // The Undo link goes once it is used: the focus moves to the status the task is in, not to the page.
  const focusStatus = (status: string) => buttons.current[tabStop(status)]?.focus();

  const open = async () => {
    if (!cards.openTask || busy.current) return;
    mark(true);
    setNote(null);
    try {
      setNote(openNote(await cards.openTask(row.id)));
    } catch {
      setNote(NOT_OPENED);
    } finally {
      mark(false);
    }
  };

  const stop = tabStop(current);
  const onSegKey = (event: KeyboardEvent<HTMLButtonElement>, at: number) => {
    const target = arrowTarget(at, event.key);
    if (target === null) return;
    event.preventDefault();
    buttons.current[target]?.focus();
  };

  const task = read?.task ?? null;
  const today = localToday();
  const facts = task
    ? [
        // The card's own order of day and month, as its rows write their dates.
        task.dueDate ? whenLine(task, today, shortDate) : "",
        task.parentId === null && read?.repeat ? repeatWords(read.repeat) : "",
        deadlineText(task, today, shortDate),
        reminderFact(read?.reminders ?? [], today, shortDate),
      ].filter(Boolean)
    : [];
  const goal = task ? (task.goal ? { name: task.goal, colour: task.goalColour } : null) : row.goal;
  const category = task
    ? task.category
      ? { name: task.category, colour: task.categoryColour }
      : null
    : row.category;
  const priority = task ? task.priority : row.priority;
  const starred = task ? task.starred : row.starred;
  const notes = task && task.notes.trim() !== "" ? clipNotes(task.notes) : null;
  const subs = read ? subtaskSummary(read.subtasks) : null;

  return (
    <div id={region} className="ac-detail" role="region" aria-label={label}>
      <div className="k-seg k-seg-sm tk-seg-soft ac-seg" role="group" aria-label={`Status of ${row.title}`}>
        {OFFERED_STATUSES.map((status, at) => (
          <button
            key={status}
            ref={(element) => {
              buttons.current[at] = element;
            }}
            type="button"
            aria-pressed={status === current}
            aria-label={`Mark ${row.title} ${statusLabel(status)}`}
            tabIndex={at === stop ? 0 : -1}
            onClick={() => void change(status)}
            onKeyDown={(event) => onSegKey(event, at)}
          >
            {statusLabel(status)}
          </button>
        ))}
      </div>
      <p className="ac-tline" role="status">
        {line?.text}
        {line?.undo && (
          <button type="button" className="as-link" onClick={() => void undo()}>
            Undo
          </button>
        )}
      </p>
      {problem && (
        <p className="ac-tline ac-tline-problem" role="alert">
          {problem}
        </p>
      )}
      {failed && <p className="ac-tline">{NOT_READ}</p>}
      {task && facts.length > 0 && (
        <p className="tk-facts ac-when">
          {facts.join(" · ")}
        </p>
      )}
      {(goal || category || priority || starred) && (
        <div className="tk-vchips">
          {goal && (
            <span className="ac-goal-tag">
              <Icon name="flag" size={12} style={{ color: chipColour(goal.colour) }} />
              {goal.name}
            </span>
          )}
          {category && (
            <span className="ac-chip">
              <span className="vx-dot" style={{ background: chipColour(category.colour) }} aria-hidden="true" />
              {category.name}
            </span>
          )}
          {priority && (
            <span className="ac-chip">
              <PriorityBars priority={priority} />
              {`${priority[0].toUpperCase()}${priority.slice(1)} priority`}
            </span>
          )}
          {starred && (
            <span className="ac-chip">
              <span className="ac-star" aria-hidden="true">
                <Icon name="star" size={14} filled />
              </span>
              Important
            </span>
          )}
        </div>
      )}
      {notes && (
        <div className="ac-notes">
          <p className="tk-view-notes">{whole ? task!.notes.trim() : notes.text}</p>
          {notes.clipped && (
            <button type="button" className="as-link" aria-expanded={whole} onClick={() => setWhole(!whole)}>
              {whole ? "Show less" : "Show all"}
            </button>
          )}
        </div>
      )}
      {subs && (
        <div className="ac-subs">
          <span className="k-label">{subs.label}</span>
          <ul className="ac-sublist">
            {subs.shown.map((sub) => (
              <li key={sub.id} className="ac-sub">
                <span className={cx("ac-smark", `ac-smark-${sub.status}`)} aria-hidden="true">
                  {sub.status === "done" && <Icon name="check" size={12} />}
                </span>
                <span className={cx("tk-sub-title", sub.status === "done" && "tk-sub-done")}>{sub.title}</span>
              </li>
            ))}
          </ul>
          {subs.rest > 0 && <span className="tk-fact">and {subs.rest} more</span>}
        </div>
      )}
      {cards.openTask && (
        <p className="ac-tline">
          <button type="button" className="as-link" onClick={() => void open()}>
            Open in Tasks
          </button>
          <span role="status">{note}</span>
        </p>
      )}
    </div>
  );
}
