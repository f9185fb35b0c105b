// The spoken status line of a row or a board card: it starts a dictation when it opens, reads what was said or
// typed into one action (a status, done with a note, or a new day), shows that action as a chip to confirm, and
// passes the text through the safety guard before handing the action to its host. The dictated words reach the
// field the way every dictation reaches the focused field (typed into it); the dictation events only say how far
// the dictation has come.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { Button, Icon, enterSaves } from "../kit";
import { invoke } from "../transport";
import { dayWords } from "./labels";
import { useMainPerson } from "./mainPerson";
import { plainSentence } from "./plainSentence";
import { HelpCard, useSafetyGuard } from "./safetyGuard";
import { readStatusLine, REMOVE_HINT, STATUS_WORDS, UNSURE_HINT, type Reading } from "./statusLine";
import { STATUS_LABELS } from "./taskForm";
import { taskApi } from "./taskApi";
import type { Task } from "./types";

export type StatusAction =
  | { kind: "status"; status: "todo" | "in_progress" | "waiting" }
  | { kind: "done"; note: string }
  | { kind: "move"; date: string };

export const HINT_AFTER_MS = 700;
export const WHEN_AFTER_MS = 160;
export const DICTATE_AFTER_MS = 220;
export const SETTLE_AFTER_CORRECTED_MS = 900;
export const SETTLE_AT_MOST_MS = 8000;
export const CANCEL_WITHIN_MS = 2000;

type Dictation = "idle" | "listening" | "finishing";

interface Shown {
  chip?: { label: string; action: StatusAction };
  text?: string;
}

/** The placeholder's example: the main person's first name when there is one. */
export function placeholderFor(person: string | null): string {
  const first = person?.trim().split(/\s+/)[0];
  return `For example: waiting for ${first || "Sam"}`;
}

/** What the line shows for a reading; `date` is the reader's answer for a move (undefined while unread). */
export function shownFor(reading: Reading, task: Task, today: string, date?: { day?: string; message?: string }): Shown {
  switch (reading.kind) {
    case "empty":
      return {};
    case "unsure":
      return { text: reading.reason === "remove" ? REMOVE_HINT : UNSURE_HINT };
    case "status":
      if (reading.status === task.status) return { text: `It is already ${STATUS_WORDS[reading.status]}.` };
      return { chip: { label: STATUS_LABELS[reading.status], action: { kind: "status", status: reading.status } } };
    case "done":
      return { chip: { label: reading.note ? "Done, with your note" : "Done", action: { kind: "done", note: reading.note } } };
    case "move":
      if (!date) return {};
      if (!date.day)
        return { text: date.message ?? "That is not a day I can read. Try tomorrow, 15 Oct or next Friday." };
      if (date.day < today) return { text: "Pick today or a later day." };
      if (date.day === task.dueDate) return { text: "It is already on that day." };
      return { chip: { label: `Move to ${dayWords(date.day, today)}`, action: { kind: "move", date: date.day } } };
  }
}

export interface StatusLineProps {
  task: Task;
  today: string;
  /** Floating on the board: a card of its own with the task's status mark, its title and "Close". */
  floating?: boolean;
  onApply(action: StatusAction): void;
  onClose(): void;
}

function ChipMark({ action }: { action: StatusAction }): ReactNode {
  if (action.kind === "move") return <Icon name="calendar" size={12} />;
  const status = action.kind === "done" ? "done" : action.status;
  return <span className={`tk-status-mark is-${status}`} aria-hidden="true" />;
}

export function StatusLine({ task, today, floating = false, onApply, onClose }: StatusLineProps) {
  const [text, setText] = useState("");
  const [dictation, setDictation] = useState<Dictation>("idle");
  const [hintShown, setHintShown] = useState(false);
  const [keyHint, setKeyHint] = useState(false);
  const [date, setDate] = useState<{ words: string; day?: string; message?: string } | null>(null);
  const person = useMainPerson();
  const field = useRef<HTMLInputElement>(null);
  const askedAt = useRef<number | null>(null);
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const closing = useRef(false);
  // The latest text and dictation state, for timers and for checks that finish after an await.
  const latestText = useRef(text);
  latestText.current = text;
  const running = useRef<Dictation>("idle");
  const go = (next: Dictation) => {
    running.current = next;
    setDictation(next);
  };
  const guard = useSafetyGuard(text, () => {
    setText("");
    if (running.current !== "idle" || justAsked()) void invoke("cancel_dictation").catch(() => {});
    askedAt.current = null;
    go("idle");
  });
  const reading = readStatusLine(text);
  const when = reading.kind === "move" ? reading.when : null;

  function justAsked(): boolean {
    return askedAt.current !== null && Date.now() - askedAt.current < CANCEL_WITHIN_MS;
  }
  const startDictation = () => {
    askedAt.current = Date.now();
    invoke("toggle_dictation_click").catch(() => {
      askedAt.current = null;
      setKeyHint(true);
    });
  };

  useEffect(() => {
    field.current?.focus();
    const timer = setTimeout(() => {
      if (document.activeElement !== field.current || running.current !== "idle") return;
      startDictation();
    }, DICTATE_AFTER_MS);
    return () => {
      clearTimeout(timer);
      clearTimeout(settle.current);
      if (running.current !== "idle" || justAsked()) void invoke("cancel_dictation").catch(() => {});
    };
    // Opening starts the dictation once; the refs carry what the timer and the closing read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    setHintShown(false);
    const timer = setTimeout(() => setHintShown(true), HINT_AFTER_MS);
    return () => clearTimeout(timer);
  }, [text]);

  useEffect(() => {
    if (!when) return;
    let live = true;
    const timer = setTimeout(async () => {
      try {
        const answer = (await taskApi.parseWhen(when)) as { dueDate?: string | null };
        if (live) setDate({ words: when, day: answer?.dueDate ?? undefined });
      } catch (reason) {
        if (live) setDate({ words: when, message: plainSentence(reason, "") || undefined });
      }
    }, WHEN_AFTER_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [when]);

  const finishSettling = (after: number) => {
    clearTimeout(settle.current);
    settle.current = setTimeout(() => {
      go("idle");
      if (closing.current) onClose();
    }, after);
  };
  useBackendEvent("dictation-start", () => go("listening"));
  useBackendEvent("dictation-stop", () => {
    if (running.current !== "listening") return;
    go("finishing");
    finishSettling(SETTLE_AT_MOST_MS);
  });
  useBackendEvent("corrected", () => {
    if (running.current === "finishing") finishSettling(SETTLE_AFTER_CORRECTED_MS);
  });
  useBackendEvent("dictation-cancelled", () => go("idle"));
  useBackendEvent("recording-error", () => go("idle"));

  const shown = shownFor(reading, task, today, date && date.words === when ? date : undefined);

  const apply = async () => {
    if (dictation !== "idle" || guard.card) return;
    if (!shown.chip) {
      setHintShown(true);
      return;
    }
    const { action } = shown.chip;
    const checked = text;
    if (!(await guard.ensureSafe(checked))) return;
    if (checked === latestText.current) onApply(action);
  };

  const close = () => {
    if (dictation === "finishing") {
      closing.current = true;
      return;
    }
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };

  return (
    <div
      className={floating ? "tk-statusline is-floating" : "tk-statusline"}
      role={floating ? "dialog" : "group"}
      aria-label={`Status of ${task.title}`}
      onKeyDown={onKeyDown}
    >
      {floating && (
        <div className="tk-statusline-card-head">
          <span className={`tk-status-mark is-${task.status}`} aria-hidden="true" />
          <span className="tk-statusline-title">{task.title}</span>
          <Button variant="quiet" size="sm" onClick={close}>
            Close
          </Button>
        </div>
      )}
      <p className="tk-statusline-head">
        Say how it is going, or type it <span className="tk-dim">Enter applies, Esc closes.</span>
      </p>
      <span className="tk-notebox-row">
        <input
          ref={field}
          className="k-input"
          aria-label="Say how it is going"
          placeholder={placeholderFor(person)}
          value={text}
          maxLength={2000}
          readOnly={!!guard.card}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={enterSaves(() => {
            if (dictation === "listening") void invoke("toggle_dictation_click").catch(() => {});
            else void apply();
          })}
        />
        <Button
          variant="quiet"
          icon="mic"
          iconOnly
          aria-label={dictation === "listening" ? "Stop listening" : "Speak"}
          disabled={dictation === "finishing" || !!guard.card}
          onClick={() => {
            // The dictated words are typed into the focused field, so the focus goes back to it.
            field.current?.focus();
            if (dictation === "listening") void invoke("toggle_dictation_click").catch(() => {});
            else startDictation();
          }}
        />
      </span>
      <p className="tk-statusline-reading" aria-live="polite">
        {dictation === "listening"
          ? "Listening"
          : dictation === "finishing"
            ? "Finishing your words"
            : shown.chip
              ? (
                  <button type="button" className="tk-chip" onClick={() => void apply()}>
                    <ChipMark action={shown.chip.action} />
                    {shown.chip.label}
                  </button>
                )
              : hintShown && shown.text
                ? shown.text
                : text === "" && keyHint
                  ? "Press your dictation key and speak."
                  : null}
      </p>
      {guard.card && <HelpCard card={guard.card} onOkay={onClose} />}
    </div>
  );
}
