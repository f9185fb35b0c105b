// The Assistant page against a stand-in shell: sending (with the refusal kept beside the text), the reply
// followed by its chat id, the removal's Undo, pages of older messages; and the pure steps behind it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { AssistantPage } from "../src/assistant/AssistantPage";
import { blocksOf, isPlain, splitInlineRun } from "../src/assistant/RichText";
import { instructionLength, offers, ReplyActions, VersionSwitcher } from "../src/assistant/ReplyActions";
import { MessageList } from "../src/assistant/MessageList";
import { changedFields, type Profile } from "../src/assistant/FirstRun";
import { prependPage, ReplyStates, sortConversations, undoLeftMs, upsertMessage, type Conversation, type ConversationPage, type Message } from "../src/assistant/chatModel";
import { cleanup, render } from "./kitRender";
import { installStandInShell, type StandInShell } from "./standInShell";
import { KEY_SAVED_EVENT } from "../src/state/keySaves";

const conversation = (id: number, over: Partial<Conversation> = {}): Conversation => ({
  id, uid: `c${id}`, person: "plain", title: `Chat ${id}`, titleSet: false, createdAt: "2026-01-01 10:00:00",
  updatedAt: "2026-01-01 10:00:00", summary: "", summaryUpto: null, contextFrom: null, archived: false,
  messageCount: 0, lastMessage: null, ...over,
});
const message = (id: number, over: Partial<Message> = {}): Message => ({
  id, uid: `m${id}`, conversationId: 1, role: "user", kind: "chat", status: "complete", text: `text ${id}`,
  source: null, engine: null, error: null, errorCode: null, replyTo: null, draft: null, card: null,
  inMemory: true, inSummary: false, createdAt: "2026-01-01 10:00:00", updatedAt: "2026-01-01 10:00:00",
  payload: null, rating: null, ...over,
});

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => {});
}

function typeAndEnter(input: HTMLTextAreaElement, text: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
}

describe("the Assistant page", () => {
  let shell: StandInShell;
  const props = { onOpenPage: () => {}, focusTick: 0, openChat: { id: null, n: 0 } };

  beforeEach(() => {
    shell = installStandInShell();
    shell.answers.conversation_list = () => ({ conversations: [conversation(1), conversation(2, { updatedAt: "2026-01-02 09:00:00" })] });
  });
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
    vi.useRealTimers();
  });

  it("lists the newest first and sends typed text with the window's offset and language", async () => {
    shell.answers.assistant_send = (args) => ({
      conversation: conversation(3, { updatedAt: "2026-01-03 09:00:00" }),
      userMessage: message(10, { conversationId: 3, text: String(args.text) }),
      reply: message(11, { conversationId: 3, role: "assistant", status: "streaming", text: "" }),
      chatId: "conversations-turn-11-1", start: { accepted: true }, replaced: null,
    });
    shell.answers.conversation_get = () => ({
      conversation: conversation(3), messages: [message(10, { conversationId: 3, text: "Plan my day" }),
        message(11, { conversationId: 3, role: "assistant", status: "streaming", text: "" })],
      hasMore: false, active: { chatId: "conversations-turn-11-1", messageId: 11, mode: "reply", text: "", paused: false },
    });
    const { host } = render(<AssistantPage {...props} />);
    await settle();
    expect([...host.querySelectorAll(".as-row-title")].map((e) => e.textContent)).toEqual(["Chat 2", "Chat 1"]);

    typeAndEnter(host.querySelector("textarea")!, "Plan my day");
    await settle();
    const sent = shell.calls.find((c) => c.name === "assistant_send")!.args as Record<string, unknown>;
    expect(sent).toMatchObject({ conversationId: null, text: "Plan my day", source: "typed", tzOffsetMinutes: -new Date().getTimezoneOffset() });
    expect(host.querySelector("textarea")!.value).toBe("");

    act(() => shell.send("assistant-token", { chatId: "conversations-turn-11-1", text: "First, " }));
    act(() => shell.send("assistant-token", { chatId: "another-chat", text: "ignored" }));
    act(() => shell.send("assistant-token", { chatId: "conversations-turn-11-1", text: "water the plants." }));
    expect(host.querySelector('[data-id="11"] .as-text')!.textContent).toBe("First, water the plants.");
    expect(host.querySelector('[data-id="11"] button')!.textContent).toBe("Stop");

    act(() => shell.send("assistant-message-stored", { conversationId: 3, message: message(11, { conversationId: 3, role: "assistant", text: "First, water the plants." }) }));
    const buttons = () => [...host.querySelectorAll('[data-id="11"] button')].map((b) => b.textContent || b.getAttribute("aria-label"));
    expect(buttons()).toEqual(["Good answer", "Poor answer"]);
  });

  it("keeps the tokens and the end that come before the send's own answer", async () => {
    const user = message(20, { conversationId: 1, text: "Hi" });
    const streaming = message(21, { conversationId: 1, role: "assistant", status: "streaming", text: "" });
    shell.answers.conversation_get = () => ({ conversation: conversation(1), messages: [], hasMore: false, active: null });
    let finishFirst = false;
    shell.answers.assistant_send = () => {
      shell.send("assistant-token", { chatId: "conversations-turn-21-1", text: "Hello " });
      if (finishFirst) shell.send("assistant-message-stored", { conversationId: 1, message: { ...streaming, status: "complete", text: "Hello there." } });
      return { conversation: conversation(1), userMessage: user, reply: streaming, chatId: "conversations-turn-21-1", start: { accepted: true }, replaced: null };
    };
    const { host } = render(<AssistantPage {...props} openChat={{ id: 1, n: 1 }} />);
    await settle();
    typeAndEnter(host.querySelector("textarea")!, "Hi");
    await settle();
    act(() => shell.send("assistant-token", { chatId: "conversations-turn-21-1", text: "there." }));
    expect(host.querySelector('[data-id="21"] .as-text')!.textContent).toBe("Hello there.");

    cleanup();
    finishFirst = true;
    const again = render(<AssistantPage {...props} openChat={{ id: 1, n: 1 }} />);
    await settle();
    typeAndEnter(again.host.querySelector("textarea")!, "Hi");
    await settle();
    expect(again.host.querySelector('[data-id="21"]')!.getAttribute("data-status")).toBe("complete");
    expect(again.host.querySelector('[data-id="21"] .as-text')!.textContent).toBe("Hello there.");
  });

  it("keeps the text and shows the sentence when a send is refused", async () => {
    shell.answers.assistant_send = () => {
      throw "That message is too long for the assistant. Make it shorter, or split it in two.";
    };
    const { host } = render(<AssistantPage {...props} />);
    await settle();
    typeAndEnter(host.querySelector("textarea")!, "x".repeat(20));
    await settle();
    expect(host.querySelector(".as-composer [role=alert]")!.textContent).toBe(
      "That message is too long for the assistant. Make it shorter, or split it in two.",
    );
    expect(host.querySelector("textarea")!.value).toBe("x".repeat(20));
  });

  it("offers Undo after a removal until the backend's time is up", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(Date.parse("2026-01-02T10:00:00Z"));
    shell.answers.conversation_remove = () => ({ conversationId: 2, erased: false, undoUntil: "2026-01-02 10:02:00" });
    shell.answers.conversation_restore = () => conversation(2, { updatedAt: "2026-01-02 09:00:00" });
    const { host } = render(<AssistantPage {...props} />);
    await settle();
    const removeFirst = async () => {
      act(() => host.querySelector<HTMLButtonElement>(".as-row button[aria-label^='More']")!.click());
      act(() => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((e) => e.textContent === "Remove")!.click());
      await settle();
    };
    await removeFirst();
    expect([...host.querySelectorAll(".as-row-title")].map((e) => e.textContent)).toEqual(["Chat 1"]);
    act(() => vi.advanceTimersByTime(119_000));
    expect(host.querySelector(".as-undo")).not.toBeNull();
    act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Undo")!.click());
    await settle();
    expect(shell.calls.some((c) => c.name === "conversation_restore")).toBe(true);
    expect([...host.querySelectorAll(".as-row-title")].map((e) => e.textContent)).toEqual(["Chat 2", "Chat 1"]);

    await removeFirst();
    act(() => vi.advanceTimersByTime(120_001));
    expect(host.querySelector(".as-undo")).toBeNull();
  });
});

describe("the thread's messages", () => {
  it("draws no empty bubble for a reply stopped or failed before it wrote anything", () => {
    const messages = [
      message(1, { text: "tell me a story" }),
      message(2, { role: "assistant", status: "cancelled", text: "" }),
      message(3, { text: "again" }),
      message(4, { role: "assistant", status: "error", text: "", error: "The assistant could not answer. Please try again." }),
      message(5, { role: "assistant", status: "streaming", text: "" }),
    ];
    const { host } = render(
      <MessageList messages={messages} stream={null} hasMore={false} cards={{} as never} onOlder={() => {}} onStop={() => {}} onSafetyOkay={() => {}} closedCards={new Set()} />,
    );
    const shown = (id: number) => host.querySelector(`[data-id="${id}"]`)!;
    expect(shown(2).querySelector(".as-text")).toBeNull();
    expect(shown(4).querySelector(".as-text")).toBeNull();
    expect(shown(4).querySelector(".as-problem")?.textContent).toBe("The assistant could not answer. Please try again.");
    expect(shown(5).querySelector(".as-text .as-typing")).not.toBeNull();
    expect(shown(1).querySelector(".as-text")?.textContent).toBe("tell me a story");
  });
});

describe("the thread's scrolling", () => {
  it("follows the newest message until the person scrolls up, and keeps their place when earlier ones come in", () => {
    let height = 1000;
    const list = (messages: Message[]) => (
      <MessageList messages={messages} stream={null} hasMore={false} cards={{} as never} onOlder={() => {}} onStop={() => {}} onSafetyOkay={() => {}} closedCards={new Set()} />
    );
    const { host, rerender } = render(<div />);
    const sized = (element: HTMLElement) => {
      Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => height });
      Object.defineProperty(element, "clientHeight", { configurable: true, get: () => 400 });
    };
    rerender(list([message(5), message(6)]));
    const ol = host.querySelector("ol")!;
    sized(ol);
    height = 1200;
    rerender(list([message(5), message(6), message(7)]));
    expect(ol.scrollTop).toBe(1200);
    // The person scrolls up and asks for earlier messages: 500 pixels of them come in above.
    act(() => {
      ol.scrollTop = 100;
      ol.dispatchEvent(new Event("scroll"));
    });
    height = 1700;
    rerender(list([message(3), message(4), message(5), message(6), message(7)]));
    expect(ol.scrollTop).toBe(600);
    // A new reply while they read earlier messages does not pull them down.
    height = 1900;
    rerender(list([message(3), message(4), message(5), message(6), message(7), message(8, { role: "assistant" })]));
    expect(ol.scrollTop).toBe(600);
    // A message they send brings them back to the newest.
    height = 2000;
    rerender(list([message(3), message(4), message(5), message(6), message(7), message(8, { role: "assistant" }), message(9)]));
    expect(ol.scrollTop).toBe(2000);
  });
});

describe("what the page folds in", () => {
  it("orders the list by last change and leaves archived ones out unless asked", () => {
    const list = [conversation(1), conversation(2, { updatedAt: "2026-02-01 00:00:00" }), conversation(3, { archived: true }), conversation(4)];
    expect(sortConversations(list, false).map((c) => c.id)).toEqual([2, 4, 1]);
    expect(sortConversations(list, true).map((c) => c.id)).toEqual([2, 4, 3, 1]);
  });
  it("keeps messages in id order without doubles", () => {
    const thread = upsertMessage(upsertMessage([message(5)], message(3)), message(5, { text: "new" }));
    expect(thread.map((m) => [m.id, m.text])).toEqual([[3, "text 3"], [5, "new"]]);
    expect(prependPage(thread, [message(1), message(3)]).map((m) => m.id)).toEqual([1, 3, 5]);
  });
  it("reads a conversation's page with what was heard after the read was sent in place of what it read", () => {
    const writing = message(2, { role: "assistant", status: "streaming", text: "" });
    const active = { chatId: "c2", messageId: 2, mode: "reply", text: "", paused: false };
    const read: ConversationPage = { conversation: conversation(1), messages: [message(1), writing], hasMore: false, active };
    const replies = new ReplyStates();
    replies.heardOf(writing); // heard before the read: the read is as new
    const mark = replies.mark();
    expect(replies.page(read, mark).messages).toEqual(read.messages);
    expect(replies.page(read, mark).streamAfter(null)).toEqual(active);
    replies.heardOf(message(2, { role: "assistant", status: "complete", text: "Water the ferns." }));
    const shown = replies.page(read, mark);
    expect(shown.messages.map((m) => [m.id, m.status, m.text])).toEqual([[1, "complete", "text 1"], [2, "complete", "Water the ferns."]]);
    expect(shown.streamAfter(active)).toBeNull();
    // Another window's send stored after the read: its question and reply are kept, another conversation's not.
    replies.heardOf(message(3, { text: "And then?" }));
    replies.heardOf(message(4, { conversationId: 2 }));
    expect(replies.page(read, mark).messages.map((m) => m.id)).toEqual([1, 2, 3]);
  });
  it.each([
    ["a Continue's new chat for the read's reply", 2, true],
    ["another window's reply, stored after the read", 5, true],
    ["another window's reply, the read naming no running turn", 5, false],
  ])("keeps following %s that was heard after the read was sent", (_, followed, readNamesATurn) => {
    const active = { chatId: "c2-first", messageId: 2, mode: "reply", text: "Start with ", paused: false };
    const read: ConversationPage = { conversation: conversation(1), messages: [message(1)], hasMore: false, active: readNamesATurn ? active : null };
    const replies = new ReplyStates();
    const mark = replies.mark();
    replies.heardOf(message(followed, { role: "assistant", status: "streaming", text: "" }));
    const following = { chatId: "c-now", messageId: followed, mode: "reply", text: "Start with the ferns", paused: false };
    expect(replies.page(read, mark).streamAfter(following)).toBe(following);
  });
  it.each([
    ["two minutes ahead", "2026-01-01 10:02:00", 120_000],
    ["more than two minutes ahead", "2026-01-01 10:05:00", 120_000],
    ["passed", "2026-01-01 09:59:00", 0],
    ["unreadable", "soon", 0],
    ["none", null, 0],
  ])("an undo time %s", (_, until, left) => {
    expect(undoLeftMs(until, Date.parse("2026-01-01T10:00:00Z"))).toBe(left);
  });
});

describe("rich text", () => {
  it("leaves plain text alone and reads lists, headings and bold", () => {
    expect(isPlain("Just one line, 1. only")).toBe(true);
    expect(blocksOf("## Plan\n- water\n- feed\n\n3. three\n4. four\nafter **bold**")).toEqual([
      { kind: "p", lines: ["Plan"], bold: true },
      { kind: "ul", items: ["water", "feed"] },
      { kind: "ol", start: 3, items: ["three", "four"] },
      { kind: "p", lines: ["after **bold**"] },
    ]);
  });
  it("cuts an inline numbered run of three or more", () => {
    expect(splitInlineRun("Steps: 1. wake 2. wash 3. eat")).toEqual(["Steps:", "1. wake", "2. wash", "3. eat"]);
    expect(splitInlineRun("Do 1. this and 2. that")).toEqual(["Do 1. this and 2. that"]);
  });
});

describe("under a reply", () => {
  let shell: StandInShell;
  beforeEach(() => {
    shell = installStandInShell();
  });
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });
  const draft = (version: number, versions: number) =>
    message(7, { role: "assistant", kind: "draft", text: "Dear Ana", draft: { title: "Email to Ana", draftKind: "email", version, versions } });

  it("switches versions within their range", () => {
    const chosen: number[] = [];
    const { host } = render(<VersionSwitcher shown={2} count={3} onChoose={(n) => chosen.push(n)} />);
    expect(host.textContent).toContain("2 of 3");
    act(() => host.querySelector<HTMLButtonElement>('[aria-label="Earlier version"]')!.click());
    act(() => host.querySelector<HTMLButtonElement>('[aria-label="Later version"]')!.click());
    expect(chosen).toEqual([1, 3]);
    cleanup();
    const first = render(<VersionSwitcher shown={1} count={2} onChoose={() => {}} />);
    expect(first.host.querySelector<HTMLButtonElement>('[aria-label="Earlier version"]')!.disabled).toBe(true);
    expect(render(<VersionSwitcher shown={1} count={1} onChoose={() => {}} />).host.textContent).toBe("");
  });

  it("starts a reply the busy computer held back anyway when the person asks", async () => {
    const held = message(7, { role: "assistant", status: "error", text: "", errorCode: "busy",
      error: "The computer is busy right now. I will wait, or you can start anyway." });
    shell.answers.message_retry = () => ({ message: { ...held, status: "streaming", error: null, errorCode: null }, chatId: "conversations-tool-7-1", start: null, mode: "replace" });
    const { host } = render(<ReplyActions message={held} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} />);
    const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "Start anyway")!;
    act(() => button.click());
    await act(async () => {});
    expect(shell.calls.find((c) => c.name === "message_retry")!.args).toMatchObject({ messageId: 7, startAnyway: true });
  });

  it("counts the instruction as the backend does and holds back one that is too long", async () => {
    expect(instructionLength("  a   b  ")).toBe(3);
    expect(instructionLength("é".repeat(300))).toBe(300);
    const { host } = render(<ReplyActions message={draft(1, 1)} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} />);
    const field = host.querySelector<HTMLInputElement>('[aria-label="How to change it"]')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const type = (text: string) =>
      act(() => {
        setter.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("x ".repeat(150) + "yy");
    expect(host.textContent).toContain("Keep the change to a short sentence.");
    act(() => field.form!.requestSubmit());
    expect(shell.calls.some((c) => c.name === "message_redo")).toBe(false);
    type("x".repeat(300));
    expect(host.textContent).not.toContain("Keep the change");
    shell.answers.message_redo = () => ({ message: draft(1, 1), chatId: "conversations-turn-7-3", start: { accepted: true }, mode: "version" });
    act(() => field.form!.requestSubmit());
    await act(async () => {});
    expect(shell.calls.find((c) => c.name === "message_redo")!.args).toMatchObject({ messageId: 7, instruction: "x".repeat(300), tone: null });
  });

  it.each([
    ["a partial answer", { status: "partial" }, { retry: true, startAnyway: false, continue: true, rate: false, versions: false }],
    ["a failed one without text", { status: "error", text: "" }, { retry: true, startAnyway: false, continue: false, rate: false, versions: false }],
    ["one the busy computer held back", { status: "error", text: "", errorCode: "busy" }, { retry: true, startAnyway: true, continue: false, rate: false, versions: false }],
    ["a finished answer", {}, { retry: false, startAnyway: false, continue: false, rate: true, versions: false }],
    ["a finished draft", { kind: "draft", draft: { title: "t", draftKind: "text", version: 1, versions: 1 } }, { retry: false, startAnyway: false, continue: false, rate: true, versions: true }],
    ["a notice", { kind: "notice", status: "partial" }, { retry: false, startAnyway: false, continue: false, rate: false, versions: false }],
    // Sending the same conversation again cannot succeed: only a new chat (or a shorter one) can.
    ["one too long for the model", { status: "partial", errorCode: "tooLong" }, { retry: false, startAnyway: false, continue: false, rate: false, versions: false }],
    ["a request the engine cannot read", { status: "error", text: "", errorCode: "request" }, { retry: false, startAnyway: false, continue: false, rate: false, versions: false }],
  ])("offers for %s", (_, over, expected) => {
    expect(offers(message(1, { role: "assistant", ...(over as Partial<Message>) }))).toEqual(expected);
  });

  it("shows the next step for a reply refused for a missing model, and Retry once the model is there", async () => {
    const model = { code: "model", message: "The AI model is not on this computer yet.", nextStep: "Download it on the AI Models page." };
    let missing = [model];
    shell.answers.assistant_status = () => ({ engineKind: "local", missing });
    const opened: string[] = [];
    const refused = message(8, { role: "assistant", status: "error", text: "", error: model.message, errorCode: "model" });
    const { host } = render(<ReplyActions message={refused} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} onOpenPage={(page) => opened.push(page)} />);
    const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
    expect(buttons()).not.toContain("Retry");  // not before the status says whether retrying can help
    await settle();
    expect(host.textContent).toContain("Download it on the AI Models page.");
    expect(buttons()).toEqual(["Open AI Models"]);
    act(() => [...host.querySelectorAll("button")][0].click());
    expect(opened).toEqual(["models"]);

    missing = [];
    act(() => shell.send("model-done", {}));
    await settle();
    expect(host.textContent).not.toContain("Download it");
    expect(buttons()).toEqual(["Retry"]);
  });

  it("offers the Cloud page for a key the provider rejected, and Retry only once a key is saved since", async () => {
    shell.answers.assistant_status = () => ({ engineKind: "cloud", missing: [] });
    const opened: string[] = [];
    const rejected = message(9, { role: "assistant", status: "error", text: "", errorCode: "keyRejected", updatedAt: "2026-01-01 10:00:00",
      engine: "openai", error: "OpenAI rejected the saved API key (401). The Assistant could not answer. Check the key on the Cloud page." });
    const { host } = render(<ReplyActions message={rejected} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} onOpenPage={(page) => opened.push(page)} />);
    const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
    await settle();
    expect(buttons()).toEqual(["Open Cloud"]);
    act(() => [...host.querySelectorAll("button")][0].click());
    expect(opened).toEqual(["cloud"]);

    // The backend tells every window of a key saved, in whichever window it was saved; only a key of the provider
    // that rejected this one can help it.
    for (const [saved, shown] of [[{ provider: "groq" }, ["Open Cloud"]], [{}, ["Open Cloud"]], [{ provider: "openai" }, ["Retry"]]] as const) {
      act(() => shell.send(KEY_SAVED_EVENT, saved));
      expect(buttons(), JSON.stringify(saved)).toEqual(shown);
    }
  });

  it("offers a new chat, and nothing else, for a conversation too long for the model", async () => {
    const tooLong = message(11, { role: "assistant", status: "error", text: "", errorCode: "tooLong",
      error: "This conversation is too long for the assistant. Start a new one, or make it shorter." });
    let fresh = 0;
    const { host } = render(<ReplyActions message={tooLong} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} onOpenPage={() => {}} onNewChat={() => fresh++} />);
    await settle();
    const buttons = [...host.querySelectorAll("button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["New chat"]);
    act(() => buttons[0].click());
    expect(fresh).toBe(1);
  });

  it("offers Settings for History or a file that may not go to a cloud engine, and Retry once it runs here", async () => {
    let engineKind = "cloud";
    shell.answers.assistant_status = () => ({ engineKind, missing: [] });
    const opened: string[] = [];
    const refused = message(12, { role: "assistant", status: "error", text: "", errorCode: "historyStaysHere",
      error: "Your History and notes stay on this computer, so they cannot go to a cloud engine. Switch the Assistant to this computer to use them." });
    const { host } = render(<ReplyActions message={refused} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} onOpenPage={(page) => opened.push(page)} />);
    const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
    await settle();
    expect(buttons()).toEqual(["Open Settings"]);
    act(() => [...host.querySelectorAll("button")][0].click());
    expect(opened).toEqual(["settings"]);

    engineKind = "local";
    act(() => shell.send("assistant-engine", "local"));
    await settle();
    expect(buttons()).toEqual(["Retry"]);
  });

  it("shows the lock's way on for an answer Offline Lock cut, and Retry and Continue once the lock is off", async () => {
    const lock = { code: "offlineLock", message: "Offline Lock is on, so the Assistant cannot use Groq.",
      nextStep: "Turn off Offline Lock in Settings, or switch the Assistant to this computer." };
    let missing = [lock];
    shell.answers.assistant_status = () => ({ engineKind: "cloud", missing });
    const cut = message(10, { role: "assistant", status: "partial", text: "Water the ferns first,", errorCode: "offlineLock", error: lock.message });
    const { host } = render(<ReplyActions message={cut} onPut={() => {}} onStream={() => {}} replies={new ReplyStates()} onOpenPage={() => {}} />);
    const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);
    await settle();
    expect(host.textContent).toContain(lock.nextStep);
    expect(buttons()).toEqual(["Open Settings"]);

    missing = [];
    act(() => shell.send("offline-lock", false));
    await settle();
    expect(host.textContent).not.toContain(lock.nextStep);
    expect(buttons()).toEqual(["Retry", "Continue"]);
  });
});

describe("quick-ask pin marks and the first run", () => {
  let shell: StandInShell;
  beforeEach(() => {
    shell = installStandInShell();
    shell.answers.conversation_list = () => ({ conversations: [conversation(1), conversation(2)] });
  });
  afterEach(() => {
    cleanup();
    delete window.__voxmereShell;
  });

  it("marks the pinned chat and follows the pin when it changes", async () => {
    let pinned: number | null = 1;
    shell.answers.assistant_quick_state = () => ({ pinnedId: pinned });
    const { host } = render(<AssistantPage onOpenPage={() => {}} focusTick={0} openChat={{ id: null, n: 0 }} />);
    await settle();
    const marked = () => [...host.querySelectorAll(".as-row")].filter((r) => r.querySelector(".as-pin")).map((r) => r.querySelector(".as-row-title")!.textContent);
    expect(marked()).toEqual(["Chat 1"]);
    pinned = 2;
    act(() => shell.send("assistant-quick-changed", { pinnedId: 2 }));
    await settle();
    expect(marked()).toEqual(["Chat 2"]);
  });

  it("says where the assistant runs on its first screen", async () => {
    const profile: Profile = { name: "Nelka", picture: "", pictureData: null, role: null, about: "", howIWork: "", firstRunDone: false,
      personName: null, roles: [], limits: { name: 24, about: 280, howIWork: 140 } };
    shell.answers.profile_get = () => profile;
    for (const [status, line] of [
      [{ engineKind: "local", provider: null }, "It answers questions, plans your day and writes for you, on this computer."],
      [{ engineKind: "cloud", provider: "Groq" }, "It answers questions, plans your day and writes for you, in the cloud through Groq."],
    ] as const) {
      shell.answers.assistant_status = () => status;
      const { host } = render(<AssistantPage onOpenPage={() => {}} focusTick={0} openChat={{ id: null, n: 0 }} />);
      await settle();
      expect(host.querySelector(".as-first-run p")!.textContent).toBe(line);
      cleanup();
    }
  });

  it("saves only what the person changed", () => {
    const profile: Profile = { name: "Nelka", picture: "", pictureData: null, role: null, about: "", howIWork: "", firstRunDone: false,
      personName: null, roles: [], limits: { name: 24, about: 280, howIWork: 140 } };
    expect(changedFields(profile, { name: "Nelka", role: "student", about: "", howIWork: "Mornings" })).toEqual({ role: "student", howIWork: "Mornings" });
  });
});
