import { describe, expect, it } from "vitest";
import { cleanupBlocked, cleanupSub } from "../src/settings/cleanupView";
import { addSnippet, countTitle, triggerWords, usageMap, usageTooltip, withoutTrigger, withTerm } from "../src/teach/teachLists";

describe("vocabulary list", () => {
  it.each([
    [["Acme"], "  Zed ", ["Acme", "Zed"]],
    [["Acme"], "acme", null], // there in another case: nothing to add
    [["Acme"], "   ", null],
    [[], "Kubernetes", ["Kubernetes"]],
  ])("adding to %j the input %j", (terms, typed, expected) => {
    expect(withTerm(terms, typed)).toEqual(expected);
  });

  it("reads the usage pairs, skipping malformed ones", () => {
    expect(usageMap([["Acme", 3], ["Zed", 0], ["bad"], [1, 2]])).toEqual({ Acme: 3, Zed: 0 });
    expect(usageMap({ Acme: 3 })).toBeNull();
  });

  it("counts in words", () => {
    expect([countTitle(1, "term"), countTitle(2, "term"), countTitle(0, "snippet")]).toEqual(["1 term", "2 terms", "0 snippets"]);
    expect([usageTooltip(1), usageTooltip(4)]).toEqual(["Typed in 1 dictation", "Typed in 4 dictations"]);
  });
});

describe("snippet list", () => {
  const held = [
    { trigger: "my email", expansion: "a@b.c" },
    { trigger: "omw", expansion: "On my way" },
    { trigger: "my email", expansion: "old@b.c" },
  ];
  it("adds trimmed, refuses a trigger there in another case, and ignores blanks", () => {
    expect(addSnippet(held, "  sig ", " Best, Ann ")).toEqual({ kind: "added", list: [...held, { trigger: "sig", expansion: "Best, Ann" }] });
    expect(addSnippet(held, "My Email", "x")).toEqual({ kind: "duplicate" });
    expect(addSnippet(held, "new", "   ")).toEqual({ kind: "nothing" });
  });
  it("deletes every snippet of exactly that trigger", () => {
    expect(withoutTrigger(held, "my email")).toEqual([held[1]]);
    expect(withoutTrigger(held, "My email")).toEqual(held);
  });
  it.each([
    ["omw", 1],
    ["my  home\taddress", 3],
    [" padded ", 1],
  ])("%j has %i words", (trigger, words) => {
    expect(triggerWords(trigger)).toBe(words);
  });
});

describe("the AI cleanup row", () => {
  const base = " Fixes spoken self-corrections and product names using a local AI model.";
  it.each([
    [true, null, "On." + base, false],
    [false, { ready: true }, "Off until you turn it on." + base, false],
    [
      false,
      { ready: false, runtime: false, enoughRam: true },
      "Off until you turn it on." + base + " The local AI runtime is missing from this install. Reinstall Voxmere to restore it.",
      true,
    ],
    [
      true,
      { ready: false, runtime: true, enoughRam: false, needsRamGb: 8, ramGb: 4 },
      "On." + base + " Needs about 8 GB of memory; this PC has 4 GB. Cloud cleanup with your own key works on any machine.",
      true,
    ],
    [
      false,
      { ready: false, runtime: true, enoughRam: true },
      "Off until you turn it on." + base + " No cleanup model installed yet. Download one on the AI Models page.",
      true,
    ],
  ])("on=%s readiness=%j", (on, readiness, sub, blocked) => {
    expect(cleanupSub(on, readiness)).toBe(sub);
    expect(cleanupBlocked(readiness)).toBe(blocked);
  });
});
