// The pieces of the Tasks page that open over a task: one side panel (the task a view or the quick-add window
// opened) and the finishing moments of the tasks being marked done. The page holds them with `useTaskOverlay`
// and hands `openTask` and `finishTask` to its views.
import { useCallback, useMemo, useState, type ReactNode } from "react";
import type { Notify } from "../page/taskChanges";
import type { EditFocus } from "../TaskDetailPanel";
import type { Task } from "../types";
import { FinishingMoment } from "./FinishingMoment";
import { TaskSidePanel } from "./TaskSidePanel";

export type { EditFocus };

/** The task in the side panel; `edit` asks its detail to open the task form, `request` raised on each ask. */
interface Opened {
  id: number;
  edit: EditFocus | null;
  request: number;
}

interface Finishing {
  task: Task;
  note: string;
}

export interface TaskOverlay {
  /** Shows the task in the side panel, in place of the one shown before; with `edit`, in its task form. */
  openTask(id: number, edit?: EditFocus): void;
  /** Marks an open task done through a finishing moment; a task already being finished is left alone. */
  finishTask(task: Task, note?: string): void;
  /** The task in the side panel, or null. */
  panelTaskId: number | null;
  /** The tasks being marked done. */
  finishingIds: number[];
  element: ReactNode;
}

export function useTaskOverlay({ version, today, onNotice }: { version: number; today: string; onNotice: Notify }): TaskOverlay {
  const [opened, setOpened] = useState<Opened | null>(null);
  const [finishing, setFinishing] = useState<Finishing[]>([]);

  const openTask = useCallback(
    (id: number, edit?: EditFocus) => setOpened((was) => ({ id, edit: edit ?? null, request: (was?.request ?? 0) + 1 })),
    [],
  );
  const closePanel = useCallback(() => setOpened(null), []);
  const finishTask = useCallback((task: Task, note = "") => {
    setFinishing((list) => (list.some((f) => f.task.id === task.id) ? list : [...list, { task, note }]));
  }, []);
  const leave = useCallback((id: number) => setFinishing((list) => list.filter((f) => f.task.id !== id)), []);
  const finishingIds = useMemo(() => finishing.map((f) => f.task.id), [finishing]);

  const element = (
    <>
      {opened && (
        <TaskSidePanel
          taskId={opened.id}
          edit={opened.edit ? { focus: opened.edit, request: opened.request } : null}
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
  return { openTask, finishTask, panelTaskId: opened?.id ?? null, finishingIds, element };
}
