// The person's arrangement of a goal map: per node a shift [dx, dy] from its computed place, in whole map units
// within ±2400. A node without a shift of its own moves with its parent, so moving a node carries everything
// under it. Also tidying, pruning, pushing a dropped node clear of the others, and the stored form.
import { boxOf, linkOf, shapeOf, type Layout, type PlacedNode } from "./mindPlace";
import type { Tree, TreeNode } from "./mindTree";

export type Offset = readonly [number, number];
export type Offsets = Readonly<Record<string, Offset>>;

export const OFFSET_MOST = 2400;
export const KEYS_KEPT = 1500;
const PUSH_MARGIN = 10;
const PUSH_ROUNDS = 24;
const ZERO: Offset = [0, 0];

/** Whole units, halves upward, held within ±2400. */
export const clampUnit = (v: number) => Math.min(OFFSET_MOST, Math.max(-OFFSET_MOST, Math.round(v)));

type Parents = ReadonlyMap<string, Pick<TreeNode, "parentKey">>;

export function effectiveOffset(offsets: Offsets, parents: Parents, key: string | null): Offset {
  let at = key;
  while (at) {
    const own = offsets[at];
    if (own) return own;
    at = parents.get(at)?.parentKey ?? null;
  }
  return ZERO;
}

const parentsOf = (nodes: readonly TreeNode[]): Parents => new Map(nodes.map((n) => [n.key, n]));
const middleX = (n: { x: number; w: number }) => n.x + n.w / 2;

export function applyOffsets(layout: Layout, offsets: Offsets): Layout {
  const parents = parentsOf(layout.nodes);
  const centre = layout.nodes[0];
  const centreShift = centre ? effectiveOffset(offsets, parents, centre.key) : ZERO;
  const centreMiddle = centre ? middleX(centre) + centreShift[0] : 0;
  const moved = new Set<string>();
  const nodes = layout.nodes.map((n): PlacedNode => {
    const [dx, dy] = effectiveOffset(offsets, parents, n.key);
    if (dx === 0 && dy === 0) return n;
    moved.add(n.key);
    const shifted = { ...n, x: n.x + dx, y: n.y + dy };
    if (n.side !== "root") shifted.side = middleX(shifted) < centreMiddle ? "left" : "right";
    return shifted;
  });
  if (moved.size === 0) return layout;
  const byKey = new Map(nodes.map((n) => [n.key, n]));
  const links = layout.links.map((link) => {
    if (!moved.has(link.key) && !moved.has(link.parentKey)) return link;
    const parent = byKey.get(link.parentKey)!, child = byKey.get(link.key)!;
    const side = child.stacked
      ? child.side === "left" ? "left" : "right"
      : middleX(child) >= middleX(parent) ? "right" : "left";
    return linkOf(parent, child, side, shapeOf(parent, child));
  });
  return { nodes, links, box: boxOf(nodes), byKey };
}

function descendants(tree: Tree, key: string): string[] {
  const byKey = new Map(tree.map((n) => [n.key, n]));
  const out: string[] = [];
  const walk = (k: string) => {
    for (const child of byKey.get(k)?.childKeys ?? []) {
      out.push(child);
      walk(child);
    }
  };
  walk(key);
  return out;
}

/** The offsets after moving a node by (dx, dy): with everything under it, or alone (the rest stays put). */
export function moveNode(offsets: Offsets, tree: Tree, key: string, dx: number, dy: number, alone: boolean): Offsets {
  const parents = parentsOf(tree);
  const [ex, ey] = effectiveOffset(offsets, parents, key);
  const own: Offset = [clampUnit(ex + dx), clampUnit(ey + dy)];
  const applied = [own[0] - ex, own[1] - ey];
  const next: Record<string, Offset> = { ...offsets, [key]: own };
  if (alone) {
    for (const child of tree.find((n) => n.key === key)?.childKeys ?? []) {
      if (!offsets[child]) next[child] = [ex, ey];
    }
  } else {
    for (const below of descendants(tree, key)) {
      const mine = offsets[below];
      if (mine) next[below] = [clampUnit(mine[0] + applied[0]), clampUnit(mine[1] + applied[1])];
    }
  }
  return next;
}

/** Drops each own offset that equals the one it would inherit; keys not in the tree stay. */
export function tidyOffsets(offsets: Offsets, tree: Tree): Offsets {
  const next: Record<string, Offset> = { ...offsets };
  const parents = parentsOf(tree);
  for (const n of tree) {
    const own = next[n.key];
    if (!own) continue;
    const inherited = effectiveOffset(next, parents, n.parentKey);
    if (Math.abs(own[0] - inherited[0]) <= 0.5 && Math.abs(own[1] - inherited[1]) <= 0.5) delete next[n.key];
  }
  return next;
}

/** At most 1500 keys: those of the current tree first, then the others, in their stored order. */
export function pruneOffsets(offsets: Offsets, keys: ReadonlySet<string>): Offsets {
  const all = Object.keys(offsets);
  if (all.length <= KEYS_KEPT) return offsets;
  const kept = [...all.filter((k) => keys.has(k)), ...all.filter((k) => !keys.has(k))].slice(0, KEYS_KEPT);
  return Object.fromEntries(kept.map((k) => [k, offsets[k]]));
}

type Rect = Pick<PlacedNode, "x" | "y" | "w" | "h">;
const overlap = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The shorter shift along one axis that leaves the margin between the two spans; ties go right or down. */
function clearShift(start: number, size: number, otherStart: number, otherSize: number): number {
  const after = otherStart + otherSize + PUSH_MARGIN - start;
  const before = otherStart - PUSH_MARGIN - (start + size);
  return Math.abs(before) < Math.abs(after) ? before : after;
}

/** After a drop: moves the dropped node (as dropped, alone or not) until nothing it moved overlaps another node. */
export function pushApart(offsets: Offsets, base: Layout, tree: Tree, key: string, alone: boolean): Offsets {
  const moving = new Set([key, ...(alone ? [] : descendants(tree, key))]);
  let current = offsets;
  for (let round = 0; round < PUSH_ROUNDS; round++) {
    const laid = applyOffsets(base, current).nodes.filter((n) => n.kind !== "draft");
    const movers = laid.filter((n) => moving.has(n.key));
    const others = laid.filter((n) => !moving.has(n.key));
    let shift: [number, number] | null = null;
    for (const m of movers) {
      const hit = others.find((o) => overlap(m, o));
      if (!hit) continue;
      const sx = clearShift(m.x, m.w, hit.x, hit.w), sy = clearShift(m.y, m.h, hit.y, hit.h);
      shift = Math.abs(sx) < Math.abs(sy) ? [sx, 0] : [0, sy];
      break;
    }
    if (!shift || (shift[0] === 0 && shift[1] === 0)) break;
    current = moveNode(current, tree, key, shift[0], shift[1], alone);
  }
  return current;
}

/** The offsets of a `map_layout_get` answer; entries that are not two finite numbers are left out. */
export function readStored(answer: unknown): Offsets {
  const offsets = (answer as { offsets?: unknown } | null)?.offsets;
  if (!offsets || typeof offsets !== "object" || Array.isArray(offsets)) return {};
  const out: Record<string, Offset> = {};
  for (const [key, value] of Object.entries(offsets)) {
    if (Array.isArray(value) && value.length === 2 && value.every((v) => typeof v === "number" && Number.isFinite(v))) {
      out[key] = [clampUnit(value[0]), clampUnit(value[1])];
    }
  }
  return out;
}

/** The `layout` argument of `map_layout_save`. */
export function writeStored(offsets: Offsets): { offsets: Record<string, [number, number]> } {
  return {
    offsets: Object.fromEntries(Object.entries(offsets).map(([k, [x, y]]) => [k, [clampUnit(x), clampUnit(y)]])),
  };
}
