// The list view of the tasks page: the open tasks in their day sections, each a task row; rows being completed
// are held in place so they do not vanish under the pointer. Sub-tasks with a day of their own show in the day
// sections too, so the list reads the dated views beside the whole open list. The star is given here, where the
// whole list is known: today's three are counted from the open list and the tasks done today.
import { useCallback, useEffect, useRef, useState } from "react";
import { useEventOrder } from "../frame/useEventOrder";
import type { CarriedNote } from "./CarriedNote";
import { passesGoalFilter, type GoalFilter } from "./goalFilter";
import { RemindersSection } from "./followups/RemindersSection";
import { groupSections, starRefusal, todaysThree } from "./sections";
import { TaskRow, type RowNotice } from "./TaskRow";
import { notifyTasksChanged, taskApi } from "./taskApi";
import type { Category, Task } from "./types";

export const FRESH_MS = 1200;

export interface TaskListViewProps {
  version: number;
  today: string;
  onNotice: RowNotice;
  goalFilter?: GoalFilter;
  onCarry?(note: CarriedNote): void;
  onManageCategories?(): void;
}

/** The open list and the dated views merged, each task once. */
export function mergeRows(...lists: Task[][]): Task[] {
  const seen = new Map<number, Task>();
  for (const list of lists) for (const task of list) if (!seen.has(task.id)) seen.set(task.id, task);
  return [...seen.values()];
}

async function readOpenTasks(): Promise<{ tasks: Task[]; items: Task[] }> {
  const [all, today, upcoming] = await Promise.all([
    taskApi.list({ view: "all" }),
    taskApi.list({ view: "today" }),
    taskApi.list({ view: "upcoming" }),
  ]);
  return { tasks: mergeRows(all.rows, today.rows, today.earlier, upcoming.rows), items: today.reminders ?? [] };
}

/** The done tasks today's three may count; without them only the open cards are counted. */
async function readDone(): Promise<Task[]> {
  try {
    return (await taskApi.list({ view: "done", limit: 500 })).rows;
  } catch {
    return [];
  }
}

export function TaskListView({ version, today, onNotice, goalFilter = "all", onCarry, onManageCategories }: TaskListViewProps) {
  const [rows, setRows] = useState<Task[] | null>(null);
  const [items, setItems] = useState<Task[]>([]);
  const [failed, setFailed] = useState(false);
  const [held, setHeld] = useState<Map<number, Task>>(new Map());
  const [open, setOpen] = useState<number | null>(null);
  const [categories, setCategories] = useState<Category[]>([]);
  const [fresh, setFresh] = useState<ReadonlySet<number>>(new Set());
  const known = useRef<Set<number> | null>(null);
  // A refusal that tells of a change this window missed: the list reads again.
  const [reread, setReread] = useState(0);
  const stale = useCallback(
    (sentence: string) => {
      onNotice(sentence);
      setReread((n) => n + 1);
    },
    [onNotice],
  );

  // Each new version is news of a change: a read asked before it is left out when it answers last.
  const categoriesOrder = useEventOrder();
  useEffect(() => {
    const newest = categoriesOrder.ask();
    taskApi.categories().then(
      (list) => newest() && setCategories(list),
      () => newest() && setCategories([]),
    );
    return () => categoriesOrder.heard();
  }, [version, categoriesOrder]);

  useEffect(() => {
    let live = true;
    readOpenTasks().then(
      ({ tasks: list, items: todaysItems }) => {
        if (!live) return;
        setItems(todaysItems);
        const before = known.current;
        known.current = new Set(list.map((t) => t.id));
        if (before) setFresh(new Set(list.filter((t) => !before.has(t.id)).map((t) => t.id)));
        setRows(list);
        setFailed(false);
      },
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [version, reread]);

  useEffect(() => {
    if (fresh.size === 0) return;
    const timer = setTimeout(() => setFresh(new Set()), FRESH_MS);
    return () => clearTimeout(timer);
  }, [fresh]);

  const hold = useCallback((id: number, task: Task | null) => {
    setHeld((map) => {
      const next = new Map(map);
      if (task) next.set(id, task);
      else next.delete(id);
      return next;
    });
  }, []);

  const star = async (task: Task) => {
    if (!task.starred) {
      const refusal = starRefusal(task, todaysThree([...(rows ?? []), ...(await readDone())], today));
      if (refusal) return onNotice(refusal);
    }
    await taskApi.update(task.id, { starred: !task.starred });
    notifyTasksChanged();
  };

  if (failed) return <p className="tk-problem">Tasks could not be read just now. Try again in a moment.</p>;
  if (!rows) return <section className="tk-listview" aria-busy="true" />;
  // A held task shows as it was until its row lets go (sections leave out what has no place in them).
  const shown = [...rows.filter((t) => !held.has(t.id)), ...held.values()];
  const sections = groupSections(
    shown.filter((t) => passesGoalFilter(t, goalFilter)),
    today,
  );
  const itemsSection = goalFilter === "all" ? <RemindersSection items={items} onNotice={onNotice} /> : null;
  if (sections.length === 0)
    return (
      <>
        {itemsSection}
        <p className="tk-empty">Nothing to do. Add a task and it shows here.</p>
      </>
    );
  return (
    <section className="tk-listview">
      {itemsSection}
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
                onStar={star}
                categories={categories}
                fresh={fresh.has(task.id)}
                onCarry={onCarry}
                onManageCategories={onManageCategories}
                onStale={stale}
              />
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
