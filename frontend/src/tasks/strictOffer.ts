// When the detail panel offers the Strict follow-up style for an important task, and the list of tasks already
// offered it (local storage "vx-handover-offered", the newest 500 ids).
import type { Task } from "./types";

const KEY = "vx-handover-offered";
const KEEP = 500;

export function offeredIds(): number[] {
  try {
    const parsed = JSON.parse(window.localStorage.getItem(KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((id): id is number => Number.isInteger(id)) : [];
  } catch {
    return [];
  }
}

export function markOffered(id: number): void {
  const ids = [...offeredIds().filter((x) => x !== id), id].slice(-KEEP);
  try {
    window.localStorage.setItem(KEY, JSON.stringify(ids));
  } catch {
    // Storage refused: the offer may come back next time.
  }
}

/** The offer's sentence, or null when no offer is due. */
export function strictOffer(task: Task, mainPerson: string | null, offered: number[]): string | null {
  if (!mainPerson || mainPerson === "boss" || mainPerson === "father") return null;
  if (task.status === "done" || task.status === "removed" || task.follower) return null;
  if (offered.includes(task.id)) return null;
  if (!task.starred && task.priority !== "high") return null;
  return `${task.starred ? "This is one of today's three." : "This task is important."} Follow it up in the Strict style?`;
}
