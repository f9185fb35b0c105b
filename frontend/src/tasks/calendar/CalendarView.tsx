// The calendar: the tasks by day, week or month. Day and week show an hour grid where a task is dragged to another
// day or time, dropped on the row of the day's tasks without a time, or given another length by its lower edge;
// the month shows a cell per day where a chip is dropped on another day. What the person does is reported to the
// hosting page, which sends the change. The tasks are read for a window around the anchor's month.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { Icon } from "../../icons";
import { Button, SegmentedControl } from "../../kit";
import { passesGoalFilter, type GoalFilter } from "../goalFilter";
import { prefersReducedMotion } from "../drag/dragEngine";
import { useDragEngine } from "../drag/useDragEngine";
import {
  BELL_STACK_DAY_PX,
  BELL_STACK_WEEK_PX,
  DAY_MIN,
  HOUR_PX,
  MODE_WORD,
  MONTH_BELLS,
  MONTH_CHIPS,
  TRAY_CHIPS,
  bellLabel,
  bellsOf,
  blockTime,
  titleLines,
  dayBlocks,
  drawnDay,
  dayCountText,
  deadlineFlags,
  edgeLength,
  firstOf,
  firstScroll,
  flagLabel,
  indexByDay,
  landingSlot,
  lengthOf,
  minuteToPx,
  monthChips,
  monthWeeks,
  monthWindow,
  pointerMinute,
  rangeHeading,
  readDropKey,
  stepAnchor,
  untimedOf,
  visibleDays,
  type Block,
  type CalendarMode,
  type Placement,
} from "./calendarModel";
import { MONTHS, SHORT_WEEKDAYS, localMinute, parts, timeText, weekdayOf } from "./days";
import { clockText, fullDate, hourText, spanText } from "./dayWords";
import { colourValue, isDone, isReminderItem, type TaskShape } from "./taskShape";
import "./calendar.css";

export interface CalendarActions<T extends TaskShape> {
  open(task: T): void;
  tick(task: T): void;
  place(task: T, placement: Placement): void;
  resize(task: T, length: number): void;
  mode(mode: CalendarMode): void;
  anchor(date: string): void;
}

export interface CalendarViewProps<T extends TaskShape> {
  mode: CalendarMode;
  anchor: string;
  today: string;
  weekStart: number;
  goalFilter: GoalFilter;
  /** Raised by the page after every change it sees; the calendar reads again. */
  version: number;
  read(from: string, to: string): Promise<T[]>;
  actions: CalendarActions<T>;
}

export const READ_FAILED = "The calendar could not be read just now. Try again in a moment.";

const MODES = [
  { id: "day", label: "Day" },
  { id: "week", label: "Week" },
  { id: "month", label: "Month" },
];

// The grid's scroll position, kept across visits within this window.
let keptScroll: number | null = null;

interface Carried<T> {
  task: T;
  grab: number;
  length: number;
}

/** The local minute of the day, moved every 30 s. */
function useNowMinute(): number {
  const [minute, setMinute] = useState(() => localMinute());
  useEffect(() => {
    const timer = window.setInterval(() => setMinute(localMinute()), 30_000);
    return () => window.clearInterval(timer);
  }, []);
  return minute;
}

export function CalendarView<T extends TaskShape>(props: CalendarViewProps<T>) {
  const { mode, anchor, today, weekStart, goalFilter, version, read, actions } = props;
  const window_ = useMemo(() => monthWindow(anchor), [anchor]);
  const [tasks, setTasks] = useState<T[]>([]);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const [loaded, setLoaded] = useState(false);
  const nowMinute = useNowMinute();

  useEffect(() => {
    let alive = true;
    read(window_.from, window_.to)
      .then((list) => {
        if (!alive) return;
        setTasks(list);
        setFailed(false);
        setLoaded(true);
      })
      .catch(() => alive && setFailed(true));
    return () => {
      alive = false;
    };
    // The read function is the page's task object; a new one does not ask for a new read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [window_.from, window_.to, version, attempt, goalFilter]);

  const shown = useMemo(
    () => tasks.filter((t) => isReminderItem(t) || passesGoalFilter(t, goalFilter)),
    [tasks, goalFilter],
  );
  const byDay = useMemo(() => indexByDay(shown), [shown]);
  const allGoals = goalFilter === "all";

  const step = (direction: 1 | -1) => actions.anchor(stepAnchor(mode, anchor, direction));

  return (
    <div className="vx-cal">
      <div className="vx-cal-bar">
        <SegmentedControl
          label="Calendar range"
          size="sm"
          options={MODES}
          value={mode}
          onChange={(id) => actions.mode(id as CalendarMode)}
        />
        <div className="vx-cal-steps">
          <Button variant="quiet" size="sm" icon="chevron-left" iconOnly title={`Previous ${MODE_WORD[mode]}`} onClick={() => step(-1)}>
            {`Previous ${MODE_WORD[mode]}`}
          </Button>
          <Button
            variant="secondary"
            size="sm"
            onClick={() => {
              actions.anchor(today);
              scrollToNow(nowMinute);
            }}
          >
            Today
          </Button>
          <Button variant="quiet" size="sm" icon="chevron-right" iconOnly title={`Next ${MODE_WORD[mode]}`} onClick={() => step(1)}>
            {`Next ${MODE_WORD[mode]}`}
          </Button>
        </div>
        <h3 className="vx-cal-heading" aria-live="polite">
          {rangeHeading(mode, anchor, weekStart, today)}
        </h3>
      </div>
      {failed && (
        <div className="k-alert k-alert-danger vx-cal-alert" role="alert">
          <span>{READ_FAILED}</span>
          <Button size="sm" onClick={() => setAttempt((n) => n + 1)}>
            Try again
          </Button>
        </div>
      )}
      {mode === "month" ? (
        <MonthGrid anchor={anchor} today={today} weekStart={weekStart} byDay={byDay} allGoals={allGoals} actions={actions} />
      ) : (
        <HourGrid
          mode={mode}
          days={visibleDays(mode, anchor, weekStart)}
          today={today}
          nowMinute={nowMinute}
          byDay={byDay}
          shown={shown}
          loaded={loaded}
          allGoals={allGoals}
          actions={actions}
        />
      )}
    </div>
  );
}

function scrollToNow(nowMinute: number) {
  const grid = document.querySelector<HTMLElement>(".vx-cal-scroll");
  if (!grid) return;
  const top = Math.round(minuteToPx(Math.max(0, nowMinute - 90)));
  grid.scrollTo({ top, behavior: prefersReducedMotion() ? "auto" : "smooth" });
}

// ---- day and week ----

interface GridProps<T extends TaskShape> {
  mode: "day" | "week";
  days: string[];
  today: string;
  nowMinute: number;
  byDay: Map<string, TaskShape[]>;
  shown: readonly T[];
  loaded: boolean;
  allGoals: boolean;
  actions: CalendarActions<T>;
}

interface Landing {
  date: string;
  start: number;
  length: number;
}

function HourGrid<T extends TaskShape>({ mode, days, today, nowMinute, byDay, shown, loaded, allGoals, actions }: GridProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [landing, setLanding] = useState<Landing | null>(null);
  const [overKey, setOverKey] = useState<string | null>(null);
  const [resizing, setResizing] = useState<{ id: number; length: number } | null>(null);
  const placed = useRef(false);

  const onDay = (date: string) => (byDay.get(date) ?? []) as T[];
  // Every day's column is as wide as the others whatever its chips hold, so that the heads and the row of tasks
  // without a time line up with the grid's columns.
  const columns = `56px repeat(${days.length}, minmax(0, 1fr))`;
  const gutter = useScrollbarGutter(scroller);

  useLayoutEffect(() => {
    const grid = scroller.current;
    if (!grid || placed.current) return;
    if (keptScroll !== null) {
      grid.scrollTop = keptScroll;
      placed.current = true;
    } else if (loaded) {
      grid.scrollTop = firstScroll(days, shown, today, nowMinute);
      placed.current = true;
    }
  }, [loaded, days, shown, today, nowMinute]);

  const bind = useDragEngine<Carried<T>>({
    over: (carried, target, pointer) => {
      const drop = readDropKey(target?.dataset.drop);
      setOverKey(drop && drop.kind !== "day" ? (target?.dataset.drop ?? null) : null);
      if (drop?.kind === "day" && target) {
        const minute = pointerMinute(pointer.y, target.getBoundingClientRect().top);
        setLanding({ date: drop.date, start: landingSlot(minute, carried.grab, carried.length), length: carried.length });
      } else {
        setLanding(null);
      }
    },
    drop: (carried, target, pointer) => {
      const drop = readDropKey(target?.dataset.drop);
      if (!drop || !target) return;
      if (drop.kind === "day") {
        const minute = pointerMinute(pointer.y, target.getBoundingClientRect().top);
        actions.place(carried.task, { date: drop.date, time: timeText(landingSlot(minute, carried.grab, carried.length)) });
      } else if (drop.kind === "tray") {
        actions.place(carried.task, { date: drop.date, time: null });
      }
    },
    end: () => {
      setLanding(null);
      setOverKey(null);
    },
  });

  const pressBlock = (block: Block) => (event: ReactPointerEvent<HTMLElement>) => {
    const column = event.currentTarget.closest<HTMLElement>("[data-drop]");
    const top = column?.getBoundingClientRect().top ?? 0;
    const grab = pointerMinute(event.clientY, top) - block.start;
    bind({ task: block.task as T, grab, length: block.length })(event);
  };
  const pressChip = (task: T) => bind({ task, grab: 0, length: lengthOf(task) });

  const pressEdge = (block: Block) => (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const column = event.currentTarget.closest<HTMLElement>("[data-drop]");
    if (!column) return;
    let length = block.length;
    setResizing({ id: block.task.id, length });
    const move = (e: PointerEvent) => {
      length = edgeLength(pointerMinute(e.clientY, column.getBoundingClientRect().top), block.start);
      setResizing({ id: block.task.id, length });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", up);
      setResizing(null);
      if (length !== block.length) actions.resize(block.task as T, length);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", up);
  };

  const heads = days.map((date) => {
    const label = `${SHORT_WEEKDAYS[weekdayOf(date)]} ${parts(date).day}`;
    if (mode === "day") {
      const count = onDay(date).filter((t) => drawnDay(t) === date).length;
      return (
        <div key={date} className={`vx-cal-head${date === today ? " is-today" : ""}`}>
          <span>{label}</span>
          <span className="vx-cal-head-count">{dayCountText(count)}</span>
        </div>
      );
    }
    return (
      <button
        key={date}
        type="button"
        className={`vx-cal-head${date === today ? " is-today" : ""}`}
        aria-label={`Open ${fullDate(date)}`}
        onClick={() => {
          actions.mode("day");
          actions.anchor(date);
        }}
      >
        {label}
      </button>
    );
  });

  return (
    <div className={`vx-cal-days is-${mode}`}>
      <div className="vx-cal-main" style={{ "--vx-cal-gutter": `${gutter}px` } as CSSProperties}>
        <div className="vx-cal-heads" style={{ gridTemplateColumns: columns }}>
          <span />
          {heads}
        </div>
        {mode === "week" && (
          <div className="vx-cal-tray-row" style={{ gridTemplateColumns: columns }}>
            <span className="vx-cal-tray-label">Not given a time</span>
            {days.map((date) => {
              const untimed = firstOf(untimedOf(onDay(date), date), TRAY_CHIPS);
              const key = `tray:${date}`;
              return (
                <div key={date} className={`vx-cal-tray${overKey === key ? " is-over" : ""}`} data-drop={key}>
                  {deadlineFlags(onDay(date), date).map((t) => (
                    <span key={`f${t.id}`} className="vx-cal-flag">
                      {flagLabel(t)}
                    </span>
                  ))}
                  {untimed.items.map((t) => (
                    <Chip key={t.id} task={t as T} onPointerDown={isDone(t) ? undefined : pressChip(t as T)} open={actions.open} />
                  ))}
                  {untimed.more > 0 && (
                    <button
                      type="button"
                      className="vx-cal-more"
                      onClick={() => {
                        actions.mode("day");
                        actions.anchor(date);
                      }}
                    >
                      {`+${untimed.more} more`}
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        )}
        <div
          className="vx-cal-scroll"
          ref={scroller}
          data-drag-scroll=""
          onScroll={(e) => (keptScroll = e.currentTarget.scrollTop)}
        >
          <div
            className="vx-cal-grid"
            style={{ height: (DAY_MIN / 60) * HOUR_PX, gridTemplateColumns: columns }}
          >
            <div className="vx-cal-hours" aria-hidden="true">
              {Array.from({ length: 23 }, (_, i) => (
                <span key={i} style={{ top: (i + 1) * HOUR_PX }}>
                  {hourText(i + 1)}
                </span>
              ))}
            </div>
            {days.map((date) => (
              <div key={date} className={`vx-cal-col${date === today ? " is-today" : ""}`} data-drop={`day:${date}`}>
                {dayBlocks(onDay(date), date).map((block) => {
                  const length = resizing?.id === block.task.id ? resizing.length : block.length;
                  const height = Math.max(22, minuteToPx(length));
                  const done = isDone(block.task);
                  const time = resizing?.id === block.task.id ? spanText(block.task.dueTime ?? "", length, block.task.dueDate) : blockTime(block);
                  return (
                    <div
                      key={block.task.id}
                      className={`vx-cal-block${done ? " is-done" : ""}${block.showSpan ? "" : " is-short"}`}
                      data-task={block.task.id}
                      role="button"
                      aria-label={`${block.task.title}, ${time}`}
                      title={block.task.title}
                      tabIndex={-1}
                      style={{
                        top: block.top,
                        height,
                        left: `calc(${(block.lane / block.lanes) * 100}% + 2px)`,
                        width: `calc(${100 / block.lanes}% - 4px)`,
                        borderLeftColor: colourValue(block.task.categoryColour),
                        ["--title-lines" as string]: titleLines(height, block.showSpan, block.task.parentId != null),
                      }}
                      onPointerDown={done ? undefined : pressBlock(block)}
                      onClick={() => actions.open(block.task as T)}
                    >
                      <span className="vx-cal-block-title">{block.task.title}</span>
                      <span className="vx-cal-block-time">{time}</span>
                      {block.task.parentId != null && block.task.parentTitle && (
                        <span className="vx-cal-block-step">{`step of ${block.task.parentTitle}`}</span>
                      )}
                      {!done && (
                        <span
                          className="vx-cal-edge"
                          data-nodrag=""
                          title="Drag to change the length"
                          aria-label="Drag to change the length"
                          onPointerDown={pressEdge(block)}
                          onClick={(e) => e.stopPropagation()}
                        />
                      )}
                    </div>
                  );
                })}
                {landing?.date === date && (
                  <div
                    className="vx-cal-landing"
                    style={{ top: minuteToPx(landing.start), height: Math.max(22, minuteToPx(landing.length)) }}
                  >
                    {spanText(timeText(landing.start), landing.length, landing.date)}
                  </div>
                )}
                {bellsOf(onDay(date), date, allGoals).map((bell) => (
                  <span
                    key={`b${bell.task.id}`}
                    className="vx-cal-bell"
                    title={bellLabel(bell)}
                    aria-label={bellLabel(bell)}
                    style={{
                      top: minuteToPx(bell.minute) + (mode === "day" ? bell.stack * BELL_STACK_DAY_PX : 0),
                      right: mode === "week" ? 2 + bell.stack * BELL_STACK_WEEK_PX : 2,
                    }}
                  >
                    <Icon name="bell" size={11} />
                    {mode === "day" && ` ${bell.task.title}`}
                  </span>
                ))}
                {date === today && <div className="vx-cal-now" style={{ top: minuteToPx(nowMinute) }} />}
              </div>
            ))}
          </div>
        </div>
      </div>
      {mode === "day" && (
        <aside className={`vx-cal-side${overKey === `tray:${days[0]}` ? " is-over" : ""}`} data-drop={`tray:${days[0]}`}>
          <h4>Not given a time</h4>
          {(() => {
            const untimed = untimedOf(onDay(days[0]), days[0]);
            return (
              <>
                <p className="vx-cal-side-note">
                  {untimed.length === 0 ? "Nothing without a time." : "Drag one onto the day to give it a time."}
                </p>
                {deadlineFlags(onDay(days[0]), days[0]).map((t) => (
                  <button key={`f${t.id}`} type="button" className="vx-cal-flag" onClick={() => actions.open(t as T)}>
                    {flagLabel(t)}
                  </button>
                ))}
                {untimed.map((t) => (
                  <Chip key={t.id} task={t as T} onPointerDown={isDone(t) ? undefined : pressChip(t as T)} open={actions.open} />
                ))}
              </>
            );
          })()}
        </aside>
      )}
    </div>
  );
}

/** The width the scroller's scroll bar takes from its content, followed as the scroller changes size. */
function useScrollbarGutter(scroller: RefObject<HTMLDivElement | null>): number {
  const [gutter, setGutter] = useState(0);
  useLayoutEffect(() => {
    const grid = scroller.current;
    if (!grid) return;
    const measure = () => setGutter(grid.offsetWidth - grid.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(grid);
    return () => observer.disconnect();
  }, [scroller]);
  return gutter;
}

function Chip<T extends TaskShape>({
  task,
  onPointerDown,
  open,
}: {
  task: T;
  onPointerDown?: (event: ReactPointerEvent<HTMLElement>) => void;
  open: (task: T) => void;
}) {
  return (
    <button
      type="button"
      className={`vx-cal-chip${isDone(task) ? " is-done" : ""}`}
      data-task={task.id}
      title={task.title}
      style={{ borderLeftColor: colourValue(task.categoryColour) }}
      onPointerDown={onPointerDown}
      onClick={() => open(task)}
    >
      {task.dueTime ? `${clockText(task.dueTime)} ${task.title}` : task.title}
    </button>
  );
}

// ---- month ----

interface MonthProps<T extends TaskShape> {
  anchor: string;
  today: string;
  weekStart: number;
  byDay: Map<string, TaskShape[]>;
  allGoals: boolean;
  actions: CalendarActions<T>;
}

function MonthGrid<T extends TaskShape>({ anchor, today, weekStart, byDay, allGoals, actions }: MonthProps<T>) {
  const [overKey, setOverKey] = useState<string | null>(null);
  const month = parts(anchor).month;
  const weeks = useMemo(() => monthWeeks(anchor, weekStart), [anchor, weekStart]);
  const bind = useDragEngine<Carried<T>>({
    over: (_c, target) => setOverKey(readDropKey(target?.dataset.drop)?.kind === "cell" ? (target?.dataset.drop ?? null) : null),
    drop: (carried, target) => {
      const drop = readDropKey(target?.dataset.drop);
      if (drop?.kind === "cell") actions.place(carried.task, { date: drop.date });
    },
    end: () => setOverKey(null),
  });
  const openDay = (date: string) => {
    actions.mode("day");
    actions.anchor(date);
  };

  return (
    <div className="vx-cal-month">
      <div className="vx-cal-month-heads">
        {Array.from({ length: 7 }, (_, i) => (
          <span key={i}>{SHORT_WEEKDAYS[(weekStart + i) % 7]}</span>
        ))}
      </div>
      {weeks.map((week) => (
        <div key={week[0]} className="vx-cal-week">
          {week.map((date) => {
            const list = byDay.get(date) ?? [];
            const { day, month: m } = parts(date);
            const chips = firstOf(monthChips(list, date), MONTH_CHIPS);
            const bells = firstOf(bellsOf(list, date, allGoals), MONTH_BELLS);
            const key = `cell:${date}`;
            return (
              <div
                key={date}
                className={`vx-cal-cell${m !== month ? " is-outside" : ""}${date === today ? " is-today" : ""}${overKey === key ? " is-over" : ""}`}
                data-drop={key}
              >
                <button type="button" className="vx-cal-daynum" aria-label={`Open ${fullDate(date)}`} onClick={() => openDay(date)}>
                  {day === 1 ? `1 ${MONTHS[m - 1].slice(0, 3)}` : String(day)}
                </button>
                {deadlineFlags(list, date).map((t) => (
                  <span key={`f${t.id}`} className="vx-cal-flag">
                    {flagLabel(t)}
                  </span>
                ))}
                {bells.items.length > 0 && (
                  <span className="vx-cal-bells">
                    {bells.items.map((b) => (
                      <span key={b.task.id} title={bellLabel(b)} aria-label={bellLabel(b)}>
                        <Icon name="bell" size={11} />
                      </span>
                    ))}
                    {bells.more > 0 && <span>{`+${bells.more}`}</span>}
                  </span>
                )}
                {chips.items.map((t) => (
                  <Chip
                    key={t.id}
                    task={t as T}
                    onPointerDown={isDone(t) ? undefined : bind({ task: t as T, grab: 0, length: lengthOf(t) })}
                    open={actions.open}
                  />
                ))}
                {chips.more > 0 && (
                  <button
                    type="button"
                    className="vx-cal-more"
                    aria-label={`${chips.more} more on ${fullDate(date)}`}
                    onClick={() => openDay(date)}
                  >
                    {`+${chips.more} more`}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      ))}
    </div>
  );
}
