// A pasted list of lines turned into new tasks for a goal: bullets stripped, each line read by the date reader,
// with a note where a day, a time or a repeat was left out.
import { eitherOr, halfChoice, keptDay, type WhenAnswer } from "./answer";
import type { Now } from "./answer";

export const TWO_DAYS_NOTE = "Two days fit these words, so no day was kept.";
export const TWO_TIMES_NOTE = "Two times were said, so no time was kept.";
export const HALF_NOTE = "AM or PM was not said, so no time was kept.";
export const NO_REPEAT_NOTE = "A goal's tasks do not repeat, so the repeat was left out.";

const BULLET = /^(?:[-*•] |\d{1,3}[.)] )/;

/** The lines of a pasted list: split at line breaks, a leading bullet or number stripped, trimmed, empties dropped. */
export function splitTaskLines(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trimStart().replace(BULLET, "").trim())
    .filter((line) => line !== "");
}

export interface LineTask {
  input: Record<string, unknown>;
  note: string | null;
}

/** One line as a new task, from the reader's answer (or none when it could not be read). */
export function taskFromLine(line: string, answer: WhenAnswer | null, now: Now, dropTimes = false): LineTask {
  const title = answer?.title.trim() || line;
  let note: string | null = null;
  let date: string | null = null;
  let time: string | null = null;
  if (answer) {
    date = keptDay(answer.dueDate, answer.ambiguous, null);
    if (!date && answer.ambiguous.length >= 2) note = TWO_DAYS_NOTE;
    if (date) {
      time = answer.dueTime;
      if (eitherOr(line, answer)) {
        time = null;
        note = TWO_TIMES_NOTE;
      } else if (halfChoice(line, answer, {}, now)) {
        time = null;
        note = HALF_NOTE;
      }
    }
    if (answer.repeat && note === null) note = NO_REPEAT_NOTE;
  }
  if (dropTimes) time = null;
  const input: Record<string, unknown> = { title, dueDate: date, dueTime: time };
  if (date && time) {
    if (answer?.durationMin && answer.durationMin > 0) {
      input.timeboxMin = answer.durationMin;
      input.timeboxStart = time;
    }
    if (answer?.reminder) input.reminder = answer.reminder;
  }
  input.source = "typed";
  input.sourceText = line;
  return { input, note };
}
