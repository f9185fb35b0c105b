// The person's clock: 12 or 24 hours, the one choice the system's locale makes, read once per window from the
// backend (`get_24_hour_clock`, the same test of the locale that the tray lines use), so that every screen and the
// backend's own texts show the time of day the same way. Every time of day a screen shows goes through here.
import { invoke } from "../transport";

let hour24 = true;

/** Asks the backend for the locale's clock; an answer that does not come keeps the 24-hour clock. */
export async function loadClock(): Promise<void> {
  try {
    const answer = await invoke<unknown>("get_24_hour_clock");
    if (typeof answer === "boolean") hour24 = answer;
  } catch {
    // the stored times read as they are
  }
}

/** Sets the clock without asking, for tests of the texts. */
export function setClock(twentyFour: boolean): void {
  hour24 = twentyFour;
}

export function usesHour24(): boolean {
  return hour24;
}

const pad = (n: number) => String(n).padStart(2, "0");
const withinDay = (minute: number) => ((minute % 1440) + 1440) % 1440;

/** A minute of the day: "09:05" on a 24-hour clock, "9:05 AM" on a 12-hour one. */
export function clockOfMinute(minute: number): string {
  const m = withinDay(minute);
  const h = Math.floor(m / 60);
  if (hour24) return `${pad(h)}:${pad(m % 60)}`;
  return `${h % 12 === 0 ? 12 : h % 12}:${pad(m % 60)} ${h < 12 ? "AM" : "PM"}`;
}

/** A stored "HH:MM" time in the person's clock; any other text stays as it is. */
export function clockText(time: string): string {
  const m = /^(\d{2}):(\d{2})$/.exec(time);
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return time;
  return clockOfMinute(Number(m[1]) * 60 + Number(m[2]));
}

/** "9:00 to 9:45 AM" (an AM or PM both share written once, at the end) or "09:00 to 09:45". */
export function clockRange(start: number, end: number): string {
  const a = clockOfMinute(start), b = clockOfMinute(end);
  if (hour24) return `${a} to ${b}`;
  const [aTime, aHalf] = a.split(" "), [bTime, bHalf] = b.split(" ");
  return aHalf === bHalf ? `${aTime} to ${bTime} ${bHalf}` : `${a} to ${b}`;
}

const TWELVE_HOUR = /\b(1[0-2]|0?[1-9]):([0-5]\d) ?([AaPp])\.?[Mm]\.?(?![A-Za-z])/g;

/** A text written with 12-hour times (the backend's lines, such as "When 9:00 AM"), in the person's clock. */
export function inPersonsClock(text: string): string {
  if (!hour24) return text;
  return text.replace(TWELVE_HOUR, (_all, h: string, m: string, half: string) => {
    const hour = (Number(h) % 12) + (half.toLowerCase() === "p" ? 12 : 0);
    return `${pad(hour)}:${m}`;
  });
}

/** Any time text a screen is handed: a stored "HH:MM", or a text with 12-hour times in it. */
export function timeShown(text: string): string {
  return inPersonsClock(clockText(text));
}
