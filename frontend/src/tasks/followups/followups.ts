// The follow-up helpers every follow-up screen shares: the seven voices with their labels and avatar letters, the
// answers of the voice question, the should-ask rule, the texts of moved reminders, pauses and quiet hours, the
// reminder chips and the folding of a reminder list, the later choices and the focus cycle of a dialog.
import { clockRange, clockText, timeShown, wallDate } from "../../state/clock";
import { dayWords } from "../labels";

export interface Voice {
  id: string;
  label: string;
  letter: string;
}

export const VOICES: readonly Voice[] = [
  { id: "mother", label: "Gentle", letter: "G" },
  { id: "father", label: "Steady", letter: "S" },
  { id: "boss", label: "Strict", letter: "T" },
  { id: "friend_everyday", label: "Playful", letter: "L" },
  { id: "friend_90s_en", label: "Playful, 90s", letter: "L" },
  { id: "friend_genz", label: "Playful, Gen Z", letter: "L" },
  { id: "plain", label: "Plain", letter: "P" },
];

/** The voice id itself when it is one of the seven ("friend_90s" read as "friend_90s_en"), else null. */
export function voiceOf(id: unknown): string | null {
  if (id === "friend_90s") return "friend_90s_en";
  return typeof id === "string" && VOICES.some((v) => v.id === id) ? id : null;
}

const voiceRow = (id: unknown) => VOICES.find((v) => v.id === voiceOf(id));
export const voiceLabel = (id: unknown) => voiceRow(id)?.label ?? "Plain";
export const voiceLetter = (id: unknown) => voiceRow(id)?.letter ?? "P";

/** The class of the avatar's colour: the three friends share one. */
export function avatarClass(id: unknown): string {
  const voice = voiceOf(id) ?? "plain";
  return `fu-av-${voice.startsWith("friend_") ? "friend" : voice}`;
}

export interface Answer {
  id: string;
  name: string;
  voice: string;
  line: string;
}

export const ANSWERS: readonly Answer[] = [
  { id: "gently", name: "Gently", voice: "mother", line: "Soft and patient. Never gives up on you." },
  { id: "firmly", name: "Steadily", voice: "father", line: "Calm and firm, in few words." },
  { id: "hard", name: "Strictly", voice: "boss", line: "Asks for the status and pushes to the deadline." },
  { id: "playfully", name: "Playfully", voice: "friend_everyday", line: "Relaxed and a bit cheeky, in the style you pick." },
  { id: "just_remind_me", name: "Plainly", voice: "plain", line: "No personality. Plain reminders only." },
];

export const FRIEND_STYLES = [
  { id: "friend_everyday", label: "Everyday" },
  { id: "friend_90s_en", label: "90s" },
  { id: "friend_genz", label: "Gen Z" },
] as const;

/** The voice an answer stands for; "playfully" takes the friend style picked. */
export function answerVoice(answer: string, style?: string): string {
  if (answer === "playfully") {
    if (style === "friend_90s" || style === "friend_90s_en") return "friend_90s_en";
    return style === "friend_genz" ? "friend_genz" : "friend_everyday";
  }
  return ANSWERS.find((a) => a.id === answer)?.voice ?? "plain";
}
export const answerLabel = (answer: string, style?: string) => voiceLabel(answerVoice(answer, style));

/** Whose voice speaks a follow-up: its own person, else the main person, else plain. */
export function followUpVoice(own: unknown, mainPerson: unknown): string {
  return voiceOf(own) ?? voiceOf(mainPerson) ?? "plain";
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
function dayNumber(text: string | null | undefined): number | null {
  const m = text ? DATE.exec(text) : null;
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = Date.UTC(y, mo - 1, d);
  const back = new Date(at);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  return at / 86_400_000;
}

/** The voice question is asked while unanswered, at most once in 7 days. */
export function shouldAsk(answered: boolean, lastAsked: string | null, today: string | null): boolean {
  if (answered) return false;
  const last = dayNumber(lastAsked), now = dayNumber(today);
  if (last === null || now === null) return true;
  return now - last >= 7;
}

/** The day in a sentence: "today", "tomorrow", a weekday or a date label. */
export const sentenceDay = (day: string, today: string) => dayWords(day, today);

export function movedText(day: string | null, time: string | null, today: string): string {
  if (!day) return "Moved.";
  return `Moved to ${sentenceDay(day, today)}${time ? `, ${timeShown(time)}` : ""}.`;
}
export function reminderMovedText(day: string | null, time: string | null, today: string): string {
  if (!day) return "Reminder moved.";
  return `Reminder moved to ${sentenceDay(day, today)}${time ? `, ${timeShown(time)}` : ""}.`;
}
export function dueText(day: string, time: string | null, today: string): string {
  return time ? `${sentenceDay(day, today)} at ${timeShown(time)}` : sentenceDay(day, today);
}

export const NOT_NOW_TEXT = "No follow-ups about this for 7 days.";
export const AI_TAG = "AI assistant";

export interface ReminderFacts {
  snoozed?: boolean;
  missed?: boolean;
  moment?: string;
  time?: string | null;
}
/** "Back from Later", "Missed", then "Deadline {time}" or "When {time}". */
export function reminderChips(r: ReminderFacts): string[] {
  const chips: string[] = [];
  if (r.snoozed) chips.push("Back from Later");
  if (r.missed) chips.push("Missed");
  if (r.time) chips.push(`${r.moment === "deadline" ? "Deadline" : "When"} ${timeShown(r.time)}`);
  return chips;
}

/** Which entries of a reminder list show: all when expanded or at most 3; else the first 3 and the busy ones. */
export function foldList<T>(list: readonly T[], expanded: boolean, busy: (entry: T) => boolean = () => false) {
  if (expanded || list.length <= 3) return { shown: [...list], hidden: 0 };
  const shown = list.filter((entry, i) => i < 3 || busy(entry));
  return { shown, hidden: list.length - shown.length };
}

export function openSubtasksText(count: number): string {
  return count === 1 ? "1 sub-task is still open." : `${count} sub-tasks are still open.`;
}

const LOCAL_MOMENT = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2})$/;
/** "Paused until tomorrow, 09:30" from a local "YYYY-MM-DD HH:MM"; "Paused" for another form. */
export function pauseText(until: string | null | undefined, today: string): string {
  const m = until ? LOCAL_MOMENT.exec(until) : null;
  return m ? `Paused until ${sentenceDay(m[1], today)}, ${clockText(m[2])}` : "Paused";
}

// ---- Quiet hours ----

export const QUIET_PRESETS = [
  { id: "21_08", start: "21:00", end: "08:00" },
  { id: "22_07", start: "22:00", end: "07:00" },
  { id: "23_07", start: "23:00", end: "07:00" },
] as const;
export const SAME_TIME_TEXT = "The start and the end are the same time. Pick two different times.";

export function quietPreset(start: string | null | undefined, end: string | null | undefined): string {
  if (!start || !end) return "none";
  return QUIET_PRESETS.find((p) => p.start === start && p.end === end)?.id ?? "custom";
}
export const quietRange = (start: string, end: string) =>
  isClock(start) && isClock(end) ? clockRange(minuteOf(start), minuteOf(end)) : `${start} to ${end}`;
const minuteOf = (time: string) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
export const isClock = (text: string) => /^([01]\d|2[0-3]):[0-5]\d$/.test(text);
/** Why a pair cannot be saved, or null when it can. */
export function quietProblem(start: string, end: string): string | null {
  if (!isClock(start) || !isClock(end)) return "Pick a start and an end time.";
  return start === end ? SAME_TIME_TEXT : null;
}

// ---- Later ----

export const LATER_CHOICES = [
  { id: "ten_minutes", label: "In 10 minutes" },
  { id: "one_hour", label: "In 1 hour" },
  { id: "this_evening", label: "This evening" },
  { id: "tomorrow_morning", label: "Tomorrow morning" },
] as const;
/** The later choices at a local minute of the day: "This evening" only until 17:30. */
export function laterChoices(minuteOfDay: number) {
  return LATER_CHOICES.filter((c) => c.id !== "this_evening" || minuteOfDay + 30 <= 1080);
}
export const minuteOfDay = (at: Date = wallDate()) => at.getHours() * 60 + at.getMinutes();

// ---- Focus inside a dialog ----

/** Where Tab or Shift+Tab goes among n buttons: an index, or null to let the browser move. */
export function cycleFocus(count: number, current: number, back: boolean): number | null {
  if (count <= 0) return null;
  if (back) return current <= 0 ? count - 1 : null;
  return current < 0 || current === count - 1 ? 0 : null;
}
