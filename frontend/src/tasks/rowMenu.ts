// The menus of a task row: the More menu ("More actions for this task") and its three submenus (Status, Priority,
// Category), and the status menu the circle opens. Each entry either runs an action or opens a submenu; the row
// turns the actions into calls. A sub-task takes priority and category from its task, so its menu has neither, and
// no "Add sub-task" either.
import { colourValue } from "./calendar/taskShape";
import { STATUS_LABELS } from "./taskForm";
import type { Category, Task } from "./types";

export type RowSubmenu = "status" | "priority" | "category";
export type RowMenuKind = "more" | RowSubmenu;

export type RowAction =
  | { kind: "edit" }
  | { kind: "add-step" }
  | { kind: "status"; status: string }
  | { kind: "done" }
  | { kind: "priority"; priority: string | null }
  | { kind: "category"; categoryId: number | null }
  | { kind: "manage-categories" }
  | { kind: "tomorrow" }
  | { kind: "someday" }
  | { kind: "remove" };

export interface RowMenuEntry {
  id: string;
  label: string;
  /** Present on check entries: whether the entry is the task's current choice. */
  checked?: boolean;
  dot?: string | null;
  danger?: boolean;
  opens?: RowSubmenu;
  action?: RowAction;
}

export const MENU_STATUSES = ["todo", "in_progress", "waiting", "someday"] as const;
export const PRIORITIES = [
  { value: "high", label: "High" },
  { value: "medium", label: "Medium" },
  { value: "low", label: "Low" },
  { value: null, label: "No priority" },
] as const;

export const MENU_LABELS: Record<RowMenuKind, string> = {
  more: "More actions for this task",
  status: "Status",
  priority: "Priority",
  category: "Category",
};

export interface RowMenuContext {
  /** Whether the task's detail is open (Edit reads Close then). */
  open: boolean;
  categories: readonly Pick<Category, "id" | "name" | "colour">[];
  /** The status menu was reached from the More menu, which adds "Mark done". */
  fromMore?: boolean;
}

type MenuTask = Pick<Task, "status" | "parentId" | "priority" | "categoryId">;

function moreMenu(task: MenuTask, open: boolean): RowMenuEntry[] {
  const topLevel = task.parentId === null;
  return [
    { id: "edit", label: open ? "Close" : "Edit", action: { kind: "edit" } },
    ...(topLevel ? [{ id: "add-step", label: "Add sub-task", action: { kind: "add-step" } } as RowMenuEntry] : []),
    { id: "status", label: "Status", opens: "status" },
    ...(topLevel
      ? ([
          { id: "priority", label: "Priority", opens: "priority" },
          { id: "category", label: "Category", opens: "category" },
        ] as RowMenuEntry[])
      : []),
    { id: "tomorrow", label: "Move to tomorrow", action: { kind: "tomorrow" } },
    ...(task.status !== "someday" ? [{ id: "someday", label: "Someday", action: { kind: "someday" } } as RowMenuEntry] : []),
    { id: "remove", label: "Remove", danger: true, action: { kind: "remove" } },
  ];
}

function statusMenu(task: MenuTask, fromMore: boolean): RowMenuEntry[] {
  const entries: RowMenuEntry[] = MENU_STATUSES.map((status) => ({
    id: `status-${status}`,
    label: STATUS_LABELS[status],
    checked: task.status === status,
    action: { kind: "status", status },
  }));
  if (fromMore) entries.push({ id: "done", label: "Mark done", action: { kind: "done" } });
  return entries;
}

function priorityMenu(task: MenuTask): RowMenuEntry[] {
  return PRIORITIES.map(({ value, label }) => ({
    id: `priority-${value ?? "none"}`,
    label,
    checked: (task.priority ?? null) === value,
    action: { kind: "priority", priority: value },
  }));
}

function categoryMenu(task: MenuTask, categories: RowMenuContext["categories"]): RowMenuEntry[] {
  return [
    ...categories.map((c) => ({
      id: `category-${c.id}`,
      label: c.name,
      checked: task.categoryId === c.id,
      dot: colourValue(c.colour) ?? null,
      action: { kind: "category", categoryId: c.id } as RowAction,
    })),
    { id: "category-none", label: "No category", checked: task.categoryId === null, action: { kind: "category", categoryId: null } },
    { id: "manage-categories", label: "Manage categories", action: { kind: "manage-categories" } },
  ];
}

/** The entries of one of the row's menus for this task. */
export function rowMenu(kind: RowMenuKind, task: MenuTask, context: RowMenuContext): RowMenuEntry[] {
  switch (kind) {
    case "more":
      return moreMenu(task, context.open);
    case "status":
      return statusMenu(task, context.fromMore ?? false);
    case "priority":
      return task.parentId === null ? priorityMenu(task) : [];
    case "category":
      return task.parentId === null ? categoryMenu(task, context.categories) : [];
  }
}
