import { describe, expect, it } from "vitest";
import { canEdit, editableFields, formEdits, formProblem, formStart, saveAndLabel } from "../src/assistant/cards/proposalForm";
import { readCard, type CardPayload } from "../src/assistant/cards/proposalModel";

const card = (payload: Record<string, unknown>): CardPayload => readCard({ status: "pending", lines: [], items: [], ...payload })!;
const none = new Map<number, boolean>();

describe("the fields a card's form offers", () => {
  it("follows the action, and an update card's changes", () => {
    expect(editableFields(card({ action: "create_task" }))).toHaveLength(10);
    expect(editableFields(card({ action: "create_reminder_item" }))).toEqual(["title", "when"]);
    expect(editableFields(card({ action: "update_task", values: { change: { goalId: 3 } } }))).toEqual(["title"]);
    expect(
      editableFields(card({ action: "update_task", values: { change: { dueTime: "10:00", notes: "x", priority: "low" } } })),
    ).toEqual(["when", "priority", "notes"]);
    expect(editableFields(card({ action: "move_task", values: { change: { dueDate: "2026-01-02", timeboxMin: 30 } } }))).toEqual([
      "when",
      "length",
    ]);
    expect(editableFields(card({ action: "log_done" }))).toEqual(["title", "length"]);
    expect(canEdit(card({ action: "remove_task" }))).toBe(false);
    const plan = card({ action: "plan_day", items: [{ index: 0, title: "1. Write", lines: [], included: true, kind: "pick", note: null }] });
    expect(canEdit(plan)).toBe(true);
  });
});

describe("the edits the form sends", () => {
  const task = card({
    action: "create_task",
    title: "Call the bank",
    values: { title: "Call the bank", dueDate: "2026-01-05", dueTime: "09:00", timeboxMin: 30, notes: "Bring the card", priority: "high", categoryId: 4, reminder: null, status: null },
  });

  it("holds only what changed, emptied values as null and the length rounded", () => {
    const start = formStart(task, none);
    expect(start.status).toBe("todo");
    expect(formEdits(task, start, start)).toBeNull();
    const now = { ...start, notes: "   ", length: "42.6", dueTime: "", priority: "", categoryId: "", title: "  Call the bank today " };
    expect(formEdits(task, start, now)).toEqual({
      title: "Call the bank today",
      dueTime: null,
      lengthMin: 43,
      priority: null,
      categoryId: null,
      notes: null,
    });
    expect(formEdits(task, start, { ...start, length: "0" })).toEqual({ lengthMin: null });
    // An emptied reminder or status is not sent.
    expect(formEdits(task, start, { ...start, reminder: "", status: "" })).toBeNull();
    expect(formEdits(task, start, { ...start, reminder: "at_time", status: "waiting" })).toEqual({ reminder: "at_time", status: "waiting" });
  });

  it("sends a day plan's edited start and a goal's new lines", () => {
    const plan = card({
      action: "plan_day",
      items: [
        { index: 0, title: "1. Write", lines: [], included: true, kind: "pick", note: null },
        { index: 1, title: "Late", lines: [], included: true, kind: "carry", note: null },
      ],
      values: { picks: [{ taskId: 1, start: "09:00" }], carry: [{ taskId: 2 }] },
    });
    const start = formStart(plan, new Map([[1, false]]));
    expect(start.items.map((i) => [i.dueTime, i.included])).toEqual([["09:00", true], ["", false]]);
    const now = { ...start, items: [{ ...start.items[0], dueTime: "10:30" }, start.items[1]] };
    expect(formEdits(plan, start, now)).toEqual({ items: [{ index: 0, dueTime: "10:30" }, { index: 1, included: false }] });

    const goal = card({
      action: "create_goal",
      title: "Run a 10k",
      button: "Create the goal and 1 task",
      items: [{ index: 0, title: "Buy shoes", lines: [], included: true, kind: "new", note: "Suggested" }],
      values: { name: "Run a 10k", tasks: [{ title: "Buy shoes", dueDate: "2026-01-06", dueTime: null }] },
    });
    const g = formStart(goal, none);
    expect(g.items[0].dueDate).toBe("2026-01-06");
    const cleared = { ...g, items: [{ ...g.items[0], title: " ", dueDate: "" }] };
    expect(formEdits(goal, g, cleared)).toEqual({ items: [{ index: 0, title: "", dueDate: null }] });
    expect(formProblem(goal, cleared)).toBe("Give each task a title, or untick it.");
    expect(formProblem(goal, { ...cleared, title: "" })).toBe("Give the goal a name.");
    expect(formProblem(goal, { ...cleared, items: [{ ...cleared.items[0], included: false }] })).toBeNull();
  });

  it("checks a snippet's trigger words and text", () => {
    const snippet = card({ action: "create_snippet", title: "New snippet", values: { trigger: "my address", text: "1 Long Road" } });
    const start = formStart(snippet, none);
    expect([start.title, start.notes]).toEqual(["my address", "1 Long Road"]);
    expect(formProblem(snippet, { ...start, title: " " })).toBe("Give the snippet some trigger words.");
    expect(formProblem(snippet, { ...start, notes: "" })).toBe("Give the snippet the text it types.");
  });

  it("names the second button after the main one", () => {
    expect(saveAndLabel("Set my day")).toBe("Save and set my day");
    expect(saveAndLabel("Confirm")).toBe("Save and confirm");
    expect(saveAndLabel("")).toBe("Save");
  });
});
