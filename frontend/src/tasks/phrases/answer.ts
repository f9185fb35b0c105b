// The rules for using the date reader's answer (`task_parse_when`) to typed words: which day and time are kept,
// when the person must choose between two days, between morning and afternoon or between two times, the chips
// that show what was understood, the words to check and the title kept. The reader counts its spans in bytes of
// the UTF-8 text; they are turned into string offsets here before any text is cut.
import { addDays, minuteOfDay, timeText } from "../calendar/days";
import { clockText, dayLabel, spanText as timeSpan } from "../calendar/dayWords";
import { shortLength } from "../goals/goalLabels";

export interface Span {
  start: number;
  end: number;
  kind: string;
  certain: boolean;
}

export interface RepeatRule {
  id?: number | null;
  kind: string;
  every: number;
  byDay?: string | null;
  monthDay?: number | null;
  nth?: number | null;
  anchor: string;
  untilDate?: string | null;
}

export interface WhenAnswer {
  dueDate: string | null;
  dueTime: string | null;
  durationMin: number | null;
  repeat: RepeatRule | null;
  reminder: string | null;
  title: string;
  unsure: boolean;
  ambiguous: string[];
  leftover: string[];
  rolledForward: boolean;
  halfImplied: boolean;
  spans: Span[];
  deadlineDate: string | null;
  deadlineTime: string | null;
  deadlineAmbiguous: string[];
  deadlineHalfImplied: boolean;
  kind?: string;
}

/** The person's open choices: a day among the ambiguous ones, a half of the day, one of two times said. */
export interface Choices {
  day?: string | null;
  half?: "am" | "pm" | null;
  time?: string | null;
}

export interface Now {
  today: string;
  /** Local time HH:MM. */
  time: string;
}

// ---- spans ----

const encoder = new TextEncoder();

/** The string offset (UTF-16 units) at a UTF-8 byte offset of the text; a byte inside a character counts as its end. */
export function byteToStringOffset(text: string, byteOffset: number): number {
  let bytes = 0;
  let index = 0;
  for (const ch of text) {
    if (bytes >= byteOffset) return index;
    bytes += encoder.encode(ch).length;
    index += ch.length;
  }
  return index;
}

/** A span's string range, or null when it names no text (start below 0, end past the text, start not before end). */
export function spanRange(text: string, span: Pick<Span, "start" | "end">): { from: number; to: number } | null {
  const length = encoder.encode(text).length;
  if (span.start < 0 || span.end > length || span.start >= span.end) return null;
  return { from: byteToStringOffset(text, span.start), to: byteToStringOffset(text, span.end) };
}

/** A span's words, trimmed; empty when it names no text. */
export function spanText(text: string, span: Pick<Span, "start" | "end">): string {
  const range = spanRange(text, span);
  return range ? text.slice(range.from, range.to).trim() : "";
}

// ---- the day ----

const isTimeSpan = (s: Span) => s.kind === "time" || s.kind === "date_time";
const isDateSpan = (s: Span) => s.kind === "date" || s.kind === "date_time";

/** The day kept: the picked day when it is one of the ambiguous ones; none while two or more fit unpicked. */
export function keptDay(dueDate: string | null, ambiguous: readonly string[], pick?: string | null): string | null {
  if (pick && ambiguous.includes(pick)) return pick;
  if (ambiguous.length >= 2) return null;
  return dueDate;
}

export interface DayChoice {
  words: string;
  options: { date: string; label: string }[];
}

/** The choice between the dates that fit, shown while none is picked. */
export function dayChoice(text: string, answer: WhenAnswer, choices: Choices, now: Now): DayChoice | null {
  if (answer.ambiguous.length < 2 || (choices.day && answer.ambiguous.includes(choices.day))) return null;
  const span = answer.spans.find(isDateSpan) ?? answer.spans[0];
  return {
    words: span ? spanText(text, span) : "",
    options: answer.ambiguous.map((date) => ({ date, label: date === now.today ? "Today" : dayLabel(date, now.today) })),
  };
}

// ---- times said twice and either-or times ----

/** The different times said when the answer kept none (two or more texts, case ignored). */
export function timesSaidTwice(text: string, answer: WhenAnswer): string[] {
  if (answer.dueTime) return [];
  const seen = new Map<string, string>();
  for (const span of answer.spans.filter(isTimeSpan)) {
    const words = spanText(text, span);
    if (words && !seen.has(words.toLowerCase())) seen.set(words.toLowerCase(), words);
  }
  return seen.size >= 2 ? [...seen.values()] : [];
}

const CLOCK = /^\d{1,2}(?:[:.]\d{2})?$/;
const JOINERS = new Set(["or", "and", "&", ","]);

export interface EitherOr {
  first: string;
  second: string;
}

/** "at 3 or 4": an unsure clock joined to the time before it by or, and, & or a comma. Both are shown. */
export function eitherOr(text: string, answer: WhenAnswer): EitherOr | null {
  if (!answer.unsure || !answer.dueTime) return null;
  for (let i = 1; i < answer.spans.length; i++) {
    const span = answer.spans[i];
    if (span.kind !== "unsure") continue;
    const words = spanText(text, span);
    if (!CLOCK.test(words)) continue;
    const earlier = answer.spans
      .slice(0, i)
      .filter((s) => isTimeSpan(s) && s.end <= span.start)
      .sort((a, b) => b.end - a.end)[0];
    if (!earlier) continue;
    const between = spanText(text, { start: earlier.end, end: span.start }).toLowerCase();
    if (JOINERS.has(between)) return { first: spanText(text, earlier), second: words };
  }
  return null;
}

/** The HH:MM of a clock said alone ("4", "4:30", "4.30"), read in the same half of the day as `like`. */
export function clockLike(words: string, like: string): string | null {
  const m = /^(\d{1,2})(?:[:.](\d{2}))?$/.exec(words.trim());
  const base = minuteOfDay(like);
  if (!m || base === null) return null;
  let hour = Number(m[1]);
  const minute = Number(m[2] ?? "0");
  if (hour > 23 || minute > 59) return null;
  if (hour < 12 && base >= 720) hour += 12;
  return timeText(hour * 60 + minute);
}

// ---- the half of the day ----

export interface HalfChoice {
  am: { date: string; time: string; label: string };
  pm: { date: string; time: string; label: string };
}

interface TimeView {
  date: string | null;
  time: string | null;
  halfImplied: boolean;
  length: number | null;
}

/** The morning and afternoon readings of a time whose half was not said, or null when there is nothing to choose. */
function halfChoiceOf(view: TimeView, rolledForward: boolean, now: Now): HalfChoice | null {
  if (!view.halfImplied || !view.time || !view.date) return null;
  const own = minuteOfDay(view.time);
  if (own === null) return null;
  const hour = Math.floor(own / 60);
  if (hour === 0) return null;
  const otherMinute = ((hour + 12) % 24) * 60 + (own % 60);
  const otherTime = timeText(otherMinute);
  const nowMinute = minuteOfDay(now.time) ?? 0;
  let otherDate = view.date;
  if (rolledForward && otherMinute > nowMinute) otherDate = now.today;
  else if (view.date === now.today && otherMinute <= nowMinute) otherDate = addDays(now.today, 1);
  const ownChoice = { date: view.date, time: view.time };
  const otherChoice = { date: otherDate, time: otherTime };
  const [am, pm] = hour < 12 ? [ownChoice, otherChoice] : [otherChoice, ownChoice];
  const apart = am.date !== pm.date;
  const label = (c: { date: string; time: string }) => {
    const time = timeSpan(c.time, view.length, c.date);
    return apart ? `${c.date === now.today ? "Today" : dayLabel(c.date, now.today)}, ${time}` : time;
  };
  return { am: { ...am, label: label(am) }, pm: { ...pm, label: label(pm) } };
}

export function halfChoice(text: string, answer: WhenAnswer, choices: Choices, now: Now): HalfChoice | null {
  const date = keptDay(answer.dueDate, answer.ambiguous, choices.day);
  if (!date || eitherOr(text, answer)) return null;
  return halfChoiceOf(
    { date, time: answer.dueTime, halfImplied: answer.halfImplied, length: answer.durationMin },
    answer.rolledForward,
    now,
  );
}

// ---- what is kept ----

export interface Kept {
  date: string | null;
  time: string | null;
  /** A choice the person still has to make: "day", "half" or "either". */
  open: "day" | "half" | "either" | null;
}

/** The day and time kept from the answer and the person's choices so far. */
export function kept(text: string, answer: WhenAnswer | null, choices: Choices, now: Now): Kept {
  if (!answer) return { date: null, time: null, open: null };
  const date = keptDay(answer.dueDate, answer.ambiguous, choices.day);
  if (!date) return { date: null, time: null, open: answer.ambiguous.length >= 2 ? "day" : null };
  const either = eitherOr(text, answer);
  if (either) {
    const picked = choices.time && minuteOfDay(choices.time) !== null ? choices.time : null;
    return { date, time: picked, open: picked ? null : "either" };
  }
  const half = halfChoice(text, answer, choices, now);
  if (half) {
    if (!choices.half) return { date, time: null, open: "half" };
    const pick = half[choices.half];
    return { date: pick.date, time: pick.time, open: null };
  }
  return { date, time: answer.dueTime, open: null };
}

function deadlineHalfChoice(answer: WhenAnswer, choices: Choices, now: Now): HalfChoice | null {
  const date = keptDay(answer.deadlineDate, answer.deadlineAmbiguous, choices.day);
  if (!date) return null;
  return halfChoiceOf({ date, time: answer.deadlineTime, halfImplied: answer.deadlineHalfImplied, length: null }, false, now);
}

/** The deadline read by the same rules: its day and time kept and whether a day or time choice is open. */
export function keptDeadline(answer: WhenAnswer | null, choices: Choices, now: Now): Kept {
  if (!answer || (!answer.deadlineDate && answer.deadlineAmbiguous.length < 2)) return { date: null, time: null, open: null };
  const date = keptDay(answer.deadlineDate, answer.deadlineAmbiguous, choices.day);
  if (!date) return { date: null, time: null, open: "day" };
  const half = deadlineHalfChoice(answer, choices, now);
  if (half) {
    if (!choices.half) return { date, time: null, open: "half" };
    return { date: half[choices.half].date, time: half[choices.half].time, open: null };
  }
  return { date, time: answer.deadlineTime, open: null };
}

/** What the person still has to pick before the line can be kept: the question and its readings as choices. */
export interface OpenChoice {
  question: string;
  /** Each reading with the choices made so far and this one added. */
  options: { label: string; choices: Choices }[];
}

const DAY_QUESTION = "Which day did you mean? Pick one of the two.";
const TIME_QUESTION = "Which time did you mean? Pick one of the two.";

/**
 * The first choice still open for the line (its day, then its time or the half of the day, the due part before
 * the deadline), offered with each reading; null when nothing is left to pick.
 */
export function openChoice(text: string, answer: WhenAnswer | null, choices: Choices, now: Now): OpenChoice | null {
  if (!answer) return null;
  const pick = (label: string, more: Choices) => ({ label, choices: { ...choices, ...more } });
  const days = (ambiguous: readonly string[]) => ({
    question: DAY_QUESTION,
    options: ambiguous.map((date) => pick(date === now.today ? "Today" : dayLabel(date, now.today), { day: date })),
  });
  const halves = (half: HalfChoice) => ({
    question: TIME_QUESTION,
    options: [pick(half.am.label, { half: "am" }), pick(half.pm.label, { half: "pm" })],
  });
  const due = kept(text, answer, choices, now);
  if (due.open === "day") return days(answer.ambiguous);
  if (due.open === "either") {
    const either = eitherOr(text, answer)!;
    const second = clockLike(either.second, answer.dueTime!);
    const times = [answer.dueTime!, ...(second && second !== answer.dueTime ? [second] : [])];
    return { question: TIME_QUESTION, options: times.map((time) => pick(clockText(time), { time })) };
  }
  if (due.open === "half") return halves(halfChoice(text, answer, choices, now)!);
  const deadline = keptDeadline(answer, choices, now);
  if (deadline.open === "day") return days(answer.deadlineAmbiguous);
  if (deadline.open === "half") return halves(deadlineHalfChoice(answer, choices, now)!);
  return null;
}

/**
 * The title kept: the typed words without an answer or when the twice-said times are not all in its title. Once
 * one of "at 3 or 4" is picked, the other clock ("or 4", left in the reader's title) goes too.
 */
export function keptTitle(text: string, answer: WhenAnswer | null, choices: Choices = {}): string {
  if (!answer) return text.trim();
  const twice = timesSaidTwice(text, answer);
  const title = answer.title.toLowerCase();
  if (twice.length > 0 && !twice.every((t) => title.includes(t.toLowerCase()))) return text.trim();
  const either = choices.time ? eitherOr(text, answer) : null;
  if (!either) return answer.title.trim();
  const other = new RegExp(`(?:\\s+(?:or|and)\\s+|\\s*[,&]\\s*)${either.second.replace(".", "\\.")}(?![\\w:.])`, "i");
  return answer.title.replace(other, "").replace(/\s{2,}/g, " ").trim();
}

/** The words the person should check, joined by ", "; empty when nothing was unsure. */
export function wordsToCheck(text: string, answer: WhenAnswer | null): string {
  if (!answer || eitherOr(text, answer)) return "";
  const words: string[] = [];
  const add = (w: string) => {
    if (w && !words.some((x) => x.toLowerCase() === w.toLowerCase())) words.push(w);
  };
  timesSaidTwice(text, answer).forEach(add);
  if (answer.unsure) {
    const unsure = answer.spans.filter((s) => s.kind === "unsure");
    const pool = unsure.length > 0 ? unsure : answer.spans.filter((s) => !s.certain);
    for (const span of pool) add(spanText(text, span));
  }
  if (words.length === 0 && answer.leftover.length > 0) words.push(answer.leftover.join(" "));
  return words.join(", ");
}

// ---- repeat words ----

const FULL_DAYS: Record<string, string> = {
  mon: "Monday", tue: "Tuesday", wed: "Wednesday", thu: "Thursday", fri: "Friday", sat: "Saturday", sun: "Sunday",
};
const SHORT_DAYS: Record<string, string> = {
  mon: "Mon", tue: "Tue", wed: "Wed", thu: "Thu", fri: "Fri", sat: "Sat", sun: "Sun",
};

function ordinal(n: number): string {
  const last = n % 10;
  const lastTwo = n % 100;
  const suffix = last === 1 && lastTwo !== 11 ? "st" : last === 2 && lastTwo !== 12 ? "nd" : last === 3 && lastTwo !== 13 ? "rd" : "th";
  return `${n}${suffix}`;
}

/** The English summary of a repeat rule, as the lists show it ("Every day", "Weekdays", "Every 2 weeks on Mon"). */
export function repeatWords(rule: RepeatRule): string {
  const n = rule.every < 2 ? 1 : rule.every;
  const every = (unit: string) => (n === 1 ? `Every ${unit}` : `Every ${n} ${unit}s`);
  const days = (rule.byDay ?? "").split(",").map((d) => d.trim()).filter((d) => d in FULL_DAYS);
  switch (rule.kind) {
    case "daily":
      return every("day");
    case "weekdays":
      return "Weekdays";
    case "weekly":
      if (n === 1 && days.length === 1) return `Every ${FULL_DAYS[days[0]]}`;
      return `${every("week")} on ${days.map((d) => SHORT_DAYS[d]).join(", ")}`;
    case "yearly":
      return every("year");
    case "monthly_day": {
      const which = rule.monthDay == null ? "the same day" : rule.monthDay === -1 ? "the last day" : `the ${ordinal(rule.monthDay)}`;
      return `${every("month")} on ${which}`;
    }
    case "monthly_nth": {
      const nth = { 1: "first", 2: "second", 3: "third", 4: "fourth", 5: "fifth", [-1]: "last" }[rule.nth ?? 0] ?? "same";
      return `${every("month")} on the ${nth} ${days.length > 0 ? FULL_DAYS[days[0]] : "day"}`;
    }
    default:
      return "Repeats";
  }
}

// ---- chips ----

export interface Chip {
  kind: "reminder-item" | "when" | "deadline" | "length" | "repeat" | "reminder" | "at-start" | "category" | "goal";
  text: string;
  colour?: string;
  quiet?: boolean;
}

export interface ChipContext {
  /** The words of a reminder choice id, from the reminder list of the task form. */
  reminderWords(id: string): string;
  /** Whether the remind-at-task-time switch is on. */
  remindAtTaskTime: boolean;
  /** The "#name" tag and the category it names, when the title has one. */
  category?: { name: string; colour?: string | null; known: boolean } | null;
}

function whenChip(date: string, time: string | null, length: number | null, today: string): string {
  const day = date === today ? "Today" : dayLabel(date, today);
  return time ? `${day}, ${timeSpan(time, length, date)}` : day;
}

/** The chips that show what was understood, in their order. */
export function chips(text: string, answer: WhenAnswer | null, choices: Choices, now: Now, context: ChipContext): Chip[] {
  const out: Chip[] = [];
  if (!answer) return out;
  const isReminder = answer.kind === "reminder";
  if (isReminder) out.push({ kind: "reminder-item", text: "Just a reminder" });
  const due = kept(text, answer, choices, now);
  if (due.date && due.open !== "half") {
    out.push({ kind: "when", text: whenChip(due.date, due.time, answer.durationMin, now.today) });
  }
  const deadline = keptDeadline(answer, choices, now);
  if (deadline.date) {
    const day = deadline.date === now.today ? "today" : dayLabel(deadline.date, now.today);
    out.push({ kind: "deadline", text: `Deadline ${day}${deadline.time ? `, ${clockText(deadline.time)}` : ""}` });
  }
  if (answer.durationMin && answer.durationMin > 0) out.push({ kind: "length", text: shortLength(answer.durationMin) });
  if (answer.repeat) out.push({ kind: "repeat", text: repeatWords(answer.repeat) });
  if (!isReminder) {
    if (answer.reminder && (due.date || deadline.date)) {
      out.push({ kind: "reminder", text: context.reminderWords(answer.reminder) });
    } else if (context.remindAtTaskTime && due.date && due.time && !answer.reminder && due.open === null) {
      out.push({ kind: "at-start", text: "At the start", quiet: true });
    }
  }
  if (context.category) {
    const { name, colour, known } = context.category;
    out.push({ kind: "category", text: known ? name : `Create ${name}`, colour: colour ?? undefined });
  }
  return out;
}
