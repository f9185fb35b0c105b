// What sits under a finished reply: Retry and Continue as its status allows (and Start anyway on a reply the busy
// computer held back), thumbs up and down, and for a draft
// the version switcher ("2 of 3") with the rewrite row (Shorter, Warmer, More formal, or a short instruction).
// A reply refused because something the assistant needs is missing (or cut by Offline Lock) shows the next step
// and the page that gives it, and offers Retry and Continue only once that thing is there; one whose key the
// provider rejected offers the Cloud page, and Retry once a key of that provider has been saved since; one whose
// words may not go to a cloud engine offers Settings, and Retry once the Assistant runs on this computer. A
// conversation too long for the model offers a new chat and never Retry or Continue, which would send it again.
import { useCallback, useEffect, useState } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { Button, Icon } from "../kit";
import { keySavedSince, useKeySavedAt } from "../state/keySaves";
import { plainSentence } from "../tasks/plainSentence";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";
import type { Message, ReplyStates, StartReply, Stream } from "./chatModel";

export const INSTRUCTION_MOST = 300;

export interface TurnReply {
  message: Message;
  chatId: string | null;
  start: StartReply | null;
  mode: string;
}

export interface ReplyActionsProps {
  message: Message;
  onPut(message: Message): void;
  onStream(stream: Stream): void;
  /** The states the window has heard of its replies, so that an answer older than the screen is left out. */
  replies: ReplyStates;
  onOpenPage?(page: string): void;
  onNewChat?(): void;
}

/**
 * The codes of the things a request needs before it can start, with the page where the person sees to each (none
 * where no page can help). A reply refused for one of them cannot be helped by a retry while it is missing.
 */
export const NEEDS: Readonly<Record<string, { page: string; label: string } | null>> = {
  switchedOff: { page: "settings", label: "Open Settings" },
  memory: { page: "settings", label: "Open Settings" },
  model: { page: "models", label: "Open AI Models" },
  engine: null,
  offlineLock: { page: "settings", label: "Open Settings" },
  cloudKey: { page: "cloud", label: "Open Cloud" },
  cloudProvider: { page: "settings", label: "Open Settings" },
  historyStaysHere: { page: "settings", label: "Open Settings" },
  filesNotAllowed: { page: "settings", label: "Open Settings" },
};

/** Refusals of what may not leave this computer: they last while the Assistant uses a cloud engine. */
const STAYS_HERE = new Set(["historyStaysHere", "filesNotAllowed"]);

/**
 * Codes of a request that cannot succeed as it stands, whatever is seen to: a conversation too long for the model
 * (its sentence sends the person to a new chat) and a request the engine cannot read.
 */
const TOO_LONG = "tooLong";
const DEAD_ENDS = new Set([TOO_LONG, "request"]);

/** A key the provider rejected: its sentence names the Cloud page, and only a newly saved key can help. */
export const KEY_REJECTED = "keyRejected";
const KEY_PAGE = { page: "cloud", label: "Open Cloud" };

interface MissingItem {
  code: string;
  message: string;
  nextStep: string;
}

/** What is still missing of what this reply was refused for: unknown until asked, none once it is there. */
type StillMissing = MissingItem | "unknown" | null;

function useStillMissing(message: Message): StillMissing {
  const failed = message.status === "error" || message.status === "partial";
  const code = failed && message.errorCode && message.errorCode in NEEDS ? message.errorCode : null;
  const [missing, setMissing] = useState<StillMissing>(code ? "unknown" : null);
  const look = useCallback(() => {
    if (!code) return setMissing(null);
    invoke<{ missing?: MissingItem[]; engineKind?: string }>("assistant_status").then(
      (status) => {
        // Their sentence already names the step: only the way to Settings is added.
        if (STAYS_HERE.has(code)) return setMissing(status.engineKind === "local" ? null : { code, message: "", nextStep: "" });
        setMissing(status.missing?.find((item) => item.code === code) ?? null);
      },
      () => setMissing(null),
    );
  }, [code]);
  useEffect(look, [look]);
  useBackendEvent("model-done", look);
  useBackendEvent("assistant-model", look);
  useBackendEvent("assistant-engine", look);
  useBackendEvent("offline-lock", look);
  return missing;
}

/** Whether the key that the provider rejected for this reply is still the saved one (the reply names its provider). */
function useKeyStillRejected(message: Message): boolean {
  const savedAt = useKeySavedAt(message.engine ?? "");
  return message.errorCode === KEY_REJECTED && !keySavedSince(message.updatedAt, savedAt);
}

/**
 * Which of the actions a reply offers; a retry (and a continue) only where it can help: not while what the reply
 * was refused for is still missing, or may be (`held`).
 */
export function offers(message: Message, held = false) {
  const reply = message.role === "assistant" && (message.kind === "chat" || message.kind === "draft");
  const written = message.text.trim() !== "";
  const again = !held && !(message.errorCode && DEAD_ENDS.has(message.errorCode));
  return {
    retry: reply && ["error", "partial", "cancelled", "streaming"].includes(message.status) && again,
    startAnyway: reply && message.status === "error" && message.errorCode === "busy",
    continue: reply && message.status === "partial" && written && again,
    rate: reply && message.status === "complete" && written,
    versions: message.kind === "draft" && message.status === "complete" && (message.draft?.versions ?? 0) > 0,
  };
}

/** The instruction as the backend counts it: its words with single spaces, in characters. */
export function instructionLength(text: string): number {
  return [...text.trim().split(/\s+/).filter(Boolean).join(" ")].length;
}

export function VersionSwitcher({ shown, count, onChoose }: { shown: number; count: number; onChoose(n: number): void }) {
  if (count < 2) return null;
  return (
    <span className="as-versions" role="group" aria-label="Versions">
      <Button size="sm" variant="quiet" aria-label="Earlier version" disabled={shown <= 1} onClick={() => onChoose(shown - 1)}>
        ‹
      </Button>
      <span className="as-versions-label">{`${shown} of ${count}`}</span>
      <Button size="sm" variant="quiet" aria-label="Later version" disabled={shown >= count} onClick={() => onChoose(shown + 1)}>
        ›
      </Button>
    </span>
  );
}

/**
 * Runs a command that starts a reply and shows its answer (the reply, and its stream), or the reply as heard while
 * the answer was on its way, which is newer (no stream follows a reply whose end was heard).
 */
export async function startReply(
  command: () => Promise<TurnReply>,
  { replies, onPut, onStream }: Pick<ReplyActionsProps, "replies" | "onPut" | "onStream">,
  prefix = "",
): Promise<TurnReply> {
  const mark = replies.mark();
  const reply = await command();
  const shown = replies.heardSince(reply.message.id, mark) ?? reply.message;
  onPut(shown);
  if (reply.chatId && shown.status === "streaming") onStream({ chatId: reply.chatId, messageId: reply.message.id, mode: reply.mode, text: prefix, paused: false });
  return reply;
}

export function ReplyActions({ message, onPut, onStream, replies, onOpenPage, onNewChat }: ReplyActionsProps) {
  const [problem, setProblem] = useState<string | null>(null);
  const [instruction, setInstruction] = useState("");
  const missing = useStillMissing(message);
  const keyRejected = useKeyStillRejected(message);
  const can = offers(message, missing !== null || keyRejected);
  const wayOn = missing && missing !== "unknown" ? missing : null;
  // The rejected key's sentence already names its next step: only the way to the page is added.
  const page = wayOn ? NEEDS[wayOn.code] : keyRejected ? KEY_PAGE : null;
  const tooLong = instructionLength(instruction) > INSTRUCTION_MOST;
  const failed = message.status === "error" || message.status === "partial";
  const newChat = failed && message.errorCode === TOO_LONG ? onNewChat : undefined;

  const run = async (command: () => Promise<TurnReply>, fallback: string, prefix = "") => {
    setProblem(null);
    try {
      const reply = await startReply(command, { replies, onPut, onStream }, prefix);
      if (!reply.chatId && reply.start?.message) setProblem(reply.start.message);
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    }
  };
  const retry = (startAnyway = false) =>
    run(
      () => invoke<TurnReply>("message_retry", { messageId: message.id, startAnyway, tzOffsetMinutes: offsetMinutes() }),
      "That could not be answered again.",
    );
  const carryOn = () =>
    run(
      () => invoke<TurnReply>("message_continue", { messageId: message.id, tzOffsetMinutes: offsetMinutes() }),
      "That reply could not be continued.",
      message.text,
    );
  const redo = (tone: string | null, words: string | null) =>
    run(
      () => invoke<TurnReply>("message_redo", { messageId: message.id, tone, instruction: words, tzOffsetMinutes: offsetMinutes() }),
      "That could not be rewritten.",
    ).then(() => setInstruction(""));
  const rate = async (rating: "up" | "down") => {
    try {
      onPut(await invoke<Message>("assistant_message_rate", { messageId: message.id, rating: message.rating === rating ? null : rating }));
    } catch (reason) {
      setProblem(plainSentence(reason, "That rating could not be saved."));
    }
  };
  const choose = async (n: number) => {
    try {
      onPut(await invoke<Message>("message_set_version", { messageId: message.id, n }));
    } catch (reason) {
      setProblem(plainSentence(reason, "That version could not be shown."));
    }
  };

  const showWay = wayOn !== null || (page !== null && onOpenPage !== undefined) || newChat !== undefined;
  if (!can.retry && !can.continue && !can.rate && !can.versions && !showWay) return null;
  return (
    <div className="as-actions">
      {showWay && (
        <div className="as-action-row as-way-on">
          {wayOn?.nextStep && <span>{wayOn.nextStep}</span>}
          {page && onOpenPage && (
            <Button size="sm" variant="secondary" onClick={() => onOpenPage(page.page)}>
              {page.label}
            </Button>
          )}
          {newChat && (
            <Button size="sm" variant="secondary" onClick={newChat}>
              New chat
            </Button>
          )}
        </div>
      )}
      <div className="as-action-row">
        {can.versions && message.draft && (
          <VersionSwitcher shown={message.draft.version} count={message.draft.versions} onChoose={(n) => void choose(n)} />
        )}
        {can.startAnyway && (
          <Button size="sm" variant="secondary" onClick={() => void retry(true)}>
            Start anyway
          </Button>
        )}
        {can.retry && (
          <Button size="sm" variant="quiet" onClick={() => void retry()}>
            Retry
          </Button>
        )}
        {can.continue && (
          <Button size="sm" variant="quiet" onClick={() => void carryOn()}>
            Continue
          </Button>
        )}
        {can.rate && (
          <>
            <button type="button" className="as-opt" aria-label="Good answer" title="Good answer" aria-pressed={message.rating === "up"} onClick={() => void rate("up")}>
              <Icon name="check" />
            </button>
            <button type="button" className="as-opt" aria-label="Poor answer" title="Poor answer" aria-pressed={message.rating === "down"} onClick={() => void rate("down")}>
              <Icon name="x" />
            </button>
          </>
        )}
      </div>
      {can.versions && (
        <div className="as-rewrite">
          <Button size="sm" variant="secondary" onClick={() => void redo("shorter", null)}>
            Shorter
          </Button>
          <Button size="sm" variant="secondary" onClick={() => void redo("warmer", null)}>
            Warmer
          </Button>
          <Button size="sm" variant="secondary" onClick={() => void redo("moreFormal", null)}>
            More formal
          </Button>
          <form
            className="as-instruction"
            onSubmit={(e) => {
              e.preventDefault();
              if (!tooLong && instruction.trim() !== "") void redo(null, instruction);
            }}
          >
            <input
              aria-label="How to change it"
              placeholder="Or say how to change it"
              value={instruction}
              onChange={(e) => setInstruction(e.target.value)}
            />
            {tooLong && <span className="as-problem">Keep the change to a short sentence.</span>}
          </form>
        </div>
      )}
      {problem && <div className="as-problem">{problem}</div>}
    </div>
  );
}
