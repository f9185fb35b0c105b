// The frame's pure rules: gate order, the sidebar's folding and its groups, the dictation status driven by
// events, and the Offline Lock texts.
import { describe, expect, it } from "vitest";
import { dictationReducer, IDLE_STATUS } from "../src/state/dictationStatus";
import { decideGate, type GateInputs } from "../src/state/gates";
import { buildNavGroups, isGroupOpen, parseFolded, groupCount } from "../src/state/nav";
import { movedToLocal, turnOnLockText } from "../src/state/cloudChoices";

describe("start-up gates", () => {
  const base: GateInputs = {
    setupNeeded: false,
    agreementSettled: true,
    agreement: { version: "1.0", accepted: true },
    keyPhase: "plain",
    lockedDismissed: false,
    reviewOpen: false,
  };
  const notAccepted = { version: "1.0", accepted: false };
  it.each<[string, Partial<GateInputs>, string]>([
    ["setup answer pending", { setupNeeded: undefined }, "wait"],
    ["agreement pending", { agreementSettled: false }, "wait"],
    ["setup needed beats everything else", { setupNeeded: true, agreement: notAccepted, keyPhase: "absent", reviewOpen: true }, "wizard"],
    ["terms not accepted", { agreement: notAccepted, keyPhase: "refused" }, "terms"],
    ["failed get_agreement lets the person in", { agreement: null }, "app"],
    ["key absent", { keyPhase: "absent", reviewOpen: true }, "locked"],
    ["key refused", { keyPhase: "refused" }, "locked"],
    ["locked screen dismissed", { keyPhase: "absent", lockedDismissed: true }, "app"],
    ["key loading is no gate", { keyPhase: "loading" }, "app"],
    ["review open", { reviewOpen: true }, "review"],
    ["everything settled", {}, "app"],
  ])("%s → %s", (_name, change, gate) => {
    expect(decideGate({ ...base, ...change })).toBe(gate);
  });
});

describe("folded sidebar groups from vx-nav-closed", () => {
  it.each<[string, string | null, string[]]>([
    ["missing", null, ["teach", "engine"]],
    ["not JSON", "teach,engine", ["teach", "engine"]],
    ["JSON but not an array", '{"teach":true}', ["teach", "engine"]],
    ["JSON string", '"speak"', ["teach", "engine"]],
    ["JSON null", "null", ["teach", "engine"]],
    ["empty array folds nothing", "[]", []],
    ["non-strings are dropped", '["speak", 3, null, "engine", {"x":1}]', ["speak", "engine"]],
  ])("%s", (_name, stored, folded) => {
    expect(parseFolded(stored)).toEqual(folded);
  });

  it("keeps the group of the current page open, folded or not", () => {
    const groups = buildNavGroups({ assistantOn: false, tasksOn: true, tasksCount: 0 });
    const teach = groups.find((g) => g.id === "teach")!;
    expect(isGroupOpen(teach, "dictate", ["teach"])).toBe(false);
    expect(isGroupOpen(teach, "snippets", ["teach"])).toBe(true);
    expect(isGroupOpen(teach, "dictate", [])).toBe(true);
  });
});

describe("sidebar groups", () => {
  const ids = (assistantOn: boolean, tasksOn: boolean) =>
    buildNavGroups({ assistantOn, tasksOn, tasksCount: 0 }).map((g) => [g.id, g.items.map((i) => i.key)]);

  it("leaves out Do when both assistant and tasks are off, and puts Assistant before Tasks", () => {
    expect(ids(false, false).map(([id]) => id)).toEqual(["speak", "teach", "engine", "end"]);
    expect(ids(true, true)[1]).toEqual(["do", ["assistant", "tasks"]]);
    expect(ids(false, true)[1]).toEqual(["do", ["tasks"]]);
  });

  it("counts the Tasks badge into its folded group", () => {
    const groups = buildNavGroups({ assistantOn: true, tasksOn: true, tasksCount: 4 });
    expect(groupCount(groups.find((g) => g.id === "do")!)).toBe(4);
    expect(groupCount(groups.find((g) => g.id === "speak")!)).toBe(0);
  });
});

describe("dictation status", () => {
  const busy = { ...IDLE_STATUS, phase: "correcting" as const, raw: "r", corrected: "c", inserted: true, banner: "old" };

  it("a new dictation clears the banner and the texts", () => {
    expect(dictationReducer(busy, "dictation-start", null)).toEqual({ ...IDLE_STATUS, phase: "recording" });
  });

  it.each<[string, unknown, string]>([
    ["polish-fallback", "Groq rejected the saved API key, so the local engine was used.", "Groq rejected the saved API key, so the local engine was used."],
    ["polish-fallback", "Cloud polish timed out; the text was cleaned locally.", "old"],
    ["groq-fallback", "Groq rejected the saved API key.", "Groq rejected the saved API key."],
    ["recording-error", "The microphone stopped.", "The microphone stopped."],
    ["insert-error", "no focused field", "Couldn't type into your app (no focused field). Voxmere types through the X display, so it needs an X11 session."],
  ])("%s %j → banner %j", (event, payload, banner) => {
    expect(dictationReducer(busy, event as never, payload).banner).toBe(banner);
  });

  it("follows a dictation through its phases", () => {
    let s = dictationReducer(IDLE_STATUS, "dictation-start", null);
    s = dictationReducer(s, "dictation-stop", null);
    expect(s.phase).toBe("transcribing");
    s = dictationReducer(s, "transcript", "hello world");
    expect([s.phase, s.raw]).toEqual(["correcting", "hello world"]);
    s = dictationReducer(s, "corrected", "Hello, world.");
    s = dictationReducer(s, "inserted", null);
    expect(s).toEqual({ ...IDLE_STATUS, raw: "hello world", corrected: "Hello, world.", inserted: true });
  });
});

describe("turning Offline Lock on names what moves back to this PC", () => {
  it.each([
    ["cloud speech", "dictation"],
    ["cloud cleanup", "cleanup"],
    ["cloud speech and cloud cleanup", "dictation and cleanup"],
  ])("%s → %s", (cloudInUse, what) => {
    expect(movedToLocal(cloudInUse)).toBe(what);
  });

  it("says both when both move", () => {
    expect(turnOnLockText("cloud speech and cloud cleanup", "PC")).toBe(
      "You have cloud speech and cloud cleanup selected, and Offline Lock stops the app connecting to anything. Turning it on moves dictation and cleanup to the model on this PC. Your API key stays saved, so you can switch back whenever you turn the lock off.",
    );
  });
});
