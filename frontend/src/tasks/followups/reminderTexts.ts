// What the coach said in each fired reminder, from "task-reminder", for the screens that list reminders later:
// at most 200, the oldest dropped first. The main window starts the listener once.
import { listen } from "../../transport";

export interface SaidText {
  text: string;
  character: string;
}

const MOST = 200;
const said = new Map<number, SaidText>();
let started = false;

export function rememberSaid(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const { reminderId, text, character } = payload as { reminderId?: unknown; text?: unknown; character?: unknown };
  if (typeof reminderId !== "number" || typeof text !== "string") return;
  said.delete(reminderId);
  said.set(reminderId, { text, character: typeof character === "string" ? character : "plain" });
  while (said.size > MOST) said.delete(said.keys().next().value as number);
}

export const saidFor = (reminderId: number) => said.get(reminderId) ?? null;

/** Starts following "task-reminder"; a failed registration may be tried again. */
export function startReminderTexts(): void {
  if (started) return;
  started = true;
  listen<unknown>("task-reminder", (e) => rememberSaid(e.payload)).catch(() => {
    started = false;
  });
}

export function forgetReminderTexts(): void {
  said.clear();
}
