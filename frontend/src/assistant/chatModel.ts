// What the Assistant page knows of the backend's conversations, and the pure steps that fold its answers and
// events into what the page shows: the list newest first, a thread's pages, the reply being streamed by chat id.

export interface LastMessage {
  role: string;
  kind: string;
  text: string;
  createdAt: string;
}

export interface Conversation {
  id: number;
  uid: string;
  person: string;
  title: string;
  titleSet: boolean;
  createdAt: string;
  updatedAt: string;
  summary: string;
  summaryUpto: number | null;
  contextFrom: number | null;
  archived: boolean;
  messageCount: number;
  lastMessage: LastMessage | null;
}

export interface DraftPart {
  title: string;
  draftKind: string;
  version: number;
  versions: number;
}

export interface Message {
  id: number;
  uid: string;
  conversationId: number;
  role: string;
  kind: string;
  status: string;
  text: string;
  source: string | null;
  engine: string | null;
  error: string | null;
  errorCode: string | null;
  replyTo: number | null;
  draft: DraftPart | null;
  card: unknown;
  inMemory: boolean;
  inSummary: boolean;
  createdAt: string;
  updatedAt: string;
  payload: unknown;
  rating: string | null;
}

export interface ActiveTurn {
  chatId: string;
  messageId: number;
  mode: string;
  text: string;
  paused: boolean;
}

export interface ConversationPage {
  conversation: Conversation;
  messages: Message[];
  hasMore: boolean;
  active: ActiveTurn | null;
}

export interface StartReply {
  accepted: boolean;
  state?: string;
  code?: string | null;
  message?: string | null;
  nextStep?: string | null;
}

export interface SendReply {
  conversation: Conversation;
  userMessage: Message;
  reply: Message;
  chatId: string | null;
  start: StartReply | null;
  replaced: { chatId: string; messageId: number } | null;
}

export interface Helpline {
  name?: string;
  number?: string;
  note?: string;
  kind?: string;
  emergency?: boolean;
}

export interface SafetyCardData {
  heading: string;
  body: string;
  lines: Helpline[];
  danger: string;
  pleaseCall: string;
  someoneElse: string | null;
  moreNumbers: string;
  directoryUrl: string;
  imOkay: string;
  pausedNote: string;
  region: string;
  regions: { code: string; name: string }[];
}

export interface RemovedConversation {
  conversationId: number;
  erased: boolean;
  undoUntil: string | null;
}

/** The reply being written: the message it fills and the text so far, keyed by the lane's chat id. */
export interface Stream {
  chatId: string;
  messageId: number;
  mode: string;
  text: string;
  paused: boolean;
}

export const PAGE_SIZE = 40;
export const UNDO_MS = 120_000;

/** The list newest first (by last change, then id), without archived ones unless asked for. */
export function sortConversations(list: readonly Conversation[], withArchived: boolean): Conversation[] {
  return list
    .filter((c) => withArchived || !c.archived)
    .slice()
    .sort((a, b) => (a.updatedAt === b.updatedAt ? b.id - a.id : a.updatedAt < b.updatedAt ? 1 : -1));
}

/** A conversation added or replaced in the list. */
export function upsertConversation(list: readonly Conversation[], next: Conversation): Conversation[] {
  const rest = list.filter((c) => c.id !== next.id);
  return [next, ...rest];
}

/** A stored message put into the thread in id order, replacing an earlier copy of itself. */
export function upsertMessage(list: readonly Message[], next: Message): Message[] {
  const at = list.findIndex((m) => m.id === next.id);
  if (at >= 0) return list.map((m, i) => (i === at ? next : m));
  const out = [...list, next];
  out.sort((a, b) => a.id - b.id);
  return out;
}

/** An older page put in front of what is shown, without doubles. */
export function prependPage(list: readonly Message[], older: readonly Message[]): Message[] {
  const known = new Set(list.map((m) => m.id));
  return [...older.filter((m) => !known.has(m.id)), ...list];
}

/** The stream after a token event; events of other chats leave it. */
export function streamWithToken(stream: Stream | null, chatId: string, text: string): Stream | null {
  if (!stream || stream.chatId !== chatId) return stream;
  return { ...stream, text: stream.text + text };
}

/** The text shown for a message: the streamed text while its reply is written, else the stored text. */
export function shownText(message: Message, stream: Stream | null): string {
  if (stream && stream.messageId === message.id) return stream.text;
  return message.text;
}

/**
 * The message that is still being written, if any, as a stream to follow. A tool turn streams no text of its own,
 * but it is followed too, so that Stop reaches it by its chat id.
 */
export function streamFromActive(active: ActiveTurn | null): Stream | null {
  return active ? { ...active } : null;
}

/** A removal's undo stays on offer until the backend's time, and never longer than two minutes. */
export function undoLeftMs(undoUntil: string | null, now: number): number {
  if (!undoUntil) return 0;
  const until = Date.parse(undoUntil.replace(" ", "T") + "Z");
  if (Number.isNaN(until)) return 0;
  return Math.max(0, Math.min(UNDO_MS, until - now));
}


/**
 * The streamed text of the most recent chats, kept from their first token, so that a reply whose chat id the page
 * learns only from a command's answer loses none of the tokens that came before that answer.
 */
export class EarlyTokens {
  private texts = new Map<string, string>();
  constructor(private readonly most = 8) {}
  add(chatId: string, text: string): void {
    const before = this.texts.get(chatId) ?? "";
    this.texts.delete(chatId);
    this.texts.set(chatId, before + text);
    while (this.texts.size > this.most) this.texts.delete(this.texts.keys().next().value as string);
  }
  /** The stream with what already arrived for its chat after its own text. */
  start(stream: Stream): Stream {
    return { ...stream, text: stream.text + (this.texts.get(stream.chatId) ?? "") };
  }
}

/**
 * What the page has heard of each reply's state, in the order the events came. A command that starts a reply
 * answers with it, and on a busy machine the reply's own events can overtake that answer, or the answer of a read
 * of its conversation: an answer older than what was heard must not put a reply back to "streaming" nor follow
 * a stream that is over.
 */
export class ReplyStates {
  private heard = 0;
  private states = new Map<number, { message: Message; at: number }>();
  /** One stored state of a message, as its event came. */
  heardOf(message: Message): void {
    this.heard += 1;
    this.states.set(message.id, { message, at: this.heard });
  }
  /** A mark to take before a command is sent. */
  mark(): number {
    return this.heard;
  }
  /** Whether the last state heard of the reply is an end. */
  ended(id: number): boolean {
    const state = this.states.get(id);
    return !!state && state.message.status !== "streaming";
  }
  /** The reply as last heard, when that was after `mark`: newer than a command's answer sent since. */
  heardSince(id: number, mark: number): Message | null {
    const state = this.states.get(id);
    return state && state.at > mark ? state.message : null;
  }
  /** Whether the reply's end was heard after `mark`: the command's answer is then older than the screen. */
  endedSince(id: number, mark: number): boolean {
    const since = this.heardSince(id, mark);
    return !!since && since.status !== "streaming";
  }
  /**
   * A conversation's page read since `mark`, with what was heard since in place of what it read: newer states of
   * its messages, and the conversation's messages stored after the read (another window's send, say). Its
   * `streamAfter` gives the stream to follow from the one followed now: a reply heard since the read was sent is
   * newer than the read's running turn, so the stream the window took up for it meanwhile (a Retry's or a
   * Continue's new chat, another window's send) stays, and none follows a reply whose end was heard.
   */
  page(page: ConversationPage, mark: number): { messages: Message[]; streamAfter(current: Stream | null): Stream | null } {
    const oldest = page.messages[0]?.id ?? 0;
    let messages = page.messages.map((message) => this.heardSince(message.id, mark) ?? message);
    for (const { message, at } of this.states.values())
      if (at > mark && message.conversationId === page.conversation.id && message.id > oldest)
        messages = upsertMessage(messages, message);
    const read = streamFromActive(page.active);
    const streamAfter = (current: Stream | null): Stream | null => {
      if (current && this.heardSince(current.messageId, mark) && !this.ended(current.messageId)) return current;
      if (read && this.heardSince(read.messageId, mark)) return this.ended(read.messageId) ? null : current;
      return read;
    };
    return { messages, streamAfter };
  }
}

const STEP_LABELS: Record<string, string> = {
  understanding: "Understanding…",
  reading: "Reading…",
  looking: "Looking…",
  writing: "Writing…",
};

/** What a reply that a tool turn writes shows while it works: its step, from its payload {step}. */
export function stepLabel(message: Message): string {
  const step = message.payload && typeof message.payload === "object" ? (message.payload as { step?: unknown }).step : null;
  return (typeof step === "string" && STEP_LABELS[step]) || "Writing…";
}

/** The message with the step a tool turn reported. */
export function withStep(message: Message, step: string): Message {
  const payload = message.payload && typeof message.payload === "object" ? message.payload : {};
  return { ...message, payload: { ...payload, step } };
}
