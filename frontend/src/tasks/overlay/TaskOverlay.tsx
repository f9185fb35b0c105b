// The pieces of the Tasks page that open over a task: one side panel (the task a view or the quick-add window
// opened) and the finishing moments of the tasks being marked done. The page holds them with `useTaskOverlay`
// and hands `openTask` and `finishTask` to its views.
import { useCallback, useMemo, useState, type ReactNode } from "react";
import type { Notify } from "../page/taskChanges";
import type { Task } from "../types";
import { FinishingMoment } from "./FinishingMoment";
import { TaskSidePanel } from "./TaskSidePanel";

interface Finishing {
  task: Task;
  note: string;
}

export interface TaskOverlay {
  /** Shows the task in the side panel, in place of the one shown before. */
  openTask(id: number): void;
  /** Marks an open task done through a finishing moment; a task already being finished is left alone. */
  finishTask(task: Task, note?: string): void;
  /** The task in the side panel, or null. */
  panelTaskId: number | null;
  /** The tasks being marked done. */
  finishingIds: number[];
  element: ReactNode;
}

export function useTaskOverlay({ version, today, onNotice }: { version: number; today: string; onNotice: Notify }): TaskOverlay {
  const [panelTaskId, setPanelTaskId] = useState<number | null>(null);
  const [finishing, setFinishing] = useState<Finishing[]>([]);

  const openTask = useCallback((id: number) => setPanelTaskId(id), []);
  const closePanel = useCallback(() => setPanelTaskId(null), []);
  const finishTask = useCallback((task: Task, note = "") => {
    setFinishing((list) => (list.some((f) => f.task.id === task.id) ? list : [...list, { task, note }]));
  }, []);
  const leave = useCallback((id: number) => setFinishing((list) => list.filter((f) => f.task.id !== id)), []);
  const finishingIds = useMemo(() => finishing.map((f) => f.task.id), [finishing]);

  const element = (
    <>
      {panelTaskId !== null && (
        <TaskSidePanel
          taskId={panelTaskId}
          version={version}
          today={today}
          onClose={closePanel}
          onFinish={finishTask}
          onNotice={onNotice}
        />
      )}
      {finishing.length > 0 && (
        <div className="tk-finishing">
          {finishing.map((f) => (
            <FinishingMoment key={f.task.id} task={f.task} note={f.note} onLeave={() => leave(f.task.id)} />
          ))}
        </div>
      )}
    </>
  );
  return { openTask, finishTask, panelTaskId, finishingIds, element };
}
