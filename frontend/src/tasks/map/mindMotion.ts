// What moves between two layouts of the map: nodes new in the next one grow out of the link point of their
// nearest ancestor that was already there; nodes gone from it shrink into the link point of their nearest
// ancestor that remains. A node without such an ancestor (the whole tree changed) simply appears or goes.
import { linkStart, type Layout, type PlacedNode, type Point } from "./mindPlace";

/** How long an entering node grows, how long a leaving one stays as a ghost, and how long a node counts as new. */
export const ENTER_MS = 300;
export const LEAVE_MS = 220;
export const NEW_FOR_MS = 700;

export interface Ghost {
  node: PlacedNode;
  /** The point it flies into, in map units. */
  to: Point;
}

export interface Motion {
  /** Entering nodes by key, with the point each grows out of. */
  entering: Map<string, Point>;
  leaving: Ghost[];
}

/** The child of the nearest ancestor of `key` (in `within`) that `kept` also holds, or null when none does. */
function belowKeptAncestor(within: Layout, kept: Layout, key: string): PlacedNode | null {
  let child = within.byKey.get(key)!;
  for (;;) {
    const parentKey = child.parentKey;
    if (parentKey === null) return null;
    if (kept.byKey.has(parentKey)) return child;
    child = within.byKey.get(parentKey)!;
  }
}

const sideOf = (n: PlacedNode): "left" | "right" => (n.side === "left" ? "left" : "right");

export function motionBetween(previous: Layout | null, next: Layout): Motion {
  const motion: Motion = { entering: new Map(), leaving: [] };
  if (previous === null || previous === next) return motion;
  const linkFrom = new Map(next.links.map((l) => [l.key, l.from]));
  for (const n of next.nodes) {
    if (previous.byKey.has(n.key)) continue;
    const child = belowKeptAncestor(next, previous, n.key);
    if (child) motion.entering.set(n.key, linkFrom.get(child.key)!);
  }
  for (const n of previous.nodes) {
    if (next.byKey.has(n.key)) continue;
    const child = belowKeptAncestor(previous, next, n.key);
    if (child) motion.leaving.push({ node: n, to: linkStart(next.byKey.get(child.parentKey!)!, child.stacked, sideOf(child)) });
  }
  return motion;
}

/** The CSS transform origin, relative to the node, that makes scaling it grow out of or shrink into `point`. */
export const originAt = (n: Pick<PlacedNode, "x" | "y">, point: Point): string => `${point.x - n.x}px ${point.y - n.y}px`;
