// The mind map's trees, without the screen: all open tasks grouped by category, the open tasks of one goal, or one
// task with its sub-tasks. A tree is an ordered list of nodes whose first node is the centre, every parent before
// its children; fold choices hold only the person's departures from each node's default.
import type { Category, Task } from "../types";

export type MapTask = Pick<
  Task,
  | "id"
  | "title"
  | "parentId"
  | "status"
  | "sort"
  | "dueDate"
  | "dueTime"
  | "categoryId"
  | "category"
  | "categoryColour"
  | "openSubtasks"
  | "subtaskCount"
  | "priority"
  | "goalId"
>;
export type MapCategory = Pick<Category, "id" | "name" | "colour" | "sort">;

export type NodeKind = "root" | "centre" | "category" | "task" | "sub" | "draft";

export interface TreeNode {
  key: string;
  kind: NodeKind;
  title: string;
  parentKey: string | null;
  task: MapTask | null;
  colour: string | null;
  childKeys: string[];
  total: number;
  folded: boolean;
  foldable: boolean;
  foldDefault: boolean;
  weight: number;
  level: number;
  posinset: number;
  setsize: number;
}

export type Tree = TreeNode[];
export type Folds = Readonly<Record<string, boolean>>;
/** Loaded sub-task lists by the parent task's id. */
export type SubLists = Readonly<Record<number, readonly MapTask[]>>;

/** A task with more open sub-tasks than this starts folded, and a category group with more tasks. */
export const FOLD_ABOVE = 8;
/** Category groups from this place on start folded. */
export const GROUPS_OPEN = 3;

const OPEN = new Set(["todo", "in_progress", "waiting"]);
export const isOpen = (task: Pick<MapTask, "status">) => OPEN.has(task.status);

const bySortThenId = (a: { sort: number; id: number }, b: { sort: number; id: number }) => a.sort - b.sort || a.id - b.id;

/** Dated tasks first, by day, time (none last) and sort; then the undated by sort. */
export function taskOrder(a: MapTask, b: MapTask): number {
  if (a.dueDate && b.dueDate) {
    if (a.dueDate !== b.dueDate) return a.dueDate < b.dueDate ? -1 : 1;
    const ta = a.dueTime ?? "99:99", tb = b.dueTime ?? "99:99";
    if (ta !== tb) return ta < tb ? -1 : 1;
    return bySortThenId(a, b);
  }
  if (a.dueDate) return -1;
  if (b.dueDate) return 1;
  return bySortThenId(a, b);
}

function node(key: string, kind: NodeKind, title: string, parentKey: string | null, extra: Partial<TreeNode> = {}): TreeNode {
  return {
    key,
    kind,
    title,
    parentKey,
    task: null,
    colour: null,
    childKeys: [],
    total: 0,
    folded: false,
    foldable: false,
    foldDefault: false,
    weight: 1,
    level: 1,
    posinset: 1,
    setsize: 1,
    ...extra,
  };
}

export interface TreeChoices {
  subs: SubLists;
  folds: Folds;
  /** The task whose new sub-task input is open. */
  draftFor: number | null;
}

function adopt(parent: TreeNode, child: TreeNode): TreeNode {
  parent.childKeys.push(child.key);
  return child;
}

function draftNode(parent: TreeNode, id: number): TreeNode {
  return adopt(parent, node(`draft:${id}`, "draft", "", parent.key, { colour: parent.colour }));
}

function subNode(parent: TreeNode, sub: MapTask): TreeNode {
  return adopt(parent, node(`s:${sub.id}`, "sub", sub.title, parent.key, { task: sub, colour: parent.colour }));
}

/** A task's node followed by the nodes hung under it. */
function taskBranch(task: MapTask, parent: TreeNode, colour: string | null, choices: TreeChoices): TreeNode[] {
  const key = `t:${task.id}`;
  const list = task.openSubtasks > 0 ? choices.subs[task.id] : undefined;
  const count = list ? list.length : task.openSubtasks;
  const foldDefault = count > FOLD_ABOVE;
  const drafting = choices.draftFor === task.id;
  const folded = count > 0 && !drafting && ((choices.folds[key] ?? foldDefault) || !list);
  const own = adopt(
    parent,
    node(key, "task", task.title, parent.key, {
      task,
      colour,
      total: count,
      folded,
      foldable: count > 0,
      foldDefault,
      weight: count > 0 && !foldDefault ? 1 + count : 1,
    }),
  );
  const out = [own];
  if (list && !folded) for (const sub of [...list].sort(bySortThenId)) out.push(subNode(own, sub));
  if (drafting) out.push(draftNode(own, task.id));
  return out;
}

/** Levels and places among siblings, once the tree stands. */
function numbered(tree: Tree): Tree {
  const byKey = new Map(tree.map((n) => [n.key, n]));
  for (const n of tree) {
    if (!n.parentKey) continue;
    const parent = byKey.get(n.parentKey)!;
    n.level = parent.level + 1;
    n.posinset = parent.childKeys.indexOf(n.key) + 1;
    n.setsize = parent.childKeys.length;
  }
  return tree;
}

const topOpen = (tasks: readonly MapTask[]) => tasks.filter((t) => t.parentId == null && isOpen(t));

export function allTasksTree(tasks: readonly MapTask[], categories: readonly MapCategory[], choices: TreeChoices): Tree {
  const groups = new Map<string, { name: string; colour: string | null; tasks: MapTask[] }>();
  for (const c of [...categories].sort(bySortThenId)) groups.set(`cat:${c.id}`, { name: c.name, colour: c.colour, tasks: [] });
  const open = topOpen(tasks);
  for (const t of open) {
    if (t.categoryId == null) continue;
    const key = `cat:${t.categoryId}`;
    if (!groups.has(key)) groups.set(key, { name: t.category ?? "Category", colour: t.categoryColour, tasks: [] });
  }
  groups.set("cat:none", { name: "No category", colour: null, tasks: [] });
  for (const t of open) groups.get(t.categoryId == null ? "cat:none" : `cat:${t.categoryId}`)!.tasks.push(t);
  const filled = [...groups].filter(([, g]) => g.tasks.length > 0);

  const root = node("root", "root", "Open tasks", null, { total: filled.length });
  const tree: Tree = [root];
  filled.forEach(([key, group], i) => {
    const foldDefault = i >= GROUPS_OPEN || group.tasks.length > FOLD_ABOVE;
    const folded = choices.folds[key] ?? foldDefault;
    const own = adopt(
      root,
      node(key, "category", group.name, "root", {
        colour: group.colour,
        total: group.tasks.length,
        folded,
        foldable: true,
        foldDefault,
      }),
    );
    tree.push(own);
    const branches = group.tasks.sort(taskOrder).map((t) => taskBranch(t, own, group.colour, choices));
    own.weight = foldDefault ? 1 : Math.max(1, branches.reduce((sum, b) => sum + b[0].weight, 0));
    if (folded) own.childKeys = [];
    else for (const b of branches) tree.push(...b);
  });
  return numbered(tree);
}

export function goalTree(goal: { name: string; colour: string | null }, tasks: readonly MapTask[], choices: TreeChoices): Tree {
  const open = topOpen(tasks).sort(taskOrder);
  const root = node("root", "centre", goal.name, null, { colour: goal.colour, total: open.length });
  const tree: Tree = [root];
  for (const t of open) tree.push(...taskBranch(t, root, goal.colour, choices));
  return numbered(tree);
}

export function oneTaskTree(task: MapTask, subtasks: readonly MapTask[], draftFor: number | null): Tree {
  const centre = node(`t:${task.id}`, "centre", task.title, null, {
    task,
    colour: task.categoryColour,
    total: subtasks.length,
  });
  const tree: Tree = [centre];
  for (const sub of [...subtasks].sort(bySortThenId)) tree.push(subNode(centre, sub));
  if (draftFor === task.id) tree.push(draftNode(centre, task.id));
  return numbered(tree);
}

/** The fold choices after the node is folded or unfolded: only a departure from its default is kept. */
export function toggleFold(folds: Folds, target: Pick<TreeNode, "key" | "folded" | "foldDefault">): Folds {
  const next = { ...folds };
  const folded = !target.folded;
  if (folded === target.foldDefault) delete next[target.key];
  else next[target.key] = folded;
  return next;
}

/** Why a node cannot take a new sub-task, or null when it can. */
export function noSubtaskReason(n: Pick<TreeNode, "kind" | "task">): string | null {
  if (n.kind === "sub") return "A sub-task cannot have sub-tasks of its own.";
  const takes = n.task && (n.kind === "task" || (n.kind === "centre" && n.task.parentId == null));
  if (!takes) return "Choose a task to add a sub-task to.";
  if (!isOpen(n.task!)) return "That task is done. Reopen it to add a sub-task.";
  return null;
}

/** A node that may take a sub-task and shows none, open or folded away, offers an empty slot beside it. */
export const hasEmptySlot = (n: Pick<TreeNode, "kind" | "task" | "childKeys" | "total">): boolean =>
  noSubtaskReason(n) === null && n.childKeys.length === 0 && n.total === 0;
