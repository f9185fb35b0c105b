// The floating icon's pure rules: counts and labels, the working day and pace, the phase that the dictation
// events move through with its return timers, the drag threshold with the pixel ratio, and the words of the tip.
import { describe, expect, it } from "vitest";
import {
  actionIcon,
  countBadge,
  dayWindow,
  draggedTo,
  iconTip,
  paceAt,
  paceDash,
  phaseAfter,
  phaseOnReturn,
  progressSentence,
  ringDash,
  ringFill,
  shortTitle,
  stillGoing,
  visualState,
  waitingLabel,
  type Phase,
} from "../src/overlay/iconModel";

describe("counts and progress", () => {
  it("writes the count and the waiting label", () => {
    expect([0, 1, 9, 10, 2.7, -3, NaN].map(countBadge)).toEqual(["", "1", "9", "9+", "2", "", ""]);
    expect([0, 1, 3].map(waitingLabel)).toEqual(["", "1 reminder waiting", "3 reminders waiting"]);
    expect(actionIcon("keepawake")).toBe("cup");
    expect(actionIcon("whatever")).toBe("more");
  });

  it("finds the working day from the quiet hours and the pace in it", () => {
    const cases: [string | null, string | null, [number, number]][] = [
      ["22:00", "07:00", [420, 1320]],
      ["23:00", "20:00", [540, 1080]], // 180 minutes awake: too short
      ["01:00", "06:00", [540, 1080]], // does not run over midnight
      ["7:5", "22:00", [540, 1080]],
      [" 22:00 ", "7:00", [420, 1320]],
      [null, "07:00", [540, 1080]],
    ];
    for (const [start, end, window] of cases) expect(dayWindow(start, end), `${start}-${end}`).toEqual(window);
    expect(paceAt(810, [540, 1080])).toBe(0.5);
    expect(paceAt(480, [540, 1080])).toBe(0);
    expect(paceAt(1140, [540, 1080])).toBe(1);
    expect(paceAt(600, [600, 600])).toBe(0);
    expect(paceAt(541, [540, 1080])).toBe(0); // floored to whole sixtieths
  });

  it("fills the ring and draws its dashes", () => {
    expect(ringFill(3, 5)).toBe(0.6);
    expect(ringFill(7, 5)).toBe(1);
    expect(ringFill(1, 0)).toBe(0);
    expect(stillGoing(5, 5)).toBe(false);
    expect(stillGoing(0, 0)).toBe(false);
    expect(ringDash(0.5)).toBe("37.70 75.40");
    expect(paceDash(0.5)).toEqual({ dasharray: "2.6 72.80", dashoffset: "-36.40" });
  });
});

describe("the phase", () => {
  // Each row: the phase before, the event, and the phase after with its side effects (none: unchanged).
  const table: [Phase, string, Phase | null, { ripple?: boolean; returnAfter?: number }?][] = [
    ["idle", "dictation-start", "recording"],
    ["done", "dictation-start", "recording"],
    ["recording", "transcribing", "transcribing"],
    ["recording", "dictation-stop", "transcribing"],
    ["recording", "correcting", null],
    ["recording", "inserted", null],
    ["recording", "transcript-error", null],
    ["recording", "insert-error", null],
    ["recording", "recording-error", "error", { returnAfter: 2200 }],
    ["recording", "dictation-cancelled", "idle"],
    ["transcribing", "correcting", "correcting"],
    ["transcribing", "inserted", "done", { ripple: true, returnAfter: 1200 }],
    ["correcting", "corrected", "correcting", { returnAfter: 2000 }],
    ["transcribing", "transcript-error", "error", { returnAfter: 2200 }],
    ["transcribing", "insert-error", "error", { returnAfter: 3200 }],
    ["idle", "transcribing", null],
    ["idle", "something-else", null],
  ];
  it.each(table)("%s + %s", (before, event, after, effects = {}) => {
    const step = phaseAfter(before, event);
    if (after === null) {
      expect(step === null || step.phase === before).toBe(true);
      expect(step?.ripple).toBeFalsy();
      return;
    }
    expect(step?.phase).toBe(after);
    expect(step?.ripple ?? false).toBe(effects.ripple ?? false);
    expect(step?.returnAfter).toBe(effects.returnAfter);
  });

  it("returns to idle unless a new recording started, and maps phases to drawings", () => {
    expect(phaseOnReturn("done")).toBe("idle");
    expect(phaseOnReturn("recording")).toBe("recording");
    expect(phaseAfter("idle", "dictation-start")?.cancelReturn).toBe(true);
    expect(visualState("recording", true, false)).toBe("free");
    expect(visualState("recording", false, true)).toBe("hold");
    expect(visualState("idle", false, true)).toBe("hover");
    expect(visualState("done", false, true)).toBe("rest");
    expect(visualState("error", false, false)).toBe("warn");
    expect(visualState("correcting", false, false)).toBe("work");
  });
});

describe("dragging", () => {
  it("counts 4 pixels as a click and moves by the pixel ratio beyond", () => {
    const origin = { x: 100, y: 200 };
    expect(draggedTo(origin, 3, 0, 2, false)).toBeNull();
    expect(draggedTo(origin, 5, 0, 1, false)).toEqual({ x: 105, y: 200 });
    expect(draggedTo(origin, 10, -10, 2, false)).toEqual({ x: 120, y: 180 });
    expect(draggedTo(origin, 1, 1, undefined, true)).toEqual({ x: 101, y: 201 }); // once a drag, every move counts
    expect(draggedTo(origin, 10, 0, 0, false)).toEqual({ x: 110, y: 200 });
  });
});

describe("the words", () => {
  it("shortens titles and writes the progress sentence", () => {
    expect(shortTitle("Write the quarterly report for the board.")).toBe("Write the quarterly…");
    expect(shortTitle("Call mum.")).toBe("Call mum");
    expect(shortTitle("  Call   mum  ")).toBe("Call mum");
    const next = { title: "Call mum", time: "14:30" };
    expect(progressSentence({ done: 3, total: 5, next, quietStart: null, quietEnd: null })).toBe(
      "3 of 5 today. Next: Call mum, 14:30.",
    );
    expect(progressSentence({ done: 5, total: 5, next: null, quietStart: null, quietEnd: null })).toBe("5 of 5 today. All done.");
    expect(progressSentence({ done: 1, total: 5, next: null, quietStart: null, quietEnd: null })).toBe("1 of 5 today.");
    expect(progressSentence({ done: 0, total: 0, next: null, quietStart: null, quietEnd: null })).toBe("");
  });

  it("chooses the tip", () => {
    const base = {
      hoveredAction: null,
      ringOn: false,
      progress: null,
      tasksOn: true,
      waiting: 2,
      keepAwake: null,
      keepAwakeDefaultShort: "2 h",
      shown: [{ id: "prompts", label: "Prompts" }],
    };
    expect(iconTip(base)).toBe("2 reminders waiting");
    expect(iconTip({ ...base, tasksOn: false })).toBe("");
    expect(iconTip({ ...base, hoveredAction: "keepawake" })).toBe("Keep awake 2 h");
    expect(iconTip({ ...base, hoveredAction: "keepawake", keepAwake: { active: true, short_label: "1:59 left" } })).toBe(
      "1:59 left",
    );
    expect(iconTip({ ...base, hoveredAction: "prompts" })).toBe("Prompts");
  });
});
