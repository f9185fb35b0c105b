import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NoteBox } from "../src/tasks/NoteBox";
import { cleanup, render, typeInto } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = installStandInShell();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function box() {
  const onFinish = vi.fn();
  const { host } = render(<NoteBox recordId={7} undoOffered onUndo={() => {}} onFinish={onFinish} />);
  const input = host.querySelector("input")!;
  return { host, input, onFinish };
}


function key(input: HTMLElement, name: string) {
  act(() => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  });
}

describe("the completion note box", () => {
  it("closes by itself after 6 s when nobody turns to it, and not when a dictation starts", async () => {
    const idle = box();
    await settle(5999);
    expect(idle.onFinish).not.toHaveBeenCalled();
    await settle(1);
    expect(idle.onFinish).toHaveBeenCalledTimes(1);
    cleanup();

    const spoken = box();
    await settle(3000);
    act(() => shell.send("dictation-start"));
    await settle(4000);
    expect(spoken.onFinish).not.toHaveBeenCalled();
  });

  it("does not count its own first focus as a touch, but a later key", async () => {
    const early = box();
    act(() => early.input.dispatchEvent(new FocusEvent("focusin", { bubbles: true })));
    await settle(6000);
    expect(early.onFinish).toHaveBeenCalled();
    cleanup();

    const late = box();
    await settle(300);
    key(late.input, "a");
    await settle(6000);
    expect(late.onFinish).not.toHaveBeenCalled();
  });

  it("finishes on Enter without a command when empty, and saves a line though the safety check fails", async () => {
    const empty = box();
    key(empty.input, "Enter");
    expect(empty.onFinish).toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
    cleanup();

    shell.answers.task_add_completion_note = () => null;
    const noted = box();
    typeInto(noted.input, "  went fine  ");
    await settle(200);
    key(noted.input, "Enter");
    await settle(0);
    const saved = shell.calls.find((c) => c.name === "task_add_completion_note");
    expect(saved?.args).toEqual({ id: 7, note: "went fine", said: false, attachments: [] });
    expect(noted.onFinish).toHaveBeenCalled();
  });

  it("clears the words and saves nothing when the check brings a help card", async () => {
    shell.answers.safety_check = () => ({ concern: "crisis", card: { heading: "You are not alone", imOkay: "I'm okay" } });
    shell.answers.task_add_completion_note = () => null;
    const { host, input } = box();
    typeInto(input, "words of crisis");
    await settle(150);
    expect(host.querySelector('[aria-label="Help is available"]')?.textContent).toContain("You are not alone");
    expect(host.querySelector("input")).toBeNull();
    expect(shell.calls.some((c) => c.name === "task_add_completion_note")).toBe(false);
  });
});
