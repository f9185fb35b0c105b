import { afterEach, describe, expect, it } from "vitest";
import { setClock } from "../src/state/clock";
import {
  OLD_CARD,
  canUndoNow,
  mainDisabled,
  mainLabel,
  nextCheck,
  openLink,
  phaseOf,
  pushbackNote,
  questionClosedText,
  questionState,
  readCard,
  readQuestion,
  statusLine,
  tickEdits,
  warningsShown,
} from "../src/assistant/cards/proposalModel";

const at = (stamp: string) => Date.parse(stamp.replace(" ", "T") + "Z");

const item = (index: number, included = true) => ({ index, title: `Item ${index}`, lines: [], included, kind: "new", note: null });

describe("proposal card phase and clock", () => {
  const card = readCard({ status: "pending", expiresAt: "2026-01-02 10:00:00", warnings: ["Check the day."] })!;

  it("turns expired after expiresAt and is looked at again 50 ms after it", () => {
    expect(phaseOf(card, at("2026-01-02 10:00:00"))).toBe("pending");
    expect(phaseOf(card, at("2026-01-02 10:00:00") + 1)).toBe("expired");
    expect(nextCheck(card, "pending", at("2026-01-02 09:59:00"))).toBe(60_050);
    expect(mainLabel(card, "expired", new Map())).toBe("Confirm");
    expect(warningsShown(card, "expired")).toEqual(["Check the day.", OLD_CARD]);
    expect(warningsShown(card, "applied")).toEqual([]);
  });

  it("shows unknown statuses as gone and the status lines by phase", () => {
    const done = readCard({ status: "applied", doneText: "Created.", result: { text: "  Made it. " } })!;
    expect(phaseOf(readCard({ status: "weird" })!, 0)).toBe("gone");
    expect(statusLine(done, "applied")).toBe("Made it.");
    expect(statusLine(readCard({ status: "undone" })!, "undone")).toBe("Undone. Everything is as it was.");
    expect(statusLine(readCard({ status: "undone", undoText: "Undone, except 1." })!, "undone")).toBe("Undone, except 1.");
    expect(readCard("not a card")).toBeNull();
  });

  it("offers undo only while it lasts, the limit itself included", () => {
    const applied = readCard({ status: "applied", canUndo: true, undoUntil: "2026-01-10 08:02:00" })!;
    expect(canUndoNow(applied, at("2026-01-10 08:02:00"))).toBe(true);
    expect(canUndoNow(applied, at("2026-01-10 08:02:01"))).toBe(false);
    expect(canUndoNow(readCard({ status: "applied", canUndo: true })!, 0)).toBe(true);
  });
});

describe("buttons and ticks", () => {
  it("recounts an agent batch as ticks change, disabled at none", () => {
    const card = readCard({ action: "agent_batch", status: "pending", button: "Apply 3 changes", items: [item(0), item(1), item(2)] })!;
    expect(mainLabel(card, "pending", new Map())).toBe("Apply 3 changes");
    expect(mainLabel(card, "pending", new Map([[0, false]]))).toBe("Apply 2 changes");
    expect(mainLabel(card, "pending", new Map([[0, false], [1, false]]))).toBe("Apply 1 change");
    const none = new Map([[0, false], [1, false], [2, false]]);
    expect(mainDisabled(card, none, false)).toBe(true);
    expect(mainDisabled(card, new Map(), false)).toBe(false);
  });

  it("recounts a goal's tasks", () => {
    const card = readCard({ action: "create_goal", button: "Create the goal and 2 tasks", items: [item(0), item(1)] })!;
    expect(mainLabel(card, "pending", new Map([[1, false]]))).toBe("Create the goal and 1 task");
    expect(mainLabel(card, "pending", new Map([[0, false], [1, false]]))).toBe("Create the goal");
  });

  it("sends only the ticks that differ from the card", () => {
    const card = readCard({ items: [item(0), item(1, false)] })!;
    expect(tickEdits(card, new Map([[0, true]]))).toBeNull();
    expect(tickEdits(card, new Map([[0, false], [1, true]]))).toEqual({
      items: [
        { index: 0, included: false },
        { index: 1, included: true },
      ],
    });
  });

  it("links to what was made", () => {
    const made = (things: { kind: string }[]) =>
      openLink(readCard({ action: "create_task", result: { created: things.map((t, i) => ({ ...t, id: i, title: "x" })) } })!);
    expect(made([{ kind: "task" }])).toEqual({ label: "Open Tasks", page: "tasks" });
    expect(made([{ kind: "reminder" }])).toEqual({ label: "Open Reminders", target: { view: "reminders" } });
    expect(made([{ kind: "goal" }, { kind: "task" }])).toEqual({ label: "Open the goal", target: { view: "goal", goalId: 0 } });
    expect(made([{ kind: "task" }, { kind: "goal" }, { kind: "goal" }])).toEqual({ label: "Open Goals", target: { view: "goals" } });
    expect(made([])).toBeNull();
    expect(openLink(readCard({ action: "create_snippet", result: { created: [] } })!)).toEqual({ label: "Open in Snippets", page: "snippets" });
  });
});

describe("question cards", () => {
  it("counts an open question of yesterday as left", () => {
    const q = readQuestion({ status: "open", chips: [{ id: "am", label: "9:00 AM" }] });
    expect(questionState(q, "2026-01-01 10:00:00", at("2026-01-02 10:00:00"))).toBe("open");
    expect(questionState(q, "2026-01-01 10:00:00", at("2026-01-02 10:00:01"))).toBe("left");
    expect(questionClosedText("left", null)).toBe("Left for a day. Nothing was saved.");
    expect(questionClosedText("answered", "9:00 AM")).toBe("You answered: 9:00 AM");
    expect(questionClosedText("answered", "")).toBe("You answered.");
  });

  it("numbers push-back questions", () => {
    expect(pushbackNote(readQuestion({ field: "pushback", step: 2, of: 3 }))).toBe("Push-back 2 of 3");
    expect(pushbackNote(readQuestion({ field: "pushback", step: 4, of: 3 }))).toBeNull();
    expect(pushbackNote(readQuestion({ field: "title", step: 1, of: 3 }))).toBeNull();
  });
});

// A stored card carries the backend's 12-hour texts: on a 24-hour clock its times are shown that way, while a
// title, a note or a name as the person said it stays as it is, times and all.
describe("a card's times in the person's clock", () => {
  afterEach(() => setClock(true));
  const stored = {
    status: "applied",
    title: "Standup at 9:00 AM",
    lines: [
      { label: "When", value: "Tomorrow, 9:00 to 9:45 AM", note: "Before: Today, 12:30 PM" },
      { label: "Deadline", value: "Friday, 5:00 PM", note: null },
      { label: "Title", value: "Call at 9:00 AM", note: "Before: Call at 8:00 AM" },
      { label: "Task", value: "Run at 6:00 AM", note: "Today, 6:00 AM" },
      { label: "Category", value: "Before 9:00 AM", note: 'From "early 7:00 AM", one of your categories' },
      { label: "Types", value: "See you at 9:00 AM", note: null },
    ],
    items: [{ index: 0, title: "Gym 7:00 AM", lines: [{ label: "When", value: "7:00 AM", note: null }], included: true, kind: "new", note: "Was 6:00 PM" }],
    warnings: ["It starts at 11:00 PM."],
    doneText: "Moved to tomorrow, 9:00 AM.",
    result: { text: "Moved to tomorrow, 9:00 AM." },
    undoText: "Undone at 9:00 AM.",
  };
  const shown = (card: ReturnType<typeof readCard>) => ({
    title: card!.title,
    lines: card!.lines.map((l) => `${l.label}: ${l.value} | ${l.note ?? "-"}`),
    item: `${card!.items[0].title} ${card!.items[0].lines[0].value} ${card!.items[0].note}`,
    warnings: card!.warnings,
    status: [statusLine(card!, "applied"), card!.doneText, card!.undoText],
  });

  it("keeps every text of a 12-hour clock as stored", () => {
    setClock(false);
    const card = shown(readCard(stored));
    expect(card.lines[0]).toBe("When: Tomorrow, 9:00 to 9:45 AM | Before: Today, 12:30 PM");
    expect(card.status).toEqual(["Moved to tomorrow, 9:00 AM.", "Moved to tomorrow, 9:00 AM.", "Undone at 9:00 AM."]);
  });

  it("writes the backend's times on a 24-hour clock and leaves the person's words alone", () => {
    setClock(true);
    expect(shown(readCard(stored))).toEqual({
      title: "Standup at 9:00 AM",
      lines: [
        "When: Tomorrow, 09:00 to 09:45 | Before: Today, 12:30",
        "Deadline: Friday, 17:00 | -",
        "Title: Call at 9:00 AM | Before: Call at 8:00 AM",
        "Task: Run at 6:00 AM | Today, 06:00",
        'Category: Before 9:00 AM | From "early 7:00 AM", one of your categories',
        "Types: See you at 9:00 AM | -",
      ],
      item: "Gym 7:00 AM 07:00 Was 18:00",
      warnings: ["It starts at 23:00."],
      status: ["Moved to tomorrow, 09:00.", "Moved to tomorrow, 09:00.", "Undone at 09:00."],
    });
  });
});

