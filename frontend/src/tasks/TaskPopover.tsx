// The popover of task menus and small panels, on the kit's Popover and its placement. With items it is a menu of
// plain and check items (a tick on checked ones), each with an optional colour dot or icon, danger items apart;
// Up and Down move the focus round the items and the first takes it on opening. Choosing an item closes the menu
// first and then runs the item. A menu that closes while it holds the focus (Escape, a choice) gives it back to its
// anchor, the button that opened it. A panel without items gives the focus to its first field, button or choice.
import { useEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode, type Ref } from "react";
import { flushSync } from "react-dom";
import { Button, Icon, Popover, cx, type IconName } from "../kit";

export interface TaskMenuItem {
  id: string;
  label: string;
  /** Present on check items: whether it shows a tick. */
  checked?: boolean;
  dot?: string | null;
  icon?: IconName;
  danger?: boolean;
  onSelect: () => void;
}

export interface TaskPopoverProps {
  label: string;
  anchor: HTMLElement | null;
  onClose: () => void;
  items?: readonly TaskMenuItem[];
  /** Open as a drop-down under a field. */
  dropdown?: boolean;
  children?: ReactNode;
}

const FOCUSABLE = "input, select, textarea, button, [tabindex]:not([tabindex='-1'])";

export interface MoreButtonProps {
  ref?: Ref<HTMLButtonElement>;
  label: string;
  title?: string;
  open: boolean;
  onToggle(): void;
}

/**
 * The quiet "more" button that opens and closes a task menu. A press on it while its menu is open closes the menu:
 * the press stops before the popover's outside-press listener, which would close the menu and let the click open it
 * again.
 */
export function MoreButton({ ref, label, title, open, onToggle }: MoreButtonProps) {
  return (
    <Button
      ref={ref}
      variant="quiet"
      size="sm"
      icon="more"
      iconOnly
      title={title}
      aria-haspopup="menu"
      aria-expanded={open}
      onMouseDown={(event: MouseEvent) => {
        if (open) event.nativeEvent.stopPropagation();
      }}
      onClick={onToggle}
    >
      {label}
    </Button>
  );
}

export function TaskPopover({ label, anchor, onClose, items, dropdown = false, children }: TaskPopoverProps) {
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const root = body.current;
      if (!root) return;
      const first = items ? root.querySelector<HTMLElement>('[role^="menuitem"]') : root.querySelector<HTMLElement>(FOCUSABLE);
      first?.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  }, [items]);

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!items || (event.key !== "ArrowDown" && event.key !== "ArrowUp")) return;
    event.preventDefault();
    const all = Array.from(event.currentTarget.querySelectorAll<HTMLElement>('[role^="menuitem"]'));
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    all[at < 0 ? 0 : (at + step + all.length) % all.length].focus();
  };

  const close = () => {
    const active = document.activeElement;
    const focusWasIn = !active || active === document.body || !!body.current?.contains(active);
    onClose();
    if (items && focusWasIn) anchor?.focus({ preventScroll: true });
  };

  const choose = (item: TaskMenuItem) => {
    flushSync(close);
    item.onSelect();
  };

  return (
    <Popover
      label={label}
      anchor={anchor}
      onClose={close}
      role={items ? "menu" : "dialog"}
      placement={dropdown ? "dropdown" : "end"}
      className={items ? "vx-task-menu" : undefined}
    >
      <div ref={body} onKeyDown={onKey}>
        {items?.map((item) => (
          <button
            key={item.id}
            type="button"
            role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            className={cx("k-menu-item", item.danger && "k-menu-item-danger")}
            onClick={() => choose(item)}
          >
            {item.checked !== undefined && (
              <span className="vx-task-menu-tick" aria-hidden="true">
                {item.checked ? <Icon name="check" size={14} /> : null}
              </span>
            )}
            {item.dot && <span className="vx-dot" style={{ background: item.dot }} aria-hidden="true" />}
            {item.icon && <Icon name={item.icon} size={14} />}
            {item.label}
          </button>
        ))}
        {children}
      </div>
    </Popover>
  );
}
