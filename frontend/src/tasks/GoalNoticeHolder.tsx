// The one goal notice of the window, as the task screens raise it (goalNotice.ts): a goal finished, reopened, or
// refused reopening, with the action's Undo when it has one. Mounting the holder hands every task reply that
// carries a goal outcome to it; each notice closes by itself after its own time.
import { Button } from "../kit";
import { closeGoalNotice, useGoalNotice } from "./goalNotice";

export function GoalNoticeHolder() {
  const notice = useGoalNotice();
  if (!notice) return null;
  return (
    <div className="tk-notice tk-goal-notice" role="status" data-kind={notice.kind}>
      <strong>{notice.title}</strong> {notice.line}
      {notice.undo && (
        <Button size="sm" variant="quiet" onClick={notice.undo}>
          Undo
        </Button>
      )}
      <Button size="sm" variant="quiet" icon="x" iconOnly aria-label="Close" onClick={closeGoalNotice} />
    </div>
  );
}
