// Typed lengths ("50", "1h 30", "1.5 hours", "2:15") read into whole minutes, and minutes written back as words.

export const NOT_A_LENGTH = "That is not a length. Try 50, 1h 30 or 2 hours.";
export const LENGTH_OUT_OF_RANGE = "Pick a length from 1 minute to 24 hours.";

export type LengthReading = { minutes: number | null; error: null } | { minutes: null; error: string };

const CLOCK_FORM = /^(\d{1,2}):(\d{2})$/;
const WORDS_FORM =
  /^(?:(\d+(?:\.\d+)?|\.\d+) ?(?:h|hr|hrs|hour|hours))? ?(?:(\d+) ?(?:m|min|mins|minute|minutes)?)?$/;

/** Reads a typed length; an empty text means no length and no error. */
export function readLength(typed: string): LengthReading {
  const text = typed.trim().toLowerCase().replace(/\s+/g, " ");
  if (text === "") return { minutes: null, error: null };
  let total: number;
  const clock = CLOCK_FORM.exec(text);
  if (clock) {
    total = Number(clock[1]) * 60 + Number(clock[2]);
  } else {
    const words = WORDS_FORM.exec(text);
    if (!words || (words[1] === undefined && words[2] === undefined)) return { minutes: null, error: NOT_A_LENGTH };
    total = (words[1] !== undefined ? Number(words[1]) * 60 : 0) + (words[2] !== undefined ? Number(words[2]) : 0);
  }
  const minutes = Math.round(total);
  if (minutes < 1 || minutes > 1440) return { minutes: null, error: LENGTH_OUT_OF_RANGE };
  return { minutes, error: null };
}

function unit(n: number, one: string): string {
  return n === 1 ? `1 ${one}` : `${n} ${one}s`;
}

/** "45 minutes", "1 hour", "2 hours 30 minutes". */
export function lengthText(minutes: number): string {
  if (minutes < 60) return unit(minutes, "minute");
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? unit(hours, "hour") : `${unit(hours, "hour")} ${unit(rest, "minute")}`;
}
