// The Scratchpad's saves of one note reach the store in the order they were typed. The backend runs its commands
// side by side, so a save that waits (its store held by another program) can land after a later one: the page
// sends a note's next save only once the one before it is answered, and the store keeps the last text typed.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVE_DELAY_MS, ScratchpadPage } from "../src/scratchpad/ScratchpadPage";
import { cleanup, click, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
const settle = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

function typeIntoArea(area: HTMLTextAreaElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => {
    setter.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

// A store with one note whose first save waits until the test lets it go, as a store held outside does; the
// saves after it are written at once. Each save writes its body when it is done.
function heldStore() {
  const stored = { body: "" };
  let release: () => void = () => {};
  let saves = 0;
  shell.answers.list_notes = () => [
    { id: 1, createdAt: "2026-12-30 10:00:00", updatedAt: "2026-12-30 10:00:00", title: "Shopping", body: stored.body, hasAudio: false },
  ];
  shell.answers.update_note = (args) => {
    const write = () => {
      stored.body = String(args.body);
    };
    if (++saves > 1) return write();
    return new Promise<void>((resolve) => {
      release = () => {
        write();
        resolve();
      };
    });
  };
  return { stored, release: () => release() };
}

beforeEach(() => {
  vi.useFakeTimers();
  shell = installStandInShell();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__voxmereShell;
});

describe("the Scratchpad's saves of one note", () => {
  const pause = () => settle(SAVE_DELAY_MS + 10);
  const done = async (host: HTMLElement) => {
    const button = [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Done")!;
    click(button);
    await settle();
  };
  it.each([
    ["a pause in the typing, then more typing", pause],
    ["Done pressed while the first save waits", done],
  ])("%s: the store keeps the last text", async (_name, second) => {
    const store = heldStore();
    const { host } = render(<ScratchpadPage />);
    await settle(300);
    click(host.querySelector(".scratch-row .k-row-main")!);
    await settle(50);
    const area = host.querySelector<HTMLTextAreaElement>('textarea[aria-label="Note"]')!;
    typeIntoArea(area, "milk");
    await settle(SAVE_DELAY_MS + 10);  // the first save is sent, and waits
    typeIntoArea(area, "milk, eggs");
    await second(host);
    await settle(SAVE_DELAY_MS + 10);
    const sent = () => shell.calls.filter((c) => c.name === "update_note").map((c) => (c.args as { body: string }).body);
    expect(sent()).toEqual(["milk"]);  // the next waits for the first
    store.release();
    await settle(10);
    expect(sent()).toEqual(["milk", "milk, eggs"]);
    expect(store.stored.body).toBe("milk, eggs");
  });
});
