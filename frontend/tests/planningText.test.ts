import { describe, expect, it } from "vitest";
import { monthLines, monthName, picksLine, type MonthReview } from "../src/tasks/planning/planningText";

const review = (over: Partial<MonthReview>): MonthReview => ({
  month: "2025-12",
  total: 0,
  byCategory: [],
  weeksPlanned: 0,
  goal: null,
  goalsFinished: [],
  ...over,
});

describe("month card lines", () => {
  it.each([
    ["2025-12", "December"],
    ["2026-01", "January"],
    ["2026-13", "2026-13"],
    ["soon", "soon"],
  ])("names %s as %s", (text, name) => expect(monthName(text)).toBe(name));

  it.each([
    [review({}), "No tasks were marked done in December.", "You planned 0 weeks.", []],
    [review({ total: 1, weeksPlanned: 1 }), "In December you finished 1 task.", "You planned 1 week.", []],
    [
      review({
        total: 7,
        weeksPlanned: 3,
        goalsFinished: [
          { id: 1, name: "Move house", colour: "", finishedAt: "x", tasksDone: 1 },
          { id: 2, name: "Garden", colour: "", finishedAt: "x", tasksDone: 4 },
        ],
      }),
      "In December you finished 7 tasks.",
      "You planned 3 weeks.",
      ["You finished 2 goals.", "Move house, 1 task", "Garden, 4 tasks"],
    ],
  ])("counts in words", (input, total, weeks, goals) => {
    const lines = monthLines(input);
    expect([lines.total, lines.weeks, lines.goals]).toEqual([total, weeks, goals]);
  });

  it("names the tasks without a category", () => {
    const lines = monthLines(
      review({ byCategory: [{ name: "Home", colour: "teal", count: 2 }, { name: null, colour: null, count: 1 }] }),
    );
    expect(lines.categories).toEqual(["Home 2", "No category 1"]);
  });
});

describe("the morning card's picks line", () => {
  it.each([
    [3, "Pick up to three. Hardest one first."],
    [2, "Pick up to 2. Hardest one first."],
    [1, "Pick one. Make it the hardest."],
  ])("%i left reads %j", (slots, line) => {
    expect(picksLine(slots)).toBe(line);
  });
});
