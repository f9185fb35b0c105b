import { describe, expect, it } from "vitest";
import { listedGoals } from "../src/tasks/goals/goalLabels";
import { taskLines } from "../src/tasks/goals/GoalSection";

describe("a new goal's first tasks", () => {
  it.each([
    ["Pack the books\n- Book the van\n\n3) Change the address", ["Pack the books", "Book the van", "Change the address"]],
    ["  \n\t\n", []],
    ["* one\r\ntwo", ["one", "two"]],
  ])("%j", (text, lines) => expect(taskLines(text)).toEqual(lines));
  it("keeps at most 100 lines", () => expect(taskLines("x\n".repeat(150))).toHaveLength(100));
});

describe("the goals of a goal list reply", () => {
  const reply = {
    goals: [{ goal: { id: 1, name: "Open" } }],
    finished: [{ goal: { id: 2, name: "Done" } }],
  };
  it("takes the cards' goals, and the finished ones when asked", () => {
    expect(listedGoals(reply).map((g) => g.id)).toEqual([1]);
    expect(listedGoals(reply, true).map((g) => g.id)).toEqual([1, 2]);
    expect(listedGoals(null)).toEqual([]);
  });
});
