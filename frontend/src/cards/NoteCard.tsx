// The no-target note: what was said when no text field had the focus, with Copy and Create note. It closes
// itself after five seconds (the countdown pauses while the pointer is over it or the keyboard is inside it),
// one second after a copy or a save, on Escape and by its close button; every close hides the card window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Button, Icon, Kbd } from "../kit";
import { invoke } from "../transport";
import { Countdown, NOTE_CLOSE_AFTER_DONE_MS, NOTE_SHOWN_MS, type NotePayload } from "./noteCardModel";
import "./cards.css";

type Done = "copied" | "saved" | null;

export function NoteCard({ note, onClosed }: { note: NotePayload; onClosed: () => void }) {
  const [done, setDone] = useState<Done>(null);
  const [expanded, setExpanded] = useState(false);
  const [overflowing, setOverflowing] = useState(false);
  const [windowFocused, setWindowFocused] = useState(() => document.hasFocus());
  const [left, setLeft] = useState(NOTE_SHOWN_MS);
  const cardRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const countdown = useRef(new Countdown(NOTE_SHOWN_MS, performance.now()));

  const close = useCallback(() => {
    invoke("dismiss_note_popup").catch(() => {});
    onClosed();
  }, [onClosed]);

  // A new note starts everything again.
  useEffect(() => {
    setDone(null);
    setExpanded(false);
    countdown.current = new Countdown(NOTE_SHOWN_MS, performance.now());
    setLeft(NOTE_SHOWN_MS);
  }, [note.token, note.text]);

  useEffect(() => {
    if (done) {
      const timer = window.setTimeout(close, NOTE_CLOSE_AFTER_DONE_MS);
      return () => window.clearTimeout(timer);
    }
    const timer = window.setInterval(() => {
      // Held while the pointer is over the card or the keyboard is inside it; read at every tick, as a control
      // that goes away with the focus sends no blur.
      const card = cardRef.current;
      const now = performance.now();
      if (card && (card.matches(":hover") || card.contains(document.activeElement))) countdown.current.pause(now);
      else countdown.current.resume(now);
      const remaining = countdown.current.remaining(now);
      setLeft(remaining);
      if (remaining <= 0) close();
    }, 50);
    return () => window.clearInterval(timer);
  }, [done, close, note.token]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    const focused = () => setWindowFocused(true);
    const blurred = () => setWindowFocused(false);
    window.addEventListener("keydown", onKey);
    window.addEventListener("focus", focused);
    window.addEventListener("blur", blurred);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("focus", focused);
      window.removeEventListener("blur", blurred);
    };
  }, [close]);

  // Measured while clamped: expanded, the text always fits.
  useLayoutEffect(() => {
    const box = textRef.current;
    if (box && !expanded) setOverflowing(box.scrollHeight > box.clientHeight + 1);
  }, [note.text, expanded]);

  // A refusal leaves the card as it was and tells its sentence.
  const [refusal, setRefusal] = useState("");
  const copy = () => {
    setRefusal("");
    invoke("copy_text_to_clipboard", { text: note.text }).then(() => setDone("copied"), (reason) => setRefusal(String(reason)));
  };
  const save = () => {
    setRefusal("");
    invoke("create_note_from_pending").then(() => setDone("saved"), (reason) => setRefusal(String(reason)));
  };

  return (
    <div ref={cardRef} className="note-card" role="dialog" aria-label="No text field selected">
      <div className="note-card-head">
        <span className="note-card-title">No text field selected. Here is what you said.</span>
        <button type="button" className="note-card-close" aria-label="Close" onClick={close}>
          <Icon name="x" size={14} />
        </button>
      </div>
      <div ref={textRef} className={expanded ? "note-card-text" : "note-card-text clamped"}>
        {note.text}
      </div>
      {(overflowing || expanded) && (
        <button type="button" className="note-card-more" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
          {expanded ? "Show less" : "Show all"}
        </button>
      )}
      {refusal && (
        <p className="note-card-problem" role="alert">
          {refusal}
        </p>
      )}
      <div className="note-card-actions">
        <span className={windowFocused ? "note-card-esc lit" : "note-card-esc"}>
          <Kbd>Esc</Kbd> to close
        </span>
        <Button variant="secondary" size="sm" disabled={done !== null} onClick={save}>
          {done === "saved" ? (
            <>
              <Icon name="check" size={13} /> Saved to notes
            </>
          ) : (
            "Create note"
          )}
        </Button>
        <Button variant="primary" size="sm" disabled={done !== null} onClick={copy}>
          {done === "copied" ? (
            <>
              <Icon name="check" size={13} /> Copied
            </>
          ) : (
            "Copy"
          )}
        </Button>
      </div>
      {!done && (
        <div className="note-card-countdown" aria-hidden="true">
          <div className="note-card-countdown-bar" style={{ width: `${(left / NOTE_SHOWN_MS) * 100}%` }} />
        </div>
      )}
    </div>
  );
}
