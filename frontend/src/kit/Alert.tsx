import type { ReactNode } from "react";
import { Icon, type IconName } from "../icons";
import { cx } from "./classes";

export type AlertTone = "plain" | "ok" | "danger";

export interface AlertProps {
  tone?: AlertTone;
  icon?: IconName;
  children?: ReactNode;
  className?: string;
}

const ICONS: Record<AlertTone, IconName> = { plain: "info", ok: "check", danger: "warning" };

/** A short boxed message: plain information, a success, or a danger the person should read. */
export function Alert({ tone = "plain", icon, children, className }: AlertProps) {
  return (
    <div className={cx("k-alert", `k-alert-${tone}`, className)} role={tone === "danger" ? "alert" : "status"}>
      <Icon name={icon ?? ICONS[tone]} size={15} />
      <div className="k-alert-body">{children}</div>
    </div>
  );
}
