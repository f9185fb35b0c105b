// The sentence a refused attachment shows under the composer: the backend's own sentence, brackets around file
// extensions included, and the composer's sentence in place of anything raw.
import { describe, expect, it } from "vitest";
import { attachRefusal } from "../src/assistant/Composer";

describe("attach refusals", () => {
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
  ])("%s", (reason, shown) => {
    expect(attachRefusal(reason)).toBe(shown);
  });
});
