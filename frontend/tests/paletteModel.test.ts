import { describe, expect, it } from "vitest";
import { highlightMatches, isExpanded, libraryHint, nothingMatches } from "../src/palette/paletteModel";

const marked = (text: string, query: string) =>
  highlightMatches(text, query)
    .map((s) => (s.hit ? `[${s.text}]` : s.text))
    .join("");

describe("highlightMatches", () => {
  it.each([
    ["Summarize this properly", "summ", "[Summ]arize this properly"],
    ["Summarize this properly", "s", "Summarize this properly"], // words under two characters are dropped
    ["Plan the plan", "PLAN", "[Plan] the [plan]"],
    ["Review the diff", "the diff review", "[Review] [the] [diff]"],
    ["abcd", "abc ab", "[abc]d"], // at one position the query's earlier word wins
    ["abcd", "ab abc", "[ab]cd"],
    ["Write a launch email", "email launch", "Write a [launch] [email]"], // earliest position first
    ["", "word", ""],
  ])("%s / %s", (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });
});

describe("the palette's texts", () => {
  it.each([
    ["deck", "", "Nothing on My Palette matches \u201cdeck\u201d."],
    [" deck ", "Writing", "Nothing on My Palette matches \u201cdeck\u201d in Writing."],
    ["", "Writing", "Nothing on My Palette matches Writing."],
  ])("nothing matches %j in %j", (query, filter, expected) => {
    expect(nothingMatches(query, filter)).toBe(expected);
  });

  it("has no such line without a query or a filter, and counts the library in en-US", () => {
    expect(nothingMatches("  ", "")).toBeNull();
    expect(libraryHint(1)).toBe("1 prompt in the Library matches");
    expect(libraryHint(1234)).toBe("1,234 prompts in the Library match");
  });

  it("opens for a query, a filter, the chip menu or browsing", () => {
    const closed = { chipOpen: false, query: " ", filter: "", browse: false };
    expect(isExpanded(closed)).toBe(false);
    for (const change of [{ chipOpen: true }, { query: "a" }, { filter: "Writing" }, { browse: true }])
      expect(isExpanded({ ...closed, ...change })).toBe(true);
  });
});
