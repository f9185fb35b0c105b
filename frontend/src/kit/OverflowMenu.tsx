// The "more" menu: a quiet icon button that opens a fixed menu in the document body, placed against the
// trigger (placeMenu). The menu is first rendered hidden at the top left so it can be measured, then placed and
// shown, and its first item takes the focus.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal, flushSync } from "react-dom";
import { Icon, type IconName } from "../icons";
import { Button, type ButtonSize } from "./Button";
import { cx } from "./classes";
import { placeMenu, windowSize, type Position } from "./placement";

export interface OverflowMenuItem {
  id: string;
  label: string;
  icon?: IconName;
  danger?: boolean;
  onSelect: () => void;
}

export interface OverflowMenuProps {
  items: readonly OverflowMenuItem[];
  label: string;
  size?: ButtonSize;
  showTitle?: boolean;
}

function menuItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]'));
}

export function OverflowMenu({ items, label, size = "sm", showTitle = true }: OverflowMenuProps) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<Position | null>(null);
  const wrap = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(false);
    setPosition(null);
  };

  const place = () => {
    if (!wrap.current || !menu.current) return;
    const box = menu.current.getBoundingClientRect();
    setPosition(placeMenu(wrap.current.getBoundingClientRect(), { width: box.width, height: box.height }, windowSize()));
  };

  // Measure and place once the hidden menu is in the document, before the browser paints.
  useLayoutEffect(() => {
    if (open && position === null) place();
  });

  // First placement done: the first item takes the focus without moving the page.
  const placed = position !== null;
  useEffect(() => {
    if (open && placed && menu.current) menuItems(menu.current)[0]?.focus({ preventScroll: true });
  }, [open, placed]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (wrap.current?.contains(target) || menu.current?.contains(target)) return;
      close();
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      close();
      trigger.current?.focus();
    };
    const onScroll = () => close();
    const onResize = () => place();
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, [open]);

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const all = menuItems(event.currentTarget);
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    const next = at < 0 ? 0 : (at + step + all.length) % all.length;
    all[next].focus();
  };

  // The menu is gone from the page before the item runs, so whatever the item opens starts from a closed menu.
  const choose = (item: OverflowMenuItem) => {
    flushSync(close);
    item.onSelect();
  };

  return (
    <div className="k-menu-wrap" ref={wrap}>
      <Button
        ref={trigger}
        variant="quiet"
        size={size}
        icon="more"
        iconOnly
        title={showTitle ? label : undefined}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        {label}
      </Button>
      {open &&
        createPortal(
          <div
            ref={menu}
            className="k-menu"
            role="menu"
            aria-label={label}
            style={
              position
                ? { position: "fixed", top: position.top, left: position.left }
                : { position: "fixed", top: 0, left: 0, visibility: "hidden" }
            }
            onKeyDown={onMenuKey}
          >
            {items.map((item) => (
              <button
                key={item.id}
                type="button"
                role="menuitem"
                className={cx("k-menu-item", item.danger && "k-menu-item-danger")}
                onClick={() => choose(item)}
              >
                {item.icon && <Icon name={item.icon} size={14} />}
                {item.label}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
