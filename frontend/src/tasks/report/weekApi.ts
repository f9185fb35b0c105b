// The week report's commands, the logging of a task already done and its undo. Every call sends the local offset
// (local time minus UTC in minutes).
import { invoke } from "../../transport";
import { localToday, offsetMinutes, taskApi } from "../taskApi";
import type { Task } from "../types";

export interface DayCount {
  date: string;
  weekday: string;
  count: number;
}

export interface CategoryCount {
  name: string | null;
  colour: string | null;
  count: number;
}

export interface GoalForward {
  id: number;
  name: string;
  colour: string;
  status: string;
  doneThisWeek: number;
  done: number;
  total: number;
}

export interface WeekReport {
  weekStart: string;
  weekEnd: string;
  complete: boolean;
  relative: string;
  scheduled: number;
  done: number;
  movedToNextWeek: number;
  dropped: number;
  stillOpen: number;
  plannedAhead: number;
  cameUpThatDay: number;
  loggedAfterwards: number;
  byCategory: CategoryCount[];
  goals: GoalForward[];
  plannedMinutes: number;
  finishedWithTimeBlock: number;
  doneByDay: DayCount[];
  busiestDay: DayCount | null;
  paragraph: string;
}

export interface WeekReports {
  week: WeekReport;
  previous: WeekReport | null;
}

export interface LogDoneInput {
  title: string;
  note?: string;
  categoryId?: number | null;
  goalId?: number | null;
  time?: string | null;
  lengthMin?: number | null;
}

export const weekApi = {
  week: (weekStart: string, compare: boolean) =>
    invoke<WeekReports>("week_report", { weekStart, tzOffsetMinutes: offsetMinutes(), compare }),
  logDone: (input: LogDoneInput) =>
    invoke<Task>("task_log_done", { input, today: localToday(), tzOffsetMinutes: offsetMinutes() }),
  /**
   * Takes back a task logged as already done: back to "todo" as an undo (so taking it back never reopens a goal
   * its logging finished), then removed and erased; each step waits for the one before and a failure stops the rest.
   */
  undoLogged: async (id: number) => {
    await taskApi.setStatus(id, "todo", true);
    await taskApi.remove(id);
    await taskApi.eraseRemoved([id]);
  },
};
