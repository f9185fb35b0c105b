// The texts of the Import page's backup section as pure functions: what a file holds, the stores a person can
// bring back, the files sent to the import, and the report of a finished import.
import { count, noun, sizeText } from "../backup/backupText";
import { localDay } from "../history/format";
import { clockOfMinute, shortDate, wallDate } from "../state/clock";

export type Counts = Record<string, number>;

export interface SetFile {
  path: string;
  name: string;
  readable: boolean;
}

export interface FileInfo {
  protected: boolean;
  locked: boolean;
  createdUnix: number;
  appVersion: string | null;
  includesAudio: boolean | null;
  counts: Counts | null;
  fileCounts: Counts | null;
  set: { files: SetFile[]; gaps: string[] };
}

export type StoreKey = "history" | "notes" | "prompts" | "words" | "audio" | "tasks" | "conversations";
export type Choices = Record<StoreKey, boolean>;

/** The stores, in the order they are offered; Recordings only when the file carries them. */
export function storeChoices(info: FileInfo): { key: StoreKey; label: string }[] {
  const all: { key: StoreKey; label: string }[] = [
    { key: "history", label: "Dictations" },
    { key: "notes", label: "Notes" },
    { key: "audio", label: "Recordings" },
    { key: "prompts", label: "Prompts" },
    { key: "words", label: "Snippets and vocabulary" },
    { key: "tasks", label: "Tasks" },
    { key: "conversations", label: "Assistant conversations" },
  ];
  return all.filter((c) => c.key !== "audio" || info.includesAudio === true);
}

export function allChosen(info: FileInfo): Choices {
  return {
    history: true,
    notes: true,
    prompts: true,
    words: true,
    audio: info.includesAudio === true,
    tasks: true,
    conversations: true,
  };
}

/** The chosen file first, then every other file of its set. */
export function importPaths(chosen: string, info: FileInfo): string[] {
  return [chosen, ...info.set.files.map((f) => f.path).filter((p) => p !== chosen)];
}

/** What the set holds, as short lines. */
export function factLines(info: FileInfo): string[] {
  const c = info.counts ?? info.fileCounts ?? {};
  const lines = [
    noun((c.history ?? 0) + (c.archive ?? 0), "dictation", "dictations"),
    noun(c.notes ?? 0, "note", "notes"),
    noun(c.prompts ?? 0, "prompt", "prompts"),
    noun((c.tasks ?? 0) + (c.reminders ?? 0), "task", "tasks"),
    noun(c.conversations ?? 0, "conversation", "conversations"),
  ];
  // A manifest counts no recordings, only their size.
  if (info.includesAudio) lines.push(`Recordings, about ${sizeText(c.audioBytes ?? 0)}`);
  return lines;
}

export function madeText(info: FileInfo, now: Date = wallDate()): string {
  const made = wallDate(info.createdUnix * 1000);
  const when = `${shortDate(localDay(made), localDay(now))}, ${clockOfMinute(made.getHours() * 60 + made.getMinutes())}`;
  const version = info.appVersion ? ` by version ${info.appVersion}` : "";
  const files = info.set.files.length;
  return `Made ${when}${version}. ${files === 1 ? "One file" : `${count(files)} files`} in this set.`;
}

/** The finished import's report: what was added, and how much was already here. */
export function reportLines(report: Record<string, unknown>): string[] {
  const n = (key: string) => Number(report[key]) || 0;
  const rows: [string, string, string, string?][] = [
    ["historyAdded", "dictation", "dictations", "historyAlreadyHere"],
    ["archiveAdded", "imported dictation", "imported dictations", "archiveAlreadyHere"],
    ["notesAdded", "note", "notes", "notesAlreadyHere"],
    ["recordingsAdded", "recording", "recordings"],
    ["promptsAdded", "prompt", "prompts", "promptsAlreadyHere"],
    ["picturesAdded", "picture", "pictures"],
    ["snippetsAdded", "snippet", "snippets"],
    ["vocabularyAdded", "vocabulary term", "vocabulary terms"],
    ["tasksAdded", "task", "tasks", "tasksAlreadyHere"],
    ["categoriesAdded", "category", "categories"],
    ["goalsAdded", "goal", "goals"],
    ["conversationsAdded", "conversation", "conversations", "conversationsAlreadyHere"],
  ];
  const lines: string[] = [];
  for (const [added, one, many, here] of rows) {
    const a = n(added);
    const h = here ? n(here) : 0;
    if (a === 0 && h === 0) continue;
    if (a === 0) {
      lines.push(`${noun(h, one, many)} already here`);
      continue;
    }
    lines.push(`${noun(a, one, many)} added${h > 0 ? ` (${count(h)} already here)` : ""}`);
  }
  if (lines.length === 0) lines.push("Nothing was missing: everything in this backup is already here.");
  return lines;
}

/** The title over an import that ended without its report: stopped by the person, stopped part-way with some
 *  stores added (its sentence says which), or ended before anything was added. */
export function endedTitle(job: { cancelled: boolean; started: boolean }): string {
  if (job.cancelled) return "Import stopped";
  return job.started ? "The import stopped part-way" : "The import did not finish";
}
