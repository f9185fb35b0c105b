// The mind map's viewport arithmetic: a map point p is drawn at (p.x × k + x, p.y × k + y). Fitting, zooming
// about a point, revealing a node, the visible rectangle and the culling window around it, and what a wheel event
// or an arrow key does.
import type { Box } from "./mindPlace";

export interface Transform {
  x: number;
  y: number;
  k: number;
}
export interface ViewSize {
  w: number;
  h: number;
}

export const ZOOM_LEAST = 0.25;
export const ZOOM_MOST = 2;
const ZOOM_STEP = 1.25;

const hold = (v: number, least: number, most: number) => Math.min(most, Math.max(least, v));

export function fit(box: Box, view: ViewSize, { padding = 48, least = ZOOM_LEAST, most = 1 } = {}): Transform {
  const aw = Math.max(1, view.w - 2 * padding), ah = Math.max(1, view.h - 2 * padding);
  const bw = Math.max(1, box.x1 - box.x0), bh = Math.max(1, box.y1 - box.y0);
  const k = hold(Math.min(aw / bw, ah / bh), least, most);
  const axis = (size: number, available: number, start: number, whole: number) =>
    size * k > available + 0.5 ? whole / 2 : padding + (available - size * k) / 2 - start * k;
  return { x: axis(bw, aw, box.x0, view.w), y: axis(bh, ah, box.y0, view.h), k };
}

export function zoomAbout(t: Transform, k: number, point: { x: number; y: number }): Transform {
  const next = hold(k, ZOOM_LEAST, ZOOM_MOST);
  const mx = (point.x - t.x) / t.k, my = (point.y - t.y) / t.k;
  return { x: point.x - mx * next, y: point.y - my * next, k: next };
}

export const zoomStep = (t: Transform, direction: 1 | -1, point: { x: number; y: number }) =>
  zoomAbout(t, direction > 0 ? t.k * ZOOM_STEP : t.k / ZOOM_STEP, point);

/** The least shift that shows the map box with 24 px to spare, the right inset left out; null when it shows. */
export function reveal(t: Transform, box: Box, view: ViewSize, margin = 24, rightInset = 0): Transform | null {
  const axis = (start: number, end: number, areaStart: number, areaEnd: number) => {
    if (end - start > areaEnd - areaStart || start < areaStart) return areaStart - start;
    if (end > areaEnd) return areaEnd - end;
    return 0;
  };
  const sx = axis(box.x0 * t.k + t.x, box.x1 * t.k + t.x, margin, view.w - margin - rightInset);
  const sy = axis(box.y0 * t.k + t.y, box.y1 * t.k + t.y, margin, view.h - margin);
  return sx === 0 && sy === 0 ? null : { x: t.x + sx, y: t.y + sy, k: t.k };
}

export const visibleRect = (t: Transform, view: ViewSize): Box => ({
  x0: -t.x / t.k,
  y0: -t.y / t.k,
  x1: (view.w - t.x) / t.k,
  y1: (view.h - t.y) / t.k,
});

export function cullWindow(rect: Box): Box {
  const gw = (rect.x1 - rect.x0) * 0.75, gh = (rect.y1 - rect.y0) * 0.75;
  return { x0: rect.x0 - gw, y0: rect.y0 - gh, x1: rect.x1 + gw, y1: rect.y1 + gh };
}

const area = (b: Box) => (b.x1 - b.x0) * (b.y1 - b.y0);

/** Whether to take a new culling window: none yet, the view near its edge, or zoomed far into it. */
export function renewWindow(window: Box | null, rect: Box): boolean {
  if (!window) return true;
  const rw = (rect.x1 - rect.x0) * 0.25, rh = (rect.y1 - rect.y0) * 0.25;
  return (
    rect.x0 - window.x0 < rw ||
    window.x1 - rect.x1 < rw ||
    rect.y0 - window.y0 < rh ||
    window.y1 - rect.y1 < rh ||
    area(window) > 25 * area(rect)
  );
}

export interface Wheel {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  ctrlKey: boolean;
}

const LINE_PX = 33;

/** A pinch or a wheel notch zooms by a factor; anything else pans. */
export function wheel(e: Wheel): { zoom: number } | { pan: { x: number; y: number } } {
  if (e.ctrlKey) return { zoom: Math.exp(-0.01 * e.deltaY) };
  if (e.deltaMode === 1) return { zoom: Math.exp(-0.0015 * e.deltaY * LINE_PX) };
  if (e.deltaX === 0 && Number.isInteger(e.deltaY) && Math.abs(e.deltaY) >= 50) return { zoom: Math.exp(-0.0015 * e.deltaY) };
  return { pan: { x: -e.deltaX, y: -e.deltaY } };
}

/** Left and Up show more of the left and the top: the map moves right and down. */
export function keyPan(arrow: "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight", shift: boolean): { x: number; y: number } {
  const step = shift ? 240 : 64;
  if (arrow === "ArrowLeft") return { x: step, y: 0 };
  if (arrow === "ArrowRight") return { x: -step, y: 0 };
  if (arrow === "ArrowUp") return { x: 0, y: step };
  return { x: 0, y: -step };
}
