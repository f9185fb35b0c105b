import type { KeyboardEvent, ReactNode } from "react";
import { cx } from "./classes";

export interface ListRowProps {
  title?: ReactNode;
  sub?: ReactNode;
  clampSub?: boolean;
  meta?: ReactNode;
  lead?: ReactNode;
  actions?: ReactNode;
  actionsAlways?: boolean;
  onClick?: () => void;
  open?: boolean;
  children?: ReactNode;
  className?: string;
}

/**
 * One row of a `k-list`. It is clickable only with onClick, and expandable only when clickable and given
 * children; the expansion shows while open. Clicks in the actions stay there.
 */
export function ListRow({
  title,
  sub,
  clampSub = false,
  meta,
  lead,
  actions,
  actionsAlways = false,
  onClick,
  open = false,
  children,
  className,
}: ListRowProps) {
  const clickable = onClick !== undefined;
  const expandable = clickable && children != null && children !== false;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return; // keys on a control inside the row are the control's
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onClick?.();
  };
  const buttonProps = clickable
    ? {
        role: "button",
        tabIndex: 0,
        "aria-expanded": expandable ? open : undefined,
        onClick,
        onKeyDown,
      }
    : {};
  return (
    <div className={cx("k-row", clickable && "k-row-clickable", open && "k-row-open", className)}>
      <div className="k-row-main" {...buttonProps}>
        {lead && <div className="k-row-lead">{lead}</div>}
        <div className="k-row-body">
          {title && <div className="k-row-title">{title}</div>}
          {sub && <div className={cx("k-row-sub", clampSub && "k-row-clamp")}>{sub}</div>}
          {meta && <div className="k-row-meta">{meta}</div>}
        </div>
        {actions && (
          <div
            className={cx("k-row-actions", actionsAlways && "k-row-actions-always")}
            onClick={(event) => event.stopPropagation()}
          >
            {actions}
          </div>
        )}
      </div>
      {expandable && open && <div className="k-row-expand">{children}</div>}
    </div>
  );
}
