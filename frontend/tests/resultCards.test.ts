// The rules of the chat's result cards: the kind a card gets, its rows' words, the refresh ids, merging fresh rows,
// striking, the "more" line, the bodies' models, the task details' rules and the "Send this once" card's phases.
import { describe, expect, it } from "vitest";
import {
  arrowTarget,
  clipNotes,
  doneLine,
  subtaskSummary,
  tabStop,
} from "../src/assistant/results/detailsModel";
import {
  cardModel,
  dictationEntry,
  goalModel,
  infoModel,
  lengthWords,
  mergeFresh,
  moreCount,
  moreLabel,
  moreTarget,
  promptModel,
  refreshIds,
  reminderModel,
  rowModel,
  singleGoal,
  strikes,
  weekModel,
  type Json,
} from "../src/assistant/results/resultModel";
import { readSendCard, sendPhase, statusText, TOO_OLD } from "../src/assistant/results/sendOnceModel";

const clock = { offset: 60, today: "2026-03-04" };
const row = (id: number, over: Json = {}): Json => ({
  id, uid: `u${id}`, title: `Task ${id}`, status: "todo", kind: "task", when: "Today", note: null, starred: false,
  parentTitle: null, category: null, categoryColour: null, goal: null, goalColour: null, priority: null,
  doneAt: null, ...over,
});

describe("the card model", () => {
  it.each([
    [{ empty: true, rows: [row(1)] }, "empty"],
    [{ tool: "read_file", counts: { n: 3 }, read: { files: [] } }, "counted"],
    [{ dictations: { items: [], basedOn: 0 } }, "empty"],
    [{ dictations: { items: [{ when: "Today", text: "hi", first: "hi" }] }, prompts: { items: [{ id: 1 }] } }, "dictations"],
    [{ prompts: { items: [{ id: 1, title: "A" }], total: 1 } }, "prompts"],
    [{ snippets: { items: [{ trigger: "sig", first: "Best" }], total: 1 } }, "snippets"],
    [{ info: { daysAgo: 1 }, goal: { id: 2 }, rows: [row(1)] }, "info"],
    [{ goal: { id: 2, name: "Run", next: [] }, goals: [] }, "goal"],
    [{ goals: [], rows: [row(1)] }, "empty"],
    [{ goals: [{ id: 1, name: "Run" }] }, "goals"],
    [{ goals: null, reminders: [{ id: 1, title: "Pills" }] }, "reminders"],
    [{ slots: [{ date: "2026-03-04", text: "10:00 to 11:30", minutes: 90 }] }, "slots"],
    [{ week: { scheduled: 3 } }, "week"],
    [{ tool: "cards", rows: [], earlier: [] }, "empty"],
    [{ tool: "cards", rows: [row(1)], goal: false, week: null }, "rows"],
  ])("%j is drawn as %s", (card, kind) => {
    expect(cardModel(card, "", clock).kind).toBe(kind);
  });

  it("groups rows and earlier rows, the earlier ones under their title", () => {
    const both = cardModel({ rows: [row(1), row(2), row(3)], earlier: [row(4), row(5)] }, "", clock);
    expect(both.kind === "rows" && both.groups.map((g) => [g.title, g.rows.length])).toEqual([[null, 3], ["From earlier", 2]]);
    const earlierOnly = cardModel({ rows: [], earlier: [row(4), row(5)] }, "", clock);
    expect(earlierOnly.kind === "rows" && earlierOnly.groups.map((g) => g.title)).toEqual(["From earlier"]);
  });
});

describe("row words", () => {
  it.each([
    [{ status: "done", doneAt: "2026-03-04 08:00:00" }, "Done today"],
    [{ status: "done", doneAt: "2026-03-03 23:30:00" }, "Done today"], // 00:30 local at +60
    [{ status: "done", doneAt: "2026-03-02 10:00:00" }, "Done Mon"],
    [{ status: "done", doneAt: "2026-02-20 10:00:00" }, "Done Fri 20 Feb"],
    [{ status: "done", doneAt: "2025-12-30 10:00:00" }, "Done Tue 30 Dec 2025"],
    [{ status: "done", doneAt: null }, "Done"],
    [{ status: "waiting", when: "Tomorrow" }, "Tomorrow"],
  ])("%j reads %s", (over, when) => {
    expect(rowModel(row(1, over), clock).when).toBe(when);
  });

  it("reads a done moment on the computer's clock by the offset it had then, across a daylight change", () => {
    // Summer time until 2026-11-01 06:00 UTC; done at 00:30 summer time, seen in winter.
    const zone = (ms: number) => (ms < Date.UTC(2026, 10, 1, 6) ? -240 : -300);
    const winter = { offset: -300, today: "2026-12-28", offsetAt: zone };
    expect(rowModel(row(1, { status: "done", doneAt: "2026-11-01 04:30:00" }), winter).when).toBe("Done Sun 1 Nov");
  });

  it("reads status, step, late words, note and the removed mark", () => {
    const late = rowModel(row(1, { when: "Was due Mon 2 Mar", parentTitle: "  Move house " }), clock);
    expect([late.old, late.step, late.statusWord]).toEqual([true, "step of Move house", null]);
    expect(rowModel(row(1, { when: "Was dueful" }), clock).old).toBe(false);
    expect(rowModel(row(1, { when: "Deadline was today", status: "done" }), clock).old).toBe(false);
    const removed = rowModel(row(1, { status: "removed" }), clock);
    expect([removed.status, removed.statusWord, removed.gone]).toEqual(["todo", "Removed", true]);
    expect(rowModel(row(1, { status: "in_progress" }), clock).statusWord).toBe("In progress");
    expect(rowModel(row(1, { status: "done", note: "  went well " }), clock).note).toBe("went well");
    expect(rowModel(row(1, { status: "todo", note: "kept" }), clock).note).toBeNull();
    expect(rowModel(row(1, { starred: "yes" }), clock).starred).toBe(false);
  });
});

describe("refresh, merge and strike", () => {
  it("asks for each id once, rows then earlier then a goal's next tasks, at most 40", () => {
    expect(refreshIds({ rows: [row(7), { id: "8" }, null], earlier: [row(7), row(9)], goal: { next: [row(10)] } })).toEqual([7, 9, 10]);
    const many = Array.from({ length: 45 }, (_, i) => row(i + 1));
    expect(refreshIds({ rows: many })).toEqual(Array.from({ length: 40 }, (_, i) => i + 1));
  });

  it("lays fresh rows over stored ones, keeps a stored note and star, and marks the gone ones removed", () => {
    const card = { tool: "cards", view: "today", rows: [row(1, { note: "kept", starred: true }), row(2), row(3)], goal: { next: [row(4)] } };
    const merged = mergeFresh(card, { rows: [row(1, { title: "New", note: null, starred: null, status: "done" }), row(4, { title: "Four" })], gone: [2] });
    const rows = merged.rows as Json[];
    expect([rows[0].title, rows[0].note, rows[0].starred, rows[0].status]).toEqual(["New", "kept", true, "done"]);
    expect(rows[1].status).toBe("removed");
    expect(rows[2]).toBe(card.rows[2]);
    expect(((merged.goal as Json).next as Json[])[0].title).toBe("Four");
    expect(mergeFresh(card, null)).toBe(card);
  });

  it.each([
    [{ tool: "cards", view: "today" }, true],
    [{ tool: "cards", view: "done" }, false],
    [{ tool: "list_tasks", view: "today" }, false],
  ])("strikes done and gone rows of %j: %s", (card, struck) => {
    expect(strikes(card)).toBe(struck);
  });
});

describe("the more line", () => {
  it.each([
    [1, 1],
    [2.7, 2],
    [0, 0],
    [-1, 0],
    ["3", 0],
    [Infinity, 0],
  ])("more %j counts %d", (more, count) => {
    expect(moreCount({ more })).toBe(count);
  });

  it("labels and targets", () => {
    expect(moreLabel(1, true)).toBe("1 more task, opens the Tasks page");
    expect(moreLabel(3, false)).toBe("3 more tasks");
    const rows = cardModel({ rows: [row(1)] }, "", clock);
    expect(moreTarget(rows, { view: "today" })).toEqual({ view: "list", section: "today" });
    expect(moreTarget(rows, { view: "overdue" })).toEqual({ view: "list", section: "earlier" });
    expect(moreTarget(rows, { view: "done" })).toEqual({ view: "completed" });
    expect(moreTarget(rows, { view: "week" })).toEqual({ view: "list" });
    expect(moreTarget(cardModel({ goals: [{ id: 1 }] }, "", clock), { view: "goals" })).toEqual({ view: "goals" });
  });
});

describe("body models", () => {
  it("leaves out what the message already says of a single goal", () => {
    const goal = { id: 3, name: "Read more", status: "active", done: 3, total: 5, daysLeft: 0, paceText: "On pace.", next: [row(1)] };
    const said = singleGoal(goal, "You have 3 of 5 done, and it is due today. On pace.", clock).said;
    expect(said).toEqual({ counts: true, left: true, pace: true });
    expect(singleGoal(goal, "Going well.", clock).said).toEqual({ counts: false, left: false, pace: false });
  });

  it.each([
    [{ status: "paused", daysLeft: 3 }, "Paused"],
    [{ status: "done", daysLeft: 3 }, "Finished"],
    [{ status: "active", daysLeft: null }, "No finish-by date"],
    [{ status: "active", daysLeft: 0 }, "Last day today"],
    [{ status: "active", daysLeft: 1 }, "1 day left"],
    [{ status: "active", daysLeft: 5 }, "5 days left"],
    [{ status: "active", daysLeft: -1 }, "1 day past"],
    [{ status: "active", daysLeft: -4 }, "4 days past"],
  ])("goal %j reads %s", (over, left) => {
    expect(goalModel({ id: 1, name: "G", done: 0, total: 0, ...over }, clock).left).toBe(left);
  });

  it("goal share and finish date", () => {
    expect(goalModel({ done: 7, total: 4, finishBy: "2026-04-01" }, clock)).toMatchObject({ share: 1, finish: "Wed 1 Apr", counts: "7 of 4 done" });
    expect(goalModel({ done: 0, total: 0 }, clock).share).toBe(0);
  });

  it("week figures, how the done ones began and the busiest day", () => {
    const quiet = weekModel({ scheduled: 4, done: 0, movedToNextWeek: 1, dropped: 0, stillOpen: 0, busiestDay: null, paragraph: "Same" }, "Same");
    expect(quiet.figures.map((f) => f.label)).toEqual(["Scheduled", "Done", "Moved to next week", "Dropped"]);
    expect([quiet.began.length, quiet.busiest, quiet.paragraph]).toEqual([0, null, null]);
    const busy = weekModel({ done: 2, stillOpen: 1, busiestDay: { weekday: "Tuesday", count: 2 }, paragraph: " A good week. " }, "");
    expect(busy.figures.at(-1)?.label).toBe("Still open");
    expect(busy.began.map((f) => f.label)).toEqual(["Planned ahead", "Came up that day", "Logged afterwards"]);
    expect([busy.busiest, busy.paragraph]).toEqual(["Busiest day: Tuesday, 2 done", "A good week."]);
  });

  it("a task's history", () => {
    const still = infoModel({ daysAgo: 0, createdDay: "2026-03-04", moved: 0, firstDate: "2026-03-06", currentDate: "2026-03-06" }, [row(1)], clock);
    expect(still.figures.map((f) => [f.label, f.text])).toEqual([["Created", "Today"], ["Planned for", "Fri 6 Mar"]]);
    const moved = infoModel({ daysAgo: 3, moved: 2, slippedDays: 1, firstDate: "2026-03-05", currentDate: "2026-03-06", daysLate: 2, deadlineMoved: 1 }, [], clock);
    expect(moved.figures.map((f) => [f.label, f.text, f.note])).toEqual([
      ["Created", "3 days ago", null],
      ["First planned for", "Thu 5 Mar", null],
      ["Now", "Fri 6 Mar", null],
      ["Moved later", "2 times", "1 day in total"],
      ["Deadline moved", "Once", null],
      ["Late by", "2 days", null],
    ]);
    expect(infoModel({ daysAgo: 1, currentDate: null }, [], clock).figures.map((f) => f.text)).toEqual(["Yesterday", "No date"]);
  });

  it("reminders, free times, dictations and prompts", () => {
    expect(reminderModel({ id: 1, nextDate: "2026-03-05", nextTime: "08:30", paused: false }, clock).next).toBe("Next: Tomorrow, 08:30");
    expect(reminderModel({ id: 1, nextDate: "2026-03-07", paused: false }, clock).next).toBe("Next: Saturday");
    expect(reminderModel({ id: 1, nextDate: "2026-03-05", paused: true }, clock).next).toBeNull();
    expect([lengthWords(45), lengthWords(60), lengthWords(90), lengthWords(120)]).toEqual(["45 min", "1 hour", "1 h 30 min", "2 hours"]);
    expect(dictationEntry({ when: "Today", text: " Buy  milk ", first: "Buy milk", app: " " })).toMatchObject({ more: false, app: null, text: "Buy  milk" });
    expect(dictationEntry({ text: "Buy milk and bread", first: "Buy milk" }).more).toBe(true);
    expect(promptModel({ id: 2, title: "T", tags: ["a", "b", "c", "d", "e"] }).tags).toEqual(["a", "b", "c"]);
  });
});

describe("task details rules", () => {
  it("clips notes by lines and by characters", () => {
    const eight = Array.from({ length: 8 }, (_, i) => `line ${i}`).join("\n");
    expect(clipNotes(eight)).toEqual({ text: eight.split("\n").slice(0, 6).join("\n"), clipped: true });
    const long = clipNotes("é".repeat(599) + " " + "x".repeat(100));
    expect([Array.from(long.text).length, long.text.endsWith("é..."), long.clipped]).toEqual([602, true, true]);
    expect(clipNotes("  short  ")).toEqual({ text: "short", clipped: false });
  });

  it("sums up live sub-tasks", () => {
    const subs = [
      ...Array.from({ length: 11 }, (_, i) => ({ id: i, title: `S${i}`, status: i < 4 ? "done" : "todo" })),
      { id: 99, title: "Gone", status: "removed" },
    ];
    const summary = subtaskSummary(subs)!;
    expect([summary.label, summary.shown.length, summary.rest]).toEqual(["Sub-tasks, 4 of 11 done", 8, 3]);
    expect(subtaskSummary([{ id: 1, title: "x", status: "removed" }])).toBeNull();
  });

  it("moves the tab stop and the arrows around the statuses", () => {
    expect([tabStop("waiting"), tabStop("someday")]).toEqual([2, 0]);
    expect([arrowTarget(0, "ArrowLeft"), arrowTarget(3, "ArrowRight"), arrowTarget(1, "Enter")]).toEqual([3, 0, null]);
    expect(doneLine("tomorrow", "Fitness")).toBe("Marked done. The next one is tomorrow. All tasks for Fitness are done. It is now a finished goal.");
  });
});

describe("the Send this once card", () => {
  const base = { action: "send_once", status: "pending", expiresAt: "2026-01-02 10:00:00", expired: false, title: "Dictations", lines: [], warnings: [] };
  const now = Date.UTC(2026, 0, 2, 9, 0, 0);

  it.each([
    [{}, "pending"],
    [{ expired: true }, "gone"],
    [{ expiresAt: "2026-01-02 08:59:59" }, "gone"],
    [{ status: "failed" }, "failed"],
    [{ status: "applied" }, "applied"],
    [{ status: "cancelled" }, "cancelled"],
    [{ status: "undone" }, "undone"],
    [{ status: "stale" }, "gone"],
  ])("%j is %s", (over, phase) => {
    expect(sendPhase(readSendCard({ ...base, ...over })!, now)).toBe(phase);
  });

  it("titles, entries and the outcome", () => {
    const card = readSendCard({
      ...base,
      values: {
        kind: "history",
        what: "the text of notes.txt (the whole file)",
        entries: [{ label: "Today", text: "x".repeat(120) }, { label: "Mon", text: "y".repeat(40), app: " Mail " }, { label: "Sun", text: "two\nlines" }],
      },
    })!;
    expect(card.title).toBe("The text of notes.txt (the whole file)");
    expect(card.entries.map((e) => [e.more, e.app])).toEqual([[true, null], [false, "Mail"], [true, null]]);
    const other = readSendCard({ ...base, values: { kind: "other", what: "x", entries: [{ text: "a" }] } })!;
    expect([other.title, other.entries.length]).toEqual(["Dictations", 0]);
    expect(statusText(readSendCard({ ...base, status: "applied", result: { text: " Sent. " }, doneText: "Done" })!, "applied")).toBe("Sent.");
    expect(statusText(readSendCard({ ...base, doneText: "Done" })!, "applied")).toBe("Done");
    expect(statusText(card, "gone")).toBe(TOO_OLD);
    expect(readSendCard({ action: "create_task" })).toBeNull();
  });
});
