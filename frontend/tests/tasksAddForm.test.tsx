// The Tasks page's add form and the safety check of its title: a crisis answer shows help instead of saving.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setClock } from "../src/state/clock";
import { forgetFollowSwitches } from "../src/tasks/followSwitches";
import { AddTaskForm } from "../src/tasks/page/AddTaskForm";
import { cleanup, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

beforeEach(() => {
  vi.useFakeTimers();
  forgetFollowSwitches();
  shell = installStandInShell();
  shell.answers.task_create = (args) => ({ id: 9, kind: "task", ...(args.input as object) });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

describe("the add form's safety check", () => {
  const crisis = () => ({ concern: "crisis", card: { heading: "You are not alone", imOkay: "I'm okay" } });
  const failing = () => {
    throw "safety_check is not available in this build yet.";
  };
  it.each([
    ["a crisis answer shows help, clears the title and saves nothing", crisis, false],
    ["a failing check never blocks the add", failing, true],
  ])("%s", async (_name, answer, saved) => {
    shell.answers.safety_check = answer;
    const onCreated = vi.fn();
    const { host } = render(<AddTaskForm categories={[]} goals={[]} onCreated={onCreated} />);
    const input = host.querySelector<HTMLInputElement>('input[aria-label="New task"]')!;
    typeInto(input, "Pay the rent");
    // Submitted at once, before the guard's own wait has run: the submit asks the check itself.
    act(() => {
      host.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    await settle(200);
    expect(shell.calls.some((c) => c.name === "task_create")).toBe(saved);
    expect(onCreated).toHaveBeenCalledTimes(saved ? 1 : 0);
    const help = host.querySelector('[aria-label="Help is available"]');
    expect(help?.textContent ?? null).toEqual(saved ? null : expect.stringContaining("You are not alone"));
  });
});

describe("the add form's follow-up choice", () => {
  it("names each of the seven people so that the three playful ones can be told apart", async () => {
    const { host } = render(<AddTaskForm categories={[]} goals={[]} onCreated={vi.fn()} />);
    const details = [...host.querySelectorAll("button")].find((b) => b.textContent === "Details")!;
    act(() => details.click());
    await settle();
    const select = [...host.querySelectorAll("select")].find((s) => s.querySelector("option")?.textContent === "Main person")!;
    const labels = [...select.querySelectorAll("option")].map((o) => o.textContent);
    expect(labels).toEqual(["Main person", "Plain", "Strict", "Gentle", "Steady", "Playful", "Playful, 90s", "Playful, Gen Z"]);
  });
});

describe("the add form's typed line", () => {
  const line = "Call the bank tomorrow at 3";
  const reading = (args: Record<string, unknown>) => ({
    dueDate: "2099-05-07", dueTime: String(args.text).includes("at 3") ? "03:00" : null, durationMin: null, repeat: null,
    reminder: null, title: "Call the bank", unsure: false, ambiguous: [], leftover: [], rolledForward: false,
    halfImplied: String(args.text).includes("at 3"), spans: [{ start: 23, end: 27, kind: "time", certain: false }],
    deadlineDate: null, deadlineTime: null, deadlineAmbiguous: [], deadlineHalfImplied: false, kind: "task",
  });
  const buttons = (host: HTMLElement) => [...host.querySelectorAll(".vx-reading-choices button")] as HTMLButtonElement[];
  const submit = (host: HTMLElement) =>
    act(() => {
      host.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });

  it("offers the two readings of a time without am or pm, adds the one pressed, and leaves no chip under the emptied field", async () => {
    setClock(false);
    shell.answers.task_parse_when = reading;
    const { host } = render(<AddTaskForm categories={[]} goals={[]} onCreated={vi.fn()} />);
    const input = host.querySelector<HTMLInputElement>('input[aria-label="New task"]')!;
    typeInto(input, line);
    await settle(200);
    submit(host);
    await settle(200);
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("Which time did you mean? Pick one of the two.");
    expect(buttons(host).map((b) => b.textContent)).toEqual(["3:00 AM", "3:00 PM"]);
    expect(shell.calls.some((c) => c.name === "task_create")).toBe(false);

    act(() => buttons(host)[1].click());
    await settle(200);
    const created = shell.calls.filter((c) => c.name === "task_create").map((c) => (c.args as { input: Record<string, unknown> }).input);
    expect(created).toEqual([expect.objectContaining({ title: "Call the bank", dueDate: "2099-05-07", dueTime: "15:00" })]);
    expect(input.value).toBe("");
    expect(host.querySelector(".vx-chip")).toBeNull();
    expect(buttons(host)).toEqual([]);
  });

  it.each([
    ["asks nothing about a line that was changed while it was read", line, []],
    ["adds a line that needs no choice and keeps the words typed meanwhile", "Call the bank tomorrow", ["Call the bank"]],
  ])("%s", async (_, typed, made) => {
    let release = () => {};
    const held = new Promise<void>((done) => (release = done));
    shell.answers.task_parse_when = async (args) => {
      await held;
      return reading(args);
    };
    const { host } = render(<AddTaskForm categories={[]} goals={[]} onCreated={vi.fn()} />);
    const input = host.querySelector<HTMLInputElement>('input[aria-label="New task"]')!;
    typeInto(input, typed);
    submit(host);
    await settle();
    typeInto(input, "Buy bread");
    await settle(200);
    release();
    await settle(200);
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(buttons(host)).toEqual([]);
    const created = shell.calls.filter((c) => c.name === "task_create").map((c) => (c.args as { input: { title: string } }).input.title);
    expect(created).toEqual(made);
    expect(input.value).toBe("Buy bread");
  });

  it("lets the question go when the line changes", async () => {
    shell.answers.task_parse_when = reading;
    const { host } = render(<AddTaskForm categories={[]} goals={[]} onCreated={vi.fn()} />);
    const input = host.querySelector<HTMLInputElement>('input[aria-label="New task"]')!;
    typeInto(input, line);
    await settle(200);
    submit(host);
    await settle(200);
    expect(buttons(host)).toHaveLength(2);
    typeInto(input, `${line}pm`);
    await settle();
    expect(host.querySelector('[role="alert"]')).toBeNull();
    expect(buttons(host)).toEqual([]);
  });
});
