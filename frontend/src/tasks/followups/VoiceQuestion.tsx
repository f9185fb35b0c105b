// The voice question: the first time a reminder is set (and at most once a week until answered) the person picks
// how follow-ups sound; the answer becomes the main person. Opened by "vx-reminder-set"; the day it was last shown
// is kept in "vx-followup-asked".
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, SegmentedControl, showToast } from "../../kit";
import { plainSentence } from "../plainSentence";
import { localToday } from "../taskApi";
import { writeChoice } from "../page/storedChoice";
import { Avatar } from "./Avatar";
import { ANSWERS, answerLabel, answerVoice, cycleFocus, FRIEND_STYLES, shouldAsk } from "./followups";
import { followUps, REMINDER_SET } from "./followUpOps";

const ASKED = "vx-followup-asked";
const readAsked = () => {
  try {
    return window.localStorage.getItem(ASKED);
  } catch {
    return null;
  }
};

export function VoiceQuestion() {
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<string | null>(null);
  const [style, setStyle] = useState("friend_everyday");
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const checking = useRef(false);
  const returnTo = useRef<HTMLElement | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const options = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    const check = async () => {
      if (checking.current) return;
      checking.current = true;
      try {
        const view = await followUps.mainPerson();
        const today = localToday();
        if (!shouldAsk(view.answered === true, readAsked(), today)) return;
        writeChoice(ASKED, today);
        const focused = document.activeElement as HTMLElement | null;
        returnTo.current = focused && focused !== document.body ? focused : null;
        setChoice(null);
        setStyle("friend_everyday");
        setProblem("");
        setOpen(true);
      } catch {
        // The question waits for the next reminder.
      } finally {
        checking.current = false;
      }
    };
    const request = () => void check();
    window.addEventListener(REMINDER_SET, request);
    return () => window.removeEventListener(REMINDER_SET, request);
  }, []);
  useEffect(() => {
    if (open) panel.current?.querySelector<HTMLElement>("[role=radio][tabindex='0']")?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    const back = returnTo.current;
    if (back && document.contains(back)) back.focus();
    else document.querySelector<HTMLElement>(".tk-field-input")?.focus();
  };
  const save = async () => {
    if (!choice) return;
    setBusy(true);
    setProblem("");
    try {
      await followUps.setMainPerson(answerVoice(choice, style));
      showToast(`Saved: ${answerLabel(choice, style)}.`);
      close();
    } catch (reason) {
      setProblem(plainSentence(reason, "That could not be saved. Try again."));
    } finally {
      setBusy(false);
    }
  };
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      return close();
    }
    if (e.key !== "Tab" || !panel.current) return;
    const buttons = [...panel.current.querySelectorAll<HTMLElement>("button:not([disabled]):not([tabindex='-1'])")];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    const next = cycleFocus(buttons.length, at, e.shiftKey);
    if (next !== null) {
      e.preventDefault();
      buttons[next].focus();
    }
  };
  const move = (from: number, step: number) => {
    const next = (from + step + ANSWERS.length) % ANSWERS.length;
    setChoice(ANSWERS[next].id);
    options.current[next]?.focus();
  };
  if (!open) return null;
  const focusable = choice ?? ANSWERS[0].id;
  return (
    <div className="fu-scrim" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={panel} className="fu-dialog" role="dialog" aria-modal="true" aria-labelledby="fu-q-title" onKeyDownCapture={onKey}>
        <p className="fu-q-label">How should I follow up?</p>
        <h2 id="fu-q-title">How should your reminders and cheers sound?</h2>
        <p className="fu-q-lede">
          This is the voice I use when I remind you and when I cheer you on. Pick the one that suits you.
        </p>
        <div role="radiogroup" aria-label="How should I follow up?" className="fu-q-answers">
          {ANSWERS.map((a, i) => (
            <div key={a.id}>
              <button
                ref={(el) => {
                  options.current[i] = el;
                }}
                type="button"
                role="radio"
                aria-checked={choice === a.id}
                tabIndex={focusable === a.id ? 0 : -1}
                className={choice === a.id ? "fu-q-answer fu-q-chosen" : "fu-q-answer"}
                onClick={() => setChoice(a.id)}
                onKeyDown={(e) => {
                  if (e.key === "ArrowDown" || e.key === "ArrowRight") {
                    e.preventDefault();
                    move(i, 1);
                  } else if (e.key === "ArrowUp" || e.key === "ArrowLeft") {
                    e.preventDefault();
                    move(i, -1);
                  }
                }}
              >
                <Avatar voice={answerVoice(a.id, style)} />
                <span className="fu-q-name">{a.name}</span>
                <span className="fu-q-line">{a.line}</span>
              </button>
            </div>
          ))}
        </div>
        {choice === "playfully" && (
          <div className="fu-q-style">
            <p>Playfully, in which language?</p>
            <SegmentedControl
              label="Playfully, in which language?"
              size="sm"
              value={style}
              options={FRIEND_STYLES.map((s) => ({ id: s.id, label: s.label }))}
              onChange={setStyle}
            />
          </div>
        )}
        {problem && (
          <p role="alert" className="fu-problem">
            {problem}
          </p>
        )}
        <div className="fu-q-footer">
          <Button variant="primary" disabled={!choice || busy} aria-busy={busy} onClick={() => void save()}>
            Continue
          </Button>
          <Button variant="quiet" onClick={close}>
            Choose later
          </Button>
          <span className="fu-q-note">You can change this any time in Settings.</span>
        </div>
      </div>
    </div>
  );
}
