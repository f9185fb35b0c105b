// The Import page's file list: which files are taken, the rows and their states, and which row goes next. Pure
// functions over the list, so that the page only wires them to events and commands.
export type ImportStatus = "queued" | "processing" | "done" | "error";

export interface ImportRow {
  id: number;
  path: string;
  name: string;
  status: ImportStatus;
  text?: string;
  message?: string;
  /** A History row that could not be written: the sentence why (shown in place of the saved note). */
  saveError?: string;
}

export const AUDIO_EXTENSIONS = ["opus", "ogg", "mp3", "m4a", "wav", "flac"];
export const PREVIEW_CHARS = 140;

export const STATUS_LABEL: Record<ImportStatus, string> = {
  queued: "Waiting",
  processing: "Transcribing",
  done: "Done",
  error: "Failed",
};

export function isAudioPath(path: string): boolean {
  const lower = path.toLowerCase();
  return AUDIO_EXTENSIONS.some((extension) => lower.endsWith("." + extension));
}

export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

let nextId = 1;

/** The list with the accepted paths added as waiting rows; other files are left out without a word. */
export function addPaths(rows: ImportRow[], paths: string[]): ImportRow[] {
  const added = paths.filter(isAudioPath).map((path) => ({ id: nextId++, path, name: fileNameOf(path), status: "queued" as const }));
  return added.length ? [...rows, ...added] : rows;
}

/** The row to start now: the first waiting one, when no import is in flight. */
export function nextToStart(rows: ImportRow[]): ImportRow | undefined {
  if (rows.some((row) => row.status === "processing")) return undefined;
  return rows.find((row) => row.status === "queued");
}

export function markProcessing(rows: ImportRow[], id: number): ImportRow[] {
  return rows.map((row) => (row.id === id ? { ...row, status: "processing" } : row));
}

export interface DonePayload {
  filename: string;
  text: string;
  saved?: boolean;
  saveError?: string;
}

/** The row in flight, finished with the outcome; nothing changes when no row is in flight. */
export function finishProcessing(rows: ImportRow[], outcome: { done: DonePayload } | { error: string }): ImportRow[] {
  return rows.map((row) => {
    if (row.status !== "processing") return row;
    if ("error" in outcome) return { ...row, status: "error", message: outcome.error };
    const saveError = outcome.done.saved === false ? outcome.done.saveError ?? "" : undefined;
    return { ...row, status: "done", text: outcome.done.text, saveError };
  });
}

/** The first 140 characters, trailing white space trimmed, then "…", for a longer text. */
export function preview(text: string): string {
  const chars = Array.from(text);
  if (chars.length <= PREVIEW_CHARS) return text;
  return chars.slice(0, PREVIEW_CHARS).join("").trimEnd() + "\u2026";
}
