// The week card's rules as pure functions: splitting what was written into things, the title of a new thing,
// building the rows (written lines, tasks they name, the open tasks of the week), the save input and the summary.
import { inTaskOrder } from "./dayPlan";
import type { Task } from "../types";

export const MOST_THINGS = 60;
export const TEXT_LIMIT = 20000;
export const TITLE_LIMIT = 120;
export const MOST_EXISTING = 15;
export const SOURCE_LIMIT = 2000;

export type Bucket = "week" | "later" | "someday";
export const BUCKETS: { value: Bucket; label: string }[] = [
  { value: "week", label: "This week" },
  { value: "later", label: "Later" },
  { value: "someday", label: "Someday" },
];

const ABBREVIATIONS = new Set([
  "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc", "no", "approx", "inc", "ltd", "co", "a.m", "p.m",
  "e.g", "i.e",
]);
const LIST_MARKER = /^\s*(?:[-*•·]|\d{1,3}[.)])\s+/;

/** The word before a mark at `end` (letters and dots), lower case, without trailing dots, is an abbreviation. */
function endsWithAbbreviation(text: string): boolean {
  const match = /([\p{L}.]+)$/u.exec(text);
  if (!match) return false;
  const word = match[1].toLowerCase().replace(/\.+$/, "");
  return (word.length === 1 && /\p{L}/u.test(word)) || ABBREVIATIONS.has(word);
}

function sentences(line: string): string[] {
  const out: string[] = [];
  let from = 0;
  const mark = /[.?!][.?!"')]*(?=\s+["'(\p{Lu}\d])/gu;
  for (let m = mark.exec(line); m; m = mark.exec(line)) {
    const before = line.slice(from, m.index);
    if (m[0][0] === "." && endsWithAbbreviation(before)) continue;
    out.push(line.slice(from, m.index + m[0].length));
    from = m.index + m[0].length;
  }
  out.push(line.slice(from));
  return out;
}

function cleanSentence(text: string): string {
  let s = text.replace(LIST_MARKER, "").replace(/\s+/g, " ").trim().replace(/[,;:]+$/, "");
  if (s.endsWith(".") && !endsWithAbbreviation(s.slice(0, -1))) s = s.slice(0, -1);
  return s.trim();
}

/** What was written as things: one per line and per sentence, list markers gone, repeats dropped. */
export function splitThings(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    for (const sentence of sentences(raw.replace(LIST_MARKER, ""))) {
      const thing = cleanSentence(sentence);
      const key = thing.toLowerCase();
      if (!thing || seen.has(key)) continue;
      seen.add(key);
      out.push(thing);
    }
  }
  return out;
}

/** The title the when-phrase reader left (or the line), cut to 120 characters at a word past the 40th; the whole
 * line goes into the notes when it was cut. */
export function titleOf(line: string, readTitle: string | null | undefined): { title: string; notes: string } {
  const base = (readTitle ?? "").replace(/\s+/g, " ").trim() || line;
  const letters = [...base];
  if (letters.length <= TITLE_LIMIT) return { title: base, notes: "" };
  let cut = letters.slice(0, TITLE_LIMIT).join("");
  const space = cut.lastIndexOf(" ");
  if (space > 40) cut = cut.slice(0, space);
  return { title: cut.trim(), notes: line };
}

export interface Reading {
  dueDate?: string | null;
  dueTime?: string | null;
  durationMin?: number | null;
  repeat?: unknown;
  reminder?: string | null;
  title?: string;
  ambiguous?: unknown;
}

export interface WeekRow {
  key: string;
  taskId: number | null;
  written: boolean;
  line: string;
  title: string;
  notes: string;
  dueDate: string | null;
  dueTime: string | null;
  repeat: unknown;
  reminder: string | null;
  length: number | null;
  candidates: string[];
  picked: string | null;
  bucket: Bucket;
}

/** The day of a row: its picked day when that is one of its candidates, else its due date. */
export const dayOf = (row: WeekRow) =>
  row.picked !== null && row.candidates.includes(row.picked) ? row.picked : row.dueDate;

const bucketByDay = (day: string | null, weekEnd: string): Bucket => (day !== null && day <= weekEnd ? "week" : "later");

/** The days the reader left open: two or more dates that fit the words. The reader still names one of them as
 * its date, but no day counts as found until the person picks one. */
function candidateDays(reading: Reading | undefined): string[] {
  if (!reading || !Array.isArray(reading.ambiguous)) return [];
  const days = reading.ambiguous.filter((d): d is string => typeof d === "string");
  return days.length > 1 ? days : [];
}

function existingRow(task: Task, written: boolean, weekEnd: string): WeekRow {
  return {
    key: `task:${task.id}`,
    taskId: task.id,
    written,
    line: task.title,
    title: task.title,
    notes: "",
    dueDate: task.dueDate,
    dueTime: task.dueTime,
    repeat: null,
    reminder: null,
    length: null,
    candidates: [],
    picked: null,
    bucket: task.status === "someday" ? "later" : bucketByDay(task.dueDate, weekEnd),
  };
}

/** The rows of step 2: each written thing (a task it names, or a new row with its reading), then the open tasks
 * undated or due by weekEnd; rows met before keep their bucket and picked day. */
export function buildRows(
  things: string[],
  readings: Map<string, Reading | null>,
  tasks: Task[],
  weekEnd: string,
  previous: WeekRow[] = [],
): WeekRow[] {
  const placeable = inTaskOrder(
    tasks.filter(
      (t) => t.parentId === null && t.kind !== "reminder" && ["todo", "in_progress", "waiting", "someday"].includes(t.status),
    ),
  );
  const byTitle = new Map<string, Task>();
  for (const t of placeable) {
    const key = t.title.trim().toLowerCase();
    if (!byTitle.has(key)) byTitle.set(key, t);
  }
  const rows: WeekRow[] = [];
  const used = new Set<number>();
  for (const line of things.slice(0, MOST_THINGS)) {
    const reading = readings.get(line) ?? undefined;
    const { title, notes } = titleOf(line, reading?.title);
    const named = byTitle.get(title.toLowerCase()) ?? byTitle.get(line.toLowerCase());
    if (named) {
      if (used.has(named.id)) continue;
      used.add(named.id);
      rows.push(existingRow(named, true, weekEnd));
      continue;
    }
    const candidates = candidateDays(reading);
    const found = reading?.dueDate ?? null;
    const dueDate = candidates.length > 0 ? null : found;
    rows.push({
      key: `new:${line.toLowerCase()}`,
      taskId: null,
      written: true,
      line,
      title,
      notes,
      dueDate,
      dueTime: found ? (reading?.dueTime ?? null) : null,
      repeat: found ? (reading?.repeat ?? null) : null,
      reminder: found ? (reading?.reminder ?? null) : null,
      length: reading?.durationMin ?? null,
      candidates,
      picked: null,
      bucket: bucketByDay(dueDate, weekEnd),
    });
  }
  const open = placeable.filter(
    (t) => t.status !== "someday" && !used.has(t.id) && (t.dueDate === null || t.dueDate <= weekEnd),
  );
  const dated = open
    .filter((t) => t.dueDate !== null)
    .sort(
      (a, b) =>
        (a.dueDate as string).localeCompare(b.dueDate as string) ||
        (a.dueTime ?? "99:99").localeCompare(b.dueTime ?? "99:99"),
    );
  const undated = open.filter((t) => t.dueDate === null);
  for (const t of [...dated, ...undated].slice(0, MOST_EXISTING)) rows.push(existingRow(t, false, weekEnd));

  const before = new Map(previous.map((r) => [r.key, r]));
  return rows.map((row) => {
    const earlier = before.get(row.key);
    return earlier ? { ...row, bucket: earlier.bucket, picked: earlier.picked } : row;
  });
}

/** Picks whose rows are still in "week", at most three. */
export function keptPicks(picks: string[], rows: WeekRow[]): string[] {
  const inWeek = new Set(rows.filter((r) => r.bucket === "week").map((r) => r.key));
  return picks.filter((key) => inWeek.has(key)).slice(0, 3);
}

export function weekInput(rows: WeekRow[], picks: string[], when: string, then: string) {
  const w = when.trim();
  const t = then.trim();
  const both = w !== "" && t !== "";
  return {
    items: rows.map((row) => {
      if (row.taskId !== null)
        return {
          taskId: row.taskId, title: "", notes: "", sourceText: "", dueDate: null, dueTime: null, repeat: null,
          reminder: null, durationMin: null, bucket: row.bucket,
        };
      const day = dayOf(row);
      return {
        taskId: null,
        title: row.title,
        notes: row.notes,
        sourceText: [...row.line].slice(0, SOURCE_LIMIT).join(""),
        dueDate: day,
        dueTime: day ? row.dueTime : null,
        repeat: day ? row.repeat : null,
        reminder: day ? row.reminder : null,
        durationMin: day ? row.length : null,
        bucket: row.bucket,
      };
    }),
    top: picks.map((key) => rows.findIndex((r) => r.key === key)).filter((at) => at >= 0 && rows[at].bucket === "week"),
    ifthenWhen: both ? w : "",
    ifthenThen: both ? t : "",
  };
}

/** "Your week: 2 to finish, 3 more if there is time, 1 for later." */
export function weekSummary(rows: WeekRow[], picks: number): string {
  const week = rows.filter((r) => r.bucket === "week").length;
  const later = rows.filter((r) => r.bucket === "later").length;
  const someday = rows.filter((r) => r.bucket === "someday").length;
  const parts: string[] = [];
  if (picks > 0) parts.push(`${picks} to finish`);
  const rest = week - picks;
  if (rest > 0) parts.push(picks > 0 ? `${rest} more if there is time` : `${rest} for this week`);
  if (later > 0) parts.push(`${later} for later`);
  if (someday > 0) parts.push(`${someday} parked for someday`);
  return parts.length ? `Your week: ${parts.join(", ")}.` : "Nothing is planned yet.";
}
