// The step a chat-mode tool turn reports, as its reply shows it.
import { describe, expect, it } from "vitest";
import { stepLabel, withStep, type Message } from "../src/assistant/chatModel";

const reply = (payload: unknown): Message =>
  ({ id: 7, role: "assistant", kind: "chat", status: "streaming", text: "", payload }) as unknown as Message;

describe("a tool turn's step", () => {
  it("names the step it is on, and writing for anything else", () => {
    const cases: [unknown, string][] = [
      [{ step: "understanding" }, "Understanding…"],
      [{ step: "reading" }, "Reading…"],
      [{ step: "looking" }, "Looking…"],
      [{ step: "dancing" }, "Writing…"],
      [null, "Writing…"],
    ];
    for (const [payload, label] of cases) expect(stepLabel(reply(payload))).toBe(label);
  });

  it("keeps the rest of the payload when the step changes", () => {
    expect(withStep(reply({ step: "understanding", other: 1 }), "reading").payload).toEqual({ step: "reading", other: 1 });
    expect(withStep(reply(null), "looking").payload).toEqual({ step: "looking" });
  });
});
