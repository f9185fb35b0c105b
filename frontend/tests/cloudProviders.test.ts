// The cost estimates and money texts of the Cloud page, and which setup counts as the current one.
import { describe, expect, it } from "vitest";
import {
  audioHours,
  cleanupProviders,
  isCurrentSetup,
  money,
  moneyRange,
  perHour,
  presetOf,
  readDays,
  readWords,
  setupCost,
  setups,
  speechCost,
  speechProviders,
} from "../src/cloud/providers";
import { availability } from "../src/cloud/CloudPage";

const provider = (id: string) => speechProviders.find((p) => p.id === id)!;
const setup = (id: string) => setups.find((s) => s.id === id)!;

describe("cost estimates", () => {
  it("turn 2000 words on 22 days into 5.2 hours and Groq's $0.21", () => {
    const hours = audioHours(2000, 22);
    expect(hours.toFixed(1)).toBe("5.2");
    const groq = speechCost(provider("groq"), hours);
    expect(moneyRange(groq.low, groq.high)).toBe("$0.21");
    const xai = speechCost(provider("xai"), hours);
    expect(moneyRange(xai.low, xai.high)).toBe("$0.52 to $1.05");
  });

  it("price a whole setup from its speech and clean-up sides", () => {
    expect(setupCost(setup("local-only"), 2000, 22)).toBe(0);
    const groqCleanup = cleanupProviders[0];
    // input (2000 × 1.35 + 3840) × 22 = 143,880 tokens at $0.15, output 59,400 at $0.60
    expect(setupCost(setup("local-cloudpolish"), 2000, 22)).toBeCloseTo(0.143880 * 0.15 + 0.0594 * 0.6, 10);
    expect(setupCost(setup("cloud-both"), 2000, 22)).toBeCloseTo(
      0.04 * audioHours(2000, 22) + setupCost(setup("local-cloudpolish"), 2000, 22),
      10,
    );
    expect(groqCleanup.id).toBe("groq");
  });
});

describe("money texts", () => {
  it.each([
    [0, "$0.00"],
    [0.004, "<$0.01"],
    [0.01, "$0.01"],
    [12.345, "$12.35"],
  ])("%s reads %s", (value, text) => expect(money(value)).toBe(text));

  it("show one per-hour figure with three decimals, a range with two", () => {
    expect(perHour(provider("google"))).toBe("$0.960");
    expect(perHour(provider("xai"))).toBe("$0.10 to $0.20");
  });

  it("mark Google coming soon, Claude cleanup only and never as a speech row", () => {
    expect(availability(provider("google"))).toBe("Coming soon");
    expect(provider("google").streaming).toBe(true);
    expect(provider("google").freeTier).toBe("60 minutes free per month");
    expect(availability(provider("anthropic"))).toBe("Cleanup only");
    expect(provider("anthropic").speech).toBe(false);
    expect(availability(provider("groq"))).toBe("Available");
  });
});

describe("the talk controls", () => {
  it("clamp days to 1-31 and read an emptied word count as 0", () => {
    expect(readDays("45")).toBe(31);
    expect(readDays("0")).toBe(1);
    expect(readDays("x")).toBe(1);
    expect(readWords("")).toBe(0);
    expect(readWords("-5")).toBe(0);
    expect(presetOf(0)).toBe("custom");
    expect(presetOf(2000)).toBe("moderate");
  });
});

describe("the current setup", () => {
  it.each([
    ["whisper", "", "local-only"],
    ["apple", "groq", "local-cloudpolish"],
    ["groq", "groq", "cloud-both"],
    ["groq", "", "cloud-speech-only"],
    ["groq", "anthropic", null],
  ])("speech %s with clean-up %s is %s", (engine, polish, current) => {
    const matching = setups.filter((s) => isCurrentSetup(s, engine, polish)).map((s) => s.id);
    expect(matching).toEqual(current ? [current] : []);
  });
});
