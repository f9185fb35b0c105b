// Enter that saves belongs to the field: a box or card whose Enter-saves handler sat on the whole box took the Enter
// meant for a button beside the field (Undo left the task done). Every key test for Enter in src/ goes through the
// kit's field test, except the handlers below, whose Enter is not a field's save; a new one joins this table with
// its reason or uses the kit.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { enterSaves } from "../src/kit";
import { NoteBox } from "../src/tasks/NoteBox";
import { StatusLine } from "../src/tasks/StatusLine";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";

const SRC = resolve(__dirname, "../src");

const NOT_A_FIELD_SAVE: Record<string, string> = {
  "kit/ListRow.tsx": "Enter and Space open a row, as a click does",
  "history/HistoryPage.tsx": "Enter and Space open an entry, only when the entry itself has the focus",
  "scratchpad/ScratchpadPage.tsx": "Enter and Space open a page, only when the page's row itself has the focus",
  "import/ImportPage.tsx": "Enter and Space choose a drop area",
  "tasks/GoalSuggestions.tsx": "Enter takes the highlighted suggestion of the list under a field",
  "tasks/map/GoalMapView.tsx": "Enter and Space act on a node of the map",
  "palette/PalettePage.tsx": "Enter pastes the highlighted prompt of the list",
  "tasks/planning/cardFrame.tsx": "a planning card's main action, never from a button, menu, link, radio, option or switch",
  "assistant/cards/ProposalCard.tsx": "Enter on a tick box presses the card's default button",
  "tasks/goals/NewGoalFlow.tsx": "Enter in any field of the flow only stops a form around it from submitting",
};

const ENTER_TEST = /key\s*[!=]==\s*"Enter"|case\s+"Enter"/;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

describe("Enter keys in the sources", () => {
  it("are a field's own Enter (the kit's test), or one of the handlers that are not a save", () => {
    const readers = sourceFiles(SRC)
      .filter((file) => ENTER_TEST.test(readFileSync(file, "utf8")))
      .map((file) => relative(SRC, file).split("\\").join("/"))
      .filter((file) => file !== "kit/keys.ts");
    expect(readers.filter((file) => !(file in NOT_A_FIELD_SAVE))).toEqual([]);
    // A listed handler that no longer reads Enter leaves the table too.
    expect(Object.keys(NOT_A_FIELD_SAVE).filter((file) => !readers.includes(file))).toEqual([]);
  });
});

function keyDown(target: Element, key: string, composing = false) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, isComposing: composing });
  act(() => void target.dispatchEvent(event));
  return event;
}

describe("a field where Enter saves", () => {
  afterEach(cleanup);

  it.each([
    ["Enter on the field", "field", "Enter", false, true],
    ["Enter on a button inside the field's box", "button", "Enter", false, false],
    ["Enter while an input method composes", "field", "Enter", true, false],
    ["another key on the field", "field", "a", false, false],
  ])("%s", (_what, on, key, composing, saves) => {
    const save = vi.fn();
    // The handler sits on the box, as the slip had it: only the box's own Enter may count.
    const { host } = render(
      <div role="group" tabIndex={-1} onKeyDown={enterSaves(save)}>
        <button type="button">Undo</button>
      </div>,
    );
    const box = host.querySelector("div")!;
    const event = keyDown(on === "field" ? box : host.querySelector("button")!, key, composing);
    expect(save).toHaveBeenCalledTimes(saves ? 1 : 0);
    expect(event.defaultPrevented).toBe(saves);
  });
});

describe("the buttons beside an Enter-saves field", () => {
  let shell: StandInShell;
  beforeEach(() => {
    shell = installStandInShell();
    shell.answers.task_add_completion_note = () => null;
    shell.answers.safety_check = () => ({ concern: "none", card: null });
  });
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });

  // Each box where Enter saves, with the buttons that stand beside its field; its save reaches `finish` or the
  // backend's command.
  const BOXES = [
    {
      name: "the completion note box",
      render: (finish: () => void) => render(<NoteBox recordId={7} undoOffered onUndo={() => {}} onFinish={finish} />),
      buttons: ["Undo", "Attach a file"],
      saveCommand: "task_add_completion_note",
    },
    {
      name: "the spoken status line",
      render: (finish: () => void) =>
        render(
          <StatusLine
            task={{ id: 3, title: "Call the bank", status: "todo", dueDate: null } as never}
            today="2026-12-28"
            onApply={finish}
            onClose={() => {}}
          />,
        ),
      buttons: ["Speak"],
      saveCommand: null,
    },
  ];

  for (const box of BOXES) {
    it(`${box.name}: Enter on ${box.buttons.join(" or ")} saves nothing and does not close it`, async () => {
      const finish = vi.fn();
      const { host } = box.render(finish);
      for (const name of box.buttons) {
        const button = [...host.querySelectorAll("button")].find(
          (b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name,
        );
        expect(button, `${name} is beside the field`).toBeTruthy();
        const event = keyDown(button!, "Enter");
        await act(async () => {});
        expect(event.defaultPrevented, `Enter on ${name} is left to the button`).toBe(false);
      }
      expect(finish).not.toHaveBeenCalled();
      expect(shell.calls.filter((c) => c.name === box.saveCommand)).toEqual([]);
    });
  }
});
