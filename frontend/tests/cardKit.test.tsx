// The card kit and the floating icon settings' logic: the hold rule, the dismiss budget that pauses, the cards
// the events bring and their size reports; the debounced sliders; moving and switching the icon's buttons.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { cardFromEvent, DismissBudget, held, holdRecheckIn, sizeReport } from "../src/cards/cardKitModel";
import { actionsArgs, movedCatalogue, type CatalogueEntry } from "../src/settings/FloatingIconSection";
import { useDebouncedSetting } from "../src/settings/useDebouncedSetting";
import { NoteCard } from "../src/cards/NoteCard";
import { cleanup, render } from "./kitRender";
import { installStandInShell } from "./standInShell";

describe("the hold rule", () => {
  const none = { pointer: false, keys: false, choosingFor: null, busyFor: null, plain: false };
  it.each([
    ["nothing", {}, false],
    ["pointer", { pointer: true }, true],
    ["keys", { keys: true }, true],
    ["a choice open 9 s", { choosingFor: 9999 }, true],
    ["a choice open 10 s", { choosingFor: 10000 }, false],
    ["a request in flight", { busyFor: 50 }, true],
    ["plain card with the pointer", { plain: true, pointer: true }, false],
    ["plain card busy", { plain: true, busyFor: 10 }, true],
  ])("%s", (_, change, expected) => {
    expect(held({ ...none, ...change })).toBe(expected);
  });
  it("re-renders 25 ms after the nearest limit", () => {
    expect(holdRecheckIn(9000, null)).toBe(1025);
    expect(holdRecheckIn(9000, 9500)).toBe(525);
    expect(holdRecheckIn(null, 12000)).toBeNull();
  });
});

describe("the dismiss budget", () => {
  it("pauses while held and resumes with what was left", () => {
    const budget = new DismissBudget(8000);
    budget.run(0);
    budget.hold(3000);
    expect(budget.remaining(10_000)).toBe(5000);
    budget.run(10_000);
    expect(budget.remaining(14_000)).toBe(1000);
    expect(new DismissBudget(-5).remaining(0)).toBe(0);
    expect(new DismissBudget(NaN).remaining(0)).toBe(0);
  });
});

describe("cards from events", () => {
  it("reads notes, reminders and slots with their tokens", () => {
    expect(cardFromEvent("no-target-result", "said")).toEqual({ kind: "note", text: "said", token: 0 });
    expect(cardFromEvent("no-target-result", { text: "said", token: 4 })).toEqual({ kind: "note", text: "said", token: 4 });
    expect(cardFromEvent("reminder-card", { items: [], token: 5 })).toMatchObject({ kind: "reminder", token: 5 });
    expect(cardFromEvent("slot-card", { kind: "task", token: 6 })).toMatchObject({ kind: "slot", taskKind: "task", token: 6 });
    expect(cardFromEvent("reminder-card", 3)).toBeNull();
    expect(sizeReport(0, 100, 100, 0)).toBeNull();
    expect(sizeReport(7, 367.2, 120.1, 2)).toEqual({ token: 7, width: 372, height: 125, inset: 2 });
  });
});

describe("the debounced sliders", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  function Slider({ mode, commit, onResult, onError, expose }: {
    mode: "pause" | "live";
    commit: (v: number) => Promise<number>;
    onResult: (r: number) => void;
    onError: (e: string) => void;
    expose: (api: ReturnType<typeof useDebouncedSetting<number, number>>) => void;
  }) {
    expose(useDebouncedSetting<number, number>(0.7, commit, onResult, onError, mode));
    return null;
  }

  function mount(mode: "pause" | "live", commit: (v: number) => Promise<number>) {
    let api!: ReturnType<typeof useDebouncedSetting<number, number>>;
    const results: number[] = [];
    const errors: string[] = [];
    render(<Slider mode={mode} commit={commit} onResult={(r) => results.push(r)} onError={(e) => e && errors.push(e)} expose={(a) => (api = a)} />);
    return { api: () => api, results, errors };
  }

  it("sends the last value of a drag 160 ms after it stops", async () => {
    const sent: number[] = [];
    const { api, results } = mount("pause", async (v) => (sent.push(v), v));
    for (const v of [0.8, 0.9, 1.0]) {
      act(() => api().change(v));
      act(() => vi.advanceTimersByTime(100));
    }
    expect(sent).toEqual([]);
    await act(async () => vi.advanceTimersByTime(160));
    expect(sent).toEqual([1.0]);
    expect(results).toEqual([1.0]);
    // Nothing pending any more: the slider shows the owner's value again (here it never took the answer).
    expect(api().value).toBe(0.7);
  });

  it("sends at most every 50 ms while live", async () => {
    const sent: number[] = [];
    const { api } = mount("live", async (v) => (sent.push(v), v));
    for (let i = 1; i <= 10; ++i) {
      act(() => api().change(0.3 + i / 100));
      await act(async () => vi.advanceTimersByTime(10));
    }
    expect(sent).toEqual([0.35, 0.4]);
  });

  it("puts the slider back when the latest commit fails, and a cancel makes a late answer stale", async () => {
    const { api, results, errors } = mount("pause", () => Promise.reject("Settings could not be saved."));
    act(() => api().change(1.5));
    await act(async () => vi.advanceTimersByTime(200));
    expect(errors).toEqual(["Settings could not be saved."]);
    expect(api().value).toBe(0.7);

    let answer!: (v: number) => void;
    const late = mount("pause", () => new Promise<number>((resolve) => (answer = resolve)));
    act(() => late.api().change(1.2));
    await act(async () => vi.advanceTimersByTime(200));
    act(() => late.api().cancel());
    await act(async () => answer(1.2));
    expect(late.results).toEqual([]);
    expect(results).toEqual([]);
  });
});

describe("the icon's buttons", () => {
  const entry = (id: string, available = true, on = true, fixed = false): CatalogueEntry => ({
    id,
    label: id,
    hint: "",
    fixed,
    on,
    available,
  });
  it("trades an available row with its available neighbour and sends every id in order", () => {
    const catalogue = [entry("mic", true, true, true), entry("scratchpad"), entry("keepawake", true, false), entry("addtask", false), entry("assistant")];
    const moved = movedCatalogue(catalogue, "assistant", -1);
    expect(moved.map((e) => e.id)).toEqual(["mic", "scratchpad", "assistant", "addtask", "keepawake"]);
    expect(actionsArgs(moved)).toEqual({
      order: ["mic", "scratchpad", "assistant", "addtask", "keepawake"],
      hidden: ["keepawake"],
    });
    expect(movedCatalogue(catalogue, "mic", -1)).toBe(catalogue);
  });
});

describe("a refusal on the no-target card", () => {
  // The card tells the refusal's sentence and leaves the person's words and the buttons as they were.
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });
  it.each([
    ["Copy", "copy_text_to_clipboard", "The clipboard could not be written. Try again."],
    ["Create note", "create_note_from_pending", "That dictation is no longer waiting to be saved."],
  ])("%s refused by %s shows its sentence", async (label, command, sentence) => {
    installStandInShell().answers[command] = () => {
      throw sentence;
    };
    const { host } = render(<NoteCard note={{ text: "Pick up the parcel before six.", token: 3 }} onClosed={() => {}} />);
    const button = () => Array.from(host.querySelectorAll("button")).find((b) => b.textContent === label)!;
    await act(async () => button().click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(sentence);
    expect(host.querySelector(".note-card-text")?.textContent).toBe("Pick up the parcel before six.");
    expect(button().disabled).toBe(false);
  });
});
