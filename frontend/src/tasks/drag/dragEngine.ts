// The one drag engine of the board and the calendar. A press on a carried element (main button only, not on a
// part marked data-nodrag) becomes a drag once a mouse or pen has moved 5 px, or once a finger has rested 280 ms
// (moving 8 px before that gives the gesture back to scrolling). While dragging, a copy of the element follows
// the pointer, the target is the first element under the pointer with a data-drop key, and every scroll area
// near the pointer scrolls on each animation frame. Release drops; Escape, a cancelled pointer or the window
// losing focus cancel and fly the copy back. A release before the drag began stays an ordinary click.

export const MOUSE_START_PX = 5;
export const TOUCH_HOLD_MS = 280;
export const TOUCH_SLOP_PX = 8;
export const GHOST_SCALE = 1.02;
export const SCROLL_BAND_PX = 48;
export const SCROLL_BESIDE_PX = 24;
export const SCROLL_MAX_STEP = 18;
export const SCROLL_MIN_LENGTH = 96;
export const DROP_FADE_MS = 140;
export const GHOST_REMOVE_MS = 220;
export const CLICK_SWALLOW_MS = 60;
export const FLY_BACK_MS = 200;

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether a press that has moved by (dx, dy) has become a drag (mouse or pen). */
export function pastStartDistance(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= MOUSE_START_PX;
}

/** Whether a finger moved far enough before its rest to give the gesture back to scrolling. */
export function touchGivesUp(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= TOUCH_SLOP_PX;
}

/** The step of one edge: 0 outside its 48 px band, else up to 18 px by the depth into the band. */
function edgeStep(distanceInside: number): number {
  if (distanceInside >= SCROLL_BAND_PX) return 0;
  const depth = SCROLL_BAND_PX - distanceInside;
  return Math.round(SCROLL_MAX_STEP * Math.min(1, depth / SCROLL_BAND_PX));
}

/**
 * How far an area scrolls this frame with the pointer at `p`: only when the pointer is within 24 px beside it or
 * 48 px above or below it; towards the edge it is near; not along a direction in which it is under 96 px long.
 */
export function autoScrollStep(p: Point, area: Rect): { dx: number; dy: number } {
  const near =
    p.x >= area.left - SCROLL_BESIDE_PX &&
    p.x <= area.right + SCROLL_BESIDE_PX &&
    p.y >= area.top - SCROLL_BAND_PX &&
    p.y <= area.bottom + SCROLL_BAND_PX;
  if (!near) return { dx: 0, dy: 0 };
  const axis = (from: number, to: number, at: number) => {
    if (to - from < SCROLL_MIN_LENGTH) return 0;
    const back = edgeStep(at - from);
    const on = edgeStep(to - at);
    return back > 0 && back >= on ? -back : on;
  };
  return { dx: axis(area.left, area.right, p.x), dy: axis(area.top, area.bottom, p.y) };
}

export interface DragHandlers<T> {
  /** The drag began with this payload. */
  begin?(payload: T): void;
  /** The pointer moved or the page scrolled: the target under the pointer (or null). */
  over?(payload: T, target: HTMLElement | null, pointer: Point): void;
  /** Released: the target (or null); the copy is already fading. */
  drop(payload: T, target: HTMLElement | null, pointer: Point): void;
  /** Cancelled, or ended by a drop: the view clears what it drew. */
  end?(payload: T): void;
}

interface Press<T> {
  payload: T;
  element: HTMLElement;
  pointerId: number;
  touch: boolean;
  origin: Point;
  timer: number | null;
}

interface Active<T> {
  payload: T;
  element: HTMLElement;
  ghost: HTMLElement;
  grab: Point;
  origin: DOMRect;
  pointer: Point;
  target: HTMLElement | null;
  frame: number | null;
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** The first element under a point that carries a drop key. */
export function dropTargetAt(p: Point): HTMLElement | null {
  const hit = document.elementFromPoint(p.x, p.y);
  return hit instanceof Element ? (hit.closest<HTMLElement>("[data-drop]") ?? null) : null;
}

function makeGhost(element: HTMLElement, rect: DOMRect): HTMLElement {
  const ghost = element.cloneNode(true) as HTMLElement;
  for (const node of [ghost, ...Array.from(ghost.querySelectorAll<HTMLElement>("*"))]) {
    node.removeAttribute("id");
    node.removeAttribute("data-drop");
    node.removeAttribute("data-drag-scroll");
  }
  ghost.setAttribute("aria-hidden", "true");
  ghost.setAttribute("inert", "");
  ghost.classList.add("vx-drag-ghost");
  Object.assign(ghost.style, {
    position: "fixed",
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    margin: "0",
    pointerEvents: "none",
    zIndex: "90",
    transformOrigin: "top left",
    transform: `scale(${GHOST_SCALE})`,
  });
  document.body.appendChild(ghost);
  return ghost;
}

/** The scroll areas of a drag: every element marked data-drag-scroll and the page itself. */
function scrollAreas(): HTMLElement[] {
  const areas = Array.from(document.querySelectorAll<HTMLElement>("[data-drag-scroll]"));
  const page = document.scrollingElement;
  if (page instanceof HTMLElement) areas.push(page);
  return areas;
}

function areaRect(area: HTMLElement): Rect {
  if (area === document.scrollingElement) return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  return area.getBoundingClientRect();
}

const preventTouchScroll = (event: TouchEvent) => event.preventDefault();

export class DragEngine<T> {
  private press: Press<T> | null = null;
  private active: Active<T> | null = null;
  private swallowUntil = 0;

  constructor(private handlers: DragHandlers<T>) {}

  setHandlers(handlers: DragHandlers<T>): void {
    this.handlers = handlers;
  }

  get dragging(): boolean {
    return this.active !== null;
  }

  /** The pointerdown of a carried element. */
  pointerDown(event: PointerEvent, element: HTMLElement, payload: T): void {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest("[data-nodrag]")) return;
    this.cancel();
    this.forgetPress();
    const touch = event.pointerType === "touch";
    const press: Press<T> = {
      payload,
      element,
      pointerId: event.pointerId,
      touch,
      origin: { x: event.clientX, y: event.clientY },
      timer: null,
    };
    if (touch) press.timer = window.setTimeout(() => this.begin(press.origin), TOUCH_HOLD_MS);
    this.press = press;
    window.addEventListener("pointermove", this.onMove);
    window.addEventListener("pointerup", this.onUp);
    window.addEventListener("pointercancel", this.onCancelPointer);
  }

  /** Ends anything in progress, as when the view goes away. */
  dispose(): void {
    this.cancel();
    this.forgetPress();
  }

  private onMove = (event: PointerEvent) => {
    const press = this.press;
    if (!press || event.pointerId !== press.pointerId) return;
    const pointer = { x: event.clientX, y: event.clientY };
    if (!this.active) {
      const dx = pointer.x - press.origin.x;
      const dy = pointer.y - press.origin.y;
      if (press.touch) {
        if (touchGivesUp(dx, dy)) this.forgetPress();
        return;
      }
      if (!pastStartDistance(dx, dy)) return;
      this.begin(pointer);
    }
    this.moveTo(pointer);
  };

  private onUp = (event: PointerEvent) => {
    if (!this.press || event.pointerId !== this.press.pointerId) return;
    const active = this.active;
    this.forgetPress();
    if (!active) return;
    this.active = null;
    this.stopDragging(active);
    const target = dropTargetAt(active.pointer);
    active.ghost.style.transition = `opacity ${DROP_FADE_MS}ms ease-out`;
    active.ghost.style.opacity = "0";
    window.setTimeout(() => active.ghost.remove(), GHOST_REMOVE_MS);
    this.swallowUntil = performance.now() + CLICK_SWALLOW_MS;
    window.addEventListener("click", this.swallowClick, true);
    window.setTimeout(() => window.removeEventListener("click", this.swallowClick, true), CLICK_SWALLOW_MS);
    this.handlers.drop(active.payload, target, active.pointer);
    this.handlers.end?.(active.payload);
  };

  private onCancelPointer = (event: PointerEvent) => {
    if (this.press && event.pointerId === this.press.pointerId) this.cancel();
  };

  private onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || !this.active) return;
    event.preventDefault();
    event.stopPropagation();
    this.cancel();
  };

  private onBlur = () => this.cancel();

  private swallowClick = (event: MouseEvent) => {
    if (performance.now() <= this.swallowUntil) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  private begin(pointer: Point): void {
    const press = this.press;
    if (!press || this.active) return;
    press.timer = null;
    const rect = press.element.getBoundingClientRect();
    window.getSelection()?.removeAllRanges();
    document.documentElement.dataset.dragging = "true";
    document.addEventListener("touchmove", preventTouchScroll, { passive: false });
    window.addEventListener("keydown", this.onKey, true);
    window.addEventListener("blur", this.onBlur);
    this.active = {
      payload: press.payload,
      element: press.element,
      ghost: makeGhost(press.element, rect),
      grab: { x: press.origin.x - rect.left, y: press.origin.y - rect.top },
      origin: rect,
      pointer,
      target: null,
      frame: null,
    };
    this.handlers.begin?.(press.payload);
    this.moveTo(pointer);
    this.active.frame = window.requestAnimationFrame(this.scrollFrame);
  }

  private moveTo(pointer: Point): void {
    const active = this.active;
    if (!active) return;
    active.pointer = pointer;
    const dx = pointer.x - active.grab.x - active.origin.left;
    const dy = pointer.y - active.grab.y - active.origin.top;
    active.ghost.style.transform = `translate(${dx}px, ${dy}px) scale(${GHOST_SCALE})`;
    active.target = dropTargetAt(pointer);
    this.handlers.over?.(active.payload, active.target, pointer);
  }

  private scrollFrame = () => {
    const active = this.active;
    if (!active) return;
    let scrolled = false;
    for (const area of scrollAreas()) {
      const { dx, dy } = autoScrollStep(active.pointer, areaRect(area));
      const canX = dx !== 0 && area.scrollWidth > area.clientWidth;
      const canY = dy !== 0 && area.scrollHeight > area.clientHeight;
      if (!canX && !canY) continue;
      const before = [area.scrollLeft, area.scrollTop];
      area.scrollBy({ left: canX ? dx : 0, top: canY ? dy : 0 });
      if (area.scrollLeft !== before[0] || area.scrollTop !== before[1]) scrolled = true;
    }
    if (scrolled) this.moveTo(active.pointer);
    active.frame = window.requestAnimationFrame(this.scrollFrame);
  };

  /** Cancels a drag in progress: the copy flies back, the view clears its marks. */
  cancel(): void {
    const active = this.active;
    this.forgetPress();
    if (!active) return;
    this.active = null;
    this.stopDragging(active);
    if (prefersReducedMotion()) {
      active.ghost.remove();
    } else {
      active.ghost.style.transition = `transform ${FLY_BACK_MS}ms ease-in-out, opacity ${FLY_BACK_MS}ms`;
      active.ghost.style.transform = `translate(0px, 0px) scale(1)`;
      active.ghost.style.opacity = "0.6";
      window.setTimeout(() => active.ghost.remove(), GHOST_REMOVE_MS);
    }
    this.handlers.end?.(active.payload);
  }

  private stopDragging(active: Active<T>): void {
    if (active.frame !== null) window.cancelAnimationFrame(active.frame);
    delete document.documentElement.dataset.dragging;
    document.removeEventListener("touchmove", preventTouchScroll);
    window.removeEventListener("keydown", this.onKey, true);
    window.removeEventListener("blur", this.onBlur);
  }

  private forgetPress(): void {
    if (this.press?.timer != null) window.clearTimeout(this.press.timer);
    this.press = null;
    window.removeEventListener("pointermove", this.onMove);
    window.removeEventListener("pointerup", this.onUp);
    window.removeEventListener("pointercancel", this.onCancelPointer);
  }
}
