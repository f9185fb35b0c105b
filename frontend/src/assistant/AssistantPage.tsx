// The Assistant page: the conversations (newest first; archived ones on request; rename, archive, remove with
// Undo for two minutes) beside the open conversation, read in pages of 40 and following a reply that is still
// being written. Stored messages and conversations arrive as events; the streamed text comes by chat id.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button, EmptyState, OverflowMenu, PageHeader, cx } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { useBackendEvent } from "../frame/useBackendEvent";
import { keepHeard, useEventOrder } from "../frame/useEventOrder";
import { plainSentence } from "../tasks/plainSentence";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";
import "./AgentCard";
import { mainWindowCards } from "./cards";
import {
  PAGE_SIZE,
  prependPage,
  sortConversations,
  streamWithToken,
  undoLeftMs,
  upsertConversation,
  upsertMessage,
  type Conversation,
  type ConversationPage,
  type Message,
  type RemovedConversation,
  type SendReply,
  EarlyTokens,
  ReplyStates,
  type Stream,
} from "./chatModel";
import { Composer } from "./Composer";
import { ConversationTools } from "./ConversationTools";
import { FirstRun, type Profile } from "./FirstRun";
import { MessageList } from "./MessageList";
import { MessageActions } from "./MessageActions";
import { TipLine } from "./TipLine";
import { useOthersTurn } from "./useOthersTurn";
import { useToolSteps } from "./useToolSteps";
import "./assistant.css";
import "./cards/ProposalCard";
import "./cards/QuestionCard";
import "./results/register";

const NARROW_PX = 720;

interface Removal {
  conversation: Conversation;
  until: number;
}

export type AssistantPageProps = Pick<PageContext, "onOpenPage" | "focusTick" | "openChat">;

function useNarrow(root: React.RefObject<HTMLElement | null>): boolean {
  const [narrow, setNarrow] = useState(false);
  useEffect(() => {
    const element = root.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => setNarrow(entry.contentRect.width < NARROW_PX));
    observer.observe(element);
    return () => observer.disconnect();
  }, [root]);
  return narrow;
}

export function AssistantPage({ onOpenPage, focusTick, openChat }: AssistantPageProps) {
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [withArchived, setWithArchived] = useState(false);
  const [openId, setOpenId] = useState<number | null>(null);
  const [messages, setMessages] = useState<Message[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [stream, setStream] = useState<Stream | null>(null);
  const streamRef = useRef(stream);
  streamRef.current = stream;
  const [renaming, setRenaming] = useState<{ id: number; title: string; problem: string | null } | null>(null);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [closedCards, setClosedCards] = useState<ReadonlySet<number>>(new Set());
  const [profile, setProfile] = useState<Profile | null>(null);
  const [pinnedId, setPinnedId] = useState<number | null>(null);
  const root = useRef<HTMLElement>(null);
  const narrow = useNarrow(root);
  const early = useRef(new EarlyTokens());
  const replies = useRef(new ReplyStates());
  const openRef = useRef(openId);
  openRef.current = openId;

  // Each conversation and the pin are also set by events (another window's rename, style or pin): an answer keeps
  // the newer word of an event heard after its ask.
  const conversationOrder = useEventOrder();
  const pinOrder = useEventOrder();
  const answerFor = useCallback(
    (id: number) => {
      const newest = conversationOrder.ask(id);
      return (next: Conversation) => newest() && setConversations((list) => upsertConversation(list, next));
    },
    [conversationOrder],
  );
  const pinAnswer = useCallback(() => {
    const newest = pinOrder.ask();
    return (pinned: number | null) => newest() && setPinnedId(pinned);
  }, [pinOrder]);

  const loadList = useCallback(() => {
    const mark = conversationOrder.mark();
    invoke<{ conversations: Conversation[] }>("conversation_list", { includeArchived: withArchived }).then(
      (answer) => setConversations((held) => keepHeard(answer.conversations, held, (c) => c.id, conversationOrder, mark)),
      () => {},
    );
  }, [withArchived, conversationOrder]);

  const loadThread = useCallback((id: number) => {
    const mark = replies.current.mark();
    const take = answerFor(id);
    invoke<ConversationPage>("conversation_get", { conversationId: id, limit: PAGE_SIZE }).then(
      (page) => {
        if (openRef.current !== id) return;
        const shown = replies.current.page(page, mark);
        setMessages(shown.messages);
        setHasMore(page.hasMore);
        setStream((current) => shown.streamAfter(current));
        take(page.conversation);
      },
      (reason) => setProblem(plainSentence(reason, "That conversation could not be read.")),
    );
  }, [answerFor]);

  const loadPin = useCallback(() => {
    const take = pinAnswer();
    invoke<{ pinnedId: number | null }>("assistant_quick_state").then((state) => take(state.pinnedId), () => {});
  }, [pinAnswer]);

  useEffect(loadList, [loadList, focusTick]);
  useEffect(loadPin, [loadPin, focusTick]);
  useEffect(() => {
    invoke<Profile>("profile_get").then(setProfile, () => {});
  }, []);
  useBackendEvent<{ pinnedId?: unknown } | null>("assistant-quick-changed", (state) => {
    const pinned = state?.pinnedId;
    if (typeof pinned !== "number" && pinned !== null) return loadPin();
    pinOrder.heard();
    setPinnedId(pinned);
  });
  useEffect(() => {
    if (openChat.n > 0) setOpenId(openChat.id);
  }, [openChat]);
  useEffect(() => {
    setMessages([]);
    setHasMore(false);
    setStream(null);
    setProblem(null);
    if (openId !== null) loadThread(openId);
  }, [openId, loadThread]);

  const older = () => {
    if (openId === null || messages.length === 0) return;
    invoke<ConversationPage>("conversation_get", { conversationId: openId, beforeId: messages[0].id, limit: PAGE_SIZE }).then(
      (page) => {
        if (openRef.current !== openId) return;
        setMessages((list) => prependPage(list, page.messages));
        setHasMore(page.hasMore);
      },
      () => {},
    );
  };

  useBackendEvent<{ conversation: Conversation }>("assistant-conversation-updated", ({ conversation }) => {
    conversationOrder.heard(conversation.id);
    setConversations((list) => upsertConversation(list, conversation));
  });
  useBackendEvent<{ conversationId: number; message: Message }>("assistant-message-stored", ({ conversationId, message }) => {
    replies.current.heardOf(message);
    if (conversationId !== openRef.current) return;
    setMessages((list) => upsertMessage(list, message));
    setStream((s) => (s && s.messageId === message.id && message.status !== "streaming" ? null : s));
  });
  useToolSteps(openRef, setMessages, setStream, early, replies);
  useOthersTurn(openRef, streamRef, setStream, replies);
  useBackendEvent<RemovedConversation>("assistant-conversation-removed", ({ conversationId }) => {
    conversationOrder.heard(conversationId);
    setConversations((list) => list.filter((c) => c.id !== conversationId));
    if (openRef.current === conversationId) setOpenId(null);
  });
  useBackendEvent<{ chatId: string; text: string }>("assistant-token", ({ chatId, text }) => {
    const piece = typeof text === "string" ? text : "";
    early.current.add(chatId, piece);
    setStream((s) => streamWithToken(s, chatId, piece));
  });
  useBackendEvent<{ chatId: string }>("assistant-paused", ({ chatId }) =>
    setStream((s) => (s && s.chatId === chatId ? { ...s, paused: true } : s)),
  );
  useBackendEvent<{ chatId: string }>("assistant-resumed", ({ chatId }) =>
    setStream((s) => (s && s.chatId === chatId ? { ...s, paused: false } : s)),
  );

  // An Undo on offer ends by itself when its time is up.
  useEffect(() => {
    if (!removal) return;
    const timer = window.setTimeout(() => setRemoval(null), Math.max(0, removal.until - Date.now()));
    return () => window.clearTimeout(timer);
  }, [removal]);

  const send = async (text: string, fileIds: string[]): Promise<string | null> => {
    const mark = replies.current.mark();
    const conversationMark = conversationOrder.mark();
    try {
      const reply = await invoke<SendReply>("assistant_send", {
        conversationId: openId,
        text,
        source: "typed",
        tzOffsetMinutes: offsetMinutes(),
        locale: navigator.language || null,
        fileIds: fileIds.length ? fileIds : null,
      });
      if (!conversationOrder.heardSince(reply.conversation.id, conversationMark))
        setConversations((list) => upsertConversation(list, reply.conversation));
      if (openRef.current !== reply.conversation.id) {
        openRef.current = reply.conversation.id;
        setOpenId(reply.conversation.id);
      }
      const shown = replies.current.heardSince(reply.reply.id, mark) ?? reply.reply;
      setMessages((list) => upsertMessage(upsertMessage(list, reply.userMessage), shown));
      if (reply.chatId && shown.status === "streaming")
        setStream(early.current.start({ chatId: reply.chatId, messageId: reply.reply.id, mode: "reply", text: "", paused: false }));
      return null;
    } catch (reason) {
      return plainSentence(reason, "The message could not be sent. Try again.");
    }
  };

  const stop = () => {
    if (stream) void invoke("assistant_chat_cancel", { chatId: stream.chatId }).catch(() => {});
  };

  const newChat = () => {
    invoke<Conversation>("conversation_new", {}).then(
      (conversation) => {
        setConversations((list) => upsertConversation(list, conversation));
        setOpenId(conversation.id);
      },
      (reason) => setProblem(plainSentence(reason, "A new conversation could not be started.")),
    );
  };

  const archive = (conversation: Conversation) => {
    const take = answerFor(conversation.id);
    invoke<Conversation>("conversation_archive", { conversationId: conversation.id, archived: !conversation.archived }).then(
      take,
      (reason) => setProblem(plainSentence(reason, "That conversation could not be archived.")),
    );
  };

  const remove = (conversation: Conversation) => {
    invoke<RemovedConversation>("conversation_remove", { conversationId: conversation.id }).then(
      (removed) => {
        setConversations((list) => list.filter((c) => c.id !== conversation.id));
        if (openRef.current === conversation.id) setOpenId(null);
        const left = undoLeftMs(removed.undoUntil, Date.now());
        if (!removed.erased && left > 0) setRemoval({ conversation, until: Date.now() + left });
      },
      (reason) => setProblem(plainSentence(reason, "That conversation could not be removed.")),
    );
  };

  const undoRemoval = () => {
    if (!removal) return;
    const { conversation } = removal;
    setRemoval(null);
    const take = answerFor(conversation.id);
    invoke<Conversation>("conversation_restore", { conversationId: conversation.id }).then(
      take,
      (reason) => setProblem(plainSentence(reason, "That can no longer be undone.")),
    );
  };

  const saveName = () => {
    if (!renaming) return;
    const take = answerFor(renaming.id);
    invoke<Conversation>("conversation_rename", { conversationId: renaming.id, title: renaming.title }).then(
      (next) => {
        take(next);
        setRenaming(null);
      },
      (reason) => setRenaming((r) => r && { ...r, problem: plainSentence(reason, "That name could not be saved.") }),
    );
  };

  const cards = useMemo(
    () => mainWindowCards(openId, onOpenPage, (message) => setMessages((list) => upsertMessage(list, message))),
    [openId, onOpenPage],
  );
  const put = (message: Message) => setMessages((list) => upsertMessage(list, message));
  const shown = sortConversations(conversations, withArchived);
  const open = conversations.find((c) => c.id === openId) ?? null;

  if (profile && !profile.firstRunDone)
    return (
      <section ref={root} className="as-page">
        <FirstRun profile={profile} onDone={setProfile} />
      </section>
    );

  return (
    <section ref={root} className="as-page" data-narrow={narrow ? "" : undefined}>
      <aside className={cx("as-list", narrow && openId !== null && "as-hidden")} aria-label="Conversations">
        <div className="as-list-head">
          <Button size="sm" variant="primary" onClick={newChat}>
            New chat
          </Button>
          <label className="as-archived-toggle">
            <input type="checkbox" checked={withArchived} onChange={(e) => setWithArchived(e.target.checked)} />
            Show archived
          </label>
        </div>
        {removal && (
          <div className="as-undo" role="status">
            <span>Conversation removed.</span>
            <Button size="sm" variant="secondary" onClick={undoRemoval}>
              Undo
            </Button>
          </div>
        )}
        <ul>
          {shown.map((conversation) => (
            <li key={conversation.id} className={cx("as-row", conversation.id === openId && "as-row-open")}>
              {renaming?.id === conversation.id ? (
                <form
                  className="as-rename"
                  onSubmit={(e) => {
                    e.preventDefault();
                    saveName();
                  }}
                >
                  <input
                    aria-label="Conversation name"
                    value={renaming.title}
                    autoFocus
                    onChange={(e) => setRenaming({ ...renaming, title: e.target.value, problem: null })}
                    onKeyDown={(e) => e.key === "Escape" && setRenaming(null)}
                  />
                  {renaming.problem && <div className="as-problem">{renaming.problem}</div>}
                </form>
              ) : (
                <button type="button" className="as-row-open-button" onClick={() => setOpenId(conversation.id)}>
                  <span className="as-row-title">{conversation.title || "New conversation"}</span>
                  {conversation.lastMessage && <span className="as-row-last">{conversation.lastMessage.text}</span>}
                  {conversation.archived && <span className="as-row-tag">Archived</span>}
                  {conversation.id === pinnedId && <span className="as-row-tag as-pin">Quick asks</span>}
                </button>
              )}
              <OverflowMenu
                label={`More for ${conversation.title || "this conversation"}`}
                items={[
                  { id: "rename", label: "Rename", icon: "pencil", onSelect: () => setRenaming({ id: conversation.id, title: conversation.title, problem: null }) },
                  { id: "archive", label: conversation.archived ? "Unarchive" : "Archive", onSelect: () => archive(conversation) },
                  { id: "remove", label: "Remove", icon: "trash", danger: true, onSelect: () => remove(conversation) },
                ]}
              />
            </li>
          ))}
        </ul>
      </aside>
      <div className="as-thread">
        {narrow && openId !== null && (
          <Button size="sm" variant="quiet" onClick={() => setOpenId(null)}>
            All conversations
          </Button>
        )}
        <PageHeader title={open?.title || "Assistant"} />
        {open && (
          <ConversationTools
            conversation={open}
            pinnedId={pinnedId}
            answerFor={answerFor}
            pinAnswer={pinAnswer}
          />
        )}
        {problem && <div className="as-problem">{problem}</div>}
        {openId === null || messages.length === 0 ? (
          <EmptyState
            title="Ask the Assistant"
            text="Ask a question, plan your day or have it write something for you. It runs on this computer unless you chose a cloud engine."
          />
        ) : (
          <MessageList
            messages={messages}
            stream={stream}
            hasMore={hasMore}
            cards={cards}
            onOlder={older}
            onStop={stop}
            closedCards={closedCards}
            onSafetyOkay={(id) => setClosedCards((set) => new Set([...set, id]))}
            below={(message) => (
              <MessageActions
                message={message}
                onPut={put}
                onStream={(next) => setStream(early.current.start(next))}
                replies={replies.current}
                onOpenPage={onOpenPage}
                onNewChat={newChat}
              />
            )}
          />
        )}
        <TipLine conversationId={openId} />
        <Composer busy={false} onSend={send} />
      </div>
    </section>
  );
}
