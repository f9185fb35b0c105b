// The rules of the new-goal flow that need no screen: the typed lines of first tasks, the row each line becomes
// with its when-words read, the first tasks sent with the goal, their day-and-time texts, where a refusal of the
// creation is shown, and the values a page-mode flow keeps while the window lives.
import { minuteOfDay } from "../calendar/days";
import { spanText } from "../calendar/dayWords";
import { eitherOr, keptTitle, type WhenAnswer } from "../phrases/answer";
import { plainSentence } from "../plainSentence";
import { NEW_TASK_LINES_MAX, errorField, weekdayAndDay } from "./goalLabels";

export const CREATE_FAILED = "That goal could not be made, and nothing was created. Try again.";
export const TOO_MANY_LINES = "That is more tasks than a goal can be made with at once. Add the rest on the goal page.";
export const NOTE_TWO_DAYS = "Two days fit these words, so no day was kept.";
export const NOTE_TWO_TIMES = "Two times were said, so no time was kept.";
export const NOTE_HALF = "AM or PM was not said, so no time was kept.";
export const NOTE_REPEAT = "A goal's tasks do not repeat, so the repeat was left out.";

const LIST_MARKER = /^\s*(?:[-*•]\s+|\d{1,3}[.)]\s+)/;

/** Every non-empty typed line without its list marker, trimmed; `lineCount` counts them all, `lines` the first 100. */
export function splitLines(text: string): { lines: string[]; lineCount: number } {
  const all = text
    .split(/\r?\n/)
    .map((line) => line.replace(LIST_MARKER, "").trim())
    .filter((line) => line !== "");
  return { lines: all.slice(0, NEW_TASK_LINES_MAX), lineCount: all.length };
}

export interface Row {
  raw: string;
  title: string;
  dueDate: string | null;
  dueTime: string | null;
  timeboxMin: number | null;
  reminder: string | null;
  note: string;
}

const isTimeSpan = (kind: string) => kind === "time" || kind === "date_time";

/** A line and its reading (none when the reading failed) as the row shown and made. */
export function rowOf(raw: string, reading: WhenAnswer | null | undefined): Row {
  const row: Row = { raw, title: raw, dueDate: null, dueTime: null, timeboxMin: null, reminder: null, note: "" };
  if (!reading) return row;
  row.title = keptTitle(raw, reading) || raw;
  const ambiguous = reading.ambiguous ?? [];
  if (ambiguous.length >= 2 && !(reading.dueDate && ambiguous.includes(reading.dueDate))) {
    row.note = NOTE_TWO_DAYS;
  } else {
    row.dueDate = reading.dueDate;
  }
  if (row.dueDate && reading.dueTime) {
    const guessedHalf =
      reading.halfImplied &&
      (reading.spans ?? []).some((s) => isTimeSpan(s.kind) && !s.certain) &&
      Math.floor((minuteOfDay(reading.dueTime) ?? 0) / 60) !== 0;
    if (reading.unsure && eitherOr(raw, reading)) row.note = NOTE_TWO_TIMES;
    else if (guessedHalf) row.note = NOTE_HALF;
    else row.dueTime = reading.dueTime;
  }
  if (reading.repeat && !row.note) row.note = NOTE_REPEAT;
  if (row.dueDate && row.dueTime) {
    row.timeboxMin = reading.durationMin ?? null;
    row.reminder = reading.reminder ?? null;
  }
  return row;
}

/** The goal's first tasks, in row order; "Add time blocks later" drops every time with its length and reminder. */
export function firstTasks(rows: readonly Row[], daysOnly: boolean) {
  return rows.map((row) => {
    const time = daysOnly ? null : row.dueTime;
    const box = time && row.timeboxMin ? row.timeboxMin : null;
    return {
      title: row.title,
      dueDate: row.dueDate,
      dueTime: time,
      timeboxMin: box,
      timeboxStart: box ? time : null,
      reminder: time ? row.reminder : null,
      source: "typed",
      sourceText: row.raw,
    };
  });
}

/** A row's day and time: nothing without a day, the day alone, or the day with its time or time range. */
export function rowWhenText(row: Pick<Row, "dueDate" | "dueTime" | "timeboxMin">, daysOnly: boolean): string {
  if (!row.dueDate) return "";
  const day = weekdayAndDay(row.dueDate);
  if (daysOnly || !row.dueTime) return day;
  return `${day}, ${spanText(row.dueTime, row.timeboxMin, row.dueDate)}`;
}

export type FailureSpot = { field: "name" | "finishBy" | "problem"; text: string };

/** Where a refused creation shows its sentence: under the name, under the finish-by day, or at the plan's foot. */
export function createFailure(reason: unknown): FailureSpot {
  const text = plainSentence(reason, CREATE_FAILED);
  return { field: errorField(text) ?? "problem", text };
}

// ---- kept values of the page-mode flow ----

export interface FlowValues {
  name: string;
  finishBy: string;
  colour: string;
  text: string;
  daysOnly: boolean;
  skipped: boolean;
}

export const EMPTY_VALUES: FlowValues = { name: "", finishBy: "", colour: "", text: "", daysOnly: false, skipped: false };

let kept: FlowValues | null = null;

export const keptValues = (): FlowValues | null => kept;
export function keepValues(values: FlowValues | null): void {
  kept = values;
}
