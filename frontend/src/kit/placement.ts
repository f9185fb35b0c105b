// Where a floating panel goes against the element that opened it: below it, or above it when only that fits,
// then held inside the window. The overflow menu aligns its right edge with the trigger's, the popover its
// left edge with the anchor's. A drop-down under a field takes the field's width (280 px at least) and, when it
// fits neither below nor above, the side with more room, its height cut to that room.

export const GAP = 6;
export const MARGIN = 8;

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  top: number;
  left: number;
}

/** Keeps a start coordinate so that the extent stays MARGIN inside the window; the near edge wins when both can't. */
function clampStart(start: number, extent: number, windowExtent: number): number {
  return Math.max(MARGIN, Math.min(start, windowExtent - extent - MARGIN));
}

function verticalTop(against: Box, height: number, view: Size): number {
  const roomBelow = view.height - against.bottom - GAP - MARGIN;
  const roomAbove = against.top - GAP - MARGIN;
  const top = roomBelow < height && roomAbove >= height ? against.top - GAP - height : against.bottom + GAP;
  return clampStart(top, height, view.height);
}

export function placeMenu(trigger: Box, menu: Size, view: Size): Position {
  return {
    top: verticalTop(trigger, menu.height, view),
    left: clampStart(trigger.right - menu.width, menu.width, view.width),
  };
}

export function placePopover(anchor: Box, panel: Size, view: Size): Position {
  return {
    top: verticalTop(anchor, panel.height, view),
    left: clampStart(anchor.left, panel.width, view.width),
  };
}

export const DROPDOWN_MIN_WIDTH = 280;

export interface DropdownPlace extends Position {
  width: number;
  /** Set when the panel is cut to the room on its side and scrolls. */
  maxHeight?: number;
}

export function placeDropdown(anchor: Box, panelHeight: number, view: Size): DropdownPlace {
  const width = Math.min(Math.max(anchor.right - anchor.left, DROPDOWN_MIN_WIDTH), view.width - 2 * MARGIN);
  const left = clampStart(anchor.left, width, view.width);
  const roomBelow = view.height - anchor.bottom - GAP - MARGIN;
  const roomAbove = anchor.top - GAP - MARGIN;
  if (panelHeight <= roomBelow) return { top: anchor.bottom + GAP, left, width };
  if (panelHeight <= roomAbove) return { top: anchor.top - GAP - panelHeight, left, width };
  if (roomBelow >= roomAbove) return { top: anchor.bottom + GAP, left, width, maxHeight: Math.max(0, roomBelow) };
  return { top: MARGIN, left, width, maxHeight: Math.max(0, roomAbove) };
}

export function windowSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}
