import type { ReactNode } from "react";
import { cx } from "./classes";

export type BadgeTone = "neutral" | "accent" | "ok" | "warn" | "danger";

export interface BadgeProps {
  tone?: BadgeTone;
  children?: ReactNode;
  title?: string;
  className?: string;
}

export function Badge({ tone = "neutral", children, title, className }: BadgeProps) {
  return (
    <span className={cx("k-badge", tone !== "neutral" && `k-badge-${tone}`, className)} title={title}>
      {children}
    </span>
  );
}

/** A key cap, for shortcuts shown in text. */
export function Kbd({ children }: { children?: ReactNode }) {
  return <kbd className="k-kbd">{children}</kbd>;
}
