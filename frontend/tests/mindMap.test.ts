// The mind map's pure layout: trees and their fold rules, node sizes and wrapping, placement and links, the arrow
// keys, the person's offsets (moving, tidying, pushing apart, the stored form) and the viewport arithmetic.
import { describe, expect, it } from "vitest";
import { applyOffsets, moveNode, pushApart, readStored, tidyOffsets, writeStored, clampUnit } from "../src/tasks/map/mindOffsets";
import { motionBetween } from "../src/tasks/map/mindMotion";
import { fallbackKey, linkDrawing, neighbour, place, splitIndex } from "../src/tasks/map/mindPlace";
import { fallbackMeasure, nodeSize, sizeTree, wrapTitle } from "../src/tasks/map/mindSize";
import { allTasksTree, goalTree, hasEmptySlot, noSubtaskReason, oneTaskTree, toggleFold, type MapTask, type TreeChoices } from "../src/tasks/map/mindTree";
import { nodeLabel } from "../src/tasks/map/GoalMapView";
import { cullWindow, fit, keyPan, renewWindow, reveal, visibleRect, wheel, zoomAbout } from "../src/tasks/map/mindView";

function task(id: number, extra: Partial<MapTask> = {}): MapTask {
  return {
    id,
    title: `Task ${id}`,
    parentId: null,
    status: "todo",
    sort: id,
    dueDate: null,
    dueTime: null,
    categoryId: null,
    category: null,
    categoryColour: null,
    openSubtasks: 0,
    subtaskCount: 0,
    priority: null,
    goalId: null,
    ...extra,
  };
}
const subs = (parent: number, n: number, from = 100) =>
  Array.from({ length: n }, (_, i) => task(from + i, { parentId: parent, title: `Sub ${i + 1}` }));
const none: TreeChoices = { subs: {}, folds: {}, draftFor: null };
const laid = (tree: ReturnType<typeof goalTree>) => place(tree, sizeTree(tree, fallbackMeasure));
const cat = (id: number) => ({ id, name: `Cat ${id}`, colour: "blue", sort: id });

describe("the trees", () => {
  it("splits the centre's children by weight, later index on a tie, reading clockwise", () => {
    const cases: [number[], number][] = [
      [[], 0],
      [[5], 1],
      [[1, 1, 1], 2],
      [[1, 1, 1, 1], 2],
      [[1, 3], 1],
      [[4, 1, 1, 1, 1], 1],
    ];
    for (const [weights, s] of cases) expect(splitIndex(weights), String(weights)).toBe(s);
    const tree = goalTree({ name: "Trip", colour: "teal" }, [task(1), task(2), task(3)], none);
    const layout = laid(tree);
    expect(layout.nodes.map((n) => [n.key, n.side])).toEqual([
      ["root", "root"],
      ["t:1", "right"],
      ["t:2", "right"],
      ["t:3", "left"],
    ]);
  });

  it("folds late and large groups and large tasks by default, and a task whose list is not loaded", () => {
    const tasks = [
      ...[1, 2, 3, 4].map((c) => task(c, { categoryId: c })),
      ...Array.from({ length: 9 }, (_, i) => task(20 + i, { categoryId: 5 })),
      ...Array.from({ length: 8 }, (_, i) => task(40 + i, { categoryId: 6 })),
    ];
    const tree = allTasksTree(tasks, [1, 2, 3, 4, 5, 6].map(cat), none);
    const groups = tree.filter((n) => n.kind === "category");
    expect(groups.map((g) => [g.key, g.folded, g.weight])).toEqual([
      ["cat:1", false, 1],
      ["cat:2", false, 1],
      ["cat:3", false, 1],
      ["cat:4", true, 1],
      ["cat:5", true, 1],
      ["cat:6", true, 1],
    ]);
    const unfolded = allTasksTree(tasks.slice(12), [cat(6)], none);
    expect(unfolded.find((n) => n.key === "cat:6")).toMatchObject({ folded: false, weight: 8, total: 8 });

    const nine = task(1, { openSubtasks: 9 }), eight = task(2, { openSubtasks: 8 }), unloaded = task(3, { openSubtasks: 2 });
    const loaded: TreeChoices = { subs: { 1: subs(1, 9), 2: subs(2, 8, 200) }, folds: { "t:3": false }, draftFor: null };
    const goal = goalTree({ name: "G", colour: null }, [nine, eight, unloaded], loaded);
    const byKey = new Map(goal.map((n) => [n.key, n]));
    expect(byKey.get("t:1")).toMatchObject({ folded: true, weight: 1, foldDefault: true, total: 9 });
    expect(byKey.get("t:2")).toMatchObject({ folded: false, weight: 9, total: 8 });
    expect(byKey.get("t:2")!.childKeys).toHaveLength(8);
    expect(byKey.get("t:3")).toMatchObject({ folded: true, total: 2, foldable: true });
    expect(goal.find((n) => n.key === "s:200")).toMatchObject({ level: 3, posinset: 1, setsize: 8, kind: "sub" });
  });

  it("keeps only departures from the default among fold choices, and the draft after the sub-tasks", () => {
    const node = { key: "t:1", folded: true, foldDefault: true };
    expect(toggleFold({}, node)).toEqual({ "t:1": false });
    expect(toggleFold({ "t:1": false }, { ...node, folded: false })).toEqual({});
    const focused = oneTaskTree(task(7, { title: "Paint" }), subs(7, 2), 7);
    expect(focused.map((n) => n.key)).toEqual(["t:7", "s:100", "s:101", "draft:7"]);
    const dated = goalTree({ name: "G", colour: null }, [task(1), task(2, { dueDate: "2024-05-02" }), task(3, { dueDate: "2024-05-02", dueTime: "09:00" })], none);
    expect(dated.slice(1).map((n) => n.key)).toEqual(["t:3", "t:2", "t:1"]);
  });
});

describe("node sizes", () => {
  it("wraps, cuts long words and ends a cut text with an ellipsis that fits", () => {
    const long = "x".repeat(86); // about 600 units
    const lines = wrapTitle(long, "task", fallbackMeasure);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toBe("x".repeat(25));
    expect(lines[1]).toBe("x".repeat(24) + "…");
    expect(wrapTitle("a  very\tlong\nword", "task", fallbackMeasure)).toEqual(["a very long word"]);
    const category = wrapTitle("Kitchen and garden and the shed", "category", fallbackMeasure);
    expect(category).toEqual(["Kitchen and garden…"]);
    expect(fallbackMeasure("category", category[0])).toBeLessThanOrEqual(150);
    expect(wrapTitle("   ", "task", fallbackMeasure)).toEqual([""]);
    expect(nodeSize("task", "   ", false, fallbackMeasure)).toEqual({ w: 100, h: 35, lines: [""] });
    expect(nodeSize("draft", "anything", false, fallbackMeasure)).toEqual({ w: 190, h: 32, lines: [] });
    const plain = nodeSize("task", "Call the bank today", false, fallbackMeasure);
    expect(nodeSize("task", "Call the bank today", true, fallbackMeasure).w).toBe(plain.w + 18);
    expect(nodeSize("sub", "Call the bank today", true, fallbackMeasure).w).toBe(nodeSize("sub", "Call the bank today", false, fallbackMeasure).w);
  });
});

describe("placement", () => {
  it("stands the centre on the origin and hangs sub-tasks under their task", () => {
    const tree = goalTree({ name: "Trip", colour: "teal" }, [task(1, { openSubtasks: 2 }), task(2)], { ...none, subs: { 1: subs(1, 2) } });
    const layout = laid(tree);
    const [root, t1, s1, s2, t2] = ["root", "t:1", "s:100", "s:101", "t:2"].map((k) => layout.byKey.get(k)!);
    expect([root.x, root.y]).toEqual([Math.round(-root.w / 2), Math.round(-root.h / 2)]);
    expect(t1.side).toBe("right");
    expect(t1.x).toBe(Math.round(root.w / 2 + 40));
    expect([s1.x, s1.y, s1.stacked]).toEqual([t1.x + 22, t1.y + t1.h + 6, true]);
    expect(s2.y).toBe(s1.y + s1.h + 6);
    expect(t2.side).toBe("left");
    expect(t2.x + t2.w).toBe(Math.round(-(root.w / 2 + 40)));
    const link = layout.links.find((l) => l.key === "s:100")!;
    expect(link).toMatchObject({ shape: "stack", from: { x: t1.x + 11, y: t1.y + t1.h }, to: { x: s1.x, y: s1.y + s1.h / 2 } });
    expect(layout.links.find((l) => l.key === "t:2")).toMatchObject({ shape: "side", from: { x: root.x, y: root.y + root.h / 2 } });
    expect(layout.box.x0).toBe(Math.min(...layout.nodes.map((n) => n.x)));
    const flat = linkDrawing({ ...link, from: { x: 0, y: 10 }, to: { x: 40, y: 10.2 } });
    expect(flat.sy).toBe(0.5);
    const wide = laid(goalTree({ name: "Many", colour: null }, Array.from({ length: 18 }, (_, i) => task(i + 1)), none));
    expect(wide.links[0].shape).toBe("bus");
  });

  it("moves between nodes with the arrow keys and falls back to the nearest ancestor", () => {
    const tree = goalTree({ name: "Trip", colour: null }, [task(1, { openSubtasks: 1 }), task(2), task(3)], { ...none, subs: { 1: subs(1, 1) } });
    const layout = laid(tree);
    expect(neighbour(layout, "root", "ArrowRight")).toBe("t:1");
    expect(neighbour(layout, "root", "ArrowLeft")).toBe("t:3");
    // t:1 weighs 2 with its sub-task: it stands alone on the right.
    expect(neighbour(layout, "t:1", "ArrowDown")).toBe("t:1");
    expect(neighbour(layout, "t:3", "ArrowDown")).toBe("t:2");
    expect(neighbour(layout, "t:1", "ArrowRight")).toBe("s:100");
    expect(neighbour(layout, "s:100", "ArrowLeft")).toBe("t:1");
    expect(neighbour(layout, "t:3", "ArrowLeft")).toBe("t:3");
    expect(neighbour(layout, "t:3", "ArrowRight")).toBe("root");
    const folded = laid(goalTree({ name: "Trip", colour: null }, [task(1, { openSubtasks: 1 })], none));
    expect(fallbackKey("s:100", layout.byKey, folded)).toBe("t:1");
  });
});

describe("offsets", () => {
  const tree = goalTree({ name: "Trip", colour: null }, [task(1, { openSubtasks: 2 }), task(2)], { ...none, subs: { 1: subs(1, 2) } });
  const base = laid(tree);

  it("rounds halves upward, holds ±2400 and reads only pairs of numbers", () => {
    expect([clampUnit(2.5), clampUnit(-2.5), clampUnit(9999), clampUnit(-9999)]).toEqual([3, -2, 2400, -2400]);
    expect(readStored({ offsets: { a: [1.5, -2.5], b: [1, "a"], c: [1], d: [5000, 0], e: [NaN, 1] } })).toEqual({
      a: [2, -2],
      d: [2400, 0],
    });
    expect(readStored({ offsets: [] })).toEqual({});
    expect(readStored(null)).toEqual({});
    expect(writeStored({ a: [2.5, 3000] })).toEqual({ offsets: { a: [3, 2400] } });
  });

  it("moves a task with its sub-tasks, or alone, and tidies what equals its parent's", () => {
    const own = { "s:101": [5, 5] as const };
    const carried = moveNode(own, tree, "t:1", 30, -10, false);
    expect(carried).toEqual({ "t:1": [30, -10], "s:101": [35, -5] });
    const moved = applyOffsets(base, carried);
    expect(moved.byKey.get("s:100")!.x).toBe(base.byKey.get("s:100")!.x + 30);
    const alone = moveNode({}, tree, "t:1", 30, 0, true);
    expect(alone).toEqual({ "t:1": [30, 0], "s:100": [0, 0], "s:101": [0, 0] });
    expect(applyOffsets(base, alone).byKey.get("s:100")!.x).toBe(base.byKey.get("s:100")!.x);
    expect(moveNode({}, tree, "t:1", 5000, 0, false)["t:1"]).toEqual([2400, 0]);
    expect(tidyOffsets({ "t:1": [30, 0], "s:100": [30, 0], "s:101": [0, 0], "t:9": [1, 1] }, tree)).toEqual({
      "t:1": [30, 0],
      "s:101": [0, 0],
      "t:9": [1, 1],
    });
    expect(tidyOffsets(alone, tree)).toEqual(alone);
  });

  it("turns a node moved across the centre to the other side", () => {
    const t2 = base.byKey.get("t:2")!;
    const across = applyOffsets(base, { "t:2": [600, 0] });
    expect(across.byKey.get("t:2")!.side).toBe("right");
    expect(across.links.find((l) => l.key === "t:2")!.side).toBe("right");
    expect(across.byKey.get("t:2")!.x).toBe(t2.x + 600);
  });

  it("pushes a dropped task clear of a sibling along the shorter axis, but not of a new sub-task input", () => {
    const right = goalTree({ name: "G", colour: null }, [task(1), task(2), task(3)], none);
    const layout = laid(right);
    const [a, b] = [layout.byKey.get("t:1")!, layout.byKey.get("t:2")!];
    const dropped = moveNode({}, right, "t:2", a.x - b.x + 4, a.y - b.y + 8, false);
    const pushed = pushApart(dropped, layout, right, "t:2", false);
    const after = applyOffsets(layout, pushed).byKey.get("t:2")!;
    expect(after.y).toBe(a.y + a.h + 10);
    expect(after.x).toBe(a.x + 4);
    const drafting = goalTree({ name: "G", colour: null }, [task(1), task(2)], { ...none, draftFor: 1 });
    const withDraft = laid(drafting);
    const draft = withDraft.byKey.get("draft:1")!, other = withDraft.byKey.get("t:2")!;
    const onDraft = moveNode({}, drafting, "t:2", draft.x - other.x, draft.y - other.y, false);
    expect(pushApart(onDraft, withDraft, drafting, "t:2", false)).toEqual(onDraft);
  });
});

describe("the viewport", () => {
  it("fits, zooms about a point and reveals by the least shift", () => {
    const small = fit({ x0: -100, y0: -50, x1: 100, y1: 50 }, { w: 800, h: 600 });
    expect(small).toEqual({ x: 400, y: 300, k: 1 });
    const huge = fit({ x0: -5000, y0: -100, x1: 9000, y1: 100 }, { w: 800, h: 600 });
    expect(huge).toMatchObject({ k: 0.25, x: 400 });
    const z = zoomAbout({ x: 0, y: 0, k: 1 }, 4, { x: 100, y: 100 });
    expect(z).toEqual({ x: -100, y: -100, k: 2 });
    expect(reveal({ x: 0, y: 0, k: 1 }, { x0: 50, y0: 50, x1: 100, y1: 100 }, { w: 800, h: 600 })).toBeNull();
    expect(reveal({ x: 0, y: 0, k: 1 }, { x0: 700, y0: 50, x1: 790, y1: 100 }, { w: 800, h: 600 }, 24, 392)).toEqual({ x: -406, y: 0, k: 1 });
    expect(reveal({ x: 0, y: 0, k: 1 }, { x0: -10, y0: 10, x1: 20, y1: 30 }, { w: 800, h: 600 })).toEqual({ x: 34, y: 14, k: 1 });
  });

  it("culls around the visible rectangle and renews the window only near its edge", () => {
    const rect = visibleRect({ x: 400, y: 300, k: 2 }, { w: 800, h: 600 });
    expect(rect).toEqual({ x0: -200, y0: -150, x1: 200, y1: 150 });
    const win = cullWindow(rect);
    expect(win).toEqual({ x0: -500, y0: -375, x1: 500, y1: 375 });
    expect(renewWindow(null, rect)).toBe(true);
    expect(renewWindow(win, rect)).toBe(false);
    expect(renewWindow(win, { x0: 150, y0: -150, x1: 450, y1: 150 })).toBe(true);
    expect(renewWindow(win, { x0: -20, y0: -15, x1: 20, y1: 15 })).toBe(true);
  });

  it("reads a wheel notch and a pinch as zoom and the rest as pan", () => {
    expect(wheel({ deltaX: 0, deltaY: 100, deltaMode: 0, ctrlKey: false })).toEqual({ zoom: Math.exp(-0.15) });
    expect(wheel({ deltaX: 0, deltaY: -50, deltaMode: 0, ctrlKey: false })).toEqual({ zoom: Math.exp(0.075) });
    expect(wheel({ deltaX: 0, deltaY: 3.5, deltaMode: 0, ctrlKey: false })).toEqual({ pan: { x: -0, y: -3.5 } });
    expect(wheel({ deltaX: 4, deltaY: 100, deltaMode: 0, ctrlKey: false })).toEqual({ pan: { x: -4, y: -100 } });
    expect(wheel({ deltaX: 0, deltaY: 3, deltaMode: 1, ctrlKey: false })).toEqual({ zoom: Math.exp(-0.0015 * 99) });
    expect(wheel({ deltaX: 0, deltaY: 10, deltaMode: 0, ctrlKey: true })).toEqual({ zoom: Math.exp(-0.1) });
    expect([keyPan("ArrowLeft", false), keyPan("ArrowDown", true)]).toEqual([{ x: 64, y: 0 }, { x: 0, y: -240 }]);
  });
});

describe("what moves between two layouts", () => {
  const packing = task(1, { openSubtasks: 2, subtaskCount: 2 });
  const goal = { name: "Trip", colour: null };
  const open = laid(goalTree(goal, [packing, task(2)], { ...none, subs: { 1: subs(1, 2) } }));
  const folded = laid(goalTree(goal, [packing, task(2)], { ...none, subs: { 1: subs(1, 2) }, folds: { "t:1": true } }));
  // The bottom edge of task 1, 11 in from its inner side, where it stands in a layout.
  const under = (layout: typeof open) => {
    const t1 = layout.byKey.get("t:1")!;
    return { x: t1.side === "left" ? t1.x + t1.w - 11 : t1.x + 11, y: t1.y + t1.h };
  };

  it("grows new nodes out of, and flies gone ones into, the link point of their nearest lasting ancestor", () => {
    const unfolding = motionBetween(folded, open);
    expect([...unfolding.entering]).toEqual([
      ["s:100", under(open)],
      ["s:101", under(open)],
    ]);
    expect(unfolding.leaving).toEqual([]);
    const folding = motionBetween(open, folded);
    expect(folding.entering.size).toBe(0);
    expect(under(folded)).not.toEqual(under(open));
    expect(folding.leaving.map((g) => [g.node.key, g.to])).toEqual([
      ["s:100", under(folded)],
      ["s:101", under(folded)],
    ]);
  });

  it("sends a whole folded branch into the point where its first gone node hung", () => {
    const tasks = [{ ...packing, categoryId: 4 }];
    const before = laid(allTasksTree(tasks, [cat(4)], { ...none, subs: { 1: subs(1, 2) } }));
    const after = laid(allTasksTree(tasks, [cat(4)], { ...none, subs: { 1: subs(1, 2) }, folds: { "cat:4": true } }));
    const group = after.byKey.get("cat:4")!;
    const edge = group.side === "left" ? { x: group.x, y: group.y + group.h / 2 } : { x: group.x + group.w, y: group.y + group.h / 2 };
    expect(motionBetween(before, after).leaving.map((g) => [g.node.key, g.to])).toEqual([
      ["t:1", edge],
      ["s:100", edge],
      ["s:101", edge],
    ]);
  });

  it("moves nothing at the first drawing, and nothing without a lasting ancestor", () => {
    expect(motionBetween(null, open)).toEqual({ entering: new Map(), leaving: [] });
    const focused = laid(oneTaskTree(packing, subs(1, 2), 1));
    const into = motionBetween(open, focused);
    // The goal's centre and the other task have no ancestor that lasts; the new input grows out of its task.
    expect(into.leaving).toEqual([]);
    const centre = focused.byKey.get("t:1")!;
    const draftLeft = focused.byKey.get("draft:1")!.side === "left";
    expect([...into.entering]).toEqual([["draft:1", { x: draftLeft ? centre.x : centre.x + centre.w, y: centre.y + centre.h / 2 }]]);
  });
});

describe("the words of the nodes", () => {
  it("labels each kind of node and says why it cannot take a sub-task", () => {
    const tree = goalTree({ name: "Trip", colour: null }, [task(1, { openSubtasks: 1, subtaskCount: 3, priority: "high" })], {
      ...none,
      subs: { 1: subs(1, 1) },
    });
    const layout = laid(tree);
    const all = laid(allTasksTree([task(2, { categoryId: 4 })], [cat(4)], none));
    const cases: [ReturnType<typeof laid>["nodes"][number], string, string | null][] = [
      [layout.byKey.get("root")!, "Trip, goal, 1 task", "Choose a task to add a sub-task to."],
      [layout.byKey.get("t:1")!, "Task 1, To do, High priority, 2 of 3 sub-tasks done", null],
      [layout.byKey.get("s:100")!, "Sub 1, sub-task, To do", "A sub-task cannot have sub-tasks of its own."],
      [all.byKey.get("root")!, "Open tasks, 1 category", "Choose a task to add a sub-task to."],
      [all.byKey.get("cat:4")!, "Cat 4, category, 1 task", "Choose a task to add a sub-task to."],
    ];
    for (const [n, label, why] of cases) {
      expect(nodeLabel(n)).toBe(label);
      expect(noSubtaskReason(n)).toBe(why);
    }
    const done = laid(oneTaskTree(task(5, { status: "done" }), [], null)).nodes[0];
    expect(noSubtaskReason(done)).toBe("That task is done. Reopen it to add a sub-task.");
    expect(noSubtaskReason(laid(oneTaskTree(task(6), [], null)).nodes[0])).toBeNull();
  });

  it("offers an empty slot only where a sub-task may go and none shows", () => {
    const goal = { name: "Trip", colour: null };
    const bare = task(1);
    const withSubs = task(2, { openSubtasks: 1, subtaskCount: 1 });
    const unloaded = task(3, { openSubtasks: 2, subtaskCount: 2 });
    const onlyDone = task(4, { subtaskCount: 1 });
    const tree = goalTree(goal, [bare, withSubs, unloaded, onlyDone], { ...none, subs: { 2: subs(2, 1) } });
    const at = (key: string) => tree.find((n) => n.key === key)!;
    const drafting = goalTree(goal, [bare], { ...none, draftFor: 1 }).find((n) => n.key === "t:1")!;
    const cases: [string, Parameters<typeof hasEmptySlot>[0], boolean][] = [
      ["a task without sub-tasks", at("t:1"), true],
      ["a task whose sub-tasks are all done", at("t:4"), true],
      ["a task showing its sub-tasks", at("t:2"), false],
      ["a task whose sub-tasks are folded away", at("t:3"), false],
      ["a task with its new sub-task input open", drafting, false],
      ["a sub-task", at("s:100"), false],
      ["the goal's centre", at("root"), false],
      ["a focused task without sub-tasks", oneTaskTree(task(6), [], null)[0], true],
      ["a focused task with a done sub-task", oneTaskTree(task(6), [task(7, { parentId: 6, status: "done" })], null)[0], false],
      ["a done task", oneTaskTree(task(5, { status: "done" }), [], null)[0], false],
    ];
    for (const [name, n, slot] of cases) expect([name, hasEmptySlot(n)]).toEqual([name, slot]);
  });
});
