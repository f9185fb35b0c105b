// Where each mind map node stands: the centre's children split into a right and a left list of about equal
// weight, columns per depth on each side, subtrees stacked vertically around the centre, the sub-tasks of a task
// hung below it. One pass: every subtree height is worked out once, every node placed once. Also the links, the
// arrow-key neighbours and the bounding box.
import type { NodeSize } from "./mindSize";
import type { NodeKind, Tree, TreeNode } from "./mindTree";

export type Side = "root" | "left" | "right";
export type LinkShape = "side" | "bus" | "stack";

export interface Point {
  x: number;
  y: number;
}
export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface PlacedNode extends TreeNode {
  x: number;
  y: number;
  w: number;
  h: number;
  lines: string[];
  side: Side;
  stacked: boolean;
  prev: string | null;
  next: string | null;
  firstChild: string | null;
  firstRight: string | null;
  firstLeft: string | null;
}

export interface Link {
  key: string;
  parentKey: string;
  from: Point;
  to: Point;
  side: "left" | "right";
  shape: LinkShape;
  colour: string | null;
}

export interface Layout {
  nodes: PlacedNode[];
  links: Link[];
  box: Box;
  byKey: Map<string, PlacedNode>;
}

const GAPS: Record<NodeKind, number> = { root: 0, centre: 0, category: 18, task: 10, sub: 6, draft: 6 };
const COLUMN_GAP = 40;
const STACK_GAP = 6;
const STACK_INDENT = 22;
const STACK_LINK_INSET = 11;
const BUS_ABOVE = 8;

/** The split of the centre's children: the first `s` go right. The later index wins a tie. */
export function splitIndex(weights: readonly number[]): number {
  if (weights.length <= 1) return weights.length;
  const total = weights.reduce((a, b) => a + b, 0);
  let best = 1, bestDiff = Infinity, before = 0;
  for (let s = 1; s < weights.length; s++) {
    before += weights[s - 1];
    const diff = Math.abs(before - (total - before));
    if (diff <= bestDiff) {
      best = s;
      bestDiff = diff;
    }
  }
  return best;
}

export const boxOf = (nodes: readonly { x: number; y: number; w: number; h: number }[]): Box =>
  nodes.reduce(
    (b, n) => ({ x0: Math.min(b.x0, n.x), y0: Math.min(b.y0, n.y), x1: Math.max(b.x1, n.x + n.w), y1: Math.max(b.y1, n.y + n.h) }),
    { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity },
  );

type Rect = Pick<PlacedNode, "x" | "y" | "w" | "h">;

/** Where a parent's link to a child starts: its outer edge's middle, or for a stacked child its bottom edge. */
export function linkStart(parent: Rect, stacked: boolean, side: "left" | "right"): Point {
  const right = side === "right";
  return stacked
    ? { x: right ? parent.x + STACK_LINK_INSET : parent.x + parent.w - STACK_LINK_INSET, y: parent.y + parent.h }
    : { x: right ? parent.x + parent.w : parent.x, y: parent.y + parent.h / 2 };
}

/** A link's two ends: from the parent's outer edge (or, stacked, its bottom edge) to the child's inner edge. */
export function linkOf(parent: Rect, child: PlacedNode, side: "left" | "right", shape: LinkShape): Link {
  const from = linkStart(parent, child.stacked, side);
  const to = { x: side === "right" ? child.x : child.x + child.w, y: child.y + child.h / 2 };
  return { key: child.key, parentKey: child.parentKey!, from, to, side, shape, colour: child.colour };
}

export const shapeOf = (parent: TreeNode, child: PlacedNode): LinkShape =>
  child.stacked ? "stack" : parent.childKeys.length > BUS_ABOVE ? "bus" : "side";

/** The drawing of a link: its shape in a unit square stretched from start to end (a flat one kept at ±0.5). */
export function linkDrawing(link: Link): { d: string; x: number; y: number; sx: number; sy: number } {
  const d = { side: "M0 0C0.5 0 0.5 1 1 1", bus: "M0 0H0.5V1H1", stack: "M0 0C0 0.6 0.25 1 1 1" }[link.shape];
  const dy = link.to.y - link.from.y;
  const sy = Math.abs(dy) < 0.5 ? (dy < 0 ? -0.5 : 0.5) : dy;
  return { d, x: link.from.x, y: link.from.y, sx: link.to.x - link.from.x, sy };
}

export function place(tree: Tree, sizes: ReadonlyMap<string, NodeSize>): Layout {
  const byKey = new Map<string, TreeNode>(tree.map((n) => [n.key, n]));
  const size = (key: string) => sizes.get(key) ?? { w: 0, h: 0, lines: [] };
  const kids = (n: TreeNode) => n.childKeys.map((k) => byKey.get(k)!).filter(Boolean);
  const gapOf = (list: readonly TreeNode[]) => (list.length ? GAPS[list[0].kind] : 0);

  const heights = new Map<string, number>();
  const heightOf = (n: TreeNode): number => {
    const known = heights.get(n.key);
    if (known !== undefined) return known;
    const children = kids(n), own = size(n.key).h;
    let h = own;
    if (children.length) {
      const c = children.reduce((sum, k) => sum + heightOf(k), 0) + gapOf(children) * (children.length - 1);
      h = n.kind === "task" ? own + STACK_GAP + c : Math.max(own, c);
    }
    heights.set(n.key, h);
    return h;
  };

  const centre = tree[0];
  const centreChildren = centre ? kids(centre) : [];
  const s = splitIndex(centreChildren.map((n) => n.weight));
  const rightList = centreChildren.slice(0, s);
  const leftList = centreChildren.slice(s).reverse();

  // Sides, depths and the widest node of each column.
  const sideOf = new Map<string, "left" | "right">();
  const depthOf = new Map<string, number>();
  const widest = { left: [] as number[], right: [] as number[] };
  const widen = (side: "left" | "right", depth: number, w: number) => {
    widest[side][depth] = Math.max(widest[side][depth] ?? 0, w);
  };
  const assign = (n: TreeNode, side: "left" | "right", depth: number) => {
    sideOf.set(n.key, side);
    depthOf.set(n.key, depth);
    widen(side, depth, size(n.key).w);
    for (const child of kids(n)) {
      if (n.kind === "task") {
        sideOf.set(child.key, side);
        depthOf.set(child.key, depth);
        widen(side, depth, STACK_INDENT + size(child.key).w);
      } else assign(child, side, depth + 1);
    }
  };
  rightList.forEach((n) => assign(n, "right", 1));
  leftList.forEach((n) => assign(n, "left", 1));
  const starts = { left: [0, COLUMN_GAP], right: [0, COLUMN_GAP] };
  for (const side of ["left", "right"] as const) {
    for (let d = 2; d < widest[side].length; d++) starts[side][d] = starts[side][d - 1] + (widest[side][d - 1] ?? 0) + COLUMN_GAP;
  }

  const placed = new Map<string, PlacedNode>();
  const centreSize = centre ? size(centre.key) : { w: 0, h: 0, lines: [] };
  const put = (n: TreeNode, x: number, y: number, side: Side, stacked: boolean) => {
    const sz = size(n.key);
    // Every field written out, so that all placed nodes share one shape (a spread made this the slow part).
    placed.set(n.key, {
      key: n.key,
      kind: n.kind,
      title: n.title,
      parentKey: n.parentKey,
      task: n.task,
      colour: n.colour,
      childKeys: n.childKeys,
      total: n.total,
      folded: n.folded,
      foldable: n.foldable,
      foldDefault: n.foldDefault,
      weight: n.weight,
      level: n.level,
      posinset: n.posinset,
      setsize: n.setsize,
      x: Math.round(x),
      y: Math.round(y),
      w: sz.w,
      h: sz.h,
      lines: sz.lines,
      side,
      stacked,
      prev: null,
      next: null,
      firstChild: null,
      firstRight: null,
      firstLeft: null,
    });
  };
  const columnX = (side: "left" | "right", depth: number, w: number) =>
    side === "right" ? centreSize.w / 2 + starts.right[depth] : -(centreSize.w / 2 + starts.left[depth]) - w;

  // Places a subtree starting at top `t`; answers the node's anchor (its vertical middle).
  const placeAt = (n: TreeNode, t: number): number => {
    const side = sideOf.get(n.key)!, depth = depthOf.get(n.key)!, sz = size(n.key);
    const x = columnX(side, depth, sz.w);
    const children = kids(n);
    if (n.kind === "task") {
      put(n, x, t, side, false);
      let y = t + sz.h + STACK_GAP;
      for (const child of children) {
        const cw = size(child.key).w;
        put(child, side === "right" ? x + STACK_INDENT : x + sz.w - STACK_INDENT - cw, y, side, true);
        y += size(child.key).h + GAPS[child.kind];
      }
      return t + sz.h / 2;
    }
    const extent = heightOf(n);
    let middle = t + extent / 2;
    if (children.length) {
      const gap = gapOf(children);
      const block = children.reduce((sum, k) => sum + heightOf(k), 0) + gap * (children.length - 1);
      let y = t + (extent - block) / 2;
      const anchors = children.map((child) => {
        const anchor = placeAt(child, y);
        y += heightOf(child) + gap;
        return anchor;
      });
      middle = Math.min(Math.max((anchors[0] + anchors[anchors.length - 1]) / 2, t + sz.h / 2), t + extent - sz.h / 2);
    }
    put(n, x, middle - sz.h / 2, side, false);
    return middle;
  };
  const placeList = (list: readonly TreeNode[]) => {
    const gap = gapOf(list);
    const total = list.reduce((sum, n) => sum + heightOf(n), 0) + gap * Math.max(0, list.length - 1);
    let y = -total / 2;
    for (const n of list) {
      placeAt(n, y);
      y += heightOf(n) + gap;
    }
  };
  if (centre) put(centre, -centreSize.w / 2, -centreSize.h / 2, "root", false);
  placeList(rightList);
  placeList(leftList);

  const nodes = tree.map((n) => placed.get(n.key)).filter((n): n is PlacedNode => Boolean(n));
  const chain = (list: readonly { key: string }[]) =>
    list.forEach((n, i) => {
      const p = placed.get(n.key)!;
      p.prev = list[i - 1]?.key ?? null;
      p.next = list[i + 1]?.key ?? null;
    });
  chain(rightList);
  chain(leftList);
  for (const n of nodes) {
    if (n === placed.get(centre?.key ?? "")) continue;
    chain(kids(n));
    n.firstChild = n.childKeys[0] ?? null;
  }
  if (centre) {
    const c = placed.get(centre.key)!;
    c.firstRight = rightList[0]?.key ?? null;
    c.firstLeft = leftList[0]?.key ?? null;
  }
  const links = nodes
    .filter((n) => n.parentKey)
    .map((n) => linkOf(placed.get(n.parentKey!)!, n, n.side === "left" ? "left" : "right", shapeOf(byKey.get(n.parentKey!)!, n)));
  return { nodes, links, box: boxOf(nodes), byKey: placed };
}

export type Arrow = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight";

/** The node an arrow key goes to from `key`; the key itself where there is none. */
export function neighbour(layout: Layout, key: string, arrow: Arrow): string {
  const n = layout.byKey.get(key);
  if (!n) return key;
  let target: string | null = null;
  if (arrow === "ArrowUp") target = n.prev;
  else if (arrow === "ArrowDown") target = n.next;
  else if (n.side === "root") target = arrow === "ArrowRight" ? n.firstRight : n.firstLeft;
  else {
    const away = (n.side === "right") === (arrow === "ArrowRight");
    target = away ? n.firstChild : n.parentKey;
  }
  return target ?? key;
}

/** Where the focus goes when its node left the layout: its nearest ancestor still there, else the first node. */
export function fallbackKey(old: string, previous: ReadonlyMap<string, { parentKey: string | null }>, next: Layout): string {
  let at: string | null = old;
  while (at) {
    if (next.byKey.has(at)) return at;
    at = previous.get(at)?.parentKey ?? null;
  }
  return next.nodes[0]?.key ?? "root";
}
