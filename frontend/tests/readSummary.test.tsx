// @vitest-environment jsdom
// A counted file answer draws no result card, only what was read and counted.
import { afterEach, describe, expect, it } from "vitest";
import { ResultCardView } from "../src/assistant/results/ResultCard";
import { cleanup, render } from "./kitRender";

const cards = { openTasks() {}, openPage() {}, noteTaskStatus() {}, apply: async () => ({ ok: true as const }), cancel: async () => ({ ok: true as const }) };

afterEach(cleanup);

describe("the read summary of a counted file answer", () => {
  it.each([
    [
      "the files, the count and the notes",
      { line: "I read: sales.csv, 1 part", counted: "I counted 1,204 rows in code", notes: ["Only the first sheet was read."] },
      ["I read: sales.csv, 1 part", "I counted 1,204 rows in code", "Only the first sheet was read."],
    ],
    ["no count", { line: "I read: notes.txt, 1 part", counted: null, notes: [] }, ["I read: notes.txt, 1 part"]],
    ["nothing readable", { line: "", counted: 3, notes: [7] }, []],
  ])("%s", (_, read, lines) => {
    const { host } = render(<ResultCardView card={{ tool: "read_file", counts: { rows: 1 }, read }} intro="" cards={cards} />);
    const shown = [...host.querySelectorAll(".as-read-line span, .as-read-note")].map((e) => e.textContent);
    expect(shown).toEqual(lines);
    expect(host.querySelector(".ac-result")).toBeNull();
  });
});
