// The finishing moment of the Tasks page: the task is completed at once without its sub-tasks; with sub-tasks
// open it asks first. Once done it offers a note on how it went and Undo for six seconds, and leaves 200 ms after
// it is closed (at once when reduced motion is asked for).
import { useCallback, useEffect, useRef, useState } from "react";
import { taskApi } from "../taskApi";
import type { Task } from "../types";
import "./overlay.css";

export const FINISH_FAILED = "That task could not be marked done. Try again.";
export const UNDO_FAILED = "That could not be undone. The task is kept as completed.";
export const FINISH_UNDO_MS = 6000;
export const FINISH_LEAVE_MS = 200;

export function openSubtasksQuestion(n: number): string {
  return n === 1 ? "1 sub-task is still open" : `${n} sub-tasks are still open`;
}

type Stage =
  | { kind: "working" }
  | { kind: "ask"; open: number }
  | { kind: "done"; undo: boolean }
  | { kind: "failed"; text: string };

export interface FinishingMomentProps {
  task: Pick<Task, "id" | "title">;
  /** The task changed (completed or taken back): the page reads its lists again. */
  onChanged(): void;
  /** The moment has left. */
  onLeave(): void;
}

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function FinishingMoment({ task, onChanged, onLeave }: FinishingMomentProps) {
  const [stage, setStage] = useState<Stage>({ kind: "working" });
  const [note, setNote] = useState("");
  const [leaving, setLeaving] = useState(false);
  const undoTimer = useRef<number | undefined>(undefined);
  const started = useRef(false);

  const leave = useCallback(() => {
    window.clearTimeout(undoTimer.current);
    setLeaving(true);
    window.setTimeout(onLeave, reducedMotion() ? 0 : FINISH_LEAVE_MS);
  }, [onLeave]);

  const complete = useCallback(
    (withSubtasks: boolean) => {
      setStage({ kind: "working" });
      taskApi.complete(task.id, { completeChildren: withSubtasks }).then(
        (reply) => {
          if (!reply.done) return setStage({ kind: "ask", open: reply.openSubtasks });
          onChanged();
          setStage({ kind: "done", undo: true });
          undoTimer.current = window.setTimeout(() => setStage({ kind: "done", undo: false }), FINISH_UNDO_MS);
        },
        () => setStage({ kind: "failed", text: FINISH_FAILED }),
      );
    },
    [task.id, onChanged],
  );

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    complete(false);
  }, [complete]);
  useEffect(() => () => window.clearTimeout(undoTimer.current), []);

  const undo = () => {
    window.clearTimeout(undoTimer.current);
    taskApi.setStatus(task.id, "todo", true).then(
      () => {
        onChanged();
        leave();
      },
      () => setStage({ kind: "failed", text: UNDO_FAILED }),
    );
  };
  const saveNote = () => {
    const text = note.trim();
    if (!text) return leave();
    taskApi.addNote(task.id, text, []).then(leave, leave);
  };

  return (
    <div className={`tk-finish${leaving ? " tk-finish-leaving" : ""}`} role="dialog" aria-label={`Finishing ${task.title}`}>
      {stage.kind === "ask" && (
        <>
          <p>{openSubtasksQuestion(stage.open)}</p>
          <div className="tk-finish-actions">
            <button type="button" onClick={() => complete(true)}>
              Complete them too
            </button>
            <button type="button" onClick={leave}>
              Cancel
            </button>
          </div>
        </>
      )}
      {stage.kind === "done" && (
        <>
          <p className="tk-finish-done">Done: {task.title}</p>
          <textarea aria-label="How did it go?" placeholder="How did it go? (optional)" value={note} onChange={(e) => setNote(e.target.value)} />
          <div className="tk-finish-actions">
            <button type="button" onClick={saveNote}>
              {note.trim() ? "Save note" : "Close"}
            </button>
            {stage.undo && (
              <button type="button" onClick={undo}>
                Undo
              </button>
            )}
          </div>
        </>
      )}
      {stage.kind === "failed" && (
        <>
          <p role="alert">{stage.text}</p>
          <div className="tk-finish-actions">
            <button type="button" onClick={leave}>
              Close
            </button>
          </div>
        </>
      )}
    </div>
  );
}
