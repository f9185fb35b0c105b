// A floating panel in the document body placed against an anchor element (placePopover). It is invisible and
// ignores the pointer until placed. It closes on a press outside itself and the keep element, on Escape (taken
// at the document in the capture phase and stopped there, so a dialog beneath never sees it), on a scroll
// outside itself, and on a real change of the window's size.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { placeDropdown, placeMenu, placePopover, windowSize, type DropdownPlace, type Position } from "./placement";

/** "start": left edges lined up; "end": right edges lined up (as menus); "dropdown": under a field, its width. */
export type PopoverPlacement = "start" | "end" | "dropdown";

export interface PopoverProps {
  label: string;
  anchor: HTMLElement | null;
  keep?: HTMLElement | null;
  onClose: () => void;
  role?: string;
  placement?: PopoverPlacement;
  className?: string;
  children?: ReactNode;
}

export function Popover({ label, anchor, keep, onClose, role = "dialog", placement = "start", className, children }: PopoverProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<(Position & Partial<DropdownPlace>) | null>(null);
  // The latest onClose and keep, so the listeners installed once always use the current ones.
  const latest = useRef({ onClose, keep });
  latest.current = { onClose, keep };

  useLayoutEffect(() => {
    if (!anchor || !panel.current) return;
    const box = panel.current.getBoundingClientRect();
    const against = anchor.getBoundingClientRect();
    const size = { width: box.width, height: box.height };
    if (placement === "dropdown") setPosition(placeDropdown(against, panel.current.scrollHeight, windowSize()));
    else if (placement === "end") setPosition(placeMenu(against, size, windowSize()));
    else setPosition(placePopover(against, size, windowSize()));
  }, [anchor, placement]);

  useEffect(() => {
    const opened = windowSize();
    const close = () => latest.current.onClose();
    const outside = (target: EventTarget | null) => !(target instanceof Node && panel.current?.contains(target));
    const onPress = (event: MouseEvent) => {
      const keepElement = latest.current.keep;
      if (!outside(event.target)) return;
      if (keepElement && event.target instanceof Node && keepElement.contains(event.target)) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      event.preventDefault();
      close();
    };
    const onScroll = (event: Event) => {
      if (outside(event.target)) close();
    };
    const onResize = () => {
      const now = windowSize();
      if (now.width !== opened.width || now.height !== opened.height) close();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const style = position
    ? {
        top: position.top,
        left: position.left,
        ...(position.width !== undefined && { width: position.width }),
        ...(position.maxHeight !== undefined && { maxHeight: position.maxHeight, overflowY: "auto" as const }),
      }
    : { top: 0, left: 0, opacity: 0, pointerEvents: "none" as const };
  return createPortal(
    <div
      ref={panel}
      className={className ? `k-pop ${className}` : "k-pop"}
      role={role}
      aria-label={label}
      style={{ position: "fixed", ...style }}
    >
      {children}
    </div>,
    document.body,
  );
}
