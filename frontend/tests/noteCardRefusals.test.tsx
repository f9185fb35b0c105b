// @vitest-environment jsdom
// The no-target card's buttons, each refused by the backend: the card tells the refusal's sentence and leaves
// the person's words and the buttons as they were.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { NoteCard } from "../src/cards/NoteCard";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

let shell: StandInShell;
beforeEach(() => {
  shell = installStandInShell();
});
afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
});

describe("a refusal on the no-target card", () => {
  it.each([
    ["Copy", "copy_text_to_clipboard", "The clipboard could not be written. Try again."],
    ["Create note", "create_note_from_pending", "That dictation is no longer waiting to be saved."],
  ])("%s refused by %s shows its sentence", async (label, command, sentence) => {
    shell.answers[command] = () => {
      throw sentence;
    };
    const { host } = render(<NoteCard note={{ text: "Pick up the parcel before six.", token: 3 }} onClosed={() => {}} />);
    const button = Array.from(host.querySelectorAll("button")).find((b) => b.textContent === label)!;
    await act(async () => button.click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(sentence);
    expect(host.querySelector(".note-card-text")?.textContent).toBe("Pick up the parcel before six.");
    expect((Array.from(host.querySelectorAll("button")).find((b) => b.textContent === label) as HTMLButtonElement).disabled).toBe(false);
  });
});
