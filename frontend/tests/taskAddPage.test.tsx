// The quick-add page against a stand-in shell: the goals offered while an "@" is typed, the chips of the reading,
// the log form's goal picker and time check, and the safety check of the typed line.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetFollowSwitches } from "../src/tasks/followSwitches";
import { TaskAddView } from "../src/windows/TaskAddView";
import { cleanup, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const sent = (name: string) => shell.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);
const key = (target: Element, name: string) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
  });
const field = () => document.querySelector<HTMLInputElement>(".ta-field")!;
const options = () => [...document.querySelectorAll('[role="option"]')].map((o) => `${o.getAttribute("aria-selected") === "true" ? ">" : ""}${o.textContent}`);
const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === name)!;

const GOALS = [
  { id: 3, name: "Home renovation", status: "active", finishBy: null },
  { id: 4, name: "Holiday", status: "active", finishBy: null },
];
const reading = (args: Record<string, unknown>) => {
  const text = String(args.text);
  const tomorrow = /tomorrow/.test(text);
  return {
    dueDate: tomorrow ? "2025-05-07" : null, dueTime: null, durationMin: null, repeat: null, reminder: null,
    title: text.replace(" tomorrow", ""), unsure: false, ambiguous: [], leftover: [], rolledForward: false,
    halfImplied: false, spans: [], deadlineDate: null, deadlineTime: null, deadlineAmbiguous: [],
    deadlineHalfImplied: false, kind: "task",
  };
};

async function openPage(goals: typeof GOALS | null) {
  shell.answers.task_add_pending = () => ({ token: 5, list: false, cap: 400, assistant: false });
  shell.answers.task_list = () => ({ rows: [] });
  shell.answers.category_list = () => [];
  if (goals) shell.answers.goal_list = () => goals;
  shell.answers.task_parse_when = reading;
  shell.answers.task_create = (args) => ({ id: 9, kind: "task", ...(args.input as object) });
  render(<TaskAddView />);
  await settle(50);
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 4, 6, 14, 0) });
  forgetFollowSwitches();
  shell = installStandInShell();
  shell.answers.task_add_ready = () => null;
  shell.answers.task_add_close = () => null;
  shell.answers.task_add_created = () => null;
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver = class {
    observe() {}
    disconnect() {}
  };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

describe("an open", () => {
  it("starts once: the same open brought again by the event keeps the typed words, a newer one starts over", async () => {
    await openPage(GOALS);
    typeInto(field(), "Water the ferns");
    act(() => shell.send("task-add-open", { token: 5, list: false, cap: 400, assistant: false }));
    expect(field().value).toBe("Water the ferns");
    act(() => shell.send("task-add-open", { token: 6, list: false, cap: 400, assistant: false }));
    expect(field().value).toBe("");
  });

  it("gives the field the focus when the window becomes visible, unless another control holds it", async () => {
    await openPage(GOALS);
    const visible = () => act(() => document.dispatchEvent(new Event("visibilitychange")));
    field().blur();
    visible();
    await settle(30);
    expect(document.activeElement).toBe(field());
    const other = button("I already did this");
    other.focus();
    visible();
    await settle(200);
    expect(document.activeElement).toBe(other);
  });
});

describe("the goals offered while an @ is typed", () => {
  it("moves with Up and Down, takes the goal with Enter instead of adding, and Escape closes only the list", async () => {
    await openPage(GOALS);
    typeInto(field(), "Paint the hall @ho");
    expect(options()).toEqual([">Holiday", "Home renovation"]);
    key(field(), "ArrowDown");
    expect(options()).toEqual(["Holiday", ">Home renovation"]);
    key(field(), "ArrowDown"); // round to the first
    key(field(), "ArrowUp");
    expect(options()).toEqual(["Holiday", ">Home renovation"]);
    key(field(), "Enter");
    expect(field().value).toBe("Paint the hall @Home renovation ");
    expect(options()).toEqual([]);
    expect(sent("task_create")).toHaveLength(0);

    typeInto(field(), "Paint the hall @hol");
    key(field(), "Escape");
    expect(options()).toEqual([]);
    expect(sent("task_add_close")).toHaveLength(0);
    key(field(), "Escape"); // with no list showing, Escape closes the window
    expect(sent("task_add_close")).toHaveLength(1);
  });

  it("shows the reading as chips and adds the task with its goal", async () => {
    await openPage(GOALS);
    typeInto(field(), "Paint the hall tomorrow #Decor @Home renovation");
    await settle(200);
    expect(sent("task_parse_when").at(-1)).toMatchObject({ text: "Paint the hall tomorrow" });
    const chips = [...document.querySelectorAll(".vx-chip")].map((c) => c.textContent);
    expect(chips).toEqual(["Wed 7 May", "Create Decor", "Home renovation"]);
    shell.answers.category_create = () => ({ id: 11, name: "Decor", colour: "teal" });
    key(field(), "Enter");
    await settle();
    expect(sent("task_create")[0].input).toMatchObject({ title: "Paint the hall", dueDate: "2025-05-07", goalId: 3, categoryId: 11 });
  });
});

describe("a line changed while it is read", () => {
  it("asks nothing about the line it was", async () => {
    await openPage(null);
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    shell.answers.task_parse_when = async (args) => {
      await held;
      return { ...reading(args), dueTime: "03:00", halfImplied: true, spans: [{ start: 14, end: 18, kind: "time", certain: false }] };
    };
    typeInto(field(), "Call tomorrow at 3");
    key(field(), "Enter");
    await settle();
    typeInto(field(), "Call tomorrow at 4");
    release();
    await settle(200);
    expect(document.querySelector('[role="alert"]')).toBeNull();
    expect(document.querySelector(".vx-reading-choices")).toBeNull();
    expect(sent("task_create")).toEqual([]);
  });
});

describe("the log form", () => {
  it("has no goal picker while the goals cannot be read", async () => {
    await openPage(null);
    act(() => button("I already did this").click());
    expect([...document.querySelectorAll(".ta-pickers label")].map((l) => l.firstChild?.textContent)).toEqual(["When", "How long", "Category"]);
  });

  it("logs toward the goal picked, and says a time ahead has not come yet", async () => {
    await openPage(GOALS);
    act(() => button("I already did this").click());
    const selects = document.querySelectorAll<HTMLSelectElement>(".ta-pickers select");
    expect([...selects[3].options].map((o) => o.text)).toEqual(["No goal", "Holiday, no date", "Home renovation, no date"]);
    const choose = (select: HTMLSelectElement, value: string) =>
      act(() => {
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    choose(selects[3], "3");
    typeInto(field(), "Fixed the shelf");
    choose(selects[0], "13:45");
    shell.answers.task_log_done = () => {
      throw "That time has not come yet today.";
    };
    act(() => button("Log it").click());
    await settle();
    expect(sent("task_log_done")[0].input).toMatchObject({ title: "Fixed the shelf", goalId: 3, time: "13:45" });
    expect(document.querySelector(".ta-problem")!.textContent).toBe("That time has not come yet today. Pick a time that has passed.");
  });
});

describe("the safety check of what is typed", () => {
  const crisis = () => ({ concern: "crisis", card: { heading: "You are not alone", imOkay: "I'm okay" } });
  const failing = () => {
    throw "safety_check is not available in this build yet.";
  };
  it.each([
    ["a crisis answer shows help, clears the line and saves nothing", crisis, false],
    ["a failing check never blocks the add", failing, true],
  ])("%s", async (_name, answer, saved) => {
    await openPage(GOALS);
    shell.answers.safety_check = answer;
    typeInto(field(), "Pay the rent");
    key(field(), "Enter");
    await settle(200);
    expect(sent("task_create").length > 0).toBe(saved);
    const help = document.querySelector('[aria-label="Help is available"]');
    expect(help?.textContent ?? null).toEqual(saved ? null : expect.stringContaining("You are not alone"));
    if (!saved) expect(document.querySelector(".ta-field")).toBeNull();
  });
});
