// The quick-ask box of the floating icon's assistant card: the thread of the pinned chat, else of the current quick
// chat, with its composer; "New chat" starts a fresh quick chat and "Open the full chat" opens it on the
// Assistant page. It reloads when the pin changes or its conversation is removed. A read of the conversation to
// show asked before another window pinned another one is left out (the read that pin brought shows), and a rename
// or a new style heard since a read was asked stays on the heading.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../kit";
import { useBackendEvent } from "../frame/useBackendEvent";
import { useEventOrder } from "../frame/useEventOrder";
import { plainSentence } from "../tasks/plainSentence";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";
import { commandCards, type CardActions } from "./cards";
import {
  streamWithToken,
  upsertMessage,
  type Conversation,
  type ConversationPage,
  type Message,
  type SendReply,
  EarlyTokens,
  ReplyStates,
  type Stream,
} from "./chatModel";
import { Composer } from "./Composer";
import { MessageActions } from "./MessageActions";
import { MessageList } from "./MessageList";
import "./results/register";
import { useOthersTurn } from "./useOthersTurn";
import { useToolSteps } from "./useToolSteps";
import "./assistant.css";

const QUICK_PAGE = 20;
/** The order's key of the pin, beside the conversations' ids. */
const PIN = "pin";

/** A card's link or a failed reply's way on: the main window on that page; this window closes, as for the full chat. */
function openPage(page: string) {
  void invoke("assistant_card_open_page", { page }).catch(() => {});
}

export interface QuickAskProps {
  openToken: number;
  onLoaded(): void;
}

export function QuickAsk({ openToken, onLoaded }: QuickAskProps) {
  const [conversation, setConversation] = useState<Conversation | null>(null);
  const [messages, setMessages] = useState<Message[]>([]);
  const [stream, setStream] = useState<Stream | null>(null);
  const streamRef = useRef(stream);
  streamRef.current = stream;
  const [problem, setProblem] = useState<string | null>(null);
  const idRef = useRef<number | null>(null);
  const early = useRef(new EarlyTokens());
  const replies = useRef(new ReplyStates());
  const loadedRef = useRef(onLoaded);
  loadedRef.current = onLoaded;

  const order = useEventOrder();
  const heardOf = useRef(new Map<number, Conversation>());

  /** Shows `target` as read at `mark`, or as an event told of it since. */
  const show = useCallback(async (target: Conversation, mark: number) => {
    idRef.current = target.id;
    setConversation(order.heardSince(target.id, mark) ? (heardOf.current.get(target.id) ?? target) : target);
    try {
      const mark = replies.current.mark();
      const page = await invoke<ConversationPage>("conversation_get", { conversationId: target.id, limit: QUICK_PAGE });
      if (idRef.current !== target.id) return;
      const shown = replies.current.page(page, mark);
      setMessages(shown.messages);
      setStream((current) => shown.streamAfter(current));
    } catch {
      setMessages([]);
    }
  }, [order]);

  /** Reads the conversation to show and shows it, unless the pin changed since the read was asked. */
  const showRead = useCallback(
    async (read: () => Promise<{ conversation: Conversation; pinned: boolean }>) => {
      const newest = order.ask(PIN);
      const mark = order.mark();
      const target = await read();
      if (newest()) await show(target.conversation, mark);
    },
    [order, show],
  );

  const load = useCallback(async () => {
    setProblem(null);
    try {
      await showRead(() => invoke<{ conversation: Conversation; pinned: boolean }>("assistant_quick_target"));
    } catch (reason) {
      setProblem(plainSentence(reason, "The Assistant could not be reached."));
    } finally {
      loadedRef.current();
    }
  }, [showRead]);

  useEffect(() => {
    if (openToken) void load();
  }, [openToken, load]);

  useBackendEvent("assistant-quick-changed", () => {
    order.heard(PIN);
    void load();
  });
  useBackendEvent<{ conversation: Conversation }>("assistant-conversation-updated", ({ conversation }) => {
    order.heard(conversation.id);
    heardOf.current.set(conversation.id, conversation);
    if (conversation.id === idRef.current) setConversation(conversation);
  });
  useBackendEvent<{ conversationId: number }>("assistant-conversation-removed", ({ conversationId }) => {
    if (conversationId === idRef.current) void load();
  });
  useBackendEvent<{ conversationId: number; message: Message }>("assistant-message-stored", ({ conversationId, message }) => {
    replies.current.heardOf(message);
    if (conversationId !== idRef.current) return;
    setMessages((list) => upsertMessage(list, message));
    setStream((s) => (s && s.messageId === message.id && message.status !== "streaming" ? null : s));
  });
  useToolSteps(idRef, setMessages, setStream, early, replies);
  useOthersTurn(idRef, streamRef, setStream, replies);
  useBackendEvent<{ chatId: string; text: string }>("assistant-token", ({ chatId, text }) => {
    const piece = typeof text === "string" ? text : "";
    early.current.add(chatId, piece);
    setStream((s) => streamWithToken(s, chatId, piece));
  });

  const send = async (text: string, fileIds: string[]): Promise<string | null> => {
    const mark = replies.current.mark();
    try {
      const reply = await invoke<SendReply>("assistant_send", {
        conversationId: idRef.current,
        text,
        source: "typed",
        tzOffsetMinutes: offsetMinutes(),
        locale: navigator.language || null,
        fileIds: fileIds.length ? fileIds : null,
      });
      const shown = replies.current.heardSince(reply.reply.id, mark) ?? reply.reply;
      setMessages((list) => upsertMessage(upsertMessage(list, reply.userMessage), shown));
      if (reply.chatId && shown.status === "streaming")
        setStream(early.current.start({ chatId: reply.chatId, messageId: reply.reply.id, mode: "reply", text: "", paused: false }));
      return null;
    } catch (reason) {
      return plainSentence(reason, "The message could not be sent. Try again.");
    }
  };

  const newChat = async () => {
    try {
      await showRead(() => invoke<{ conversation: Conversation; pinned: boolean }>("assistant_quick_new"));
    } catch (reason) {
      setProblem(plainSentence(reason, "A new chat could not be started."));
    }
  };

  const put = (message: Message) => setMessages((list) => upsertMessage(list, message));
  // The cards send their commands as the main window's do; their links open the main window's pages.
  const cards = useMemo<CardActions>(
    () => ({ openTasks: () => openPage("tasks"), openPage, ...commandCards(() => idRef.current, put) }),
    [],
  );

  return (
    <div className="ta-card as-quick">
      <div className="as-quick-head">
        <strong>{conversation?.title ?? ""}</strong>
        <Button size="sm" variant="quiet" onClick={() => void newChat()}>
          New chat
        </Button>
        <Button
          size="sm"
          variant="quiet"
          onClick={() => void invoke("assistant_card_open_chat", { conversationId: idRef.current }).catch(() => {})}
        >
          Open the full chat
        </Button>
      </div>
      {problem && <div className="as-problem">{problem}</div>}
      <div className="pa-thread">
        <MessageList
          messages={messages}
          stream={stream}
          hasMore={false}
          cards={cards}
          onOlder={() => {}}
          onStop={() => stream && void invoke("assistant_chat_cancel", { chatId: stream.chatId }).catch(() => {})}
          closedCards={new Set()}
          onSafetyOkay={() => {}}
          below={(message) => (
            <MessageActions
              message={message}
              onPut={put}
              onStream={(next) => setStream(early.current.start(next))}
              replies={replies.current}
              onOpenPage={openPage}
              onNewChat={() => void newChat()}
            />
          )}
        />
      </div>
      <Composer busy={conversation === null} onSend={send} />
    </div>
  );
}
