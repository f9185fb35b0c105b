// The rules of the day field: what typed text becomes a day, or the sentence that says why it does not. A real
// day written YYYY-MM-DD is taken as typed; other words go to the date reader (`task_parse_when`). The reader
// marks words of the past ("yesterday", "last week") as unsure words and gives no day for them, which tells them
// apart from words it cannot read at all.
import { isRealDay } from "./calendar/days";
import { shortDayText } from "./goals/goalLabels";

/** The part of the date reader's answer the day field looks at. */
export interface DayReading {
  dueDate: string | null;
  dueTime: string | null;
  durationMin: number | null;
  leftover: string[];
  spans: { kind: string }[];
}

export interface DayRules {
  /** The earliest day that may be chosen, YYYY-MM-DD. */
  earliest?: string;
  /** The words must name a day and nothing more: a time or a length is refused. */
  dayOnly?: boolean;
  today: string;
}

/** The day taken ("" for none), or the refusal to show beside the field. */
export type DayVerdict = { day: string } | { error: string };

export const DAY_ONLY = "Type a day only, like tomorrow or 15 Oct.";
export const PAST_WORDS = "Pick today or a later day.";
export const UNREADABLE = "That is not a day I can read. Try tomorrow, 15 Oct or next Friday.";

export function tooEarly(earliest: string, today: string): string {
  return `Pick ${shortDayText(earliest, today)} or later.`;
}

const DAY_SHAPE = /^\d{4}-\d{2}-\d{2}$/;
const TIME_KINDS = new Set(["time", "date_time", "duration"]);

/** The verdict on a reader's answer: its day, or why none is taken. */
export function dayFromReading(reading: DayReading, rules: DayRules): DayVerdict {
  const saysTime = reading.dueTime !== null || reading.durationMin !== null || reading.spans.some((s) => TIME_KINDS.has(s.kind));
  if (rules.dayOnly && saysTime) return { error: DAY_ONLY };
  if (!reading.dueDate) {
    const pastWords = reading.leftover.length > 0 && reading.spans.some((s) => s.kind === "unsure");
    return { error: pastWords ? PAST_WORDS : UNREADABLE };
  }
  return withinLimit(reading.dueDate, rules);
}

function withinLimit(day: string, rules: DayRules): DayVerdict {
  if (rules.earliest && day < rules.earliest) return { error: tooEarly(rules.earliest, rules.today) };
  return { day };
}

/** The verdict on typed text; `read` asks the date reader and is only called for words. */
export async function readDay(typed: string, rules: DayRules, read: (text: string) => Promise<DayReading>): Promise<DayVerdict> {
  const text = typed.trim();
  if (text === "") return { day: "" };
  if (DAY_SHAPE.test(text)) return isRealDay(text) ? withinLimit(text, rules) : { error: UNREADABLE };
  let reading: DayReading;
  try {
    reading = await read(text);
  } catch {
    return { error: UNREADABLE };
  }
  return dayFromReading(reading, rules);
}
