// The steps of a reply that a chat-mode tool turn writes ("assistant-tool-step"): the reply shows its step while
// it works, and on "writing" the plain answer that takes the reply over streams under the chat id given.
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { withStep, type EarlyTokens, type Message, type Stream } from "./chatModel";

interface ToolStep {
  conversationId: number;
  messageId: number;
  step: string;
  chatId: string | null;
}

export function useToolSteps(
  openRef: MutableRefObject<number | null>,
  setMessages: Dispatch<SetStateAction<Message[]>>,
  setStream: Dispatch<SetStateAction<Stream | null>>,
  early: MutableRefObject<EarlyTokens>,
  finished: MutableRefObject<Set<number>>,
): void {
  useBackendEvent<ToolStep>("assistant-tool-step", ({ conversationId, messageId, step, chatId }) => {
    if (conversationId !== openRef.current) return;
    setMessages((list) => list.map((m) => (m.id === messageId && m.status === "streaming" ? withStep(m, step) : m)));
    if (step === "writing" && chatId && !finished.current.has(messageId))
      setStream(early.current.start({ chatId, messageId, mode: "reply", text: "", paused: false }));
  });
}
