// The spoken status line of a row: it starts a dictation when it opens, reads what was said or typed into one
// action (a status, done with a note, or a new day), shows that action as a chip to confirm, and passes the text
// through the safety guard before handing the action to its host.
import { useEffect, useRef, useState } from "react";
import { useBackendEvent } from "../main/useBackendEvent";
import { Button } from "../kit";
import { invoke } from "../transport";
import { addDays, dateLabel } from "./labels";
import { HelpCard, useSafetyGuard } from "./safetyGuard";
import { readStatusLine, REMOVE_HINT, STATUS_WORDS, UNSURE_HINT, type Reading } from "./statusLine";
import { STATUS_LABELS } from "./taskForm";
import { taskApi } from "./taskApi";
import type { Task } from "./types";

export type StatusAction =
  | { kind: "status"; status: string }
  | { kind: "done"; note: string }
  | { kind: "move"; date: string };

export const HINT_AFTER_MS = 700;
export const WHEN_AFTER_MS = 160;
export const DICTATE_AFTER_MS = 220;
export const SETTLE_AFTER_CORRECTED_MS = 900;
export const SETTLE_AT_MOST_MS = 8000;
const CANCEL_WITHIN_MS = 2000;

type Dictation = "idle" | "listening" | "finishing";

interface Shown {
  chip?: { label: string; action: StatusAction };
  text?: string;
}

function dayWords(day: string, today: string): string {
  if (day === today) return "today";
  if (day === addDays(today, 1)) return "tomorrow";
  return dateLabel(day, today);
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
  onApply(action: StatusAction): void;
  onClose(): void;
}

export function StatusLine({ task, today, onApply, onClose }: StatusLineProps) {
  const [text, setText] = useState("");
  const [dictation, setDictation] = useState<Dictation>("idle");
  const [hintShown, setHintShown] = useState(false);
  const [keyHint, setKeyHint] = useState(false);
  const [date, setDate] = useState<{ words: string; day?: string; message?: string } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const askedAt = useRef<number | null>(null);
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const closing = useRef(false);
  const guard = useSafetyGuard(text, () => {
    setText("");
    if (dictation !== "idle" || askedAt.current !== null) void invoke("cancel_dictation").catch(() => {});
    setDictation("idle");
  });
  const reading = readStatusLine(text);
  const when = reading.kind === "move" ? reading.when : null;

  useEffect(() => {
    field.current?.focus();
    const timer = setTimeout(() => {
      if (document.activeElement !== field.current) return;
      askedAt.current = Date.now();
      invoke("toggle_dictation_click").catch(() => setKeyHint(true));
    }, DICTATE_AFTER_MS);
    return () => {
      clearTimeout(timer);
      clearTimeout(settle.current);
      const recent = askedAt.current !== null && Date.now() - askedAt.current < CANCEL_WITHIN_MS;
      if (recent) void invoke("cancel_dictation").catch(() => {});
    };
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
        if (live) setDate({ words: when, message: typeof reason === "string" ? reason : undefined });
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
      setDictation("idle");
      if (closing.current) onClose();
    }, after);
  };
  useBackendEvent("dictation-start", () => setDictation("listening"));
  useBackendEvent("dictation-stop", () => {
    setDictation((d) => (d === "listening" ? "finishing" : d));
    finishSettling(SETTLE_AT_MOST_MS);
  });
  useBackendEvent("corrected", (payload: unknown) => {
    const words = typeof payload === "string" ? payload : (payload as { text?: string } | null)?.text;
    if (typeof words === "string" && words.trim()) setText((t) => (t ? `${t} ${words.trim()}` : words.trim()).slice(0, 2000));
    if (dictation === "finishing") finishSettling(SETTLE_AFTER_CORRECTED_MS);
  });
  useBackendEvent("dictation-cancelled", () => setDictation("idle"));
  useBackendEvent("recording-error", () => setDictation("idle"));

  const shown = shownFor(reading, task, today, date && date.words === when ? date : undefined);

  const apply = async () => {
    if (dictation !== "idle" || guard.card) return;
    if (!shown.chip) {
      setHintShown(true);
      return;
    }
    const checked = text;
    if (!(await guard.ensureSafe(checked))) return;
    if (checked === text) onApply(shown.chip.action);
  };

  const close = () => {
    if (dictation === "finishing") {
      closing.current = true;
      return;
    }
    onClose();
  };

  return (
    <div className="tk-statusline" role="group" aria-label={`Status of ${task.title}`}>
      <p className="tk-statusline-head">
        Say how it is going, or type it <span className="tk-dim">Enter applies, Esc closes.</span>
      </p>
      <span className="tk-notebox-row">
        <input
          ref={field}
          className="k-input"
          aria-label="Say how it is going"
          placeholder="For example: waiting for Sam"
          value={text}
          maxLength={2000}
          readOnly={!!guard.card}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              if (dictation === "listening") void invoke("toggle_dictation_click").catch(() => {});
              else void apply();
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              close();
            }
          }}
        />
        <Button
          variant="quiet"
          icon="mic"
          iconOnly
          aria-label={dictation === "listening" ? "Stop listening" : "Speak"}
          disabled={dictation === "finishing" || !!guard.card}
          onClick={() => {
            askedAt.current = Date.now();
            invoke("toggle_dictation_click").catch(() => setKeyHint(true));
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
