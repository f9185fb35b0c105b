// The drawn parts of a goal's page: the progress ring, the days box, the strip of the goal's days with its task
// marks and moved-away dots, and the "What happened" lines.
import { useState } from "react";
import { Icon } from "../../kit";
import type { TaskShape } from "../calendar/taskShape";
import {
  STORY_SHOWN,
  bigFigure,
  listedTask,
  ringSegments,
  storyLines,
  storyToggle,
  stripCells,
  type GoalShape,
  type ProgressCounts,
  type RingSegment,
} from "./goalLabels";
import type { StripDayReply, TrailEntry } from "./goalsApi";

const RING_SIZE = 132;
const RING_STROKE = 10;
const RING_RADIUS = 61;
const CENTRE = RING_SIZE / 2;

function Arc({ segment, sweep, className }: { segment: RingSegment; sweep?: number; className: string }) {
  const length = sweep ?? segment.sweep;
  return (
    <circle
      className={className}
      cx={CENTRE}
      cy={CENTRE}
      r={RING_RADIUS}
      pathLength={360}
      strokeWidth={RING_STROKE}
      fill="none"
      strokeDasharray={`${length} ${360 - length}`}
      strokeDashoffset={-segment.start}
      transform={`rotate(-90 ${CENTRE} ${CENTRE})`}
    />
  );
}

function segmentArcs(segment: RingSegment, key: number) {
  if (segment.kind === "done") return <Arc key={key} segment={segment} className="gl-arc-done" />;
  if (segment.kind === "waiting") return <Arc key={key} segment={segment} className="gl-arc-wait" />;
  return (
    <g key={key} data-kind={segment.kind}>
      <Arc segment={segment} className="gl-arc-track" />
      {segment.kind === "in_progress" && <Arc segment={segment} sweep={segment.sweep / 2} className="gl-arc-done" />}
    </g>
  );
}

export function ProgressRing({ counts, done, total }: { counts: ProgressCounts; done: number; total: number }) {
  const label = `${done} of ${total} ${total === 1 ? "task" : "tasks"} done`;
  return (
    <div className="gl-ring" role="img" aria-label={label}>
      <svg width={RING_SIZE} height={RING_SIZE} viewBox={`0 0 ${RING_SIZE} ${RING_SIZE}`} aria-hidden="true">
        {total === 0 ? (
          <circle className="gl-arc-track" cx={CENTRE} cy={CENTRE} r={RING_RADIUS} strokeWidth={RING_STROKE} fill="none" />
        ) : (
          ringSegments(counts).map(segmentArcs)
        )}
      </svg>
      <span className="gl-ring-centre" aria-hidden="true">
        <b>
          {done} of {total}
        </b>
        <small>{total === 1 ? "task done" : "tasks done"}</small>
      </span>
    </div>
  );
}

export function DaysBox({ goal, daysLeft, today }: { goal: GoalShape; daysLeft: number | null; today: string }) {
  const figure = daysLeft === null ? null : bigFigure(goal, daysLeft, today);
  if (!figure) return <div className="gl-days">No finish-by date</div>;
  return (
    <div className="gl-days">
      {figure.figure && (
        <p>
          <b className="gl-days-figure">{figure.figure}</b> <span>{figure.words}</span>
        </p>
      )}
      <p className="gl-hint">{figure.finishBy}</p>
    </div>
  );
}

function tipOf(task: { title: string; status: string }, today: string): string {
  return listedTask({ id: 0, sort: 0, ...task }, today);
}

export function DayStrip({ days, today, caption }: { days: readonly StripDayReply[]; today: string; caption: string }) {
  const cells = stripCells(
    days.map((d) => ({ date: d.date, isToday: d.today, isFinish: d.finishBy, tasks: d.tasks as unknown as TaskShape[] })),
    today,
  );
  return (
    <section className="gl-strip" aria-label="The days of this goal">
      <p className="gl-strip-head">
        <b>{caption}</b> <span className="gl-hint">Hover a mark for its task. A faint dot shows where a task moved from.</span>
      </p>
      <ol className="gl-strip-days">
        {cells.map((cell, i) => {
          const day = days[i];
          const rail = cell.date < today ? "past" : cell.date === today ? "today" : "later";
          return (
            <li
              key={cell.date}
              className="gl-strip-day"
              data-rail={rail}
              data-weekend={cell.weekend || undefined}
              data-finish={day.finishBy || undefined}
            >
              <span className="gl-strip-marks">
                {cell.marks.map((task) => {
                  const tip = tipOf(task, today);
                  return (
                    <span key={task.id} className="gl-mark" data-status={task.status} tabIndex={0} title={tip} aria-label={tip} />
                  );
                })}
                {cell.more > 0 && <span className="gl-more">+{cell.more}</span>}
                {day.movedFrom.map((move, j) => {
                  const tip = listedTask({ id: move.id, sort: 0, title: move.title, status: "todo" }, today, move.toDate);
                  return <span key={`${move.id}-${j}`} className="gl-moved" tabIndex={0} title={tip} aria-label={tip} />;
                })}
              </span>
              <span className="gl-rail" aria-hidden="true" />
              <span className="gl-strip-label">
                {cell.label && day.finishBy && <Icon name="flag" size={10} />}
                {cell.label}
              </span>
            </li>
          );
        })}
      </ol>
    </section>
  );
}

export function Trail({
  trail,
  startedOn,
  originalTasks,
}: {
  trail: readonly TrailEntry[];
  startedOn: string;
  originalTasks: number;
}) {
  const [open, setOpen] = useState(false);
  const lines = storyLines(
    trail.map((entry) => ({ kind: entry.kind, title: entry.title, date: entry.day, to: entry.toDay })),
    startedOn,
    originalTasks,
  );
  const shown = open ? lines : lines.slice(0, STORY_SHOWN);
  const toggle = storyToggle(lines.length, open);
  return (
    <section className="gl-trail" aria-label="What happened">
      <h3>What happened</h3>
      <ul>
        {shown.map((line, i) => (
          <li key={i}>
            {line.day && <span className="gl-trail-day">{line.day}</span>}
            <span>{line.text}</span>
          </li>
        ))}
      </ul>
      {toggle && (
        <button type="button" className="gl-link" onClick={() => setOpen(!open)}>
          {toggle}
        </button>
      )}
    </section>
  );
}
