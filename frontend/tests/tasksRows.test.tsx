import { act, type ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BoardView } from "../src/tasks/board/BoardView";
import { CarriedNotes, type CarriedNote } from "../src/tasks/CarriedNote";
import { noticeGoalFinished, noticeGoalReply, useGoalNotice, type GoalNotice } from "../src/tasks/goalNotice";
import { rowMenu, type RowMenuContext, type RowMenuKind } from "../src/tasks/rowMenu";
import { TaskListView } from "../src/tasks/TaskListView";
import { TaskRow } from "../src/tasks/TaskRow";
import type { Task } from "../src/tasks/types";
import { cleanup, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";
import { taskOf } from "./taskFixture";

const task = taskOf;

let shell: StandInShell;
beforeEach(() => {
  shell = installStandInShell();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

async function settle(ms = 0) {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
    else await new Promise((resolve) => setTimeout(resolve, ms));
  });
}


function press(element: Element | null | undefined) {
  if (!element) throw new Error("nothing to press");
  act(() => (element as HTMLElement).click());
}

describe("the row's menus", () => {
  const categories = [
    { id: 4, name: "Home", colour: "green" },
    { id: 5, name: "Work", colour: "nonsense" },
  ];
  const context = (over: Partial<RowMenuContext> = {}): RowMenuContext => ({ open: false, categories, ...over });
  const cases: [string, RowMenuKind, Partial<Task>, Partial<RowMenuContext>, string[]][] = [
    ["a task's More menu", "more", {}, {}, ["Edit", "Add sub-task", "Status", "Priority", "Category", "Move to tomorrow", "Someday", "Remove"]],
    ["with its detail open", "more", {}, { open: true }, ["Close", "Add sub-task", "Status", "Priority", "Category", "Move to tomorrow", "Someday", "Remove"]],
    ["a sub-task's More menu", "more", { parentId: 9 }, {}, ["Edit", "Status", "Move to tomorrow", "Someday", "Remove"]],
    ["a someday task's More menu", "more", { status: "someday" }, {}, ["Edit", "Add sub-task", "Status", "Priority", "Category", "Move to tomorrow", "Remove"]],
    ["the circle's status menu", "status", { status: "waiting" }, {}, ["To do", "In progress", "[x] Waiting", "Someday"]],
    ["the status submenu", "status", {}, { fromMore: true }, ["[x] To do", "In progress", "Waiting", "Someday", "Mark done"]],
    ["priorities", "priority", { priority: "low" }, {}, ["High", "Medium", "[x] Low", "No priority"]],
    ["no priority", "priority", {}, {}, ["High", "Medium", "Low", "[x] No priority"]],
    ["categories", "category", { categoryId: 5 }, {}, ["Home", "[x] Work", "No category", "Manage categories"]],
    ["a sub-task has neither", "category", { parentId: 9 }, {}, []],
  ];
  it.each(cases)("%s", (_, kind, over, extra, labels) => {
    const entries = rowMenu(kind, task(over), context(extra));
    expect(entries.map((e) => (e.checked ? `[x] ${e.label}` : e.label))).toEqual(labels);
  });

  it("opens submenus from the More menu and gives the category colours", () => {
    const more = rowMenu("more", task({}), context());
    expect(more.filter((e) => e.opens).map((e) => e.opens)).toEqual(["status", "priority", "category"]);
    expect(more.find((e) => e.id === "remove")?.danger).toBe(true);
    const dots = rowMenu("category", task({}), context()).map((e) => e.dot ?? null);
    expect(dots).toEqual(["var(--cat-green)", null, null, null]);
  });
});

describe("the row menu's actions", () => {
  const today = "2025-06-10";
  const cases: [string[], string, Record<string, unknown>, string | null][] = [
    [["Status", "Waiting"], "task_set_status", { id: 7, status: "waiting", undo: false }, "Moved to Waiting."],
    [["Status", "Mark done"], "task_complete", { id: 7, input: { completeChildren: false }, cheer: true }, null],
    [["Priority", "High"], "task_update", { id: 7, patch: { priority: "high" } }, null],
    [["Category", "No category"], "task_update", { id: 7, patch: { categoryId: null } }, null],
    [["Move to tomorrow"], "task_update", { id: 7, patch: { dueDate: "2025-06-11" } }, "Moved to tomorrow."],
    [["Someday"], "task_set_status", { id: 7, status: "someday", undo: false }, "Moved to Someday."],
    [["Remove"], "task_remove", { id: 7 }, 'Removed "Water the ferns".'],
  ];
  it.each(cases)("%j", async (path, command, args, notice) => {
    for (const name of ["task_set_status", "task_update", "task_remove"]) shell.answers[name] = () => task({ id: 7 });
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0, completedSubtasks: 0, recordId: 7, nextDueDate: null, goalFinished: null, cheer: null });
    const onNotice = vi.fn();
    const { host } = render(
      <ul>
        <TaskRow task={task({ id: 7, title: "Water the ferns", categoryId: 4, category: "Home", dueDate: today })} today={today} section="today" open={false} onToggle={() => {}} onNotice={onNotice} categories={[]} />
      </ul>,
    );
    press(host.querySelector('button[aria-haspopup="menu"]'));
    for (const label of path) {
      await settle(20);
      const items = Array.from(document.querySelectorAll<HTMLElement>('.vx-task-menu [role^="menuitem"]'));
      press(items.find((item) => item.textContent === label));
    }
    await settle();
    expect(shell.calls.find((c) => c.name === command)?.args).toMatchObject(args);
    if (notice) expect(onNotice).toHaveBeenCalledWith(notice, expect.any(Function));
    else expect(onNotice).not.toHaveBeenCalled();
  });
});

describe("the More button of a row and of a board card", () => {
  const today = "2025-06-10";
  const item = task({ id: 7, title: "Water the ferns", dueDate: today });
  const actions = { open() {}, tick() {}, star() {}, status() {}, tomorrow() {}, remove() {}, say() {} };
  const places: [string, () => ReactElement, string][] = [
    [
      "a row",
      () => (
        <ul>
          <TaskRow task={item} today={today} section="today" open={false} onToggle={() => {}} onNotice={() => {}} />
        </ul>
      ),
      ".tk-row button[aria-haspopup='menu']",
    ],
    [
      "a board card",
      () => <BoardView tasks={[item]} today={today} nowMinute={600} actions={actions} />,
      ".vx-card button[aria-haspopup='menu']",
    ],
  ];
  // A press as the pointer makes it: the press reaches the page, then the click.
  const pressLikeAPointer = (element: Element) => {
    act(() => {
      element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    press(element);
  };
  const menuShown = () => document.querySelector(".vx-task-menu") !== null;

  it.each(places)("%s: a second press closes the menu, Escape gives the focus back", async (_, view, selector) => {
    render(view());
    const more = document.querySelector(selector)!;
    pressLikeAPointer(more);
    expect(menuShown()).toBe(true);
    expect(more.getAttribute("aria-expanded")).toBe("true");
    pressLikeAPointer(more);
    expect(menuShown()).toBe(false);
    expect(more.getAttribute("aria-expanded")).toBe("false");

    pressLikeAPointer(more);
    await settle(20);
    const first = document.querySelector<HTMLElement>('.vx-task-menu [role^="menuitem"]')!;
    expect(document.activeElement).toBe(first);
    act(() => {
      first.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(menuShown()).toBe(false);
    expect(document.activeElement).toBe(more);
  });
});

describe("the buttons of a list's rows", () => {
  it("name their task, so that one row's read apart from the next one's", () => {
    const rows = [task({ id: 7, title: "Water the ferns" }), task({ id: 8, title: "Call Ana" })];
    const { host } = render(
      <ul>
        {rows.map((t) => (
          <TaskRow key={t.id} task={t} today="2025-06-10" section="today" open={false} onToggle={() => {}} onNotice={() => {}} />
        ))}
      </ul>,
    );
    const names = (id: number) =>
      Array.from(host.querySelectorAll(`[data-task-id="${id}"] > .tk-row-main button`)).map(
        (b) => b.getAttribute("aria-label") ?? b.textContent ?? "",
      );
    for (const t of rows) for (const name of names(t.id)) expect(name).toContain(t.title);
    expect(names(7).filter((name) => names(8).includes(name))).toEqual([]);
  });
});

describe("a row's spoken move", () => {
  const today = "2025-06-10";
  it.each([
    ["2025-06-13", null, "Moved to Friday."],
    ["2025-06-11", "10:00", "Moved to tomorrow, 10:00."],
    ["2025-06-20", "10:00", "Moved to Fri 20 Jun, 10:00."],
  ])("to %s (time %s) reads %j", async (day, time, sentence) => {
    shell.answers.toggle_dictation_click = () => null;
    shell.answers.cancel_dictation = () => null;
    shell.answers.safety_check = () => ({ concern: "none", card: null });
    shell.answers.task_parse_when = () => ({ dueDate: day });
    shell.answers.task_update = () => task({ id: 7 });
    const onNotice = vi.fn();
    const { host } = render(
      <ul>
        <TaskRow task={task({ id: 7, dueDate: today, dueTime: time })} today={today} section="today" open={false} onToggle={() => {}} onNotice={onNotice} />
      </ul>,
    );
    press(host.querySelector('button[title="Say how it is going"]'));
    const field = host.querySelector<HTMLInputElement>(".tk-statusline input")!;
    typeInto(field, "move it to friday");
    await settle(200);
    act(() => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle(20);
    expect(shell.calls.find((c) => c.name === "task_update")?.args).toMatchObject({ id: 7, patch: { dueDate: day } });
    expect(onNotice).toHaveBeenCalledWith(sentence, expect.any(Function));
  });
});

function NoticeProbe({ seen }: { seen: (notice: GoalNotice | null) => void }) {
  seen(useGoalNotice());
  return null;
}

describe("goal notices", () => {
  const goal = { id: 3, name: "Garden", uid: "g", colour: "green" };
  it.each([
    [{ counts: { total: 1 } }, "The task for Garden is done."],
    [{ counts: { total: 2 } }, "Both tasks for Garden are done."],
    [{ counts: { total: 5 } }, "All 5 tasks for Garden are done."],
    [null, "All the tasks for Garden are done."],
  ])("a finished goal with %j shows its title, line and one-line form", async (detail, title) => {
    shell.answers.goal_detail = () => {
      if (!detail) throw "goal_detail is not available in this build yet.";
      return detail;
    };
    let notice: GoalNotice | null = null;
    render(<NoticeProbe seen={(n) => (notice = n)} />);
    await act(() => noticeGoalFinished(goal, () => {}));
    expect(notice).toMatchObject({
      kind: "finished",
      title,
      line: "It is now a finished goal.",
      oneLine: "All tasks for Garden are done. It is now a finished goal.",
    });
  });

  it("gives a reopened or refused notice its title as its one line", () => {
    let notice: GoalNotice | null = null;
    render(<NoticeProbe seen={(n) => (notice = n)} />);
    act(() => noticeGoalReply(task({ goalReopened: goal })));
    expect(notice).toMatchObject({ title: "Garden is open again.", oneLine: "Garden is open again." });
    act(() => noticeGoalReply(task({ goalReopened: null, goalReopenRefused: "Another goal is called Garden." })));
    expect(notice).toMatchObject({ kind: "refused", oneLine: "Another goal is called Garden." });
  });
});

describe("a half-written note when its row leaves", () => {
  const done = { done: true, openSubtasks: 0, completedSubtasks: 0, recordId: 40, nextDueDate: null, goalFinished: null, cheer: null };

  async function completedRow() {
    shell.answers.task_complete = () => done;
    const onCarry = vi.fn();
    const view = render(
      <ul>
        <TaskRow task={task({ id: 7, title: "Water the ferns" })} today="2025-06-10" section="today" open={false} onToggle={() => {}} onNotice={() => {}} onCarry={onCarry} />
      </ul>,
    );
    press(view.host.querySelector('button[aria-label="Mark done: Water the ferns"]'));
    await settle();
    const input = view.host.querySelector<HTMLInputElement>('[data-testid="note-box"] input');
    expect(input).not.toBeNull();
    return { view, input: input!, onCarry };
  }

  it.each([
    ["words typed", "half a thought", true],
    ["only blanks", "   ", false],
  ])("with %s", async (_, line, carried) => {
    const { view, input, onCarry } = await completedRow();
    typeInto(input, line);
    view.unmount();
    if (!carried) return expect(onCarry).not.toHaveBeenCalled();
    expect(onCarry).toHaveBeenCalledTimes(1);
    expect(onCarry.mock.calls[0][0]).toMatchObject({
      task: { id: 7, title: "Water the ferns", status: "todo" },
      record: { recordId: 40, repeating: false },
      line: "half a thought",
      files: [],
    });
  });

  it("is not carried once the note was skipped", async () => {
    const { view, input, onCarry } = await completedRow();
    typeInto(input, "never mind");
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle(300);
    view.unmount();
    expect(onCarry).not.toHaveBeenCalled();
  });

  it("comes back on the page with its words and files, stays, and saves both", async () => {
    vi.useFakeTimers();
    shell.answers.task_add_completion_note = () => null;
    shell.answers.safety_check = () => ({ concern: "none" });
    const file = { kind: "file" as const, name: "plan.txt", storedPath: "/home/p/plan.txt", size: 1200 };
    const note: CarriedNote = {
      task: task({ id: 7, title: "Water the ferns" }),
      record: { recordId: 40, before: task({ id: 7 }), repeating: false, children: [] },
      cheer: null,
      line: "half a thought",
      files: [file],
      undoUntil: Date.now() + 2000,
    };
    const onDone = vi.fn();
    const { host } = render(<CarriedNotes notes={[note]} onNotice={() => {}} onDone={onDone} />);
    const input = host.querySelector<HTMLInputElement>("input")!;
    expect(input.value).toBe("half a thought");
    expect(host.textContent).toContain("plan.txt");
    expect(host.querySelector(".tk-link")?.textContent).toBe("Undo");
    await settle(7000);
    expect(onDone).not.toHaveBeenCalled();
    expect(host.querySelector(".tk-link")).toBeNull();
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle(0);
    expect(shell.calls.find((c) => c.name === "task_add_completion_note")?.args).toEqual({
      id: 40,
      note: "half a thought",
      said: false,
      attachments: [file],
    });
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});

describe("a row that folds after its note", () => {
  it.each([
    ["the next row's title", 7, "Second"],
    ["the previous row's title when it was the last", 8, "First"],
  ])("gives the focus to %s", async (_, id, focused) => {
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0, completedSubtasks: 0, recordId: id, nextDueDate: null, goalFinished: null, cheer: null });
    const row = (t: Task) => (
      <TaskRow key={t.id} task={t} today="2025-06-10" section="today" open={false} onToggle={() => {}} onNotice={() => {}} />
    );
    const { host } = render(
      <section className="tk-listview">
        <ul>{[task({ id: 7, title: "First" }), task({ id: 8, title: "Second" })].map(row)}</ul>
      </section>,
    );
    press(host.querySelector(`[data-task-id="${id}"] button.tk-circle`));
    await settle();
    const input = host.querySelector<HTMLInputElement>('[data-testid="note-box"] input')!;
    act(() => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await settle(300);
    expect(document.activeElement?.textContent).toBe(focused);
    expect(host.querySelector(`[data-task-id="${id}"]`)?.className).toContain("tk-row-idle");
  });
});

describe("the star in the list", () => {
  const today = "2025-06-10";
  async function list(rows: Task[]) {
    shell.answers.category_list = () => [];
    shell.answers.task_list = (args) => {
      const view = (args.filter as { view: string }).view;
      return { rows: view === "all" ? rows : [], earlier: [], reminders: [], counts: {} };
    };
    shell.answers.task_update = (args) => ({ ...rows.find((t) => t.id === args.id), ...(args.patch as object) });
    const onNotice = vi.fn();
    const view = render(<TaskListView version={0} today={today} onNotice={onNotice} />);
    await settle();
    const star = (id: number) => press(view.host.querySelector(`[data-task-id="${id}"] .tk-starred, [data-task-id="${id}"] button[aria-label*="today's three"]`));
    return { view, onNotice, star };
  }
  const updates = () => shell.calls.filter((c) => c.name === "task_update").map((c) => c.args);

  it.each([
    ["a fourth star while three are open", [1, 2, 3], "todo", "Today already has its three. Take one off first."],
    ["a Someday task", [], "someday", "A Someday task is not one of today's three. Move it to To do first."],
  ])("refuses %s and sends nothing", async (_, starred, status, sentence) => {
    const rows = [...starred.map((id) => task({ id, title: `S${id}`, starred: true, dueDate: today })), task({ id: 9, status, dueDate: today })];
    const { onNotice, star } = await list(rows);
    star(9);
    await settle();
    expect(onNotice).toHaveBeenCalledWith(sentence);
    expect(updates()).toEqual([]);
  });

  it("gives a star when there is room and takes one off even with three", async () => {
    const rows = [1, 2, 3].map((id) => task({ id, title: `S${id}`, starred: true, dueDate: today }));
    const { star } = await list([...rows.slice(0, 2), task({ id: 9, dueDate: today })]);
    star(9);
    await settle();
    expect(updates()).toEqual([{ id: 9, patch: { starred: true }, tzOffsetMinutes: expect.any(Number) }]);
    cleanup();
    shell.calls.length = 0;
    const full = await list(rows);
    full.star(2);
    await settle();
    expect(updates()).toEqual([{ id: 2, patch: { starred: false }, tzOffsetMinutes: expect.any(Number) }]);
    expect(full.onNotice).not.toHaveBeenCalled();
  });
});

describe("the list after a change it did not hear of", () => {
  const today = "2025-06-10";
  const listAnswer = (rows: () => Task[]) => (args: Record<string, unknown>) => {
    const view = (args.filter as { view: string }).view;
    return { rows: view === "all" ? rows() : [], earlier: [], reminders: [], counts: {} };
  };
  const openMenu = async (host: HTMLElement, path: string[]) => {
    press(host.querySelector('button[aria-haspopup="menu"]'));
    for (const label of path) {
      await settle(20);
      const items = Array.from(document.querySelectorAll<HTMLElement>('.vx-task-menu [role^="menuitem"]'));
      press(items.find((item) => item.textContent === label));
    }
    await settle(20);
    return Array.from(document.querySelectorAll<HTMLElement>('.vx-task-menu [role^="menuitem"]')).map((item) => item.textContent);
  };

  it("keeps the categories of the newest read when an older read answers last", async () => {
    let answerFirst: (list: unknown) => void = () => {};
    const reads = [
      () => new Promise((resolve) => (answerFirst = resolve)),
      () => [{ id: 5, name: "Work", colour: "blue" }],
    ];
    shell.answers.category_list = () => reads.shift()!();
    shell.answers.task_list = listAnswer(() => [task({ id: 7, title: "Water the ferns", dueDate: today })]);
    const view = render(<TaskListView version={0} today={today} onNotice={() => {}} />);
    await settle();
    view.rerender(<TaskListView version={1} today={today} onNotice={() => {}} />);
    await settle();
    answerFirst([{ id: 4, name: "Home", colour: "green" }]);
    await settle();
    const offered = await openMenu(view.host, ["Category"]);
    expect(offered).toContain("Work");
    expect(offered).not.toContain("Home");
  });

  it("reads again when a row's change is refused because the task was removed", async () => {
    let rows = [task({ id: 7, title: "Water the ferns", dueDate: today }), task({ id: 8, title: "Call mum", dueDate: today })];
    shell.answers.category_list = () => [];
    shell.answers.task_list = listAnswer(() => rows);
    shell.answers.task_update = () => {
      rows = rows.filter((t) => t.id !== 7);
      throw "That task was removed. Restore it first.";
    };
    const onNotice = vi.fn();
    const view = render(<TaskListView version={0} today={today} onNotice={onNotice} />);
    await settle();
    const row = () => view.host.querySelector('[data-task-id="7"]');
    expect(row()).not.toBeNull();
    await openMenu(row() as HTMLElement, ["Move to tomorrow"]);
    await settle();
    expect(row()).toBeNull();
    expect(view.host.querySelector('[data-task-id="8"]')).not.toBeNull();
    expect(onNotice).toHaveBeenCalledWith("That task was removed. Restore it first.");
  });
});
