// A reply that another window started in the conversation on screen (the quick chat and the main page share
// conversations): its stored row says nothing of its chat id, so the running turn is read once, and the window
// follows it from then on, its text streaming here and Stop reaching it.
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { invoke } from "../transport";
import { streamFromActive, type ConversationPage, type Message, type ReplyStates, type Stream } from "./chatModel";

export function useOthersTurn(
  openRef: MutableRefObject<number | null>,
  streamRef: MutableRefObject<Stream | null>,
  setStream: Dispatch<SetStateAction<Stream | null>>,
  replies: MutableRefObject<ReplyStates>,
): void {
  useBackendEvent<{ conversationId: number; message: Message }>("assistant-message-stored", ({ conversationId, message }) => {
    if (conversationId !== openRef.current || message.role !== "assistant" || message.status !== "streaming") return;
    if (streamRef.current?.messageId === message.id) return;
    invoke<ConversationPage>("conversation_get", { conversationId, limit: 1 }).then(
      (page) => {
        const active = streamFromActive(page.active);
        if (!active || active.messageId !== message.id || openRef.current !== conversationId) return;
        if (replies.current.ended(message.id)) return;
        setStream((s) => (s && s.messageId === message.id ? s : active));
      },
      () => {},  // the row itself still shows the reply as being written
    );
  });
}
