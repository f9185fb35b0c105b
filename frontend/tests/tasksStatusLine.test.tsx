import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shownFor, StatusLine, type StatusAction } from "../src/tasks/StatusLine";
import { readStatusLine } from "../src/tasks/statusLine";
import type { Task } from "../src/tasks/types";
import { cleanup, press, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

const today = "2025-02-03";
const task = { id: 4, title: "Call the plumber", status: "todo", dueDate: "2025-02-05", dueTime: null } as unknown as Task;

describe("what the status line shows for a reading", () => {
  const unread = undefined;
  it.each([
    ["", unread, {}],
    ["delete this", unread, { text: "To remove a task, use its menu." }],
    ["is it done?", unread, { text: "I did not catch a status. Try: working on it, waiting for someone, done, or tomorrow." }],
    ["todo", unread, { text: "It is already to do." }],
    ["waiting for the plumber", unread, { chip: "Waiting" }],
    ["done, it went fine", unread, { chip: "Done, with your note" }],
    ["done", unread, { chip: "Done" }],
    ["move it to friday", unread, {}],
    ["move it to friday", { message: "That is not a day." }, { text: "That is not a day." }],
    ["move it to friday", {}, { text: "That is not a day I can read. Try tomorrow, 15 Oct or next Friday." }],
    ["move it to friday", { day: "2025-02-02" }, { text: "Pick today or a later day." }],
    ["move it to friday", { day: "2025-02-05" }, { text: "It is already on that day." }],
    ["tomorrow", { day: "2025-02-04" }, { chip: "Move to tomorrow" }],
    ["move it to today", { day: today }, { chip: "Move to today" }],
    ["move it to friday", { day: "2025-02-07" }, { chip: "Move to Friday" }],
    ["move it to next friday", { day: "2025-02-14" }, { chip: "Move to Fri 14 Feb" }],
  ])("%j with the date %j", (text, date, expected) => {
    const shown = shownFor(readStatusLine(text), task, today, date);
    expect({ ...(shown.text && { text: shown.text }), ...(shown.chip && { chip: shown.chip.label }) }).toEqual(expected);
  });

  it("hands over the action of its chip", () => {
    expect(shownFor(readStatusLine("done, it went fine"), task, today).chip?.action).toEqual({ kind: "done", note: "it went fine" });
    expect(shownFor(readStatusLine("tomorrow"), task, today, { day: "2025-02-04" }).chip?.action).toEqual({ kind: "move", date: "2025-02-04" });
  });
});

let shell: StandInShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installStandInShell();
  shell.answers.toggle_dictation_click = () => null;
  shell.answers.cancel_dictation = () => null;
  shell.answers.safety_check = () => ({ concern: "none", card: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

async function wait(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function open(floating = false) {
  const onApply = vi.fn<(action: StatusAction) => void>();
  const onClose = vi.fn();
  const view = render(<StatusLine task={task} today={today} floating={floating} onApply={onApply} onClose={onClose} />);
  const input = view.host.querySelector("input")!;
  const reading = () => view.host.querySelector(".tk-statusline-reading")!.textContent;
  const asked = (name: string) => shell.calls.filter((c) => c.name === name).length;
  return { ...view, input, onApply, onClose, reading, asked };
}

describe("the status line's dictation", () => {
  it("starts listening by itself, stops on Enter, and closes once the dictation has settled", async () => {
    const line = open();
    expect(document.activeElement).toBe(line.input);
    await wait(219);
    expect(line.asked("toggle_dictation_click")).toBe(0);
    await wait(1);
    expect(line.asked("toggle_dictation_click")).toBe(1);

    act(() => shell.send("dictation-start"));
    expect(line.reading()).toBe("Listening");
    press(line.input, "Enter");
    expect(line.asked("toggle_dictation_click")).toBe(2);
    act(() => shell.send("dictation-stop"));
    expect(line.reading()).toBe("Finishing your words");

    press(line.input, "Escape");
    expect(line.onClose).not.toHaveBeenCalled();
    typeInto(line.input, "working on it");
    act(() => shell.send("corrected", "Working on it."));
    await wait(899);
    expect(line.onClose).not.toHaveBeenCalled();
    await wait(1);
    expect(line.onClose).toHaveBeenCalledTimes(1);
    expect(line.onApply).not.toHaveBeenCalled();
  });

  it("gives up finishing after 8 s without a corrected text, and then applies its chip", async () => {
    const line = open();
    await wait(220);
    act(() => shell.send("dictation-start"));
    act(() => shell.send("dictation-stop"));
    typeInto(line.input, "waiting for the plumber");
    press(line.input, "Enter");
    await wait(7999);
    expect(line.reading()).toBe("Finishing your words");
    await wait(1);
    expect(line.reading()).toBe("Waiting");
    press(line.input, "Enter");
    await wait(0);
    expect(line.onApply).toHaveBeenCalledWith({ kind: "status", status: "waiting" });
  });

  it.each([
    ["within 2 s of asking", 1500, [], 1],
    ["while listening", 3000, ["dictation-start"], 1],
    ["after a dictation that ended", 3000, ["dictation-start", "dictation-cancelled"], 0],
  ])("cancels the dictation when it closes %s", async (_when, after, events, cancels) => {
    const line = open();
    await wait(after);
    for (const event of events) act(() => shell.send(event));
    line.unmount();
    expect(line.asked("cancel_dictation")).toBe(cancels);
  });

  it("shows the key hint after a failed start, and a recording error ends the listening", async () => {
    delete shell.answers.toggle_dictation_click;
    const line = open();
    await wait(220);
    expect(line.reading()).toBe("Press your dictation key and speak.");
    act(() => shell.send("dictation-start"));
    act(() => shell.send("recording-error", "The microphone failed."));
    expect(line.reading()).toBe("Press your dictation key and speak.");
  });
});

describe("applying what was said", () => {
  it("hands over only when the checked text is still the text", async () => {
    let answer: (reply: unknown) => void = () => {};
    shell.answers.safety_check = () => new Promise((resolve) => (answer = resolve));
    const line = open();
    typeInto(line.input, "done, it went fine");
    press(line.input, "Enter");
    typeInto(line.input, "done, it went badly");
    await act(async () => answer({ concern: "none", card: null }));
    expect(line.onApply).not.toHaveBeenCalled();

    press(line.input, "Enter");
    await act(async () => answer({ concern: "none", card: null }));
    expect(line.onApply).toHaveBeenCalledWith({ kind: "done", note: "it went badly" });
  });

  it("clears the words and stops the dictation when the check brings a help card", async () => {
    shell.answers.safety_check = () => ({ concern: "crisis", card: { heading: "You are not alone", imOkay: "I'm okay" } });
    const line = open();
    await wait(220);
    act(() => shell.send("dictation-start"));
    typeInto(line.input, "done");
    await wait(150);
    expect(line.input.value).toBe("");
    expect(line.asked("cancel_dictation")).toBe(1);
    expect(line.host.querySelector('[aria-label="Help is available"]')).not.toBeNull();
    press(line.input, "Enter");
    await wait(0);
    expect(line.onApply).not.toHaveBeenCalled();
  });

  it("floats as a card of its own with the task's title and Close", async () => {
    const line = open(true);
    const card = line.host.querySelector('[role="dialog"]')!;
    expect(card.getAttribute("aria-label")).toBe("Status of Call the plumber");
    expect(card.querySelector(".tk-statusline-title")?.textContent).toBe("Call the plumber");
    const close = [...card.querySelectorAll("button")].find((b) => b.textContent === "Close")!;
    act(() => close.click());
    expect(line.onClose).toHaveBeenCalledTimes(1);
  });
});
