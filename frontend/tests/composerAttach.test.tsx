// Attaching files in the composer: the sentence a refused file shows (the backend's own, brackets around file
// extensions included; the composer's in place of anything raw), and the files of one pick or drop each offered on
// their own, so that one refused file leaves the others attached.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { attachRefusal, Composer } from "../src/assistant/Composer";
import { cleanup, render } from "./kitRender";
import { installStandInShell } from "./standInShell";

describe("attaching files", () => {
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });

  it.each([
    [
      "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files. This is a .jpeg file.",
      "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files. This is a .jpeg file.",
    ],
    ["This file is 5.3 MB. I can read CSV and text files up to 5 MB.", "This file is 5.3 MB. I can read CSV and text files up to 5 MB."],
    [new Error("This is an old Word format. Open it, save it as .docx, then add it again."), "This is an old Word format. Open it, save it as .docx, then add it again."],
    ["invalid args `path` for command `assistant_file_attach`: missing key", "That file could not be added."],
    ["Could not call f(x) here.", "That file could not be added."],
    [null, "That file could not be added."],
  ])("shows the refusal %s", (reason, shown) => {
    expect(attachRefusal(reason)).toBe(shown);
  });

  it("attaches the other files of a drop when one of them is refused", async () => {
    const shell = installStandInShell();
    shell.answers.assistant_file_attach = ({ path }) => {
      if (String(path).endsWith(".jpeg")) throw "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files. This is a .jpeg file.";
      return { id: `file-${String(path).length}`, name: String(path).split("/").pop(), kind: "text", size: 3, sizeText: "3 bytes" };
    };
    const { host } = render(<Composer busy={false} onSend={async () => null} />);
    await act(async () => {});
    // jsdom lays nothing out, so the composer counts as shown once it has a box.
    host.querySelector(".as-composer")!.getClientRects = () => [{}] as unknown as DOMRectList;
    await act(async () => shell.send("window-drop", { paths: ["/tmp/a/notes.txt", "/tmp/a/photo.jpeg", "/tmp/a/sales.csv"] }));
    await act(async () => {});
    expect([...host.querySelectorAll(".as-chip span")].map((chip) => chip.textContent)).toEqual(["notes.txt", "sales.csv"]);
    expect(host.querySelector(".as-problem")!.textContent).toBe(
      "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files. This is a .jpeg file.",
    );
  });
});
