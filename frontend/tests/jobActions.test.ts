import { describe, expect, it } from "vitest";
import type { Message } from "../src/assistant/chatModel";
import { appliedInReply, jobOffers, utcStamp } from "../src/assistant/jobModel";

const now = new Date("2026-12-27T19:30:00Z");

function reply(payload: unknown, status = "complete", role = "assistant"): Message {
  return { id: 7, role, kind: "chat", status, text: "", payload } as unknown as Message;
}

const applied = (over: object = {}) => ({
  items: [{ text: "Made Call the bank", kind: "create", ids: [4], undone: false }],
  canUndo: true,
  undone: false,
  undoUntil: null,
  ...over,
});

describe("what a runtime reply offers", () => {
  it.each([
    ["a waiting job", { runtime: true, canContinue: true }, "complete", { continue: true, undo: false }],
    ["a waiting job still streaming", { runtime: true, canContinue: true }, "streaming", { continue: false, undo: false }],
    ["a job that did not wait", { runtime: true, canContinue: false }, "complete", { continue: false, undo: false }],
    ["not a runtime reply", { canContinue: true, applied: applied() }, "complete", { continue: false, undo: false }],
    ["changes that can be undone", { runtime: true, applied: applied() }, "complete", { continue: false, undo: true }],
    ["a deadline ahead", { runtime: true, applied: applied({ undoUntil: "2026-12-27 19:31:00" }) }, "complete", { continue: false, undo: true }],
    ["a deadline passed", { runtime: true, applied: applied({ undoUntil: "2026-12-27 19:29:59" }) }, "complete", { continue: false, undo: false }],
    ["changes already undone", { runtime: true, applied: applied({ canUndo: false, undone: true }) }, "complete", { continue: false, undo: false }],
  ])("%s", (_, payload, status, want) => {
    const offers = jobOffers(reply(payload, status), now);
    expect({ continue: offers.continue, undo: offers.undo }).toEqual(want);
  });

  it("shows the applied list even once it can no longer be undone, and never for the person's messages", () => {
    expect(jobOffers(reply({ runtime: true, applied: applied({ canUndo: false, undone: true }) }), now).applied?.items).toHaveLength(1);
    expect(jobOffers(reply({ runtime: true, canContinue: true }, "complete", "user"), now).continue).toBe(false);
    expect(utcStamp(now)).toBe("2026-12-27 19:30:00");
    // With result cards the reply's own view places the list between them; without, it sits under the reply.
    expect(appliedInReply(reply({ runtime: true, applied: applied(), results: { read: null, changed: null } }))).toBe(true);
    expect(appliedInReply(reply({ runtime: true, applied: applied() }))).toBe(false);
  });
});
