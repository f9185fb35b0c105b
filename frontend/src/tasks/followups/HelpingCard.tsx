// "Are these follow-ups helping?": shown on the Tasks page when the backend says the question is due. An answer
// keeps them, moves them to a gentler voice or pauses them for two weeks; its words show for seven seconds.
import "./followups.css";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { plainSentence } from "../plainSentence";
import { localToday } from "../taskApi";
import { pauseText } from "./followups";
import { followUps, type Helping, type HelpingDone } from "./followUpOps";
import { useReloads } from "./useReloads";

const STATUS_MS = 7000;
const GENTLER: Record<string, string> = {
  father: "the Steady style, which is calmer",
  mother: "the Gentle style, which is softer",
  plain: "the Plain style, which only reminds you",
};

/** The words after an answer. */
export function helpingStatus(answer: "keep" | "fewer" | "pause", reply: HelpingDone, today: string): string {
  if (answer === "fewer" && reply.person)
    return `Done. Follow-ups are in the ${reply.person.label} style now. You can change this in Settings.`;
  if (answer === "pause" && reply.paused)
    return `${pauseText(reply.paused.until, today)}. Reminders wait until then. You can end the pause in Settings.`;
  return "Kept. I will not ask again for two weeks.";
}

export function HelpingCard() {
  const [helping, setHelping] = useState<Helping | null>(null);
  const [status, setStatus] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const timer = useRef<number | undefined>(undefined);
  const reload = useCallback(() => {
    followUps.helping().then(
      (reply) => setHelping(reply),
      () => {},
    );
  }, []);
  useEffect(() => {
    reload();
    return () => window.clearTimeout(timer.current);
  }, [reload]);
  useReloads(reload, ["tasks-unhandled", "task-reminder", "followups-paused"]);

  const answer = async (choice: "keep" | "fewer" | "pause") => {
    setBusy(true);
    setProblem("");
    try {
      const reply = await followUps.answerHelping(choice);
      setStatus(helpingStatus(choice, reply, localToday()));
      setHelping(null);
      timer.current = window.setTimeout(() => {
        setStatus("");
        reload();
      }, STATUS_MS);
    } catch (reason) {
      setProblem(plainSentence(reason, "That could not be saved. Try again."));
      reload();
    } finally {
      setBusy(false);
    }
  };

  if (status)
    return (
      <section className="fu-helping" aria-label="Are these follow-ups helping?">
        <p role="status">{status}</p>
      </section>
    );
  if (!helping?.due) return null;
  const gentler = helping.fewerTo ? GENTLER[helping.fewerTo.person] : undefined;
  return (
    <section className="fu-helping" aria-label="Are these follow-ups helping?">
      <p className="fu-helping-q">Are these follow-ups helping?</p>
      {gentler && <p className="fu-helping-sub">{`Fewer moves follow-ups to ${gentler}.`}</p>}
      <div className="fu-helping-buttons">
        <Button size="sm" disabled={busy} onClick={() => void answer("keep")}>
          Keep them
        </Button>
        {helping.fewerTo && (
          <Button size="sm" disabled={busy} onClick={() => void answer("fewer")}>
            Fewer
          </Button>
        )}
        <Button size="sm" disabled={busy} onClick={() => void answer("pause")}>
          Pause for two weeks
        </Button>
      </div>
      {problem && <p role="alert" className="fu-problem">{problem}</p>}
    </section>
  );
}
