// The tasks page as the host of views that join it from outside (the goal section, the goal map), the page's
// notice line and the window's goal notice, against a stand-in shell.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { GoalNoticeHolder } from "../src/tasks/GoalNoticeHolder";
import { requestTasksView } from "../src/tasks/openRequests";
import { NoticeLine, type Notice } from "../src/tasks/page/NoticeLine";
import type { GoalMapInputs, GoalSectionInputs } from "../src/tasks/page/taskHost";
import { localToday, taskApi } from "../src/tasks/taskApi";
import { registerTasksView, TASK_VIEWS, TasksPage } from "../src/tasks/TasksPage";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";
import { taskOf } from "./taskFixture";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const buttonNamed = (name: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent === name || b.getAttribute("aria-label") === name);
const press = (name: string) => act(() => buttonNamed(name)!.click());
const sent = (name: string) => shell.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);

const garden = { id: 3, name: "Garden", colour: "green", status: "active" };
const ferns = taskOf({ id: 7, title: "Water the ferns", goalId: 3, goal: "Garden" });
const taxes = taskOf({ id: 8, title: "File the taxes" });
const categories = [{ id: 2, name: "Home", colour: "teal" }];
const BUILT_IN = TASK_VIEWS.map((v) => v.id);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  shell = installStandInShell();
  shell.answers.task_list = (args) =>
    (args.filter as { view: string }).view === "all"
      ? { rows: [ferns, taxes], earlier: [], counts: {}, reminders: [] }
      : { rows: [], earlier: [], counts: {}, reminders: [] };
  shell.answers.category_list = () => categories;
  shell.answers.goal_list = () => [garden];
  shell.answers.tasks_take_open_request = () => null;
});
afterEach(() => {
  cleanup();
  // Views a test registered leave with it.
  for (let i = TASK_VIEWS.length - 1; i >= 0; i--) if (!BUILT_IN.includes(TASK_VIEWS[i].id)) TASK_VIEWS.splice(i, 1);
  vi.useRealTimers();
  delete window.__voxmereShell;
});

function withGoalSection() {
  const seen: GoalSectionInputs[] = [];
  registerTasksView({
    id: "goals",
    label: "Goals",
    renderGoals: (inputs) => {
      seen.push(inputs);
      return (
        <ul className="stub-goals">
          {inputs.rows.map((task) => inputs.renderRow(task, task.id === ferns.id ? { hideGoal: true, quiet: ["Added later"] } : undefined))}
        </ul>
      );
    },
  });
  return seen;
}

function withMap() {
  const seen: GoalMapInputs[] = [];
  registerTasksView(
    {
      id: "mindmap",
      label: "Mind map",
      renderMap: (inputs) => {
        seen.push(inputs);
        return <p className="stub-map">{inputs.tasks.map((t) => t.title).join(", ")}</p>;
      },
    },
    "calendar",
  );
  return seen;
}

describe("the goal section", () => {
  it("gets the page's rows, categories, version, row renderer and callbacks, and follows goal requests", async () => {
    const seen = withGoalSection();
    requestTasksView({ view: "goal", goalId: 3 });
    render(<TasksPage />);
    await settle();
    let last = seen.at(-1)!;
    expect(last).toMatchObject({ today: localToday(), rows: [ferns, taxes], categories, request: { id: 3, counter: 1 } });
    // The row renderer draws the page's rows, the goal tag left off and the quiet words added where asked.
    const facts = (id: number) => document.querySelector(`.stub-goals [data-task-id="${id}"] .tk-facts`)?.textContent ?? "";
    expect(document.querySelector('.stub-goals [data-task-id="7"] .tk-title')?.textContent).toBe("Water the ferns");
    expect(facts(7)).toContain("Added later");
    expect(facts(7)).not.toContain("Garden");

    act(() => last.onSubtitle("1 active"));
    expect(document.querySelector(".page-sub")?.textContent).toBe("1 active");
    const version = last.version;
    act(() => last.onChanged());
    await settle();
    last = seen.at(-1)!;
    expect(last.version).toBeGreaterThan(version);
    act(() => last.onNotice("The goal is deleted. Its tasks stay."));
    expect(document.querySelector(".tk-notice")?.textContent).toBe("The goal is deleted. Its tasks stay.");
    act(() => last.onManageCategories());
    expect(buttonNamed("Categories")?.getAttribute("aria-expanded")).toBe("true");

    // Away and back by a request for the goal list: a new counter, no goal, the subtitle emptied on the way.
    press("List");
    expect(document.querySelector(".page-sub")).toBeNull();
    act(() => requestTasksView({ view: "goals" }));
    await settle();
    expect(seen.at(-1)!.request).toEqual({ id: null, counter: 2 });
    expect(document.querySelector(".stub-goals")).not.toBeNull();
  });
});

describe("the goal map", () => {
  it("reads a stored mindmap as the list until a map view joins, then opens on it", async () => {
    localStorage.setItem("vx-tasks-view", "mindmap");
    render(<TasksPage />);
    await settle();
    expect(buttonNamed("List")?.getAttribute("aria-checked")).toBe("true");
    cleanup();
    withMap();
    render(<TasksPage />);
    await settle();
    expect(document.querySelector(".stub-map")).not.toBeNull();
    expect(buttonNamed("Mind map")?.getAttribute("aria-checked")).toBe("true");
  });

  it("gets the filtered open tasks, the chosen goal, the panel and finishing ids, and keeps its memory", async () => {
    localStorage.setItem("vx-tasks-goal-filter", "3");
    localStorage.setItem("vx-tasks-view", "mindmap");
    const seen = withMap();
    shell.answers.task_complete = () => ({ done: false, openSubtasks: 1 });
    render(<TasksPage />);
    await settle();
    let last = seen.at(-1)!;
    expect(last).toMatchObject({
      tasks: [ferns],
      categories,
      ready: true,
      failed: false,
      goal: { id: 3, name: "Garden", colour: "green" },
      panelTaskId: null,
      finishingIds: [],
    });
    const memory = last.memory;
    memory.seen = true;
    act(() => last.open(ferns));
    act(() => last.tick(ferns));
    await settle();
    last = seen.at(-1)!;
    expect(last.panelTaskId).toBe(7);
    expect(last.finishingIds).toEqual([7]);

    press("List");
    press("Mind map");
    await settle(); // the map reads the page's tasks again
    expect(seen.at(-1)!.memory).toBe(memory);
    expect(memory.seen).toBe(true);
  });

  it("says when the page's task list failed", async () => {
    localStorage.setItem("vx-tasks-view", "mindmap");
    const seen = withMap();
    delete shell.answers.task_list;
    render(<TasksPage />);
    await settle();
    expect(seen.at(-1)).toMatchObject({ ready: false, failed: true });
  });

  it("sends a ticked done task back to To do with an Undo, whose reply can finish the goal again", async () => {
    localStorage.setItem("vx-tasks-view", "mindmap");
    const seen = withMap();
    shell.answers.task_set_status = () => ({ ...ferns, status: "todo" });
    shell.answers.task_complete = () => ({ done: true, openSubtasks: 0, goalFinished: { ...garden, uid: "g" }, cheer: null });
    shell.answers.goal_detail = () => ({ counts: { total: 2 } });
    render(<TasksPage />);
    await settle();
    act(() => seen.at(-1)!.tick({ ...ferns, status: "done" }));
    await settle();
    expect(sent("task_set_status")).toEqual([{ id: 7, status: "todo", undo: false }]);
    expect(sent("task_complete")).toEqual([]);
    expect(document.querySelector(".tk-notice:not(.tk-goal-notice)")?.textContent).toBe("Moved to To do.Undo");

    press("Undo");
    await settle();
    expect(sent("task_complete")).toMatchObject([{ id: 7, input: {} }]);
    expect(document.querySelector(".tk-goal-notice")?.textContent).toContain("Both tasks for Garden are done.");
  });
});

describe("the notice line and the goal notice", () => {
  it("replaces a notice with a newer one, which keeps its own six seconds, and clears on Undo", async () => {
    let notice: Notice | null = null;
    const view = render(<NoticeLine notice={null} onClear={() => (notice = null)} />);
    const show = (next: Notice | null) => {
      notice = next;
      view.rerender(<NoticeLine notice={notice} onClear={() => view.rerender(<NoticeLine notice={null} onClear={() => {}} />)} />);
    };
    const shown = () => view.host.querySelector(".tk-notice")?.textContent ?? null;
    show({ text: "Moved to tomorrow." });
    await settle(4000);
    show({ text: "Removed \"Taxes\".", undo: vi.fn() });
    await settle(3000);
    expect(shown()).toBe('Removed "Taxes".Undo');
    await settle(3000);
    expect(shown()).toBeNull();

    const undo = vi.fn();
    show({ text: "Moved to Someday.", undo });
    press("Undo");
    expect(undo).toHaveBeenCalledTimes(1);
    expect(shown()).toBeNull();
  });

  it("holds one goal notice for the window: a newer one replaces it and its timer no longer closes it", async () => {
    render(<GoalNoticeHolder />);
    const shown = () => document.querySelector(".tk-goal-notice")?.textContent ?? null;
    // Task replies reach the holder through the task layer.
    shell.answers.task_set_status = () => taskOf({ goalReopened: garden });
    shell.answers.task_update = () => taskOf({ goalId: 3, goal: "Garden", goalReopenRefused: "Another goal is called Garden." });
    await act(() => taskApi.setStatus(7, "todo"));
    expect(shown()).toContain("Garden is open again.");
    await settle(4000);
    await act(() => taskApi.update(7, { goalId: 3 }));
    await settle(4000);
    expect(shown()).toContain("Another goal is called Garden.");
    await settle(4999);
    expect(shown()).toContain("Another goal is called Garden.");
    await settle(1);
    expect(shown()).toBeNull();
  });
});
