// Words of the Completed and Removed views: sizes, days left, the questions before deleting for good, the month
// groups and the marking of search words.
import { wallDate, wallOfStamp } from "../state/clock";
import type { CompletedHit, RemovedItem } from "./types";

/** Nothing for 0; B below 1,000; whole KB; MB with one decimal below 10,000,000, then whole; GB with one decimal. */
export function sizeText(bytes: number): string {
  if (!bytes) return "";
  if (bytes < 1e3) return `${bytes} B`;
  if (bytes < 1e6) return `${Math.round(bytes / 1e3)} KB`;
  if (bytes < 1e7) return `${(bytes / 1e6).toFixed(1)} MB`;
  if (bytes < 1e9) return `${Math.round(bytes / 1e6)} MB`;
  return `${(bytes / 1e9).toFixed(1)} GB`;
}

export function daysLeftText(days: number): string {
  if (days <= 0) return "Erased soon";
  return days === 1 ? "1 day left" : `${days} days left`;
}

const counted = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

function joinParts(parts: string[]): string {
  if (parts.length <= 1) return parts.join("");
  return `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

/** "Delete this task, its 2 sub-tasks and its 3 files for good? It cannot be undone." */
export function deleteOneQuestion(item: Pick<RemovedItem, "withSubtasks" | "files">): string {
  const parts = ["this task"];
  if (item.withSubtasks) parts.push(`its ${counted(item.withSubtasks, "sub-task")}`);
  if (item.files) parts.push(`its ${counted(item.files, "file")}`);
  return `Delete ${joinParts(parts)} for good? It cannot be undone.`;
}

/** "Delete all 2 tasks, with their 2 sub-tasks and 1 file, for good? It cannot be undone." */
export function deleteAllQuestion(items: Pick<RemovedItem, "withSubtasks" | "files">[]): string {
  const what = items.length === 1 ? "the 1 task" : `all ${items.length} tasks`;
  const subtasks = items.reduce((n, i) => n + i.withSubtasks, 0);
  const files = items.reduce((n, i) => n + i.files, 0);
  const parts = [
    ...(subtasks ? [counted(subtasks, "sub-task")] : []),
    ...(files ? [counted(files, "file")] : []),
  ];
  const withText = parts.length ? `, with their ${parts.join(" and ")},` : "";
  return `Delete ${what}${withText} for good? It cannot be undone.`;
}

export function restoredNotice(title: string, withSubtasks: number): string {
  const tail = withSubtasks === 0 ? "" : withSubtasks === 1 ? " with its sub-task" : ` with its ${withSubtasks} sub-tasks`;
  return `Restored "${title}"${tail}.`;
}

const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

export interface MonthGroup {
  label: string;
  hits: CompletedHit[];
}

/** Hits newest first, grouped by the local month of their done stamp. */
export function groupByMonth(hits: CompletedHit[], now: Date = wallDate()): MonthGroup[] {
  const sorted = [...hits].sort((a, b) => (a.doneAt < b.doneAt ? 1 : a.doneAt > b.doneAt ? -1 : b.taskId - a.taskId));
  const groups: MonthGroup[] = [];
  for (const hit of sorted) {
    const at = wallOfStamp(hit.doneAt);
    const label = MONTHS[at.getMonth()] + (at.getFullYear() === now.getFullYear() ? "" : ` ${at.getFullYear()}`);
    if (groups.length === 0 || groups[groups.length - 1].label !== label) groups.push({ label, hits: [] });
    groups[groups.length - 1].hits.push(hit);
  }
  return groups;
}

export interface Piece {
  text: string;
  marked: boolean;
}

/** The text cut into pieces, the query's words marked where a word starts (the longest matching word wins). */
export function markWords(text: string, query: string): Piece[] {
  const words = query
    .toLowerCase()
    .split(/[^\p{L}\p{N}_]+/u)
    .filter((w) => w !== "")
    .sort((a, b) => b.length - a.length);
  if (words.length === 0) return [{ text, marked: false }];
  const lower = text.toLowerCase();
  const pieces: Piece[] = [];
  let plain = "";
  let i = 0;
  while (i < text.length) {
    const startsWord = i === 0 || !/[\p{L}\p{N}_]/u.test(text[i - 1]);
    const word = startsWord ? words.find((w) => lower.startsWith(w, i)) : undefined;
    if (word) {
      if (plain) pieces.push({ text: plain, marked: false });
      plain = "";
      pieces.push({ text: text.slice(i, i + word.length), marked: true });
      i += word.length;
    } else {
      plain += text[i];
      i += 1;
    }
  }
  if (plain) pieces.push({ text: plain, marked: false });
  return pieces;
}

/** A parent title collapsed to single blanks and cut to 44 characters, at the last blank after the 20th. */
export function shortParentTitle(title: string): string {
  const folded = title.replace(/\s+/g, " ").trim();
  if (folded.length <= 44) return folded;
  const cut = folded.slice(0, 44);
  const blank = cut.lastIndexOf(" ");
  return `${blank > 20 ? cut.slice(0, blank) : cut}…`;
}
