// One date form and one clock on every screen: every date and time of day a screen writes goes through the clock
// module, which holds the short and the full date, the computer's locale for the dates no such form words, and the
// person's 12 or 24 hours. The scan keeps the browser's own date formatting and hand-written 12-hour times out of
// every other source file.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { madeText } from "../src/import/backupImportText";
import { clockHour, fullDate, setClock, shortDate, typedClock } from "../src/state/clock";
import { addedLine } from "../src/taskadd/taskAddModel";
import { dateLabel, dayHeading } from "../src/tasks/labels";

const SRC = resolve(__dirname, "../src");
const CLOCK = "state/clock.ts";

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

// Comments may show an example time; the code may not.
const withoutComments = (code: string) => code.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`])\/\/.*$/gm, "$1");

const BROWSER_DATES = /\.toLocaleDateString\(|\.toLocaleTimeString\(|Intl\.DateTimeFormat(?!Options)|\bhour12\b|hourCycle/;
// "3pm", "5 PM", "9:05 a.m." inside a string or a template.
const TWELVE_HOUR = /["'`][^"'`\n]*\b\d{1,2}(?::\d{2})? ?(?:[AaPp][Mm]|[AaPp]\.[Mm]\.)(?![A-Za-z])/;

describe("dates and times in the sources", () => {
  const files = sourceFiles(SRC).map((file) => ({
    name: relative(SRC, file).split("\\").join("/"),
    code: withoutComments(readFileSync(file, "utf8")),
  }));

  it("are formatted by the clock module alone", () => {
    expect(files.filter((f) => f.name !== CLOCK && BROWSER_DATES.test(f.code)).map((f) => f.name)).toEqual([]);
  });

  it("hold no 12-hour time written out, which a 24-hour clock would still show", () => {
    const found = files
      .filter((f) => f.name !== CLOCK)
      .flatMap((f) => f.code.split("\n").filter((line) => TWELVE_HOUR.test(line)).map((line) => `${f.name}: ${line.trim()}`));
    expect(found).toEqual([]);
  });
});

describe("the forms of the clock module", () => {
  afterEach(() => setClock(true));

  it.each([
    ["a day of this year", "2026-12-29", "2026-12-28", "Tue 29 Dec"],
    ["a day of another year", "2027-01-01", "2026-12-28", "Fri 1 Jan 2027"],
    ["a leap day", "2024-02-29", "2024-01-01", "Thu 29 Feb"],
    ["a text that is not a day", "soon", "2026-12-28", "soon"],
  ])("short date of %s", (_what, day, today, expected) => {
    expect(shortDate(day, today)).toBe(expected);
  });

  it("full date, and the task labels on the short date", () => {
    expect(fullDate("2025-02-03")).toBe("Monday 3 February 2025");
    expect(dateLabel("2026-12-29", "2026-12-28")).toBe("Tue 29 Dec");
    expect(dayHeading("2026-12-29", "2026-12-28")).toBe("Tomorrow, Tue 29 Dec");
  });

  it.each([
    [false, 15 * 60, "3pm", "3 PM"],
    [false, 10 * 60 + 30, "10:30am", "10 AM"],
    [false, 0, "12am", "12 AM"],
    [true, 15 * 60, "15:00", "15:00"],
    [true, 10 * 60 + 30, "10:30", "10:00"],
  ])("24-hour clock %s: minute %i is typed %s, its hour %s", (hour24, minute, typed, hour) => {
    setClock(hour24);
    expect(typedClock(minute)).toBe(typed);
    expect(clockHour(Math.floor(minute / 60))).toBe(hour);
  });

  it.each([
    [false, "Added: Call the bank, tomorrow, 3:00 PM", /^Made Mon 28 Dec, \d{1,2}:\d{2} [AP]M\./],
    [true, "Added: Call the bank, tomorrow, 15:00", /^Made Mon 28 Dec, \d{2}:\d{2}\./],
  ])("the quick-add receipt and a backup's making day (24-hour: %s)", (hour24, added, made) => {
    setClock(hour24);
    expect(addedLine({ title: "Call the bank", dueDate: "2026-12-29", dueTime: "15:00" }, "2026-12-28")).toBe(added);
    const info = { set: { files: [] }, createdUnix: Date.parse("2026-12-28T12:00:00") / 1000 } as never;
    expect(madeText(info, new Date(2026, 11, 28, 18))).toMatch(made);
  });
});
