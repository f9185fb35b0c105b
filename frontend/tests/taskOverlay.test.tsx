// The Tasks page's side panel and finishing moment against a stand-in shell.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FinishingMoment, UNDO_FAILED } from "../src/tasks/overlay/FinishingMoment";
import { PANEL_READ_FAILED, TaskSidePanel } from "../src/tasks/overlay/TaskSidePanel";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

function detail(status: string) {
  return { task: { id: 4, title: "Water the ferns", status, dueDate: null, dueTime: null, timeboxMin: null, notes: "" }, subtasks: [] };
}

beforeEach(() => {
  shell = installStandInShell();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

describe("the side panel", () => {
  it("reads the task again on a new version and closes itself once it is removed", async () => {
    let status = "todo";
    shell.answers.task_get = () => detail(status);
    const onClose = vi.fn();
    const view = render(<TaskSidePanel taskId={4} version={1} today="2025-05-06" onClose={onClose} onFinish={() => {}} />);
    await settle();
    expect(view.host.querySelector(".tk-panel-title")?.textContent).toBe("Water the ferns");
    expect(view.host.textContent).toContain("Mark done");
    status = "removed";
    view.rerender(<TaskSidePanel taskId={4} version={2} today="2025-05-06" onClose={onClose} onFinish={() => {}} />);
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(shell.calls.filter((c) => c.name === "task_get")).toHaveLength(2);
  });

  it("says so when the task cannot be read, and Escape closes only without unsaved edits", async () => {
    const onClose = vi.fn();
    const view = render(<TaskSidePanel taskId={4} version={1} today="2025-05-06" onClose={onClose} onFinish={() => {}} dirty />);
    await settle();
    expect(view.host.textContent).toContain(PANEL_READ_FAILED);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(onClose).not.toHaveBeenCalled();
    view.rerender(<TaskSidePanel taskId={4} version={1} today="2025-05-06" onClose={onClose} onFinish={() => {}} />);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the finishing moment", () => {
  it("asks about open sub-tasks, then completes them too and offers Undo for six seconds", async () => {
    let tries = 0;
    shell.answers.task_complete = (args) => {
      tries += 1;
      const input = args.input as { completeChildren?: boolean };
      return input.completeChildren ? { done: true, openSubtasks: 0 } : { done: false, openSubtasks: 2 };
    };
    const onChanged = vi.fn();
    const view = render(<FinishingMoment task={{ id: 4, title: "Pack" }} onChanged={onChanged} onLeave={() => {}} />);
    await settle();
    expect(view.host.textContent).toContain("2 sub-tasks are still open");
    const button = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Complete them too")!;
    act(() => button.click());
    await settle();
    expect(tries).toBe(2);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(view.host.textContent).toContain("Undo");
    act(() => vi.advanceTimersByTime(6000));
    expect(view.host.textContent).not.toContain("Undo");
  });

  it("keeps the task completed when Undo fails, and leaves 200 ms after it is closed", async () => {
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0 });
    const onLeave = vi.fn();
    const view = render(<FinishingMoment task={{ id: 4, title: "Pack" }} onChanged={() => {}} onLeave={onLeave} />);
    await settle();
    const undo = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Undo")!;
    act(() => undo.click());
    await settle();
    expect(view.host.textContent).toContain(UNDO_FAILED);
    const close = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "Close")!;
    act(() => close.click());
    expect(onLeave).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(200));
    expect(onLeave).toHaveBeenCalledTimes(1);
  });
});
