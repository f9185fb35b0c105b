// The thread's messages by kind: the person's messages, the assistant's replies (with the text streamed so far),
// notices, safety cards, and whatever views the other assistant parts registered for their cards. The list keeps
// the newest message in view as replies grow and cards arrive, until the person scrolls up to read earlier ones.
import { useEffect, useLayoutEffect, useRef } from "react";
import { Button, cx } from "../kit";
import { AgentStepLine, AgentStepList, agentStepsOf, runningAgentStep } from "./AgentSteps";
import { messageViewFor, type CardActions } from "./cards";
import { shownText, stepLabel, type Message, type SafetyCardData, type Stream } from "./chatModel";
import { inPersonsClock } from "../state/clock";
import { RichText } from "./RichText";
import { SafetyCard } from "./SafetyCard";

export interface MessageListProps {
  messages: readonly Message[];
  stream: Stream | null;
  hasMore: boolean;
  cards: CardActions;
  onOlder(): void;
  onStop(): void;
  onSafetyOkay(messageId: number): void;
  closedCards: ReadonlySet<number>;
  below?: (message: Message) => React.ReactNode;
}

function isSafetyCard(card: unknown): card is SafetyCardData {
  return !!card && typeof card === "object" && "heading" in card && "lines" in card;
}

/** The id of the person's newest message in the list. */
function newestOwnId(messages: readonly Message[]): number | undefined {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === "user") return messages[i].id;
  return undefined;
}

// How near the bottom (in pixels) still counts as following the newest message.
const FOLLOW_PX = 48;

/**
 * Keeps a scrolling list at its bottom after each render while the person has not scrolled away from it, and again
 * from the moment they send a message (`sentId`, the id of their newest message, changes); when earlier messages
 * come in above (`firstId` changes) while they read, the messages they were reading stay put.
 */
function useFollowBottom(firstId: number | undefined, sentId: number | undefined) {
  const list = useRef<HTMLOListElement>(null);
  const following = useRef(true);
  const before = useRef({ firstId, sentId, height: 0 });
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    if (sentId !== before.current.sentId) following.current = true;
    if (following.current) element.scrollTop = element.scrollHeight;
    else if (firstId !== before.current.firstId) element.scrollTop += element.scrollHeight - before.current.height;
    before.current = { firstId, sentId, height: element.scrollHeight };
  });
  // The list also shrinks and grows without a render of its own (the summary editor above it, the window).
  useEffect(() => {
    const element = list.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (following.current) element.scrollTop = element.scrollHeight;
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const onScroll = () => {
    const element = list.current;
    if (element) following.current = element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_PX;
  };
  return { list, onScroll };
}

export function MessageList({ messages, stream, hasMore, cards, onOlder, onStop, onSafetyOkay, closedCards, below }: MessageListProps) {
  const { list, onScroll } = useFollowBottom(messages[0]?.id, newestOwnId(messages));
  return (
    <ol ref={list} className="as-messages" aria-live="polite" onScroll={onScroll}>
      {hasMore && (
        <li className="as-older">
          <Button size="sm" variant="quiet" onClick={onOlder}>
            Show earlier messages
          </Button>
        </li>
      )}
      {messages.map((message) => {
        const streaming = stream?.messageId === message.id || message.status === "streaming";
        const text = shownText(message, stream);
        const View = messageViewFor(message);
        const agentStep = streaming ? runningAgentStep(message) : null;
        if (message.role === "card" && message.kind === "safety") {
          if (!isSafetyCard(message.card) || closedCards.has(message.id)) return null;
          return (
            <li key={message.id} className="as-message as-card" data-id={message.id}>
              <SafetyCard card={message.card} onOkay={() => onSafetyOkay(message.id)} />
            </li>
          );
        }
        return (
          <li
            key={message.id}
            className={cx("as-message", message.role === "user" ? "as-mine" : "as-theirs", `as-kind-${message.kind}`)}
            data-id={message.id}
            data-status={message.status}
          >
            {View ? (
              <View message={message} text={text} streaming={streaming} cards={cards} />
            ) : !streaming && text.trim() === "" && !message.draft ? null : (
              <div className="as-text">
                {message.draft && <div className="as-draft-title">{message.draft.title}</div>}
                {agentStep ? (
                  <AgentStepLine label={agentStep} />
                ) : text === "" && streaming ? (
                  <span className="as-typing">{stepLabel(message)}</span>
                ) : (
                  <RichText text={message.role === "user" ? text : inPersonsClock(text)} />
                )}
              </div>
            )}
            {streaming && stream?.paused && <div className="as-note">Paused while you dictate.</div>}
            {message.error && !streaming && <div className="as-problem">{message.error}</div>}
            {!streaming && <AgentStepList steps={agentStepsOf(message)} />}
            {streaming && message.role === "assistant" && (
              <Button size="sm" variant="quiet" onClick={onStop}>
                Stop
              </Button>
            )}
            {!streaming && below?.(message)}
          </li>
        );
      })}
    </ol>
  );
}
