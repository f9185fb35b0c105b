// The Tasks page's side panel and finishing moment against a stand-in shell.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FinishingMoment, UNDO_FAILED } from "../src/tasks/overlay/FinishingMoment";
import { useTaskOverlay } from "../src/tasks/overlay/TaskOverlay";
import { PANEL_READ_FAILED, TaskSidePanel } from "../src/tasks/overlay/TaskSidePanel";
import type { Task } from "../src/tasks/types";
import { cleanup, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const task = (over: Partial<Task> = {}) =>
  ({
    id: 4,
    title: "Water the ferns",
    status: "todo",
    parentId: null,
    dueDate: null,
    dueTime: null,
    timeboxMin: null,
    timeboxStart: null,
    notes: "",
    updatedAt: "2025-05-06 08:00:00",
    openSubtasks: 0,
    subtaskCount: 0,
    ...over,
  }) as Task;
const detail = (over: Partial<Task> = {}, subtasks: Partial<Task>[] = []) => ({
  task: task(over),
  subtasks: subtasks.map((s) => task(s)),
  reminders: [],
  completion: null,
  attachments: [],
  movedCount: 0,
  repeat: null,
  deadlineMovedCount: 0,
});
const done = (over: Record<string, unknown> = {}) => ({
  done: true,
  openSubtasks: 0,
  completedSubtasks: 0,
  recordId: null,
  nextDueDate: null,
  goalFinished: null,
  cheer: null,
  ...over,
});

const button = (root: ParentNode, name: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent === name || b.getAttribute("aria-label") === name);
const click = (el: Element | undefined) => act(() => (el as HTMLElement).click());
const escape = (target: EventTarget = document.body) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  });
const sent = (name: string) => shell.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);

beforeEach(() => {
  shell = installStandInShell();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

function panel(props: Partial<Parameters<typeof TaskSidePanel>[0]> = {}) {
  const all = { taskId: 4, version: 1, today: "2025-05-06", onClose: vi.fn(), onFinish: vi.fn(), onNotice: vi.fn(), ...props };
  return { view: render(<TaskSidePanel {...all} />), ...all };
}

describe("the side panel", () => {
  it("reads the task again on a new version and closes itself once it is removed", async () => {
    let status = "todo";
    shell.answers.task_get = () => detail({ status });
    const shown = panel();
    await settle();
    expect(shown.view.host.querySelector(".tk-detail h3")?.textContent).toBe("Water the ferns");
    expect(button(shown.view.host, "Mark done")).toBeDefined();
    status = "removed";
    shown.view.rerender(<TaskSidePanel {...shown} version={2} />);
    await settle();
    expect(shown.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["title", "Title"],
    ["start", "Day"],
    ["end", "Length"],
  ] as const)("asked to edit at the %s, opens the task form with the %s field in focus", async (focus, label) => {
    shell.answers.task_get = () => detail({ dueDate: "2025-05-06", dueTime: "09:00", timeboxMin: 30 });
    const shown = panel({ edit: { focus, request: 1 } });
    await settle();
    const field = document.activeElement?.closest(".k-field")?.querySelector(".k-label")?.textContent;
    expect(button(shown.view.host, "Save")).toBeDefined();
    expect(field).toBe(label);
  });

  it("asked again while its form is open, keeps what was typed and moves the focus to the field asked for", async () => {
    shell.answers.task_get = () => detail({ dueDate: "2025-05-06", dueTime: "09:00", timeboxMin: 30 });
    const shown = panel({ edit: { focus: "title", request: 1 } });
    await settle();
    const title = document.activeElement as HTMLInputElement;
    typeInto(title, "Water the ferns and the palm");
    shown.view.rerender(<TaskSidePanel {...shown} edit={{ focus: "end", request: 2 }} />);
    await settle();
    expect(document.activeElement?.closest(".k-field")?.querySelector(".k-label")?.textContent).toBe("Length");
    const titleNow = [...shown.view.host.querySelectorAll<HTMLInputElement>(".k-field input")][0];
    expect(titleNow.value).toBe("Water the ferns and the palm");
  });

  it("says so when the task cannot be read", async () => {
    const shown = panel();
    await settle();
    expect(shown.view.host.textContent).toContain(PANEL_READ_FAILED);
  });

  it("hands Mark done to the page with the task, and shows no Mark done for a done task", async () => {
    let status = "in_progress";
    shell.answers.task_get = () => detail({ status });
    const shown = panel();
    await settle();
    click(button(shown.view.host, "Mark done"));
    expect(shown.onFinish).toHaveBeenCalledWith(expect.objectContaining({ id: 4, status: "in_progress" }));
    status = "done";
    shown.view.rerender(<TaskSidePanel {...shown} version={2} />);
    await settle();
    expect(button(shown.view.host, "Mark done")).toBeUndefined();
  });

  it("closes on Escape from the page, but not while an edit is unsaved or a field elsewhere has the key", async () => {
    shell.answers.task_get = () => detail();
    const shown = panel();
    await settle();
    const elsewhere = document.createElement("input");
    document.body.append(elsewhere);
    escape(elsewhere);
    expect(shown.onClose).not.toHaveBeenCalled();

    const step = shown.view.host.querySelector<HTMLInputElement>('input[aria-label="Add a sub-task"]')!;
    typeInto(step, "Buy a watering can");
    escape();
    escape(step);
    expect(shown.onClose).not.toHaveBeenCalled();
    typeInto(step, "");
    escape();
    expect(shown.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the finishing moment", () => {
  it("asks about open sub-tasks, completes them too, and its Undo gives each its own status back", async () => {
    shell.answers.task_get = () => detail({ status: "in_progress" }, [{ id: 5, status: "waiting" }, { id: 6, status: "done" }]);
    shell.answers.task_complete = (args) =>
      (args.input as { completeChildren: boolean }).completeChildren ? done({ completedSubtasks: 1 }) : done({ done: false, openSubtasks: 1 });
    shell.answers.task_set_status = (args) => task({ id: args.id as number, status: args.status as string });
    const onLeave = vi.fn();
    const view = render(<FinishingMoment task={task({ status: "in_progress" })} onLeave={onLeave} />);
    await settle();
    expect(view.host.textContent).toContain("1 sub-task is still open");
    expect(sent("task_complete")[0]).toMatchObject({ id: 4, input: { completeChildren: false }, cheer: true });
    click(button(view.host, "Complete them too"));
    await settle();
    expect(view.host.querySelector('[data-testid="note-box"]')).not.toBeNull();
    click(button(view.host, "Undo"));
    await settle();
    expect(sent("task_set_status").map((a) => [a.id, a.status, a.undo])).toEqual([
      [4, "in_progress", true],
      [5, "waiting", true],
    ]);
    await settle(200);
    expect(onLeave).toHaveBeenCalledTimes(1);
  });

  it("takes a repeating round back by its record, and offers Undo for six seconds only", async () => {
    shell.answers.task_complete = () => done({ recordId: 40, nextDueDate: "2025-05-07" });
    shell.answers.task_undo_round = () => task();
    const before = task({ dueDate: "2025-05-06", dueTime: "09:00" });
    const view = render(<FinishingMoment task={before} onLeave={() => {}} />);
    await settle();
    click(button(view.host, "Undo"));
    await settle();
    expect(sent("task_undo_round")).toMatchObject([{ recordId: 40, dueDate: "2025-05-06", dueTime: "09:00" }]);
    expect(sent("task_set_status")).toEqual([]);
    cleanup();

    shell.answers.task_complete = () => done();
    const later = render(<FinishingMoment task={before} onLeave={() => {}} />);
    await settle();
    const box = later.host.querySelector('[data-testid="note-box"]')!;
    act(() => box.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true })));
    await settle(5999);
    expect(button(later.host, "Undo")).toBeDefined();
    await settle(1);
    expect(button(later.host, "Undo")).toBeUndefined();
  });

  it("says so when the task cannot be marked done or the undo fails, and leaves 200 ms after Close", async () => {
    const onLeave = vi.fn();
    const refused = render(<FinishingMoment task={task()} onLeave={onLeave} />);
    await settle();
    expect(refused.host.textContent).toContain("That task could not be marked done. Try again.");
    cleanup();

    shell.answers.task_complete = () => done();
    const view = render(<FinishingMoment task={task()} onLeave={onLeave} />);
    await settle();
    click(button(view.host, "Undo"));
    await settle();
    expect(view.host.textContent).toContain(UNDO_FAILED);
    click(button(view.host, "Close"));
    await settle(199);
    expect(onLeave).not.toHaveBeenCalled();
    await settle(1);
    expect(onLeave).toHaveBeenCalledTimes(1);
  });
});

describe("the page's overlay", () => {
  function Host({ spy }: { spy: (o: ReturnType<typeof useTaskOverlay>) => void }) {
    const overlay = useTaskOverlay({ version: 1, today: "2025-05-06", onNotice: () => {} });
    spy(overlay);
    return <>{overlay.element}</>;
  }

  it("opens one task in the side panel, and Mark done there starts one finishing moment for it", async () => {
    shell.answers.task_get = (args) => detail({ id: args.id as number, title: `Task ${args.id}` });
    shell.answers.task_complete = () => new Promise(() => {});
    let overlay!: ReturnType<typeof useTaskOverlay>;
    const view = render(<Host spy={(o) => (overlay = o)} />);
    act(() => overlay.openTask(4));
    act(() => overlay.openTask(9));
    await settle();
    expect(view.host.querySelectorAll(".tk-panel")).toHaveLength(1);
    expect(view.host.querySelector(".tk-detail h3")?.textContent).toBe("Task 9");

    click(button(view.host, "Mark done"));
    act(() => overlay.finishTask(task({ id: 9 })));
    await settle();
    expect(overlay.finishingIds).toEqual([9]);
    expect(sent("task_complete")).toHaveLength(1);
    click(button(view.host, "Close this task"));
    expect(view.host.querySelector(".tk-panel")).toBeNull();
    expect(view.host.querySelector(".tk-finish")).not.toBeNull();
  });
});
