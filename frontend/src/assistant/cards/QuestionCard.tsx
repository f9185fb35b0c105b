// One question of the change-draft dialogue: its chips and, where a typed answer is taken, an answer box.
import { useRef, useState } from "react";
import { Button, cx } from "../../kit";
import { registerMessageView, type MessageViewProps } from "../cards";
import { pushbackNote, questionClosedText, questionState, readQuestion } from "./proposalModel";
import "./cards.css";

export function QuestionCard({ message, cards }: MessageViewProps) {
  const question = readQuestion(message.payload);
  const [answered, setAnswered] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const box = useRef<HTMLInputElement>(null);
  const state = answered !== null ? "answered" : questionState(question, message.createdAt, Date.now());
  const note = pushbackNote(question);

  const send = async (reply: { chip: string } | { text: string }, shown: string) => {
    if (!cards.answer) return;
    setBusy(true);
    setProblem(null);
    const result = await cards.answer(message.id, reply);
    setBusy(false);
    if (result.ok) setAnswered(shown);
    else setProblem(result.error || "That did not work. Try again.");
  };
  const sendTyped = () => {
    const text = typed.trim();
    if (text !== "") void send({ text }, text);
  };

  return (
    <section className="ac-card ac-q ac-question" data-state={state}>
      {note && <div className="ac-step">{note}</div>}
      <div className="ac-intro">{message.text}</div>
      {state === "open" ? (
        <>
          <div className="ac-chips">
            {question.chips
              .filter((chip) => question.freeText || (chip.id !== "pick" && chip.id !== "why"))
              .map((chip) => (
                <Button
                  key={chip.id}
                  size="sm"
                  disabled={busy}
                  onClick={() =>
                    chip.id === "pick" || chip.id === "why" ? box.current?.focus() : void send({ chip: chip.id }, chip.label)
                  }
                >
                  {chip.label}
                </Button>
              ))}
          </div>
          {question.freeText && (
            <form
              className="ac-answer"
              onSubmit={(e) => {
                e.preventDefault();
                sendTyped();
              }}
            >
              <input
                ref={box}
                className="ac-answer-input"
                value={typed}
                placeholder={question.placeholder ?? "Or type your answer"}
                aria-label={question.placeholder ?? "Or type your answer"}
                onChange={(e) => setTyped(e.target.value)}
              />
              <Button type="submit" size="sm" disabled={busy || typed.trim() === ""}>
                Send
              </Button>
            </form>
          )}
        </>
      ) : (
        <div className={cx("ac-status", "ac-quiet", state !== "answered" && "ac-left")}>{questionClosedText(state, answered ?? question.answer)}</div>
      )}
      {problem && (
        <div className="ac-fail" role="alert">
          {problem}
        </div>
      )}
    </section>
  );
}

registerMessageView((message) => message.kind === "question", QuestionCard);
