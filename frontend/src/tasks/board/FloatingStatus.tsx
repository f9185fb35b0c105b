// The board's floating status card: the spoken status line of one task, held under (or above) that task's card
// wherever the card moves.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { placePopover, windowSize, type Position } from "../../kit/placement";

export interface FloatingStatusProps {
  /** The element the card is held beside: the task's card on the board. */
  anchor: () => HTMLElement | null;
  children: ReactNode;
}

export function FloatingStatus({ anchor, children }: FloatingStatusProps) {
  const box = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<Position | null>(null);
  const latest = useRef(anchor);
  latest.current = anchor;

  useLayoutEffect(() => {
    // Held in place on every frame: the card moves with scrolling, with a banner or notice above the board, and
    // with the board's own redraws, and none of these has one event to listen to.
    let frame = 0;
    let last = "";
    const place = () => {
      frame = requestAnimationFrame(place);
      const panel = box.current;
      if (!panel) return;
      const view = windowSize();
      const middle = { top: view.height / 3, bottom: view.height / 3, left: view.width / 3, right: view.width / 3 };
      const from = latest.current()?.getBoundingClientRect() ?? middle;
      const size = panel.getBoundingClientRect();
      const next = placePopover(from, { width: size.width, height: size.height }, view);
      const key = `${next.top},${next.left}`;
      if (key !== last) {
        last = key;
        setPosition(next);
      }
    };
    place();
    return () => cancelAnimationFrame(frame);
  }, []);

  const style = position
    ? { position: "fixed" as const, top: position.top, left: position.left }
    : { position: "fixed" as const, top: 0, left: 0, opacity: 0 };
  return createPortal(
    <div ref={box} className="vx-board-float" style={style}>
      {children}
    </div>,
    document.body,
  );
}
