// The goal list of the Goals section (one row per goal not done, nearest finish-by date first, with its progress
// bar, days left and next task) and the list of finished goals with their dates and counts.
import { useState } from "react";
import { Button, Icon } from "../../kit";
import type { Task } from "../types";
import { Flag, StatusMark, goalColour } from "./GoalBits";
import { GoalDelete } from "./GoalDelete";
import {
  GOAL_EXPLAINED,
  RING_SEGMENTS_MAX,
  addedLaterCount,
  daysLeftText,
  factsList,
  goalRowDay,
  progressCounts,
  shortDayText,
  timesCount,
  type ProgressCounts,
} from "./goalLabels";
import type { FinishedGoal, GoalCard } from "./goalsApi";

const KINDS: { key: keyof ProgressCounts; title: string }[] = [
  { key: "done", title: "done" },
  { key: "inProgress", title: "in progress" },
  { key: "waiting", title: "waiting" },
  { key: "todo", title: "to do" },
];

export interface BarCell {
  kind: keyof ProgressCounts;
  title: string;
  /** A share of the bar in percent, for one cell per kind; none for one cell per task. */
  width: number | null;
}

/** One cell per task up to 24 tasks, else one cell per kind that has tasks, as wide as its share. */
export function barCells(counts: ProgressCounts): BarCell[] {
  const total = counts.done + counts.inProgress + counts.waiting + counts.todo;
  if (total <= RING_SEGMENTS_MAX)
    return KINDS.flatMap(({ key, title }) => Array.from({ length: counts[key] }, () => ({ kind: key, title, width: null })));
  return KINDS.filter(({ key }) => counts[key] > 0).map(({ key, title }) => ({
    kind: key,
    title,
    width: (counts[key] / total) * 100,
  }));
}

export function ProgressBar({ card, rows }: { card: GoalCard; rows: readonly Task[] }) {
  const { total, done } = card.counts;
  if (total === 0) return <span className="gl-bar" role="img" aria-label="No tasks yet" />;
  const own = rows.filter((t) => t.goalId === card.goal.id && t.parentId === null);
  const counts = progressCounts(
    total,
    done,
    own.filter((t) => t.status === "in_progress").length,
    own.filter((t) => t.status === "waiting").length,
  );
  return (
    <span className="gl-bar" role="img" aria-label={`${done} of ${total} ${total === 1 ? "task" : "tasks"} done`}>
      {barCells(counts).map((cell, i) => (
        <span
          key={i}
          className="gl-cell"
          data-kind={cell.kind}
          title={cell.title}
          style={cell.width === null ? undefined : { flex: `0 0 ${cell.width}%` }}
        />
      ))}
    </span>
  );
}

export interface GoalListViewProps {
  cards: readonly GoalCard[];
  finished: number;
  rows: readonly Task[];
  today: string;
  onNew(): void;
  onOpen(id: number): void;
  onFinished(): void;
  onDeleted(): void;
}

export function GoalListView({ cards, finished, rows, today, onNew, onOpen, onFinished, onDeleted }: GoalListViewProps) {
  const [confirming, setConfirming] = useState<number | null>(null);
  const finishedLink = finished > 0 && (
    <button type="button" className="gl-link gl-finished-link" onClick={onFinished}>
      Finished goals, {finished} <Icon name="chevron-right" size={12} />
    </button>
  );
  if (cards.length === 0)
    return (
      <div className="gl-empty">
        <Icon name="flag" size={22} />
        <p>{GOAL_EXPLAINED}</p>
        <Button size="sm" variant="primary" onClick={onNew}>
          New goal
        </Button>
        {finishedLink}
      </div>
    );
  return (
    <div className="gl-list">
      <div className="gl-listhead">
        <span className="gl-hint">Nearest finish-by date first</span>
        <Button size="sm" variant="primary" icon="plus" onClick={onNew}>
          New goal
        </Button>
      </div>
      <ul aria-label="Your goals">
        {cards.map((card) => {
          const { goal, counts } = card;
          const next = card.next[0];
          const days = goal.status === "paused" ? "Paused" : goal.finishBy ? daysLeftText(card.daysLeft) : "no pace shown";
          return (
            <li key={goal.id} className="gl-row" style={goalColour(goal.colour)}>
              <button type="button" className="gl-open" onClick={() => onOpen(goal.id)}>
                <span className="gl-row-name">
                  <Flag colour={goal.colour} /> <strong>{goal.name}</strong>
                </span>
                <span className="gl-row-date">
                  <span>{goal.finishBy ? shortDayText(goal.finishBy, today) : "No finish-by date"}</span>
                  <small>{days}</small>
                </span>
                <span className="gl-row-progress">
                  <ProgressBar card={card} rows={rows} />
                  <span>
                    <b>{counts.done}</b> of {counts.total}
                  </span>
                </span>
                <span className="gl-row-next">
                  {next ? (
                    <>
                      <span className="gl-hint">Next up</span> <StatusMark status={next.status} /> {next.title}{" "}
                      <span className="gl-hint">{goalRowDay(next, today)}</span>
                    </>
                  ) : counts.total === 0 ? (
                    "No tasks yet"
                  ) : (
                    "No open tasks"
                  )}
                  {counts.addedLater > 0 && <span className="gl-hint"> · {addedLaterCount(counts.addedLater)}</span>}
                </span>
              </button>
              <Button
                size="sm"
                variant="quiet"
                icon="trash"
                iconOnly
                aria-label={`Delete the goal ${goal.name}`}
                aria-expanded={confirming === goal.id}
                onClick={() => setConfirming(confirming === goal.id ? null : goal.id)}
              />
              {confirming === goal.id && (
                <GoalDelete
                  id={goal.id}
                  name={goal.name}
                  taskCount={counts.total + counts.removed}
                  onKeep={() => setConfirming(null)}
                  onDeleted={() => {
                    setConfirming(null);
                    onDeleted();
                  }}
                />
              )}
            </li>
          );
        })}
      </ul>
      {finishedLink}
    </div>
  );
}

export function FinishedList({
  finished,
  today,
  onBack,
  onOpen,
}: {
  finished: readonly FinishedGoal[];
  today: string;
  onBack(): void;
  onOpen(id: number): void;
}) {
  return (
    <div className="gl-list">
      <button type="button" className="gl-link gl-back" onClick={onBack}>
        <Icon name="back" size={14} /> All goals
      </button>
      {finished.length === 0 ? (
        <p>No finished goals yet.</p>
      ) : (
        <ul aria-label="Finished goals" className="gl-finished">
          {finished.map((f) => {
            const facts = factsList(f.goal, today);
            return (
              <li key={f.goal.id} style={goalColour(f.goal.colour)}>
                <button type="button" className="gl-open" onClick={() => onOpen(f.goal.id)}>
                  <span className="gl-row-name">
                    <Flag colour={f.goal.colour} /> <strong>{f.goal.name}</strong>
                  </span>
                  <dl className="gl-facts">
                    <dt>Started</dt>
                    <dd>{facts.started}</dd>
                    <dt>Finish-by</dt>
                    <dd>{facts.finishBy}</dd>
                    <dt>Finished</dt>
                    <dd>{facts.finished}</dd>
                    <dt>Tasks done</dt>
                    <dd>{f.tasksDone}</dd>
                    <dt>Added later</dt>
                    <dd>{f.addedLater}</dd>
                    <dt>Moved</dt>
                    <dd>{timesCount(f.movedTimes)}</dd>
                  </dl>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="gl-hint">Dates and counts only. A finished goal never grades you.</p>
    </div>
  );
}
