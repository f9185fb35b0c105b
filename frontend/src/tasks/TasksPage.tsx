// The Tasks page: its header, the switch between its views and the notice line. The views are the entries of
// TASK_VIEWS, so further views (a board, a calendar) join the switch by adding an entry there.
import { useEffect, useState, type ReactNode } from "react";
import { Button, PageHeader, SegmentedControl } from "../kit";
import { CompletedView } from "./CompletedView";
import { closeGoalNotice, useGoalNotice } from "./goalNotice";
import { RemovedView } from "./RemovedView";
import { localToday, TASKS_CHANGED } from "./taskApi";
import { TaskListView } from "./TaskListView";
import "./tasks.css";

export const NOTICE_SHOWN_MS = 6000;

export interface TasksViewContext {
  version: number;
  today: string;
  onNotice(text: string, undo?: () => void): void;
}

export interface TasksView {
  id: string;
  label: string;
  render(context: TasksViewContext): ReactNode;
}

export const TASK_VIEWS: TasksView[] = [
  { id: "list", label: "List", render: (c) => <TaskListView version={c.version} today={c.today} onNotice={c.onNotice} /> },
  { id: "completed", label: "Completed", render: () => <CompletedView /> },
  { id: "removed", label: "Removed", render: (c) => <RemovedView version={c.version} onNotice={c.onNotice} /> },
];

interface Notice {
  text: string;
  undo?: () => void;
}

export function TasksPage({ focusTick }: { focusTick?: number }) {
  const [view, setView] = useState(TASK_VIEWS[0].id);
  const [version, setVersion] = useState(0);
  const [notice, setNotice] = useState<Notice | null>(null);
  const goalNotice = useGoalNotice();

  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(TASKS_CHANGED, bump);
    return () => window.removeEventListener(TASKS_CHANGED, bump);
  }, []);
  useEffect(() => setVersion((v) => v + 1), [focusTick]);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_SHOWN_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const current = TASK_VIEWS.find((v) => v.id === view) ?? TASK_VIEWS[0];
  const context: TasksViewContext = { version, today: localToday(), onNotice: (text, undo) => setNotice({ text, undo }) };
  return (
    <section className="tk-page">
      <PageHeader title="Tasks" />
      <SegmentedControl
        label="Tasks view"
        options={TASK_VIEWS.map((v) => ({ id: v.id, label: v.label }))}
        value={current.id}
        onChange={setView}
      />
      {goalNotice && (
        <div className="tk-notice tk-goal-notice" role="status">
          <strong>{goalNotice.title}</strong> {goalNotice.line}
          {goalNotice.undo && (
            <Button size="sm" variant="quiet" onClick={goalNotice.undo}>
              Undo
            </Button>
          )}
          <Button size="sm" variant="quiet" icon="x" iconOnly aria-label="Close" onClick={closeGoalNotice} />
        </div>
      )}
      {notice && (
        <div className="tk-notice" role="status">
          <span>{notice.text}</span>
          {notice.undo && (
            <Button
              size="sm"
              variant="quiet"
              onClick={() => {
                notice.undo?.();
                setNotice(null);
              }}
            >
              Undo
            </Button>
          )}
        </div>
      )}
      <div className="tk-view">{current.render(context)}</div>
    </section>
  );
}
