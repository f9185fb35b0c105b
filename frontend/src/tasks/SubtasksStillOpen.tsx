// What completing a task asks while some of its sub-tasks are still open: complete them too, or leave it be.
import { Button } from "../kit";

export function openSubtasksQuestion(n: number): string {
  return n === 1 ? "1 sub-task is still open" : `${n} sub-tasks are still open`;
}

export function SubtasksStillOpen({ open, onCompleteAll, onCancel }: { open: number; onCompleteAll(): void; onCancel(): void }) {
  return (
    <div className="tk-blocked" role="alert">
      <span>{openSubtasksQuestion(open)}</span>
      <Button size="sm" onClick={onCompleteAll}>
        Complete them too
      </Button>
      <Button size="sm" variant="quiet" onClick={onCancel}>
        Cancel
      </Button>
    </div>
  );
}
