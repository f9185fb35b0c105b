// Under a finished runtime reply: the changes the job made at once, with Undo while they can be taken back, and
// Continue while the job waits for the person.
import { useState } from "react";
import { Button } from "../kit";
import { plainSentence } from "../tasks/plainSentence";
import { offsetMinutes } from "../tasks/taskApi";
import { invoke } from "../transport";
import type { Message } from "./chatModel";
import { appliedInReply, jobOffers } from "./jobModel";
import { startReply, type ReplyActionsProps, type TurnReply } from "./ReplyActions";

export type JobActionsProps = Pick<ReplyActionsProps, "message" | "onPut" | "onStream" | "replies">;

/** The changes a job made at once, as they stand (struck through once undone). */
export function AppliedList({ message }: { message: Message }) {
  const applied = jobOffers(message, new Date()).applied;
  if (!applied) return null;
  return (
    <div className="as-job-applied">
      <ul aria-label="Done at once">
        {applied.items.map((item, i) => (
          <li key={i} className={item.undone ? "as-job-undone" : undefined}>
            {item.text}
          </li>
        ))}
      </ul>
      {applied.note && <div className="as-note">{applied.note}</div>}
    </div>
  );
}

export function JobActions({ message, onPut, onStream, replies }: JobActionsProps) {
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const can = jobOffers(message, new Date());
  if (!can.continue && !can.applied) return null;

  const run = async (command: () => Promise<void>, fallback: string) => {
    setProblem(null);
    setBusy(true);
    try {
      await command();
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    } finally {
      setBusy(false);
    }
  };
  const carryOn = () =>
    run(async () => {
      const command = () =>
        invoke<TurnReply>("assistant_job_continue", { messageId: message.id, startAnyway: false, tzOffsetMinutes: offsetMinutes() });
      await startReply(command, { replies, onPut, onStream });
    }, "That job could not be continued.");
  const undo = () =>
    run(async () => onPut(await invoke<Message>("assistant_job_undo", { messageId: message.id, tzOffsetMinutes: offsetMinutes() })),
      "Those changes could not be undone.");

  return (
    <div className="as-actions as-job">
      {!appliedInReply(message) && <AppliedList message={message} />}
      <div className="as-action-row">
        {can.undo && (
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => void undo()}>
            Undo
          </Button>
        )}
        {can.continue && (
          <Button size="sm" disabled={busy} onClick={() => void carryOn()}>
            Continue
          </Button>
        )}
      </div>
      {problem && <div className="as-problem">{problem}</div>}
    </div>
  );
}
