// The week report screen's arithmetic and words, and the palette that goals and categories share.
import { describe, expect, it } from "vitest";
import { newCategoryColour, paletteColour } from "../src/tasks/report/palette";
import {
  canStepBack,
  canStepForward,
  compareLabel,
  compareNote,
  defaultWeek,
  durationText,
  mondayOf,
  previousPrefix,
  rangeText,
  relativeOf,
  share,
  stepWeek,
  tiles,
  weekName,
  weeksAgo,
} from "../src/tasks/report/weekMath";

// Wednesday 8 May 2024; its week runs from Monday 6 to Sunday 12 May.
const TODAY = "2024-05-08";

describe("the week arithmetic", () => {
  it("finds Mondays, the default week, and steps that never pass this week", () => {
    const cases: [string, string, string][] = [
      // date, its Monday, the week a report opens on when that date is today
      ["2024-05-06", "2024-05-06", "2024-04-29"],
      ["2024-05-08", "2024-05-06", "2024-05-06"],
      ["2024-05-12", "2024-05-06", "2024-05-06"],
      ["2025-01-01", "2024-12-30", "2024-12-30"],
      ["1970-01-01", "1969-12-29", "1969-12-29"],
    ];
    for (const [date, monday, opens] of cases) {
      expect(mondayOf(date), date).toBe(monday);
      expect(defaultWeek(date), date).toBe(opens);
    }
    expect(mondayOf("not a day")).toBe("not a day");
    expect(stepWeek("2024-04-29", 1, TODAY)).toBe("2024-05-06");
    expect(stepWeek("2024-05-06", 1, TODAY)).toBe("2024-05-06");
    expect(stepWeek("2024-05-09", -1, TODAY)).toBe("2024-04-29");
    expect(canStepForward("2024-05-06", TODAY)).toBe(false);
    expect(canStepForward("2024-04-29", TODAY)).toBe(true);
  });

  it("counts weeks ago and stops stepping back at 520 weeks", () => {
    expect(weeksAgo("2024-05-06", TODAY)).toBe(0);
    expect(weeksAgo("2024-04-29", TODAY)).toBe(1);
    expect(weeksAgo("2024-06-03", TODAY)).toBe(0);
    expect(weeksAgo("nonsense", TODAY)).toBeNull();
    const back519 = stepWeek("2024-05-06", -519, TODAY), back520 = stepWeek("2024-05-06", -520, TODAY);
    expect(canStepBack(weeksAgo(back519, TODAY))).toBe(true);
    expect(canStepBack(weeksAgo(back520, TODAY))).toBe(false);
    expect(relativeOf("last", 5)).toBe("last");
    expect(relativeOf(undefined, 0)).toBe("this");
    expect(relativeOf("weird", 1)).toBe("last");
    expect(relativeOf(undefined, 3)).toBe("other");
  });
});

describe("the week bar's words", () => {
  it("writes ranges with the months and the year only where they are needed", () => {
    const cases: [string, string | null, string][] = [
      ["2024-05-06", TODAY, "Mon 6 to Sun 12 May"],
      ["2024-04-29", TODAY, "Mon 29 April to Sun 5 May"],
      ["2023-05-08", TODAY, "Mon 8 to Sun 14 May 2023"],
      ["2024-12-30", TODAY, "Mon 30 December to Sun 5 January 2025"],
      ["2024-12-30", "2025-01-02", "Mon 30 December to Sun 5 January 2025"],
      ["2024-12-30", null, "Mon 30 December to Sun 5 January"],
    ];
    for (const [monday, today, text] of cases) expect(rangeText(monday, today)).toBe(text);
  });

  it("names the week", () => {
    expect(weekName("this", 0, "2024-05-06", TODAY)).toBe("This week so far");
    expect(weekName("last", 1, "2024-04-29", TODAY)).toBe("Last week");
    expect(weekName("other", 3, "2024-04-15", TODAY)).toBe("3 weeks ago");
    expect(weekName("other", 0, "2024-06-03", TODAY)).toBe("The week of Mon 3 Jun");
    expect(weekName("other", 0, "2025-06-02", TODAY)).toBe("The week of Mon 2 Jun 2025");
    expect(weekName("other", null, "2024-13-01", TODAY)).toBe("That week");
    expect(weekName("other", null, "2024-06-03", "??")).toBe("");
  });

  it("says what comparing shows", () => {
    expect(compareLabel("this")).toBe("Compare with last week");
    expect(compareLabel("last")).toBe("Compare with the week before");
    expect(previousPrefix("this")).toBe("last week");
    expect(previousPrefix("other")).toBe("week before");
    expect(compareNote("this", "2024-04-29")).toBe(
      "Compared with the week before, Mon 29 April to Sun 5 May. Gray numbers are last week's.",
    );
    expect(compareNote("last", "2023-12-25")).toBe(
      "Compared with the week before, Mon 25 to Sun 31 December. Gray numbers are from that week.",
    );
  });
});

describe("the tiles and the duration", () => {
  it("shares each count of the scheduled ones", () => {
    const shown = tiles({ scheduled: 4, done: 3, movedToNextWeek: 1, dropped: 0, complete: false }, "this");
    expect(shown.map((t) => [t.label, t.value, t.note, t.share])).toEqual([
      ["Scheduled", 4, "tasks with a day this week", 1],
      ["Done", 3, "finished so far", 0.75],
      ["Moved to next week", 1, "not finished, given a new day", 0.25],
      ["Dropped", 0, "removed on purpose", 0],
    ]);
    const one = tiles({ scheduled: 1, done: 1, movedToNextWeek: 0, dropped: 0, complete: true }, "other");
    expect(one[0].note).toBe("task with a day that week");
    expect(one[1].note).toBe("finished by Sunday");
    expect(tiles({ scheduled: 0, done: 0, movedToNextWeek: 0, dropped: 0, complete: true }, "last")[0]).toMatchObject({
      note: "tasks with a day last week",
      share: 0,
    });
    const shares: [number, number, number][] = [
      [0, 0, 0],
      [3, 0, 0],
      [-1, 4, 0],
      [5, 4, 1],
      [1, 3, 1 / 3],
    ];
    for (const [value, total, part] of shares) expect(share(value, total)).toBeCloseTo(part);
  });

  it("writes planned time", () => {
    const cases: [number, string][] = [
      [0, "0 min"],
      [-5, "0 min"],
      [59.4, "59 min"],
      [59.5, "1 h"],
      [60, "1 h"],
      [125, "2 h 5"],
      [NaN, "0 min"],
    ];
    for (const [minutes, text] of cases) expect(durationText(minutes)).toBe(text);
  });
});

describe("the palette", () => {
  it("draws palette ids through their variables and anything else in the neutral ink", () => {
    expect(paletteColour("teal")).toBe("var(--cat-teal)");
    expect(paletteColour("sky")).toBe("var(--ink-3)");
    expect(paletteColour(null)).toBe("var(--ink-3)");
  });

  it("gives a new category the first unused colour, else the next in turn", () => {
    expect(newCategoryColour([])).toBe("blue");
    expect(newCategoryColour(["blue", "amber", null])).toBe("green");
    const all = ["blue", "green", "amber", "violet", "rose", "teal", "olive", "slate"];
    expect(newCategoryColour(all)).toBe("blue");
    expect(newCategoryColour([...all, "blue", "blue"])).toBe("amber");
  });
});
