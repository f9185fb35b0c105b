// @vitest-environment jsdom
// The chat's result cards on screen against a stand-in shell: the rows' refresh, opening rows, the "more" link,
// the task details' status changes and undo, the copy button and the "Send this once" card's presses.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { CardActions } from "../src/assistant/cards";
import type { Message } from "../src/assistant/chatModel";
import { ResultCardView } from "../src/assistant/results/ResultCard";
import { SendOnceCard } from "../src/assistant/results/SendOnceCard";
import { TASKS_CHANGED } from "../src/tasks/taskApi";
import { cleanup, click, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

const row = (id: number, over: Record<string, unknown> = {}) => ({
  id, uid: `u${id}`, title: `Task ${id}`, status: "todo", kind: "task", when: "Today", note: null, starred: false,
  parentTitle: null, category: null, categoryColour: null, goal: null, goalColour: null, priority: null, doneAt: null, ...over,
});
const task = (id: number, over: Record<string, unknown> = {}) => ({
  id, uid: `u${id}`, parentId: null, title: `Task ${id}`, notes: "", status: "todo", priority: null, categoryId: null,
  category: null, categoryColour: null, starred: false, dueDate: "2026-03-04", dueTime: "09:00", timeboxMin: null,
  deadlineDate: null, deadlineTime: null, goal: null, goalColour: null, ...over,
});
const detail = (id: number, over: Record<string, unknown> = {}, subtasks: unknown[] = []) => ({
  task: task(id, over), subtasks, reminders: [], completion: null, attachments: [], movedCount: 0, repeat: null, deadlineMovedCount: 0,
});

const actions = (over: Partial<CardActions> = {}) => ({
  openTasks: vi.fn(),
  openPage: vi.fn(),
  openTask: vi.fn(async () => "opened" as const),
  noteTaskStatus: vi.fn(),
  apply: vi.fn(async () => ({ ok: true as const })),
  cancel: vi.fn(async () => ({ ok: true as const })),
  ...over,
});

async function settle() {
  for (let i = 0; i < 6; i++) await act(async () => {});
}
const byText = (host: HTMLElement, text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const calls = (shell: StandInShell, name: string) => shell.calls.filter((c) => c.name === name).map((c) => c.args);

let shell: StandInShell;
beforeEach(() => {
  shell = installStandInShell();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-03-04T12:00:00Z"));
});
afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
  vi.useRealTimers();
});

describe("refreshing a card's rows", () => {
  it("asks at once, folds a burst of unhandled events, answers changes at once and drops a stale reply", async () => {
    const replies: ((value: unknown) => void)[] = [];
    shell.answers.assistant_task_rows = () => new Promise((resolve) => replies.push(resolve));
    const card = { tool: "cards", view: "today", heading: "Today", rows: [row(7), row(8)], earlier: [row(7)] };
    const { host } = render(<ResultCardView card={card} intro="" cards={actions()} offset={0} />);
    expect(calls(shell, "assistant_task_rows")).toEqual([{ ids: [7, 8], tzOffsetMinutes: expect.any(Number) }]);

    for (let i = 0; i < 3; i++) {
      act(() => shell.send("tasks-unhandled", { count: 1 }));
      await act(async () => vi.advanceTimersByTime(40));
    }
    expect(calls(shell, "assistant_task_rows").length).toBe(1);
    await act(async () => vi.advanceTimersByTime(249));
    expect(calls(shell, "assistant_task_rows").length).toBe(2);

    act(() => window.dispatchEvent(new Event(TASKS_CHANGED)));
    expect(calls(shell, "assistant_task_rows").length).toBe(3);

    // The latest call answers first; the older replies arriving later change nothing.
    await act(async () => replies[2]({ rows: [row(7, { title: "Fresh seven" })], gone: [8] }));
    await act(async () => replies[0]({ rows: [row(7, { title: "Stale" })], gone: [] }));
    await settle();
    const titles = [...host.querySelectorAll(".ac-row-open")].map((b) => b.textContent);
    expect(titles).toEqual(["Fresh seven", "Task 8", "Fresh seven"]);
    const gone = host.querySelectorAll(".ac-row")[1];
    expect(gone.classList.contains("ac-row-done")).toBe(true);
    expect(gone.textContent).toContain("Removed");
  });

  it("a failed refresh keeps the card, a card without ids asks nothing, and nothing is asked after it leaves", async () => {
    shell.answers.assistant_task_rows = () => Promise.reject("Tasks are switched off.");
    const { host, unmount } = render(<ResultCardView card={{ rows: [row(1)] }} intro="" cards={actions()} />);
    await settle();
    expect(host.querySelector(".ac-row-open")?.textContent).toBe("Task 1");
    unmount();
    act(() => shell.send("tasks-unhandled"));
    await act(async () => vi.advanceTimersByTime(300));
    expect(calls(shell, "assistant_task_rows").length).toBe(1);

    render(<ResultCardView card={{ goals: [{ id: 1, name: "Run", done: 1, total: 2 }] }} intro="" cards={actions()} />);
    expect(calls(shell, "assistant_task_rows").length).toBe(1);
  });
});

describe("rows and links", () => {
  beforeEach(() => {
    shell.answers.assistant_task_rows = () => ({ rows: [], gone: [] });
    shell.answers.task_get = (args) => detail(Number(args.id));
  });

  it("opens one row at a time; the title and Escape close it", async () => {
    const { host } = render(<ResultCardView card={{ rows: [row(1), row(2)] }} intro="" cards={actions()} />);
    const [first, second] = [...host.querySelectorAll<HTMLButtonElement>(".ac-row-open")];
    act(() => click(first));
    expect(first.getAttribute("aria-expanded")).toBe("true");
    expect(host.querySelector(`#${first.getAttribute("aria-controls")}`)?.getAttribute("aria-label")).toBe("Details of Task 1");
    act(() => click(second));
    expect([first.getAttribute("aria-expanded"), second.getAttribute("aria-expanded")]).toEqual(["false", "true"]);
    act(() => click(second));
    expect(host.querySelector(".ac-detail")).toBeNull();
    act(() => click(first));
    const inside = host.querySelector<HTMLButtonElement>(".ac-seg button")!;
    inside.focus();
    act(() => {
      inside.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(host.querySelector(".ac-detail")).toBeNull();
    expect(document.activeElement).toBe(first);
  });

  it("shows the more line as a link with openTask and as text without", () => {
    const cards = actions();
    const { host } = render(<ResultCardView card={{ tool: "cards", view: "today", rows: [row(1)], more: 1 }} intro="" cards={cards} />);
    const more = host.querySelector<HTMLButtonElement>(".ac-more button")!;
    expect([more.textContent, more.getAttribute("aria-label")]).toEqual(["1 more", "1 more task, opens the Tasks page"]);
    act(() => click(more));
    expect(cards.openTasks).toHaveBeenCalledOnce();
    const quick = render(<ResultCardView card={{ tool: "cards", rows: [row(1)], more: 3 }} intro="" cards={actions({ openTask: undefined })} />);
    const text = quick.host.querySelector(".ac-more")!;
    expect([text.textContent, text.getAttribute("aria-label"), text.querySelector("button")]).toEqual(["3 more", "3 more tasks", null]);
  });

  it("draws nothing for an empty card and the History link for dictations", () => {
    expect(render(<ResultCardView card={{ empty: true, rows: [row(1)] }} intro="" cards={actions()} />).host.innerHTML).toBe("");
    const cards = actions();
    const { host } = render(
      <ResultCardView card={{ heading: "Your dictations", dictations: { items: [{ when: "Today", text: "Hello there", first: "Hello" }] } }} intro="" cards={cards} />,
    );
    act(() => click(byText(host, "Open History")!));
    expect(cards.openPage).toHaveBeenCalledWith("history");
    const entry = host.querySelector<HTMLButtonElement>(".ac-entry-btn")!;
    expect(entry.textContent).toContain("Show all");
    act(() => click(entry));
    expect([entry.getAttribute("aria-expanded"), entry.textContent?.includes("Hello there")]).toEqual(["true", true]);
  });
});

describe("task details", () => {
  beforeEach(() => {
    shell.answers.assistant_task_rows = () => ({ rows: [], gone: [] });
  });

  async function opened(status = "todo", over: Record<string, unknown> = {}, subtasks: unknown[] = []) {
    shell.answers.task_get = (args) => detail(Number(args.id), { status, ...over }, subtasks);
    const cards = actions();
    const view = render(<ResultCardView card={{ tool: "cards", view: "all", rows: [row(1, { status })] }} intro="" cards={cards} />);
    act(() => click(view.host.querySelector<HTMLButtonElement>(".ac-row-open")!));
    await settle();
    const seg = (label: string) => view.host.querySelector<HTMLButtonElement>(`.ac-seg button[aria-label="Mark Task 1 ${label}"]`)!;
    const line = () => view.host.querySelector(".ac-tline[role=status]")?.textContent ?? "";
    return { ...view, cards, seg, line };
  }

  it("writes its dates in the card's one order of day and month, as its rows do", async () => {
    const fired = { id: 3, taskId: 1, offsetMin: 0, fireAt: "2026-03-01 09:00:00", firedAt: "2026-03-01 09:00:00", acknowledgedAt: null, snoozeOf: null, createdAt: "", base: null };
    shell.answers.task_get = (args) => ({
      ...detail(Number(args.id), { dueDate: "2026-03-05", dueTime: "18:00", deadlineDate: "2026-03-09" }),
      reminders: [fired],
    });
    const view = render(<ResultCardView card={{ tool: "cards", rows: [row(1, { when: "Tomorrow, Thu 5 Mar, 6:00 PM" })] }} intro="" cards={actions()} />);
    act(() => click(view.host.querySelector<HTMLButtonElement>(".ac-row-open")!));
    await settle();
    const facts = view.host.querySelector(".ac-when")?.textContent ?? "";
    expect(facts.split(" · ").map((f) => f.replace(/, \d.*$/, ""))).toEqual(["Thu 5 Mar", "Deadline Mon 9 Mar", "At the time, sent Sun 1 Mar"]);
  });

  it("does nothing for the pressed status; refuses done while sub-tasks are open", async () => {
    const { host, seg, cards } = await opened("todo");
    expect(seg("To do").getAttribute("aria-pressed")).toBe("true");
    expect([...host.querySelectorAll(".ac-seg button")].map((b) => b.getAttribute("tabindex"))).toEqual(["0", "-1", "-1", "-1"]);
    await act(async () => click(seg("To do")));
    expect(shell.calls.some((c) => c.name.startsWith("task_set") || c.name === "task_complete")).toBe(false);

    shell.answers.task_complete = () => ({ done: false, openSubtasks: 2, completedSubtasks: 0, recordId: null, nextDueDate: null, goalFinished: null, cheer: null });
    await act(async () => click(seg("Done")));
    await settle();
    expect(host.querySelector(".ac-tline-problem")?.textContent).toBe("2 sub-tasks are still open. Finish them first.");
    expect(seg("To do").getAttribute("aria-pressed")).toBe("true");
    expect(cards.noteTaskStatus).not.toHaveBeenCalled();
  });

  it("marks a repeating task done and undoes it with the one completion undo of the tasks page", async () => {
    const { host, seg, line, cards } = await opened("todo", { dueDate: "2026-03-04", dueTime: "09:00" });
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0, completedSubtasks: 0, recordId: 50, nextDueDate: "2026-03-05", goalFinished: null, cheer: null });
    shell.answers.task_set_status = (args) => task(Number(args.id), { status: String(args.status) });
    shell.answers.task_undo_round = () => task(1);
    await act(async () => click(seg("Done")));
    await settle();
    expect(line()).toBe("Marked done. The next one is tomorrow.Undo");
    expect(seg("To do").getAttribute("aria-pressed")).toBe("true"); // it moved on to its next date
    expect(cards.noteTaskStatus).toHaveBeenLastCalledWith(1, "done");

    await act(async () => click(byText(host, "Undo")!));
    await settle();
    expect(shell.calls.filter((c) => ["task_set_status", "task_remove", "task_update", "task_undo_round"].includes(c.name))).toEqual([
      { name: "task_undo_round", args: { recordId: 50, dueDate: "2026-03-04", dueTime: "09:00", tzOffsetMinutes: expect.any(Number) } },
    ]);
    expect(line()).toBe("Undone. Everything is as it was.");
    expect(cards.noteTaskStatus).toHaveBeenLastCalledWith(1, "todo");
    // The Undo link is gone: the focus stays in the details, on the status the task is back in.
    expect(document.activeElement).toBe(seg("To do"));
  });

  it("offers the undo of a move for ten seconds, none after a done task moves, and none before the task was read", async () => {
    const { seg, line } = await opened("waiting");
    shell.answers.task_set_status = (args) => task(1, { status: String(args.status) });
    await act(async () => click(seg("In progress")));
    await settle();
    expect(line()).toBe("Moved to In progress.Undo");
    expect(seg("In progress").getAttribute("aria-pressed")).toBe("true");
    await act(async () => vi.advanceTimersByTime(9_999));
    expect(line()).toContain("Undo");
    await act(async () => vi.advanceTimersByTime(1));
    expect(line()).toBe("Moved to In progress.");
    cleanup();

    const done = await opened("done");
    shell.answers.task_set_status = (args) => task(1, { status: String(args.status) });
    await act(async () => click(done.seg("To do")));
    await settle();
    expect(done.line()).toBe("Moved to To do.");
    cleanup();

    // A press before the read came back: no undo data.
    shell.answers.task_get = () => new Promise(() => {});
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0, completedSubtasks: 0, recordId: null, nextDueDate: null, goalFinished: { id: 4, name: "Fitness" }, cheer: null });
    const early = render(<ResultCardView card={{ rows: [row(1)] }} intro="" cards={actions()} />);
    act(() => click(early.host.querySelector<HTMLButtonElement>(".ac-row-open")!));
    await act(async () => click(early.host.querySelector<HTMLButtonElement>('.ac-seg button[aria-label="Mark Task 1 Done"]')!));
    await settle();
    expect(early.host.querySelector(".ac-tline[role=status]")?.textContent).toBe(
      "Marked done. All tasks for Fitness are done. It is now a finished goal.",
    );
  });

  it("clips notes and sums up sub-tasks", async () => {
    const notes = Array.from({ length: 8 }, (_, i) => `Line ${i}`).join("\n");
    const subs = Array.from({ length: 11 }, (_, i) => task(100 + i, { status: i < 4 ? "done" : "todo" }));
    const { host } = await opened("todo", { notes }, subs);
    expect(host.querySelector(".tk-view-notes")?.textContent).toBe(notes.split("\n").slice(0, 6).join("\n"));
    act(() => click(byText(host, "Show all")!));
    expect(host.querySelector(".tk-view-notes")?.textContent).toBe(notes);
    expect(byText(host, "Show less")).toBeTruthy();
    expect(host.querySelector(".ac-subs .k-label")?.textContent).toBe("Sub-tasks, 4 of 11 done");
    expect(host.querySelectorAll(".ac-sub").length).toBe(8);
    expect(host.querySelector(".ac-subs .tk-fact")?.textContent).toBe("and 3 more");
  });

  it("moves the focus with the arrows, wrapping around", async () => {
    const { seg } = await opened("someday");
    seg("To do").focus();
    act(() => {
      seg("To do").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    });
    expect(document.activeElement).toBe(seg("Done"));
  });
});

describe("the copy button", () => {
  it.each([
    [() => null, "Copied"],
    [() => Promise.reject("nope"), "That could not be copied."],
  ])("shows the outcome for 1.8 s", async (answer, label) => {
    shell.answers.use_prompt = answer;
    const { host } = render(
      <ResultCardView card={{ prompts: { items: [{ id: 5, title: "Weekly note", first: "Write", tags: [] }], total: 1 } }} intro="" cards={actions()} />,
    );
    const button = host.querySelector<HTMLButtonElement>(".as-opt")!;
    expect(button.getAttribute("aria-label")).toBe("Copy this prompt: Weekly note");
    await act(async () => click(button));
    await settle();
    expect(calls(shell, "use_prompt")).toEqual([{ id: 5, mode: "copy" }]);
    expect([button.getAttribute("aria-label"), host.querySelector(".ac-prompt-opts [role=status]")?.textContent]).toEqual([label, label]);
    await act(async () => vi.advanceTimersByTime(1_800));
    expect(button.getAttribute("aria-label")).toBe("Copy this prompt: Weekly note");
  });
});

describe("the Send this once card", () => {
  const payload = (over: Record<string, unknown> = {}) => ({
    action: "send_once", status: "pending", expiresAt: "2026-03-05 12:00:00", expired: false, heading: "To answer this",
    title: "Your dictations", lines: [{ label: "Goes to", value: "Cloud engine", note: null }], warnings: ["It is sent once."],
    button: "Send this once", doneText: "Sent.", cancelledText: "Nothing was sent.",
    values: { kind: "history", what: "your 2 latest dictations", entries: [{ label: "Today", text: "a".repeat(40) }] }, ...over,
  });
  const message = (p: unknown): Message =>
    ({ id: 9, uid: "m", conversationId: 1, role: "assistant", kind: "proposal", status: "complete", text: "This would send…", source: null, engine: null, error: null, errorCode: null, replyTo: null, draft: null, card: null, inMemory: false, inSummary: false, createdAt: "2026-03-04 12:00:00", updatedAt: "2026-03-04 12:00:00", payload: p, rating: null }) as Message;

  it("sends once for two quick presses, and after a cancel puts the focus on the outcome", async () => {
    let finish: (value: { ok: true }) => void = () => {};
    const cards = actions({ apply: vi.fn(() => new Promise<{ ok: true }>((resolve) => (finish = resolve))) });
    const view = render(<SendOnceCard message={message(payload())} text="This would send…" streaming={false} cards={cards} />);
    expect(view.host.querySelector(".ac-title-text")?.textContent).toBe("Your 2 latest dictations");
    const send = byText(view.host, "Send this once")!;
    act(() => click(send));
    act(() => click(send));
    expect(cards.apply).toHaveBeenCalledOnce();
    expect(cards.apply).toHaveBeenCalledWith(9, null, false);
    await act(async () => finish({ ok: true }));

    act(() => click(byText(view.host, "Cancel")!));
    await settle();
    view.rerender(<SendOnceCard message={message(payload({ status: "cancelled" }))} text="" streaming={false} cards={cards} />);
    await settle();
    const status = view.host.querySelector(".ac-status");
    expect(document.activeElement).toBe(status);
    expect(status?.textContent).toBe("Nothing was sent.");
    expect(view.host.querySelector(".ac-sr")?.textContent).toBe("Nothing was sent.");
    expect(view.host.querySelector(".ac-foot")).toBeNull();
  });

  it("says what would be sent while it waits, and what was sent once it went", () => {
    const cases: [Record<string, unknown>, string][] = [
      [{}, "What would be sent:"],
      [{ status: "failed", error: "The provider did not answer." }, "What would be sent:"],
      [{ status: "applied" }, "What was sent:"],
    ];
    for (const [over, heading] of cases) {
      const { host } = render(
        <SendOnceCard message={message(payload({ heading: "What would be sent:", ...over }))} text="" streaming={false} cards={actions()} />,
      );
      expect(host.querySelector(".ac-heading")?.textContent, JSON.stringify(over)).toBe(heading);
      if (heading === "What was sent:") expect(host.textContent).not.toContain("would be sent");
      cleanup();
    }
  });

  it.each([
    [{ expiresAt: "2026-03-04 11:00:00" }, "gone", "This card is too old to send. Ask me again."],
    [{ status: "failed", error: " " }, "failed", "That could not be done. Nothing was changed."],
  ])("%j shows as %s", (over, phase, words) => {
    const { host } = render(<SendOnceCard message={message(payload(over))} text="" streaming={false} cards={actions()} />);
    expect(host.querySelector(".ac-card")?.getAttribute("data-phase")).toBe(phase);
    expect(host.textContent).toContain(words);
    expect(!!byText(host, "Send this once")).toBe(phase === "failed");
    expect(!!host.querySelector(".ac-lines")).toBe(phase === "failed");
    expect(host.querySelector(".ac-title")?.classList.contains("is-muted")).toBe(phase === "gone");
  });
});

describe("a runtime job's reply", () => {
  it("draws what it read above its words and what it changed below, neither while it streams", async () => {
    await import("../src/assistant/results/register");
    const { messageViewFor } = await import("../src/assistant/cards");
    shell.answers.assistant_task_rows = () => ({ rows: [], gone: [] });
    const results = {
      read: { tool: "cards", heading: "Your tasks", view: "overview", rows: [row(1)], earlier: [], more: 0 },
      changed: { tool: "cards", heading: "Made or changed", view: "all", rows: [row(2)], earlier: [], more: 0 },
    };
    const reply = { id: 3, uid: "r", conversationId: 1, role: "assistant", kind: "chat", status: "complete", text: "Done.", payload: { results }, createdAt: "2026-03-04 12:00:00" } as unknown as Message;
    const View = messageViewFor(reply)!;
    const { host, rerender } = render(<View message={reply} text="Done." streaming={false} cards={actions()} />);
    expect([...host.querySelectorAll(".ac-result-heading, .as-text")].map((e) => e.textContent)).toEqual(["Your tasks", "Done.", "Made or changed"]);
    rerender(<View message={reply} text="Do" streaming cards={actions()} />);
    expect(host.querySelectorAll(".ac-result").length).toBe(0);
    const undone = { ...reply, payload: { results, applied: { items: [], canUndo: false, undone: true } } } as Message;
    rerender(<View message={undone} text="Done." streaming={false} cards={actions()} />);
    expect([...host.querySelectorAll(".ac-result-heading")].map((e) => e.textContent)).toEqual(["Your tasks"]);
  });
});

describe("a stored result message", () => {
  it.each([
    ["2026-03-04 12:00:10", "Your 2 tasks."], // 10 s ahead of now
    ["2026-03-04 11:59:40", ""], // 20 s old
  ])("created at %s announces %j once, 80 ms after it is drawn", async (createdAt, said) => {
    const { ResultMessage } = await import("../src/assistant/results/ResultCard");
    shell.answers.assistant_task_rows = () => ({ rows: [], gone: [] });
    const message = { id: 4, role: "assistant", kind: "result", text: "Your 2 tasks.", createdAt, payload: { heading: "Today", rows: [row(1)] } } as unknown as Message;
    const { host } = render(<ResultMessage message={message} text="Your 2 tasks." streaming={false} cards={actions()} />);
    const region = host.querySelector(".ac-sr[aria-live=polite]")!;
    await act(async () => vi.advanceTimersByTime(79));
    expect(region.textContent).toBe("");
    await act(async () => vi.advanceTimersByTime(1));
    expect(region.textContent).toBe(said);
    expect(host.querySelector(".ac-intro")?.textContent).toBe("Your 2 tasks.");
  });
});
