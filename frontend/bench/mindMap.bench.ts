// Benchmark, run by hand (bash ../scripts/npm exec -- vitest bench --run bench/mindMap.bench.ts): a goal map of
// 2,000 nodes (250 tasks with 7 sub-tasks each) sized and placed, then with offsets on a tenth of its nodes (goal:
// under 16 ms).
import { bench, describe } from "vitest";
import { applyOffsets } from "../src/tasks/map/mindOffsets";
import { place } from "../src/tasks/map/mindPlace";
import { fallbackMeasure, sizeTree } from "../src/tasks/map/mindSize";
import { goalTree, type MapTask } from "../src/tasks/map/mindTree";

const base = (id: number, extra: Partial<MapTask>): MapTask => ({
  id, title: `Task number ${id} with a few words`, parentId: null, status: "todo", sort: id, dueDate: null,
  dueTime: null, categoryId: null, category: null, categoryColour: null, openSubtasks: 0, subtaskCount: 0,
  priority: null, goalId: null, ...extra,
});
const tasks = Array.from({ length: 250 }, (_, i) => base(i + 1, { openSubtasks: 7, subtaskCount: 7 }));
const subs = Object.fromEntries(
  tasks.map((t) => [t.id, Array.from({ length: 7 }, (_, j) => base(10_000 + t.id * 10 + j, { parentId: t.id }))]),
);
const tree = goalTree({ name: "A large goal", colour: "teal" }, tasks, { subs, folds: {}, draftFor: null });
const offsets = Object.fromEntries(tree.filter((_, i) => i % 10 === 0).map((n, i) => [n.key, [i % 50, -(i % 30)] as const]));

describe(`goal map of ${tree.length} nodes`, () => {
  bench("size and place", () => {
    place(tree, sizeTree(tree, fallbackMeasure));
  });
  bench("size, place and apply offsets", () => {
    applyOffsets(place(tree, sizeTree(tree, fallbackMeasure)), offsets);
  });
});
