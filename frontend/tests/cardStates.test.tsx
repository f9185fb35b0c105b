// @vitest-environment jsdom
// Every card of the chat, in every state a press or the clock leaves it in, says what became of it: its live
// region, its labels and its lines hold none of the words it spoke while the press was still to come. The cards
// are drawn through the message list's own view registry (a view registered without a row here fails the walk),
// in every finished phase of their own phase lists, both drawn that way at once and reached from a fresh pending
// card while it is on screen; one whose press never went through never says that it did.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import "../src/assistant/AgentCard";
import "../src/assistant/cards/QuestionCard";
import "../src/assistant/results/register";
import type { AgentCardPayload } from "../src/assistant/AgentCard";
import { messageViewFor, registeredViews, type CardActions } from "../src/assistant/cards";
import type { Message } from "../src/assistant/chatModel";
import { actionable, PHASES, type Phase } from "../src/assistant/cards/proposalModel";
import { canSend, SEND_PHASES } from "../src/assistant/results/sendOnceModel";
import { cleanup, render } from "./kitRender";
import { installStandInShell } from "./standInShell";

const NOW = "2026-03-04 12:00:00";

beforeEach(() => {
  installStandInShell().answers.assistant_task_rows = () => ({ rows: [] });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-03-04T12:00:02Z"));
});
afterEach(() => {
  cleanup();
  delete window.__voxmereShell;
  vi.useRealTimers();
});

const message = (kind: string, payload: unknown, text = ""): Message =>
  ({ id: 9, uid: "m9", conversationId: 1, role: "assistant", kind, status: "complete", text, source: null, engine: null,
     error: null, errorCode: null, replyTo: 8, draft: null, card: null, inMemory: false, inSummary: false,
     createdAt: NOW, updatedAt: NOW, payload, rating: null }) as Message;

const cards = (): CardActions => ({
  openTasks: vi.fn(), openPage: vi.fn(), noteTaskStatus: vi.fn(),
  apply: vi.fn(async () => ({ ok: true as const })), cancel: vi.fn(async () => ({ ok: true as const })),
  undo: vi.fn(async () => ({ ok: true as const })), answer: vi.fn(async () => ({ ok: true as const })),
  edit: vi.fn(async () => ({ ok: true as const })),
});

// ---- The cards, pending, with what makes each phase of their own list --------------------------------------

/** How a stored proposal or consent card reads in each phase. */
const CARD_STATUS: Record<Phase, Record<string, unknown>> = {
  pending: {},
  expired: { expired: true },
  failed: { status: "failed", error: "That task is not open any more." },
  applied: { status: "applied", appliedAt: NOW },
  cancelled: { status: "cancelled" },
  undone: { status: "undone" },
  gone: { status: "superseded" },
};

const proposal = (action: string, heading: string, button: string, title: string, more: Record<string, unknown> = {}) => ({
  action, status: "pending", heading, title, lines: [{ label: "When", value: "Tomorrow, 9:00 AM", note: "Before: Today" }],
  items: [], warnings: [], button, defaultButton: "apply", doneText: `${title}: done.`, cancelledText: "Canceled. Nothing was changed.",
  expiresAt: "2026-03-05 12:00:00", expired: false, result: null, canUndo: true, undoUntil: null, error: null, values: {}, ...more,
});

const consent = (kind: string, what: string, entries: unknown[]) => ({
  action: "send_once", status: "pending", title: "Send this once?", heading: "What would be sent:",
  lines: [
    { label: "Goes to", value: "OpenAI", note: "OpenAI's own privacy terms apply to what it receives." },
    { label: "What", value: `Your message and ${what}`, note: null },
  ],
  items: [], warnings: [], button: "Send this once", defaultButton: "apply", doneText: "Sent once. It will ask again next time.",
  cancelledText: "Canceled. Nothing was sent.", values: { kind, what, provider: "OpenAI", count: 1, entries },
  createdAt: NOW, expiresAt: "2026-03-05 12:00:00", expired: false, appliedAt: null, result: null, canUndo: false,
  undoUntil: null, error: null,
});

const agentBatch = (): AgentCardPayload => ({
  action: "agent_batch", status: "pending", heading: "I will mark done:", title: "2 tasks",
  items: [
    { index: 0, title: "Buy milk", lines: [{ label: "Status", value: "Done", note: "Before: To do" }], included: true, kind: "done", note: null },
    { index: 1, title: "Call Ana", lines: [], included: true, kind: "done", note: null },
  ],
  warnings: [], button: "Mark 2 tasks done", defaultButton: "apply", doneText: "Marked 2 tasks done.",
  cancelledText: "Canceled. Nothing was changed.",
});

const changedCard = { tool: "cards", heading: "Made or changed", rows: [], earlier: [], goals: null, goal: null,
  reminders: [{ id: 4, title: "Take the tablet", when: "Today, 9:00 PM" }], slots: null, week: null, info: null, query: null, empty: false };

interface Kind {
  name: string;
  /** The card as it waits for a press. */
  pending: Message;
  /** The card in each finished phase of its own list; nothing for a card no press changes. */
  finished: [string, Message][];
}

const proposalKind = (name: string, payload: Record<string, unknown>, text = ""): Kind => ({
  name,
  pending: message("proposal", payload, text),
  finished: PHASES.filter((phase) => !actionable(phase)).map((phase) => [
    phase,
    message("proposal", { ...payload, ...CARD_STATUS[phase], ...(phase === "applied" && { result: { text: "Done as asked." } }) }, text),
  ]),
});

const consentKind = (name: string, payload: Record<string, unknown>): Kind => ({
  name,
  pending: message("proposal", payload, "This would send it to OpenAI. Send this once?"),
  finished: SEND_PHASES.filter((phase) => !canSend(phase)).map((phase) => [
    phase,
    message("proposal", { ...payload, ...CARD_STATUS[phase === "gone" ? "expired" : phase] }, "This would send it to OpenAI. Send this once?"),
  ]),
});

// An agent card is settled in every phase but the ones it can still be pressed in.
const agentKind = (): Kind => ({
  name: "staged agent changes",
  pending: message("proposal", agentBatch(), "Here it is. Nothing is saved until you press Mark 2 tasks done."),
  finished: PHASES.filter((phase) => phase !== "pending" && phase !== "expired").map((phase) => [
    phase,
    message("proposal", { ...agentBatch(), ...CARD_STATUS[phase] }, "Here it is. Nothing is saved until you press Mark 2 tasks done."),
  ]),
});

const question = (status: string) =>
  message("question", { field: "time", chips: [{ id: "am", label: "9:00 AM" }, { id: "pm", label: "9:00 PM" }], freeText: true,
    placeholder: "Or type a time", status, answer: status === "answered" ? "9:00 AM" : null, step: null, of: null },
  "Is that 9:00 in the morning or the evening?");

const KINDS: Kind[] = [
  proposalKind("new task", proposal("create_task", "I will create:", "Create", "Call the bank")),
  proposalKind("reminder item", proposal("create_reminder_item", "I will set a reminder:", "Set reminder", "Take the tablet")),
  proposalKind("change", proposal("update_task", "I will change:", "Change", "Call the bank")),
  proposalKind("move", proposal("move_task", "I will move:", "Move", "Call the bank")),
  proposalKind("mark done", proposal("complete_task", "I will mark done:", "Mark done", "Buy milk")),
  proposalKind("log done", proposal("log_done", "I will log as done:", "Log it", "Went for a run")),
  proposalKind("remove", proposal("remove_task", "I will remove:", "Remove", "Old plan", { defaultButton: "cancel" })),
  proposalKind("goal", proposal("create_goal", "I will create the goal:", "Create the goal and 1 task", "Garden", {
    items: [{ index: 0, title: "Buy seeds", lines: [], included: true, kind: "new", note: "Suggested" }],
  })),
  proposalKind("day plan", proposal("plan_day", "I will set today's three:", "Set my day", "Today, March 4", {
    items: [{ index: 0, title: "1. Write the brief", lines: [{ label: "When", value: "10:30 AM", note: null }], included: true, kind: "pick", note: null }],
  })),
  proposalKind("follow-up pause", proposal("pause_followups", "I will pause follow-ups:", "Pause", "Follow-ups")),
  proposalKind("snippet", proposal("create_snippet", "I will add a snippet:", "Create", "brb")),
  proposalKind("proposal a job left", { ...proposal("create_task", "I will create:", "Create", "Call the bank"), results: { changed: changedCard } }),
  agentKind(),
  consentKind("send once, dictations", consent("history", "your 2 latest dictations", [{ label: "Today", app: null, text: "Buy milk" }])),
  consentKind("send once, prompt", consent("prompt", "your prompt Weekly update", [{ label: "Prompt", app: null, text: "Summarise my week." }])),
  consentKind("send once, file", consent("file", "the text of notes.txt (the whole file)", [])),
  consentKind("send once, without what it sends", { ...consent("history", "", []), values: null }),
  {
    name: "question",
    pending: question("open"),
    finished: ["answered", "cancelled", "expired"].map((status) => [status, question(status)]),
  },
  // Result cards and a job's reply show what was read or made: no press turns them into something else.
  { name: "result", pending: message("result", changedCard, "Here is what I changed."), finished: [] },
  { name: "runtime job reply", pending: message("notice", { runtime: true, results: { changed: changedCard } }, "I made 1 step."), finished: [] },
];

// ---- What a card says -----------------------------------------------------------------------------------------

const texts = (host: HTMLElement, selector: string) =>
  [...host.querySelectorAll<HTMLElement>(selector)].map((e) => e.textContent?.trim() ?? "").filter(Boolean);

/** What a screen reader hears of the card without moving into it: its live regions. */
const spoken = (host: HTMLElement) => texts(host, '[aria-live], [role="status"]');

/** Its labels: the card's and its parts', the label above its title, and the labels' own elements. */
function labels(host: HTMLElement): string[] {
  const named = [...host.querySelectorAll<HTMLElement>("[aria-label]")].map((e) => e.getAttribute("aria-label")!);
  const by = [...host.querySelectorAll<HTMLElement>("[aria-labelledby]")].map(
    (e) => document.getElementById(e.getAttribute("aria-labelledby")!)?.textContent ?? "",
  );
  return [...named, ...by, ...texts(host, ".ac-label")].filter(Boolean);
}

const lines = (host: HTMLElement) => texts(host, ".ac-line dt, .ac-line dd, .as-agent-lines dt, .as-agent-lines dd");

/** The words a waiting card says of the press to come: its labels, heading, notes and first announcement. */
function pendingWords(host: HTMLElement): string[] {
  return [
    ...spoken(host),
    ...texts(host, ".ac-label, .ac-top-note, .ac-heading, .ac-aside, h3:not(.ac-title)"),
    ...[...host.querySelectorAll("section[aria-label]:not(.ac-result)")].map((e) => e.getAttribute("aria-label")!),
  ];
}

// Words that speak of what is still to happen, wherever a card's lines or labels use them.
const TO_COME = ["will", "would", "goes to", "until you", "proposed"];

const says = (text: string, words: string) =>
  new RegExp(`(^|\\W)${words.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?=\\W|$)`, "i").test(text);

// Words that say the press went through: never on a card whose press never did.
const WENT = ["what was sent", "went to", "sent once", "change made", "changes made"];
const NEVER_WENT = new Set(["cancelled", "expired", "gone"]);

function expectNoneOf(kind: string, phase: string, how: string, host: HTMLElement, words: string[]) {
  const heard = { spoken: spoken(host), labels: labels(host), lines: lines(host) };
  for (const [where, said] of Object.entries(heard))
    for (const text of said) {
      const stale = [...words, ...(where === "spoken" ? [] : TO_COME)].filter((w) => says(text, w));
      expect(stale, `${kind}, ${phase} (${how}): its ${where} "${text}"`).toEqual([]);
    }
  if (!NEVER_WENT.has(phase)) return;
  for (const text of [...Object.values(heard).flat(), ...texts(host, "*")])
    expect(WENT.filter((w) => says(text, w)), `${kind}, ${phase} (${how}) says it went: "${text}"`).toEqual([]);
}

const draw = (m: Message) => {
  const View = messageViewFor(m)!;
  return <View message={m} text={m.text} streaming={false} cards={cards()} />;
};

async function settle(ms = 100) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

describe("a card once pressed", () => {
  it("has a row for every view of the message list", () => {
    const reached = new Set(KINDS.flatMap((k) => [k.pending, ...k.finished.map(([, m]) => m)]).map((m) => messageViewFor(m)));
    for (const view of registeredViews()) expect(reached.has(view), `${view.name} has no row`).toBe(true);
  });

  for (const kind of KINDS)
    it(`speaks of what became of it: ${kind.name}`, async () => {
      const first = render(draw(kind.pending));
      await settle();
      const words = pendingWords(first.host);
      first.unmount();
      for (const [phase, done] of kind.finished) {
        const drawn = render(draw(done));
        await settle();
        expectNoneOf(kind.name, phase, "drawn so", drawn.host, words);
        drawn.unmount();

        const shown = render(draw(kind.pending));
        await settle();
        shown.rerender(draw(done));
        await settle();
        expectNoneOf(kind.name, phase, "while shown", shown.host, words);
        shown.unmount();
      }
    });
});
