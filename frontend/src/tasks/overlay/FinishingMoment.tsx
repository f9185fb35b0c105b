// The finishing moment of the Tasks page: the task is completed at once without its sub-tasks; with sub-tasks
// open it asks first. Once done it shows the note box (how did it go) with the completion's Undo for six seconds,
// and leaves 200 ms after it is finished (at once when reduced motion is asked for).
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "../../kit";
import { completeTask, takeBack, UNDO_FAILED, UNDO_OFFERED_MS, type CompletionRecord } from "../completionUndo";
import { prefersReducedMotion } from "../drag/dragEngine";
import { noticeGoalFinished } from "../goalNotice";
import { NoteBox } from "../NoteBox";
import { plainSentence } from "../plainSentence";
import { SubtasksStillOpen } from "../SubtasksStillOpen";
import { notifyTasksChanged, taskApi } from "../taskApi";
import type { Cheer, Task } from "../types";
import { focusOnceShown, taskSpot } from "../undoFocus";
import "./overlay.css";

export const FINISH_FAILED = "That task could not be marked done. Try again.";
export { UNDO_FAILED };
export const FINISH_LEAVE_MS = 200;

type Stage =
  | { kind: "working" }
  | { kind: "ask"; open: number }
  | { kind: "done"; record: CompletionRecord; cheer: Cheer | null }
  | { kind: "failed"; text: string };

export interface FinishingMomentProps {
  /** The task as it was before, kept for the undo. */
  task: Task;
  /** A first line for the note (what the person said while marking it done). */
  note?: string;
  /** The moment has left. */
  onLeave(): void;
}

export function FinishingMoment({ task, note = "", onLeave }: FinishingMomentProps) {
  const [stage, setStage] = useState<Stage>({ kind: "working" });
  const [undoOffered, setUndoOffered] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const left = useRef(false);
  const started = useRef(false);

  const leave = useCallback(() => {
    if (left.current) return;
    left.current = true;
    setLeaving(true);
    window.setTimeout(onLeave, prefersReducedMotion() ? 0 : FINISH_LEAVE_MS);
  }, [onLeave]);

  const undo = useCallback(async (record: CompletionRecord, fromGoalNotice = false) => {
    setUndoOffered(false);
    // The moment leaves with the pressed Undo: the task's card, chip or block takes the focus.
    focusOnceShown(taskSpot(task.id));
    try {
      await takeBack(taskApi, record, fromGoalNotice);
      notifyTasksChanged();
      leave();
    } catch (reason) {
      setStage({ kind: "failed", text: plainSentence(reason, UNDO_FAILED) });
    }
  }, [leave, task.id]);

  const complete = useCallback(
    async (withSubtasks: boolean) => {
      setStage({ kind: "working" });
      try {
        const completed = await completeTask(taskApi, task, withSubtasks);
        if (!completed.done) return setStage({ kind: "ask", open: completed.openSubtasks });
        const { reply, record } = completed;
        setStage({ kind: "done", record, cheer: reply.cheer });
        setUndoOffered(true);
        if (reply.goalFinished) void noticeGoalFinished(reply.goalFinished, () => void undo(record, true));
        notifyTasksChanged();
      } catch (reason) {
        setStage({ kind: "failed", text: plainSentence(reason, FINISH_FAILED) });
      }
    },
    [task, undo],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void complete(false);
  }, [complete]);

  useEffect(() => {
    if (!undoOffered) return;
    const timer = window.setTimeout(() => setUndoOffered(false), UNDO_OFFERED_MS);
    return () => window.clearTimeout(timer);
  }, [undoOffered]);

  return (
    <div
      className={`tk-finish${leaving ? " tk-finish-leaving" : ""}`}
      role="dialog"
      aria-label={`Marking "${task.title}" done`}
      aria-busy={stage.kind === "working"}
    >
      <p className="tk-finish-title">{task.title}</p>
      {stage.kind === "ask" && (
        <SubtasksStillOpen open={stage.open} onCompleteAll={() => void complete(true)} onCancel={leave} />
      )}
      {stage.kind === "done" && (
        <NoteBox
          recordId={stage.record.recordId}
          undoOffered={undoOffered}
          onUndo={() => void undo(stage.record)}
          onFinish={leave}
          cheer={stage.cheer}
          firstLine={note}
        />
      )}
      {stage.kind === "failed" && (
        <div className="tk-finish-failed">
          <p className="tk-problem" role="alert">
            {stage.text}
          </p>
          <Button size="sm" onClick={leave}>
            Close
          </Button>
        </div>
      )}
    </div>
  );
}
