import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { Icon, type IconName } from "../icons";
import { cx } from "./classes";

export type ButtonVariant = "secondary" | "primary" | "quiet" | "danger";
export type ButtonSize = "md" | "sm";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  icon?: IconName;
  iconOnly?: boolean;
  busy?: boolean;
  children?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

/** The kit's button. While busy it is disabled and shows a spinner in place of its icon, keeping its label. */
export function Button({
  variant = "secondary",
  size = "md",
  icon,
  iconOnly = false,
  busy = false,
  type = "button",
  className,
  disabled,
  children,
  ...rest
}: ButtonProps) {
  const label = iconOnly && typeof children === "string" ? children : undefined;
  return (
    <button
      aria-label={label}
      {...rest}
      type={type}
      className={cx("k-btn", `k-btn-${variant}`, `k-btn-${size}`, iconOnly && "k-btn-icon", className)}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      {busy ? <span className="k-spin" aria-hidden="true" /> : icon && <Icon name={icon} size={size === "sm" ? 13 : 15} />}
      {!iconOnly && children}
    </button>
  );
}
