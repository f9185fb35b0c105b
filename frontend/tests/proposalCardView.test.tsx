// @vitest-environment jsdom
// The proposal and question cards on screen, with the card actions standing in for the bridge.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { CardActions } from "../src/assistant/cards";
import type { Message } from "../src/assistant/chatModel";
import { ProposalCard } from "../src/assistant/cards/ProposalCard";
import { QuestionCard } from "../src/assistant/cards/QuestionCard";
import { takeTasksView } from "../src/tasks/openRequests";
import { cleanup, click, render } from "./kitRender";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const message = (kind: string, payload: unknown, createdAt = "2026-01-02 09:00:00"): Message =>
  ({ id: 7, uid: "u", conversationId: 1, role: "assistant", kind, status: "complete", text: "Is that 9:00 in the morning or the evening?", source: null, engine: null, error: null, errorCode: null, replyTo: null, draft: null, card: null, inMemory: false, inSummary: false, createdAt, updatedAt: createdAt, payload, rating: null }) as Message;

const actions = (): CardActions & { apply: ReturnType<typeof vi.fn>; answer: ReturnType<typeof vi.fn> } => ({
  openTasks: vi.fn(),
  openPage: vi.fn(),
  noteTaskStatus: vi.fn(),
  apply: vi.fn(async () => ({ ok: true as const })),
  cancel: vi.fn(async () => ({ ok: true as const })),
  undo: vi.fn(async () => ({ ok: true as const })),
  answer: vi.fn(async () => ({ ok: true as const })),
});

const button = (host: HTMLElement, label: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement;

describe("ProposalCard", () => {
  it("turns expired 50 ms after expiresAt and confirms with confirmOld", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-03T08:59:59.900Z"));
    const cards = actions();
    const payload = { action: "create_task", status: "pending", heading: "I will create:", title: "Call the bank", lines: [{ label: "When", value: "No date", note: null }], items: [], warnings: [], button: "Create", defaultButton: "apply", expiresAt: "2026-01-03 09:00:00", expired: false };
    const { host } = render(<ProposalCard message={message("proposal", payload)} text="" streaming={false} cards={cards} />);
    expect(host.querySelector("[data-phase]")?.getAttribute("data-phase")).toBe("pending");
    expect(button(host, "Create")).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(160);
    });
    expect(host.querySelector("[data-phase]")?.getAttribute("data-phase")).toBe("expired");
    await act(async () => click(button(host, "Confirm")));
    expect(cards.apply).toHaveBeenCalledWith(7, null, true);
  });

  it("heads the card with what a press will do only while a press can do it", () => {
    const payload = { action: "complete_task", status: "pending", heading: "I will mark done:", title: "Call Ana", lines: [], items: [], warnings: [], button: "Mark done", defaultButton: "apply", expiresAt: "2999-01-01 00:00:00", expired: false };
    // Once pressed, the card is named by what became of it, above its title and for a screen reader alike.
    const cases: [Record<string, unknown>, boolean, string][] = [
      [{}, true, "Proposed change"],
      [{ expired: true }, true, "Proposed change"],
      [{ status: "failed", error: "That task is gone." }, true, "Proposed change"],
      [{ status: "applied" }, false, "Change made"],
      [{ status: "cancelled" }, false, "Canceled"],
      [{ status: "undone" }, false, "Undone"],
      [{ status: "superseded" }, false, "No longer in use"],
    ];
    for (const [over, headed, label] of cases) {
      const { host } = render(<ProposalCard message={message("proposal", { ...payload, ...over })} text="" streaming={false} cards={actions()} />);
      expect(!!host.querySelector(".ac-heading"), JSON.stringify(over)).toBe(headed);
      expect(host.querySelector(".ac-label")?.textContent, JSON.stringify(over)).toBe(label);
      expect(host.querySelector("section")?.getAttribute("aria-label"), JSON.stringify(over)).toBe(headed ? "I will mark done:" : label);
      cleanup();
    }
  });

  it("says a failed apply's sentence once, as the alert", async () => {
    const cards = actions();
    const sentence = "A reminder needs a day and a time.";
    cards.apply.mockResolvedValue({ ok: false, error: sentence });
    const pending = { action: "create_reminder_item", status: "pending", heading: "I will set a reminder:", title: "Drink water", lines: [], items: [], warnings: [], button: "Set it", defaultButton: "apply", expiresAt: "2999-01-01 00:00:00", expired: false };
    const { host, rerender } = render(<ProposalCard message={message("proposal", pending)} text="" streaming={false} cards={cards} />);
    await act(async () => click(button(host, "Set it")));
    // The backend stores the card as failed with the same sentence and announces it.
    rerender(<ProposalCard message={message("proposal", { ...pending, status: "failed", error: sentence })} text="" streaming={false} cards={cards} />);
    const shown = [...host.querySelectorAll(".ac-fail")];
    expect(shown.map((e) => e.textContent)).toEqual([sentence]);
    expect(shown[0].getAttribute("role")).toBe("alert");
  });

  it("opens the goal it made on the tasks page", () => {
    const cards = actions();
    const payload = { action: "create_goal", status: "applied", title: "Launch the site", canUndo: false, result: { text: "Created the goal.", created: [{ kind: "goal", id: 4, title: "Launch the site" }], changed: [] } };
    const { host } = render(<ProposalCard message={message("proposal", payload)} text="" streaming={false} cards={cards} />);
    click(button(host, "Open the goal"));
    expect(cards.openTasks).toHaveBeenCalled();
    expect(cards.openPage).not.toHaveBeenCalled();
    expect(takeTasksView()).toEqual({ view: "goal", goalId: 4 });
  });

  it("shows the undone status line with the undo's own words", () => {
    const payload = { action: "create_task", status: "undone", title: "Call the bank", undoText: "Undone. Everything is as it was." };
    const { host } = render(<ProposalCard message={message("proposal", payload)} text="" streaming={false} cards={actions()} />);
    expect(host.querySelector(".ac-status")?.textContent).toBe("Undone. Everything is as it was.");
    expect(host.querySelector(".ac-foot")).toBeNull();
  });
});

describe("QuestionCard", () => {
  it("answers by chip and shows the answer at once", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-02T10:00:00Z"));
    const cards = actions();
    const payload = { tool: "create_task", field: "half", chips: [{ id: "am", label: "9:00 AM" }, { id: "pm", label: "9:00 PM" }], freeText: false, placeholder: null, status: "open", answer: null, answeredAt: null };
    const { host } = render(<QuestionCard message={message("question", payload)} text="" streaming={false} cards={cards} />);
    await act(async () => click(button(host, "9:00 PM")));
    expect(cards.answer).toHaveBeenCalledWith(7, { chip: "pm" });
    expect(host.querySelector(".ac-status")?.textContent).toBe("You answered: 9:00 PM");
  });

  it("shows a question of yesterday as left, without chips", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-04T10:00:00Z"));
    const payload = { field: "half", chips: [{ id: "am", label: "9:00 AM" }], freeText: false, status: "open" };
    const { host } = render(<QuestionCard message={message("question", payload)} text="" streaming={false} cards={actions()} />);
    expect(host.querySelector(".ac-status")?.textContent).toBe("Left for a day. Nothing was saved.");
    expect(host.querySelectorAll("button").length).toBe(0);
  });
});

describe("ProposalCard's edit form", () => {
  const payload = {
    action: "create_task",
    status: "pending",
    heading: "I will create:",
    title: "Call the bank",
    lines: [{ label: "When", value: "No date", note: null }],
    items: [],
    warnings: [],
    button: "Create",
    defaultButton: "apply",
    expiresAt: "2099-01-01 00:00:00",
    expired: false,
    values: { title: "Call the bank", notes: "Bring the card", dueDate: null, dueTime: null, timeboxMin: null },
  };

  it("keeps Save off until something changes, then saves or saves and applies the edits", async () => {
    const cards = { ...actions(), edit: vi.fn(async () => ({ ok: true as const })) };
    const { host } = render(<ProposalCard message={message("proposal", payload)} text="" streaming={false} cards={cards} />);
    await act(async () => click(button(host, "Edit")));
    expect(host.querySelector('[aria-label="Change this card"]')).toBeTruthy();
    expect(button(host, "Save").disabled).toBe(true);
    const notes = host.querySelector("textarea") as HTMLTextAreaElement;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(notes, "");
      notes.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(button(host, "Save").disabled).toBe(false);
    await act(async () => click(button(host, "Save and create")));
    expect(cards.apply).toHaveBeenCalledWith(7, { notes: null }, false);
    expect(host.querySelector('[aria-label="Change this card"]')).toBeNull();
    await act(async () => click(button(host, "Edit")));
    await act(async () => click(button(host, "Cancel")));
    expect(host.querySelector('[aria-label="Change this card"]')).toBeNull();
    expect(cards.edit).not.toHaveBeenCalled();
  });
});

describe("a fresh card", () => {
  it("puts the focus on Cancel when cancelling is the safe choice, and is read out 80 ms after it is shown", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-02T09:00:05Z"));
    const payload = { action: "remove_task", status: "pending", heading: "I will remove:", title: "Old plan", lines: [], items: [], warnings: [], button: "Remove", defaultButton: "cancel", expiresAt: "2026-01-03 09:00:00", expired: false };
    const { host } = render(<ProposalCard message={message("proposal", payload)} text="" streaming={false} cards={actions()} />);
    expect(document.activeElement?.textContent).toBe("Cancel");
    expect(host.querySelector(".ac-sr")?.textContent).toBe("");
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    expect(host.querySelector(".ac-sr")?.textContent).toBe("Proposed change. I will remove: Old plan");
  });
});
