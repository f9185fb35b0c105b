// The size of each mind map node: its title wrapped into at most its kind's lines (cut with "…" when it does not
// fit), measured in the view's fonts, or at 7 units a character where nothing can be drawn.
import type { NodeKind, Tree } from "./mindTree";

export interface NodeSize {
  w: number;
  h: number;
  lines: string[];
}

export type Measure = (kind: NodeKind, text: string) => number;

interface KindSize {
  text: number;
  lines: number;
  lineHeight: number;
  extraW: number;
  extraH: number;
  leastW: number;
  leastH: number;
}

export const KIND_SIZES: Record<NodeKind, KindSize> = {
  root: { text: 220, lines: 1, lineHeight: 26, extraW: 52, extraH: 24, leastW: 132, leastH: 50 },
  centre: { text: 250, lines: 3, lineHeight: 20, extraW: 58, extraH: 26, leastW: 150, leastH: 50 },
  category: { text: 150, lines: 1, lineHeight: 17, extraW: 34, extraH: 16, leastW: 76, leastH: 34 },
  task: { text: 176, lines: 2, lineHeight: 17, extraW: 52, extraH: 18, leastW: 100, leastH: 35 },
  sub: { text: 156, lines: 2, lineHeight: 16, extraW: 42, extraH: 14, leastW: 80, leastH: 30 },
  draft: { text: 0, lines: 0, lineHeight: 0, extraW: 0, extraH: 0, leastW: 190, leastH: 32 },
};

const PRIORITY_MARK = 18;
const ELLIPSIS = "…";

const SURROGATE = /[\uD800-\uDFFF]/;
/** 7 units a character (a character outside the basic plane counts once). */
export const fallbackMeasure: Measure = (_kind, text) => (SURROGATE.test(text) ? Array.from(text).length : text.length) * 7;

/** The longest prefixes of a word that fit, one after another (each at least one character). */
function pieces(word: string, fits: (text: string) => boolean): string[] {
  if (fits(word)) return [word];
  const chars = Array.from(word);
  const out: string[] = [];
  let at = 0;
  while (at < chars.length) {
    let end = at + 1;
    while (end < chars.length && fits(chars.slice(at, end + 1).join(""))) end++;
    out.push(chars.slice(at, end).join(""));
    at = end;
  }
  return out;
}

export function wrapTitle(title: string, kind: NodeKind, measure: Measure): string[] {
  const { text: width, lines: most } = KIND_SIZES[kind];
  const fits = (text: string) => measure(kind, text) <= width;
  const words = title.replace(/\s+/g, " ").trim().split(" ").filter(Boolean).flatMap((w) => pieces(w, fits));
  if (words.length === 0) return [""];
  const lines: string[] = [];
  for (const word of words) {
    const last = lines.length - 1;
    if (last >= 0 && fits(`${lines[last]} ${word}`)) lines[last] = `${lines[last]} ${word}`;
    else lines.push(word);
  }
  const cut = lines.length > most;
  const kept = lines.slice(0, most);
  let last = kept[kept.length - 1];
  if (cut || !fits(last)) {
    const chars = Array.from(last);
    while (chars.length > 0 && !fits(chars.join("") + ELLIPSIS)) chars.pop();
    last = chars.join("").trimEnd() + ELLIPSIS;
    kept[kept.length - 1] = last;
  }
  return kept;
}

export function nodeSize(kind: NodeKind, title: string, hasPriority: boolean, measure: Measure): NodeSize {
  const size = KIND_SIZES[kind];
  if (kind === "draft") return { w: size.leastW, h: size.leastH, lines: [] };
  const lines = wrapTitle(title, kind, measure);
  const widest = Math.max(...lines.map((line) => measure(kind, line)));
  const mark = hasPriority && (kind === "task" || kind === "centre") ? PRIORITY_MARK : 0;
  return {
    w: Math.max(size.leastW, Math.ceil(size.extraW + widest + mark)),
    h: Math.max(size.leastH, size.extraH + lines.length * size.lineHeight),
    lines,
  };
}

export function sizeTree(tree: Tree, measure: Measure): Map<string, NodeSize> {
  return new Map(tree.map((n) => [n.key, nodeSize(n.kind, n.title, Boolean(n.task?.priority), measure)]));
}

const FONTS: Record<NodeKind, string> = {
  root: "400 20px",
  centre: "600 15px",
  category: "600 13px",
  task: "500 13px",
  sub: "400 12.5px",
  draft: "400 13px",
};
const CACHE_MOST = 4000;

/**
 * A measurer in the page's fonts (the serif face for the centre of the all-tasks map, the body face for the rest),
 * cached per kind and text; without a drawing surface it falls back to 7 units a character. `forget` empties the
 * cache, for when the page's fonts finish loading.
 */
export function canvasMeasure(doc: Document = document): { measure: Measure; forget(): void } {
  const context = doc.createElement("canvas").getContext?.("2d") ?? null;
  const style = doc.defaultView?.getComputedStyle(doc.documentElement);
  const serif = style?.getPropertyValue("--serif").trim() || "serif";
  const body = style?.getPropertyValue("--body").trim() || "system-ui, sans-serif";
  const cache = new Map<string, number>();
  const measure: Measure = (kind, text) => {
    if (!context) return fallbackMeasure(kind, text);
    const key = `${kind}\u0000${text}`;
    const known = cache.get(key);
    if (known !== undefined) return known;
    if (cache.size >= CACHE_MOST) cache.clear();
    context.font = `${FONTS[kind]} ${kind === "root" ? serif : body}`;
    const width = context.measureText(text).width * 1.03 + 1;
    cache.set(key, width);
    return width;
  };
  return { measure, forget: () => cache.clear() };
}
