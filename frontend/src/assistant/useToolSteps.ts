// The steps of a reply that a tool turn writes ("assistant-tool-step"): an agent turn's steps ("agent:…") go to
// its step list; a chat-mode turn's reply shows its step while it works, and on "writing" the plain answer that
// takes the reply over streams under the chat id given.
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { withToolStep, type ToolStepEvent } from "./AgentSteps";
import { withStep, type EarlyTokens, type Message, type ReplyStates, type Stream } from "./chatModel";

export function useToolSteps(
  openRef: MutableRefObject<number | null>,
  setMessages: Dispatch<SetStateAction<Message[]>>,
  setStream: Dispatch<SetStateAction<Stream | null>>,
  early: MutableRefObject<EarlyTokens>,
  replies: MutableRefObject<ReplyStates>,
): void {
  useBackendEvent<ToolStepEvent>("assistant-tool-step", (event) => {
    const { conversationId, messageId, step, chatId } = event;
    if (conversationId !== openRef.current) return;
    if (step.startsWith("agent:")) {
      setMessages((list) => withToolStep(list, event));
      return;
    }
    setMessages((list) => list.map((m) => (m.id === messageId && m.status === "streaming" ? withStep(m, step) : m)));
    if (step === "writing" && chatId && !replies.current.ended(messageId))
      setStream(early.current.start({ chatId, messageId, mode: "reply", text: "", paused: false }));
  });
}
