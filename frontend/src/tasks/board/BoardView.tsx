// The board: the top-level tasks in four columns by status. A card is dragged to another column to change its
// status, or to "Done this week" to finish it; what the person does is reported to the hosting page, which sends
// the change. The board keeps its horizontal scroll and each column's scroll across visits. A long column draws
// its cards a page at a time, the next page once its end scrolls near, so that thousands of tasks open at once.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { Button, Icon } from "../../kit";
import { readDropKey } from "../calendar/calendarModel";
import { colourValue, type TaskShape } from "../calendar/taskShape";
import { useDragEngine } from "../drag/useDragEngine";
import { MoreButton, TaskPopover, type TaskMenuItem } from "../TaskPopover";
import {
  COLUMNS,
  IN_PROGRESS_HINT,
  IN_PROGRESS_HINT_AT,
  OPEN_STATUSES,
  SETTLE_MS,
  boardColumns,
  cardDate,
  columnLabel,
  doneWords,
  dropOnColumn,
  subtaskProgress,
  waitingSince,
  type ColumnId,
} from "./boardModel";
import "./board.css";

export interface BoardActions<T extends TaskShape> {
  open(task: T, edit: boolean): void;
  tick(task: T): void;
  star(task: T): void;
  status(task: T, status: ColumnId): void;
  tomorrow(task: T): void;
  remove(task: T): void;
  say(task: T): void;
}

export interface BoardViewProps<T extends TaskShape> {
  tasks: readonly T[];
  today: string;
  nowMinute: number;
  actions: BoardActions<T>;
  /** A change the page made to a card from outside the board (the spoken status line): the card settles too. */
  settled?: { id: number } | null;
}

// Scroll positions kept across visits of the board within this window.
const kept = { board: 0, columns: new Map<string, number>() };

export const CARDS_PER_PAGE = 40;
const CARD_HEIGHT_GUESS = 64;

/** The cards a column draws at first: a page, or enough to reach the scroll position it kept. */
function firstLimit(column: string): number {
  const scrolled = kept.columns.get(column) ?? 0;
  return CARDS_PER_PAGE + Math.ceil(scrolled / CARD_HEIGHT_GUESS);
}

/** An element at the end of a column's drawn cards that asks for the next page once it scrolls near. */
function MoreCards({ onNear }: { onNear: () => void }) {
  const mark = useRef<HTMLDivElement>(null);
  const latest = useRef(onNear);
  latest.current = onNear;
  useEffect(() => {
    const element = mark.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && latest.current(), {
      root: element.parentElement,
      rootMargin: "200px",
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return <div ref={mark} className="vx-board-more" aria-hidden="true" />;
}

export function BoardView<T extends TaskShape>({ tasks, today, nowMinute, actions, settled }: BoardViewProps<T>) {
  const columns = useMemo(() => boardColumns(tasks, today), [tasks, today]);
  const [over, setOver] = useState<ColumnId | null>(null);
  const [settling, setSettling] = useState<ReadonlySet<number>>(new Set());
  const [limits, setLimits] = useState<Record<string, number>>(() =>
    Object.fromEntries(COLUMNS.map((c) => [c.id, firstLimit(c.id)])),
  );
  const more = (column: string) => setLimits((l) => ({ ...l, [column]: l[column] + CARDS_PER_PAGE }));
  const boardRef = useRef<HTMLDivElement>(null);
  const timers = useRef(new Set<number>());
  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);

  const settle = (id: number) => {
    setSettling((s) => new Set(s).add(id));
    const timer = window.setTimeout(() => {
      timers.current.delete(timer);
      setSettling((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }, SETTLE_MS);
    timers.current.add(timer);
  };

  useEffect(() => {
    if (settled) settle(settled.id);
    // Each new record from the page is one change to settle.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settled]);

  const tick = (task: T) => {
    actions.tick(task);
    settle(task.id);
  };
  const status = (task: T, to: ColumnId) => {
    actions.status(task, to);
    settle(task.id);
  };

  const bind = useDragEngine<T>({
    over: (_task, target) => {
      const drop = readDropKey(target?.dataset.drop);
      setOver(drop?.kind === "col" ? (drop.column as ColumnId) : null);
    },
    drop: (task, target) => {
      const drop = readDropKey(target?.dataset.drop);
      if (drop?.kind !== "col") return;
      const outcome = dropOnColumn(task, drop.column as ColumnId);
      if (outcome.kind === "finish") tick(task);
      else if (outcome.kind === "status") status(task, outcome.status);
    },
    end: () => setOver(null),
  });

  useLayoutEffect(() => {
    const board = boardRef.current;
    if (!board) return;
    board.scrollLeft = kept.board;
    board.querySelectorAll<HTMLElement>("[data-column]").forEach((list) => {
      list.scrollTop = kept.columns.get(list.dataset.column ?? "") ?? 0;
    });
  }, []);

  return (
    <div
      className="vx-board"
      ref={boardRef}
      data-drag-scroll=""
      onScroll={(e) => (kept.board = e.currentTarget.scrollLeft)}
    >
      {COLUMNS.map((column) => {
        const list = columns[column.id];
        const drawn = list.length > limits[column.id] ? list.slice(0, limits[column.id]) : list;
        return (
          <section
            key={column.id}
            className={`vx-board-col${over === column.id ? " is-over" : ""}`}
            data-drop={`col:${column.id}`}
            aria-label={column.label}
          >
            <header className="vx-board-head">
              <h3>{column.label}</h3>
              <span className="vx-board-count">{list.length}</span>
            </header>
            {column.id === "in_progress" && list.length >= IN_PROGRESS_HINT_AT && (
              <p className="vx-board-hint" role="note">
                {IN_PROGRESS_HINT}
              </p>
            )}
            <div
              className="vx-board-list"
              data-column={column.id}
              data-drag-scroll=""
              onScroll={(e) => kept.columns.set(column.id, e.currentTarget.scrollTop)}
            >
              {list.length === 0 ? (
                <p className="vx-board-empty">{column.empty}</p>
              ) : (
                drawn.map((task) => (
                  <BoardCard
                    key={task.id}
                    task={task}
                    today={today}
                    nowMinute={nowMinute}
                    settling={settling.has(task.id)}
                    onPointerDown={bind(task)}
                    actions={actions}
                    tick={tick}
                    status={status}
                  />
                ))
              )}
              {drawn.length < list.length && <MoreCards key={drawn.length} onNear={() => more(column.id)} />}
            </div>
          </section>
        );
      })}
    </div>
  );
}

interface CardProps<T extends TaskShape> {
  task: T;
  today: string;
  nowMinute: number;
  settling: boolean;
  onPointerDown: (event: React.PointerEvent<HTMLElement>) => void;
  actions: BoardActions<T>;
  tick: (task: T) => void;
  status: (task: T, to: ColumnId) => void;
}

function CardInner<T extends TaskShape>({ task, today, nowMinute, settling, onPointerDown, actions, tick, status }: CardProps<T>) {
  const [menu, setMenu] = useState<"more" | "status" | null>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const statusRef = useRef<HTMLButtonElement>(null);
  const done = task.status === "done";
  const date = done ? null : cardDate(task, today, nowMinute);
  const progress = subtaskProgress(task);

  const moreItems: TaskMenuItem[] = [
    { id: "edit", label: "Edit", onSelect: () => actions.open(task, true) },
    ...(done
      ? [{ id: "reopen", label: "Reopen", onSelect: () => status(task, "todo") }]
      : OPEN_STATUSES.filter((s) => s !== task.status).map((s) => ({
          id: `move-${s}`,
          label: `Move to ${columnLabel(s)}`,
          onSelect: () => status(task, s),
        }))),
    ...(done
      ? []
      : [
          { id: "done", label: "Mark done", onSelect: () => tick(task) },
          { id: "tomorrow", label: "Move to tomorrow", onSelect: () => actions.tomorrow(task) },
          { id: "remove", label: "Remove", danger: true, onSelect: () => actions.remove(task) },
        ]),
  ];
  const statusItems: TaskMenuItem[] = OPEN_STATUSES.map((s) => ({
    id: s,
    label: columnLabel(s),
    checked: task.status === s,
    onSelect: () => status(task, s),
  }));

  const onStatusMenu = (event: MouseEvent) => {
    if (done) return;
    event.preventDefault();
    setMenu("status");
  };

  return (
    <article
      className={`vx-card${done ? " is-done" : ""}${settling ? " is-settling" : ""}`}
      data-task={task.id}
      onPointerDown={onPointerDown}
    >
      <div className="vx-card-top">
        <button
          ref={statusRef}
          type="button"
          className="vx-card-status"
          data-nodrag=""
          title={done ? "Reopen" : "Mark done. Right-click for the other states."}
          aria-label={done ? `Reopen: ${task.title}` : `Mark done: ${task.title}`}
          onClick={() => tick(task)}
          onContextMenu={onStatusMenu}
        >
          {done && <Icon name="check" size={12} />}
        </button>
        <button type="button" className="vx-card-title" onClick={() => actions.open(task, false)}>
          {task.title}
        </button>
      </div>
      <div className="vx-card-meta">
        {done ? (
          <span>{doneWords(task, today)}</span>
        ) : (
          date && <span className={date.late ? "is-late" : undefined}>{date.text}</span>
        )}
        {task.status === "waiting" && waitingSince(task, today) && (
          <span>{waitingSince(task, today)}</span>
        )}
        {task.category && (
          <span className="vx-card-category">
            <span className="vx-dot" style={{ background: colourValue(task.categoryColour) }} aria-hidden="true" />
            {task.category}
          </span>
        )}
        {task.goal && <span className="vx-card-goal">{task.goal}</span>}
        {progress && <span>{progress}</span>}
        {task.priority && <span className="vx-card-priority">{task.priority}</span>}
      </div>
      <div className="vx-card-options" data-nodrag="">
        {!done && (
          <Button variant="quiet" size="sm" icon="mic" iconOnly title="Say how it is going" onClick={() => actions.say(task)}>
            Say how it is going
          </Button>
        )}
        <MoreButton
          ref={moreRef}
          label={`More actions for ${task.title}`}
          open={menu === "more"}
          onToggle={() => setMenu(menu === "more" ? null : "more")}
        />
        <Button
          variant="quiet"
          size="sm"
          icon="star"
          iconOnly
          className={task.starred ? "is-starred" : undefined}
          title={task.starred ? "Take off today's three" : undefined}
          aria-pressed={!!task.starred}
          onClick={() => actions.star(task)}
        >
          {task.starred ? "One of today's three. Take it off" : "Make it one of today's three"}
        </Button>
      </div>
      {menu === "more" && (
        <TaskPopover label={`More actions for ${task.title}`} anchor={moreRef.current} items={moreItems} onClose={() => setMenu(null)} />
      )}
      {menu === "status" && (
        <TaskPopover label="Status" anchor={statusRef.current} items={statusItems} onClose={() => setMenu(null)} />
      )}
    </article>
  );
}

const BoardCard = CardInner;
