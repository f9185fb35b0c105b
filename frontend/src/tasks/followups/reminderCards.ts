// What the reminder and time-slot cards say and offer: the facts of the card's first item, the kicker and
// sub-line by moment, the buttons and the menu, and what the card shows once a command has answered.
import { clockOfMinute, clockRange, inPersonsClock, utcOfWall, wallSpan } from "../../state/clock";
import { laterChoices, openSubtasksText, reminderMovedText, voiceLabel } from "./followups";
import type { DoneReply, LaterReply } from "./followUpOps";
import { finishedOneLine } from "../goalNotice";

export type Moment = "before_start" | "at_start" | "at_end" | "deadline" | null;

export interface CardFacts {
  moment: Moment;
  kind: "reminder" | "task";
  status: string;
  time: string;
  lengthMin: number | null;
  startTime: string | null;
  /** The day of a time-slot card's start ("YYYY-MM-DD"), so that its span is read on that day's clock. */
  startDate: string | null;
}

const MOMENTS = ["before_start", "at_start", "at_end", "deadline"];

export function cardFacts(item: Record<string, unknown>): CardFacts {
  const moment = MOMENTS.includes(item.moment as string) ? (item.moment as Moment) : null;
  const length = typeof item.lengthMin === "number" && item.lengthMin > 0 ? Math.floor(item.lengthMin) : null;
  const start = typeof item.startTime === "string" && /^\d{1,2}:\d{2}$/.test(item.startTime) ? item.startTime : null;
  return {
    moment,
    kind: item.kind === "reminder" ? "reminder" : "task",
    status: typeof item.status === "string" ? item.status : "todo",
    time: typeof item.time === "string" ? item.time : "",
    lengthMin: length,
    startTime: start,
    startDate: typeof item.startDate === "string" && /^\d{4}-\d{2}-\d{2}$/.test(item.startDate) ? item.startDate : null,
  };
}

/** The day phrase and the minute of the day of a time text such as "tomorrow at 9:00 AM", "9:00 AM" or, on a
 * 24-hour clock, "tomorrow at 17:00". */
export function readTime(text: string): { day: string | null; minute: number | null } | null {
  if (!text.trim()) return null;
  const clock = /(\d{1,2}):(\d{2})(?: ?([AaPp][Mm]))?$/.exec(text);
  if (!clock || (!clock[3] && Number(clock[1]) > 23)) return { day: text, minute: null };
  const hour = clock[3] ? (Number(clock[1]) % 12) + (clock[3].toLowerCase() === "pm" ? 12 : 0) : Number(clock[1]);
  const minute = hour * 60 + Number(clock[2]);
  const before = text.slice(0, clock.index).trim();
  const at = before.endsWith(" at") ? before.slice(0, -3) : before;
  return { day: at ? at : null, minute };
}

/** A minute of the day as the cards show it, in the person's clock. */
export const clockOf = clockOfMinute;

/** "9:00 to 9:45 AM", the shared AM or PM once at the end (or "09:00 to 09:45"). */
export const rangeOf = clockRange;

/** "1 minute", "45 minutes", "1 hour", "1 hour 5 minutes". */
export function durationText(minutes: number): string {
  const n = Math.max(1, Math.round(minutes));
  const plural = (k: number, word: string) => `${k} ${word}${k === 1 ? "" : "s"}`;
  const hours = Math.floor(n / 60), rest = n % 60;
  if (!hours) return plural(rest, "minute");
  return rest ? `${plural(hours, "hour")} ${plural(rest, "minute")}` : plural(hours, "hour");
}

const capital = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);
const minuteOfClock = (text: string) => {
  const [h, m] = text.split(":").map(Number);
  return h * 60 + m;
};

/** A card's start and the end of its time box (null without a length), on its start day's clock when the card
 * names that day. */
function boxOf(f: CardFacts, minute: number | null): { start: number; end: number | null } | null {
  if (minute === null) return null;
  if (!f.lengthMin) return { start: minute, end: null };
  return f.startDate ? wallSpan(f.startDate, minute, f.lengthMin) : { start: minute, end: minute + f.lengthMin };
}

/** Real minutes from the local minute `now` to the clock's `minute` on the card's day (across a daylight change
 *  too); on the wall clock when the card names no day. */
function realMinutes(f: CardFacts, now: number, minute: number): number {
  if (!f.startDate) return minute - now;
  return Math.round((utcOfWall(f.startDate, minute) - utcOfWall(f.startDate, now)) / 60_000);
}

/** The kicker and the sub-line of a card, at the local minute `now`. */
export function wording(f: CardFacts, now: number): { kicker: string; sub: string } {
  const t = f.moment === "at_end" ? null : readTime(f.time);
  const day = t?.day ?? null, clock = t?.minute ?? null;
  const box = boxOf(f, clock);
  const end = box?.end ?? null;
  const span = box === null ? "" : end !== null ? rangeOf(box.start, end) : clockOf(box.start);
  const untilEnd = (prefix: string, otherwise: string) => (end !== null && end > now ? `${prefix}${clockOf(end)}` : otherwise);
  if (f.kind === "reminder" || f.moment === null) {
    if (!t) return { kicker: "Reminder", sub: "" };
    if (clock === null) return { kicker: "Reminder", sub: capital(day ?? "") };
    return { kicker: "Reminder", sub: day ? `${capital(day)} at ${clockOf(clock)}` : clockOf(clock) };
  }
  switch (f.moment) {
    case "before_start":
      if (!t) return { kicker: "Coming up", sub: "" };
      if (day) return { kicker: day === "yesterday" ? "Was due yesterday" : `Starts ${day}`, sub: span };
      if (realMinutes(f, now, clock!) >= 1) return { kicker: `In ${durationText(realMinutes(f, now, clock!))}`, sub: span };
      if (now - clock! < 5) return { kicker: "Starting now", sub: span };
      return { kicker: `Was due ${clockOf(clock!)}`, sub: untilEnd("Until ", "") };
    case "at_start":
      if (!t) return { kicker: "Starting now", sub: "" };
      if (day && clock === null) return { kicker: day === "today" ? "Starts today" : `Was due ${day}`, sub: "" };
      if (day) return { kicker: `Was due ${day}`, sub: clockOf(clock!) };
      if (now - clock! <= 5) return { kicker: "Starting now", sub: untilEnd("Now, until ", clockOf(clock!)) };
      return { kicker: `Was due ${clockOf(clock!)}`, sub: untilEnd("Until ", "") };
    case "at_end": {
      if (f.startTime && f.lengthMin) {
        const start = minuteOfClock(f.startTime);
        const span = boxOf(f, start)!;
        return { kicker: "Time is up", sub: `${rangeOf(span.start, span.end!)}. Finished?` };
      }
      return { kicker: "Time is up", sub: "Finished?" };
    }
    case "deadline":
      if (!t) return { kicker: "Deadline", sub: "" };
      if (clock === null) return { kicker: `Deadline ${day}`, sub: "" };
      if (day)
        return {
          kicker: day === "yesterday" ? `Deadline was yesterday at ${clockOf(clock)}` : `Deadline ${day} at ${clockOf(clock)}`,
          sub: "",
        };
      return { kicker: clock < now ? `Deadline was ${clockOf(clock)}` : `Deadline ${clockOf(clock)}`, sub: "" };
  }
}

export type CardAction = "start_now" | "start" | "done" | "later" | "still_going";
export type MenuAction = "stop" | "edit_start" | "edit_end" | "remove" | "show";

export const ACTION_LABELS: Record<CardAction, string> = {
  start_now: "Start now",
  start: "Start",
  done: "Done",
  later: "Later",
  still_going: "Still going",
};
export const MENU_LABELS: Record<MenuAction, string> = {
  stop: "Stop for now",
  edit_start: "Change the start",
  edit_end: "Change the end or length",
  remove: "Remove the reminder",
  show: "Open the task",
};

/** The two buttons (the first primary) and the menu in its groups. */
export function choices(f: CardFacts): { buttons: CardAction[]; menu: MenuAction[][] } {
  const four: MenuAction[][] = [["edit_start", "edit_end", "remove"], ["show"]];
  if (f.kind === "reminder") return { buttons: ["done", "later"], menu: [] };
  const going = f.status === "in_progress";
  switch (f.moment) {
    case "before_start":
      return { buttons: going ? ["done", "later"] : ["start_now", "later"], menu: four };
    case "at_start":
      return { buttons: going ? ["done", "later"] : ["start", "done"], menu: four };
    case "at_end":
      return { buttons: ["done", "still_going"], menu: [["stop"], ...four] };
    default:
      return { buttons: ["done", "later"], menu: four };
  }
}

/** The later list of a card: the payload's pairs (else today's choices) and "Pick a time". */
export function laterList(payload: unknown, minute: number): { id: string; label: string }[] {
  const pairs = Array.isArray(payload)
    ? payload
        .filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === "string" && typeof p[1] === "string")
        .map(([id, label]) => ({ id, label }))
    : laterChoices(minute).map((c) => ({ id: c.id, label: c.label }));
  return [...pairs, { id: "pick", label: "Pick a time" }];
}

export type Undo =
  | { command: "reminder_later_undo"; id: number; newReminderId: number }
  | { command: "reminder_item_undo_taken"; id: number }
  | { command: "task_set_status"; id: number; status: string }
  | { command: "task_start_now_undo"; id: number; previousStatus: string };

export interface AfterState {
  line: string;
  action?: "undo" | "open";
  undo?: Undo;
  ms?: number;
  tag?: { voice: string };
}
export type After = AfterState | "close";

export const FAILED_LINE = "That did not work. Open Tasks to try again.";
export const UNDO_FAILED_LINE = "That could not be undone. Open Tasks to check.";
export const AFTER_MS = 12_000;
const failed: AfterState = { line: FAILED_LINE, action: "open" };

export function afterLater(reply: LaterReply | null, reminderId: number, today: string): After {
  if (!reply || reply.kind !== "accepted") return failed;
  if (reply.newReminderId === null || reply.newReminderId === undefined) return "close";
  return {
    line: reminderMovedText(reply.newDate, reply.newTime ? clockOf(minuteOfClock(reply.newTime)) : null, today),
    action: "undo",
    undo: { command: "reminder_later_undo", id: reminderId, newReminderId: reply.newReminderId },
    ms: 6000,
  };
}

export function afterDone(reply: DoneReply | null, undo: Undo | null): After {
  if (!reply) return failed;
  const withUndo = undo ? { action: "undo" as const, undo } : {};
  if (!reply.done) return { line: openSubtasksText(Math.max(1, reply.openSubtasks)), action: "open" };
  if (reply.goalFinished)
    return { line: finishedOneLine(reply.goalFinished.name), ...withUndo, ms: 9000 };
  if (reply.cheer && reply.cheer.text.trim())
    return { line: inPersonsClock(reply.cheer.text), tag: { voice: String(reply.cheer.character ?? "plain") }, ...withUndo, ms: 6000 };
  return undo ? { line: "Done.", ...withUndo, ms: 6000 } : "close";
}

/** The voice's mark beside a coach line: its name and strength. */
export function voiceMark(voice: string): { name: string; dots: number; label: string } | null {
  const strengths: Record<string, [number, string]> = {
    mother: [2, "gentle"],
    father: [3, "steady"],
    boss: [4, "strict"],
    friend_everyday: [3, "playful"],
    friend_90s_en: [3, "playful"],
    friend_90s: [3, "playful"],
    friend_genz: [3, "playful"],
  };
  const found = strengths[voice];
  if (!found) return null;
  const name = voiceLabel(voice);
  return { name, dots: found[0], label: `${name}, ${found[1]}` };
}

/** "3 reminders" with the first title and ", and 2 more". */
export function summaryOf(count: number, firstTitle: string) {
  const heading = count === 1 ? "1 reminder" : `${count} reminders`;
  const line = count > 1 ? `${firstTitle}, and ${count - 1} more` : firstTitle;
  return { heading, line, label: `${heading}. ${line}` };
}
