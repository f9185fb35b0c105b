// The list view of the tasks page: the open tasks in their day sections, each a task row; rows being completed
// are held in place so they do not vanish under the pointer.
import { useCallback, useEffect, useState } from "react";
import { groupSections } from "./sections";
import { TaskRow, type RowNotice } from "./TaskRow";
import { taskApi } from "./taskApi";
import type { Category, Task } from "./types";

export function TaskListView({ version, today, onNotice }: { version: number; today: string; onNotice: RowNotice }) {
  const [rows, setRows] = useState<Task[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [held, setHeld] = useState<Map<number, Task>>(new Map());
  const [open, setOpen] = useState<number | null>(null);
  const [categories, setCategories] = useState<Category[]>([]);

  useEffect(() => {
    taskApi.categories().then(setCategories, () => setCategories([]));
  }, [version]);

  useEffect(() => {
    let live = true;
    taskApi.list({ view: "all" }).then(
      (list) => live && (setRows(list.rows), setFailed(false)),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [version]);

  const hold = useCallback((id: number, task: Task | null) => {
    setHeld((map) => {
      const next = new Map(map);
      if (task) next.set(id, task);
      else next.delete(id);
      return next;
    });
  }, []);

  if (failed) return <p className="tk-problem">Tasks could not be read just now. Try again in a moment.</p>;
  if (!rows) return <section className="tk-listview" aria-busy="true" />;
  const shown = [...rows.filter((t) => !held.has(t.id)), ...held.values()];
  const sections = groupSections(shown, today);
  if (sections.length === 0) return <p className="tk-empty">Nothing to do. Add a task and it shows here.</p>;
  return (
    <section className="tk-listview">
      {sections.map((section) => (
        <div key={section.key} className="tk-section" data-section={section.key}>
          <h3>{section.label}</h3>
          <ul className="tk-list">
            {section.tasks.map((task) => (
              <TaskRow
                key={task.id}
                task={task}
                today={today}
                section={section.key}
                open={open === task.id}
                onToggle={() => setOpen((id) => (id === task.id ? null : task.id))}
                onNotice={onNotice}
                onHold={hold}
                categories={categories}
              />
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
