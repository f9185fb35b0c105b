// The message views that other parts of the assistant plug into the message list (proposal, question and result
// cards), the actions every card is handed, and the wrapper that runs a card's command and puts the message it
// returns into the chat.
import type { ComponentType } from "react";
import { plainSentence } from "../tasks/plainSentence";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";
import type { Message } from "./chatModel";

export type ActionResult = { ok: true } | { ok: false; error: string };

export interface CardActions {
  openTasks(): void;
  openPage(page: string): void;
  openTask?(taskId: number): Promise<"gone" | "done" | "opened">;
  noteTaskStatus(taskId: number, status: string): void;
  apply(messageId: number, edits: unknown, confirmOld: boolean): Promise<ActionResult>;
  cancel(messageId: number): Promise<ActionResult>;
  undo?(messageId: number): Promise<ActionResult>;
  answer?(messageId: number, reply: { chip: string } | { text: string }): Promise<ActionResult>;
  // Changes what a card holds (which entries are ticked) before it is applied.
  edit?(messageId: number, edits: unknown): Promise<ActionResult>;
}

export interface MessageViewProps {
  message: Message;
  text: string;
  streaming: boolean;
  cards: CardActions;
}

type Matcher = (message: Message) => boolean;
const views: { matches: Matcher; view: ComponentType<MessageViewProps> }[] = [];

/** A view for the messages it matches; the latest registration that matches wins. */
export function registerMessageView(matches: Matcher, view: ComponentType<MessageViewProps>): void {
  views.unshift({ matches, view });
}

/** Every view registered so far, the one that wins first. */
export function registeredViews(): ComponentType<MessageViewProps>[] {
  return views.map((entry) => entry.view);
}

export function messageViewFor(message: Message): ComponentType<MessageViewProps> | null {
  return views.find((entry) => entry.matches(message))?.view ?? null;
}

/** Runs a card's command; its message (or its reply's "message") goes into the chat. */
export async function runCardAction(run: () => Promise<unknown>, put: (message: Message) => void): Promise<ActionResult> {
  try {
    const answer = (await run()) as { message?: Message } | Message | null;
    const message = answer && "message" in answer && answer.message ? answer.message : (answer as Message | null);
    if (message && typeof message === "object" && "id" in message) put(message);
    return { ok: true };
  } catch (reason) {
    return { ok: false, error: plainSentence(reason, "That did not work. Try again.") };
  }
}

type Loose = (name: string, args: unknown) => Promise<unknown>;

/**
 * The card actions that send a card's commands, the same in every window that shows the chat: a task's new status
 * noted for the conversation shown (nothing without one), and a card applied, cancelled, undone, answered or edited.
 */
export function commandCards(
  conversationId: () => number | null,
  put: (message: Message) => void,
): Pick<CardActions, "noteTaskStatus" | "apply" | "cancel" | "undo" | "answer" | "edit"> {
  const call = invoke as unknown as Loose;
  return {
    noteTaskStatus: (taskId, status) => {
      const id = conversationId();
      if (id === null) return;
      void invoke("assistant_note_task_status", { conversationId: id, taskId, status }).catch(() => {});
    },
    apply: (messageId, edits, confirmOld) =>
      runCardAction(() => call("proposal_apply", { messageId, edits, confirmOld, tzOffsetMinutes: offsetMinutes() }), put),
    cancel: (messageId) => runCardAction(() => call("proposal_cancel", { messageId }), put),
    undo: (messageId) =>
      runCardAction(() => call("proposal_undo", { messageId, tzOffsetMinutes: offsetMinutes() }), put),
    answer: (messageId, reply) =>
      runCardAction(
        () =>
          call("question_answer", {
            messageId,
            ...reply,
            source: "typed",
            tzOffsetMinutes: offsetMinutes(),
            locale: navigator.language,
          }),
        put,
      ),
    edit: (messageId, edits) =>
      runCardAction(() => call("proposal_edit", { messageId, edits, tzOffsetMinutes: offsetMinutes() }), put),
  };
}

/** The card actions of the main window for the open conversation. */
export function mainWindowCards(
  conversationId: number | null,
  onOpenPage: (page: string) => void,
  put: (message: Message) => void,
): CardActions {
  const call = invoke as unknown as Loose;
  return {
    ...commandCards(() => conversationId, put),
    openTasks: () => onOpenPage("tasks"),
    openPage: (page) => onOpenPage(page),
    openTask: async (taskId) => {
      let status: string | undefined;
      try {
        const read = (await call("task_get", { id: taskId })) as { task?: { status?: string } } | null;
        status = read?.task?.status;
      } catch {
        return "gone";
      }
      if (!status || status === "removed") return "gone";
      if (status === "done") return "done";
      await call("task_add_open_task", { id: taskId, how: "show" });
      return "opened";
    },
  };
}
