// The person's one clock: stored times, ranges and the backend's 12-hour texts, on either clock.
import { afterEach, describe, expect, it } from "vitest";
import { clockRange, clockText, inPersonsClock, setClock } from "../src/state/clock";
import { timeSpan } from "../src/tasks/labels";

afterEach(() => setClock(true));

describe("the person's clock", () => {
  it.each([
    // hour24, stored time, its text, a range 23:30 for 45 minutes, a backend line
    [false, "00:09", "12:09 AM", "11:30 PM to 12:15 AM the next day", "Starts 12:30 PM, not 9:05 am"],
    [true, "00:09", "00:09", "23:30 to 00:15 the next day", "Starts 12:30, not 09:05"],
    [false, "14:00", "2:00 PM", "11:30 PM to 12:15 AM the next day", "When 11:59 PM"],
    [true, "14:00", "14:00", "23:30 to 00:15 the next day", "When 23:59"],
  ])("24 hours %s: %s", (hour24, stored, shown, span, line) => {
    setClock(hour24);
    expect(clockText(stored)).toBe(shown);
    expect(timeSpan("23:30", 45)).toBe(span);
    const backend = stored === "00:09" ? "Starts 12:30 PM, not 9:05 am" : "When 11:59 PM";
    expect(inPersonsClock(backend)).toBe(line);
  });

  it("writes a shared half of the day once on a 12-hour clock, and leaves texts that are not times alone", () => {
    setClock(false);
    expect(clockRange(9 * 60, 9 * 60 + 45)).toBe("9:00 to 9:45 AM");
    expect(clockRange(11 * 60 + 30, 12 * 60 + 15)).toBe("11:30 AM to 12:15 PM");
    expect(clockText("7:30")).toBe("7:30");
    setClock(true);
    expect(inPersonsClock("Room 10:30AMX and 13:00 PM stay")).toBe("Room 10:30AMX and 13:00 PM stay");
  });
});
