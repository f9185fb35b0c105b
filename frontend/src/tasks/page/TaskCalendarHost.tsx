// The calendar view of the tasks page: its span kept in "vx-tasks-calendar", its anchor day, the changes it
// reports sent with `task_update`, and a task it opens shown in the page's side panel.
import { useState } from "react";
import { CalendarView, type CalendarActions } from "../calendar/CalendarView";
import { placementPatch, placementSentence, resizePatch, undoPatch, type CalendarMode } from "../calendar/calendarModel";
import type { GoalFilter } from "../goalFilter";
import { taskApi } from "../taskApi";
import type { Task } from "../types";
import { readChoice, writeChoice } from "./storedChoice";
import { taskChanges, type Notify } from "./taskChanges";

export const CALENDAR_KEY = "vx-tasks-calendar";
const SPANS = ["day", "week", "month"] as const;

export interface TaskCalendarHostProps {
  version: number;
  today: string;
  goalFilter: GoalFilter;
  onNotice: Notify;
  openTask(id: number): void;
  finishTask(task: Task): void;
}

export function TaskCalendarHost({ version, today, goalFilter, onNotice, openTask, finishTask }: TaskCalendarHostProps) {
  const [span, setSpanState] = useState<CalendarMode>(() => readChoice(CALENDAR_KEY, SPANS, "week"));
  const [anchor, setAnchor] = useState(today);
  const { change, finish } = taskChanges(onNotice);
  const actions: CalendarActions<Task> = {
    open: (task) => openTask(task.id),
    tick: (task) => (task.status === "done" ? finish(task) : finishTask(task)),
    place: (task, placement) => {
      const patch = placementPatch(task, placement);
      if (Object.keys(patch).length === 0) return;
      const undo = task.dueDate ? () => taskApi.update(task.id, undoPatch(task)) : undefined;
      change(() => taskApi.update(task.id, patch), placementSentence(task, placement, today), undo, task.id);
    },
    resize: (task, length) =>
      change(() => taskApi.update(task.id, resizePatch(task, length)), null, () => taskApi.update(task.id, undoPatch(task)), task.id),
    mode: (mode) => {
      setSpanState(mode);
      writeChoice(CALENDAR_KEY, mode);
    },
    anchor: setAnchor,
  };
  return (
    <>
      <CalendarView
        mode={span}
        anchor={anchor}
        today={today}
        weekStart={0}
        goalFilter={goalFilter}
        version={version}
        read={taskApi.range}
        actions={actions}
      />
    </>
  );
}
