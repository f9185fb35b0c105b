// The agent card in the chat: its entries with their ticks and lines, the button that applies them, a tick that
// asks the backend to rebuild the card, and what a pressed card says.
import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import { AgentCard, agentCardOf, cardLine, settledText, type AgentCardPayload } from "../src/assistant/AgentCard";
import { messageViewFor, type CardActions } from "../src/assistant/cards";
import type { Message } from "../src/assistant/chatModel";
import { cleanup, render } from "./kitRender";

const payload = (over: Partial<AgentCardPayload> = {}): AgentCardPayload => ({
  action: "agent_batch", status: "pending", heading: "I will make these changes:", title: "2 changes",
  items: [
    { index: 0, title: "Call Ana", lines: [{ label: "Status", value: "Done", note: "Before: To do" }], included: true, kind: "done", note: null },
    { index: 1, title: "Old idea", lines: [{ label: "When", value: "No date", note: null }], included: false, kind: "remove", note: null },
    { index: 2, title: "Water the ferns", lines: [], included: true, kind: "move", note: null },
  ],
  warnings: ["That day has passed."], button: "Make 2 changes", defaultButton: "apply", doneText: "Made 2 changes.",
  cancelledText: "Canceled. Nothing was changed.", ...over,
});
const message = (card: AgentCardPayload | null, kind = "proposal"): Message => ({
  id: 7, uid: "m7", conversationId: 1, role: "assistant", kind, status: "complete",
  text: "Here it is. Nothing is saved until you press Make 2 changes.", source: null, engine: "local", error: null,
  errorCode: null, replyTo: 6, draft: null, card: null, inMemory: false, inSummary: false,
  createdAt: "2026-01-01 10:00:00", updatedAt: "2026-01-01 10:00:00", payload: card, rating: null,
});
const actions = (): CardActions & { edit: ReturnType<typeof vi.fn> } => ({
  openTasks: vi.fn(), openPage: vi.fn(), noteTaskStatus: vi.fn(),
  apply: vi.fn(async () => ({ ok: true as const })),
  undo: vi.fn(async () => ({ ok: true as const })),
  cancel: vi.fn(async () => ({ ok: true as const })),
  edit: vi.fn(async () => ({ ok: false as const, error: "That card cannot be changed any more." })),
});

describe("the agent card", () => {
  it("is the view of agent cards only", () => {
    expect(messageViewFor(message(payload()))).toBe(AgentCard);
    expect(agentCardOf(message(payload(), "chat"))).toBeNull();
    expect(agentCardOf(message({ ...payload(), action: "create_task" } as unknown as AgentCardPayload))).toBeNull();
  });

  it("shows every entry with its tick and lines, applies, and sends a tick to the backend", async () => {
    const cards = actions();
    const m = message(payload());
    const { host } = render(<AgentCard message={m} text={m.text} streaming={false} cards={cards} />);
    const boxes = [...host.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')];
    expect(boxes.map((b) => b.checked)).toEqual([true, false, true]);
    expect([...host.querySelectorAll(".as-agent-item-title")].map((e) => e.textContent)).toEqual(["Call Ana", "Old idea", "Water the ferns"]);
    expect(host.querySelector(".as-agent-lines")!.textContent).toBe("StatusDone Before: To do");
    expect(host.querySelector(".as-agent-warnings")!.textContent).toBe("That day has passed.");

    await act(async () => boxes[1].click());
    expect(cards.edit).toHaveBeenCalledWith(7, { items: [{ index: 1, included: true }] });
    expect(host.querySelector(".as-problem")!.textContent).toBe("That card cannot be changed any more.");

    const apply = [...host.querySelectorAll("button")].find((b) => b.textContent === "Make 2 changes")!;
    await act(async () => apply.click());
    expect(cards.apply).toHaveBeenCalledWith(7, { items: [] }, false);
    expect(host.querySelector(".as-problem")).toBeNull();
    cleanup();
  });

  it("says what became of a pressed card and offers no ticks", () => {
    const cards = actions();
    const m = message(payload({ status: "applied", canUndo: true }));
    const { host } = render(<AgentCard message={m} text="" streaming={false} cards={cards} />);
    expect(host.querySelectorAll('input[type="checkbox"]').length).toBe(0);
    expect(host.querySelector("h3")!.textContent).toBe("Made 2 changes.");
    expect(host.textContent).not.toContain("I will make these changes:");
    const undo = [...host.querySelectorAll("button")].find((b) => b.textContent === "Undo")!;
    act(() => undo.click());
    expect(cards.undo).toHaveBeenCalledWith(7);
    expect(settledText(payload({ status: "cancelled" }))).toBe("Canceled. Nothing was changed.");
    expect(settledText(payload())).toBeNull();
    cleanup();
  });

  it("heads its list with what it will do while it waits, and with what became of it once pressed", () => {
    const card = payload({ heading: "I will mark done:", doneText: "Marked 2 tasks done." });
    const cases: [Partial<AgentCardPayload>, string][] = [
      [{}, "I will mark done:"],
      [{ expired: true }, "I will mark done:"],
      [{ status: "applied" }, "Marked 2 tasks done."],
      [{ status: "cancelled" }, "Canceled. Nothing was changed."],
      [{ status: "undone" }, "Undone. Everything is as it was."],
      // A batch that failed was taken back: the card says so, and never what it would do, on a later opening too.
      [{ status: "failed", error: "That task is gone." }, "That task is gone."],
      [{ status: "failed" }, "That could not be done. Nothing was changed."],
    ];
    for (const [over, heading] of cases) {
      const m = message({ ...card, ...over });
      const { host } = render(<AgentCard message={m} text="" streaming={false} cards={actions()} />);
      expect(host.querySelector("h3")!.textContent, JSON.stringify(over)).toBe(heading);
      expect(host.querySelector("section")!.getAttribute("aria-label")).toBe(heading);
      expect(host.textContent!.split(heading).length - 1, "said once").toBe(1);
      cleanup();
    }
  });

  it("names the button as it is in the line it was made with, and drops that line once pressed", () => {
    const made = "Here it is. Nothing is saved until you press Mark 3 tasks done.";
    const rebuilt = payload({ button: "Mark 2 tasks done" });
    const cases: [string, AgentCardPayload, string][] = [
      [made, rebuilt, "Here it is. Nothing is saved until you press Mark 2 tasks done."],
      [made, { ...rebuilt, status: "applied" }, ""],
      [made, { ...rebuilt, status: "undone" }, ""],
      [made, { ...rebuilt, status: "cancelled" }, ""],
      ["I will mark three tasks done.", { ...rebuilt, status: "applied" }, "I will mark three tasks done."],
    ];
    for (const [text, card, shown] of cases) expect(cardLine(text, card), `${text} ${card.status}`).toBe(shown);
    const m = message(payload({ button: "Make 1 change" }));
    const { host } = render(<AgentCard message={m} text={m.text} streaming={false} cards={actions()} />);
    expect(host.querySelector(".as-agent-card-text")!.textContent).toBe("Here it is. Nothing is saved until you press Make 1 change.");
    cleanup();
  });

  it.each([
    ["the main button", payload(), "Make 2 changes", "apply", payload({ status: "applied" })],
    ["Cancel", payload(), "Cancel", "cancel", payload({ status: "cancelled" })],
    ["Undo", payload({ status: "applied", canUndo: true }), "Undo", "undo", payload({ status: "undone" })],
  ] as const)("gives the focus to its heading once %s has done its work and gone", async (_name, before, label, call, after) => {
    const cards = actions();
    const view = render(<AgentCard message={message(before)} text="" streaming={false} cards={cards} />);
    const pressed = [...view.host.querySelectorAll("button")].find((b) => b.textContent === label)!;
    pressed.focus();
    await act(async () => pressed.click());
    expect(cards[call]).toHaveBeenCalled();
    view.rerender(<AgentCard message={message(after)} text="" streaming={false} cards={cards} />);
    expect(document.activeElement).toBe(view.host.querySelector("h3"));
    expect(document.activeElement!.textContent).toBe(settledText(after));
    cleanup();
  });
});
