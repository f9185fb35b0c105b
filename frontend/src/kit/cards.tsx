import type { ReactNode } from "react";
import { cx } from "./classes";

export interface SectionCardProps {
  title?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  id?: string;
  className?: string;
}

/** A section on a page. With actions but no title an empty heading slot keeps the actions at the right. */
export function SectionCard({ title, actions, children, id, className }: SectionCardProps) {
  const hasHead = Boolean(title || actions);
  return (
    <section id={id} className={cx("k-card", className)}>
      {hasHead && (
        <div className="k-card-head">
          {title ? <h2 className="k-card-h">{title}</h2> : <span className="k-card-h" aria-hidden="true" />}
          {actions && <div className="k-card-actions">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

export interface SettingRowProps {
  label: ReactNode;
  sub?: ReactNode;
  more?: ReactNode;
  moreLabel?: string;
  control?: ReactNode;
  note?: ReactNode;
  tone?: "neutral" | "danger";
  className?: string;
}

/** One setting: its label, explanation, optional folded detail and note, with the control at the right. */
export function SettingRow({
  label,
  sub,
  more,
  moreLabel = "More about this",
  control,
  note,
  tone = "neutral",
  className,
}: SettingRowProps) {
  return (
    <div className={cx("k-setrow", tone === "danger" && "k-setrow-danger", className)}>
      <div className="k-setrow-text">
        <div className="k-setrow-label">{label}</div>
        {sub && <div className="k-setrow-sub">{sub}</div>}
        {more && (
          <details className="k-setrow-more">
            <summary>{moreLabel}</summary>
            <div className="k-setrow-more-body">{more}</div>
          </details>
        )}
        {note && <div className="k-setrow-note">{note}</div>}
      </div>
      {control && <div className="k-setrow-control">{control}</div>}
    </div>
  );
}
