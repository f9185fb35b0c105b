// The History, Import and Insights pages' wording and arithmetic: periods, sizes, application names, the import
// result sentences, talking time and the thirty days' intro.
import { describe, expect, it } from "vitest";
import { appLabel, parseStamp, size } from "../src/history/format";
import { periodDates } from "../src/history/HistoryPage";
import { dateRange, nothingNew, resultText, type Source } from "../src/historyImport/HistoryImportCard";
import { daysIntro, talkingTime } from "../src/insights/InsightsPage";
import { secondLine } from "../src/scratchpad/ScratchpadPage";
import { localCount as n, localDay } from "./localeForms";

describe("periods", () => {
  it.each([
    { period: "today", now: new Date(2024, 4, 15, 9), want: ["2024-05-15", "2024-05-15"] },
    { period: "week", now: new Date(2024, 4, 15, 9), want: ["2024-05-13", "2024-05-15"] }, // a Wednesday
    { period: "week", now: new Date(2024, 4, 13, 9), want: ["2024-05-13", "2024-05-13"] }, // a Monday
    { period: "week", now: new Date(2024, 4, 19, 9), want: ["2024-05-13", "2024-05-19"] }, // a Sunday
    { period: "month", now: new Date(2024, 4, 15, 9), want: ["2024-05-01", "2024-05-15"] },
    { period: "all", now: new Date(2024, 4, 15, 9), want: ["", ""] },
    { period: "custom", now: new Date(2024, 4, 15, 9), want: null },
  ] as const)("$period on $now", ({ period, now, want }) => {
    expect(periodDates(period, now)).toEqual(want);
  });
});

describe("display helpers", () => {
  it.each([
    [999, "999 B"],
    [1000, "1 KB"],
    [1_499_999, "1.5 MB"],
    [2_000_000_000, "2.00 GB"],
  ])("size of %d is %s", (bytes, want) => expect(size(bytes)).toBe(want));

  it.each([
    ["Code.exe", "Code"],
    ["CODE.EXE", "CODE"],
    ["com.apple.mail", "Mail"],
    ["Slack", "Slack"],
  ])("app %s shows as %s", (app, want) => expect(appLabel(app)).toBe(want));

  it("reads stored stamps as instants", () => {
    expect(parseStamp("2024-05-01 10:00:00.250 +00:00").toISOString()).toBe("2024-05-01T10:00:00.250Z");
  });

  it("shows the first non-blank line of a note unless it repeats the title", () => {
    const note = { id: 1, createdAt: "", updatedAt: "", hasAudio: false };
    expect(secondLine({ ...note, title: "Groceries", body: "\n  \nMilk and eggs\nmore" })).toBe("Milk and eggs");
    expect(secondLine({ ...note, title: "Milk and eggs", body: "Milk and eggs" })).toBe("");
  });
});

describe("import card", () => {
  const source: Source = {
    app: "handy", name: "Handy", path: "/x", rows: 120, first: "2024-03-01", last: "2024-03-01",
    file_bytes: 1, audio_bytes: 10, already: 120,
  };
  it("knows when a file has nothing new", () => {
    expect(nothingNew(source)).toBe(true);
    expect(nothingNew({ ...source, already: 119 })).toBe(false);
    expect(nothingNew({ ...source, rows: 0, already: 0 })).toBe(true);
    expect(dateRange({ ...source, first: null })).toBe("");
  });
  it.each([
    {
      result: { added: 0, already: 40, unusable: 0, audio_bytes: 0 },
      want: `Nothing new was added. ${n(40)} were already here from an earlier import, so they were left alone. Handy's own copy was not changed.`,
    },
    {
      result: { added: 1, already: 1, unusable: 1, audio_bytes: 0 },
      want:
        `${n(1)} dictation added from Handy, mixed into your History by date. ${n(1)} was already here from an earlier import, so it was left alone. ` +
        `${n(1)} had nothing to bring across, a dictation that failed or was never written down, so it was passed over. ` +
        "No recordings came across, only the text. Handy's own copy was not changed.",
    },
    {
      result: { added: 3, already: 0, unusable: 0, audio_bytes: 2_500_000 },
      want: `${n(3)} dictations added from Handy, mixed into your History by date. 2.5 MB of recordings came across as well. Handy's own copy was not changed.`,
    },
  ])("says what an import did", ({ result, want }) => expect(resultText(result, "Handy")).toBe(want));
});

describe("insights", () => {
  it.each([
    [59.4, { number: n(0), unit: "m", rest: "59s" }],
    [3599.6, { number: n(1), unit: "h", rest: "0m" }],
    [3725, { number: n(1), unit: "h", rest: "2m" }],
  ])("talking time of %d s", (seconds, want) => expect(talkingTime(seconds)).toEqual(want));

  it("names the earliest of the busiest days, or says there were none", () => {
    const days = (counts: number[]) => counts.map((n, i) => ({ day: `2024-05-${String(i + 1).padStart(2, "0")}`, dictations: n, words: n }));
    expect(daysIntro(days([0, 0, 0]))).toBe("Nothing dictated in the last thirty days.");
    const earliest = localDay(2024, 5, 2, { weekday: "long", month: "long", day: "numeric", year: "numeric" });
    expect(daysIntro(days([1, 3, 3]))).toBe(`${n(7)} dictations. Most in one day: ${n(3)}, on ${earliest}.`);
  });
});
