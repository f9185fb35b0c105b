import type { SVGProps } from "react";
import { ICON_PATHS, type IconName } from "./paths";

/** The path data of the named icon, for drawing it inside other pictures. */
export function iconPath(name: IconName): string {
  return ICON_PATHS[name];
}

/** Icons that are drawn filled whatever the caller asks. */
const ALWAYS_FILLED: ReadonlySet<IconName> = new Set(["play"]);

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "name"> {
  name: IconName;
  size?: number;
  filled?: boolean;
}

/** One icon of the set in the current text colour; decorative, so hidden from assistive technology. */
export function Icon({ name, size = 16, filled = false, className, ...rest }: IconProps) {
  // "play" is a solid shape; any other icon asked to fill keeps its outline stroke so it keeps its size.
  const solid = ALWAYS_FILLED.has(name);
  const fill = filled || solid;
  return (
    <svg
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill={fill ? "currentColor" : "none"}
      stroke={solid ? "none" : "currentColor"}
      strokeWidth={solid ? undefined : 1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className ? `k-icon ${className}` : "k-icon"}
      {...rest}
    >
      <path d={ICON_PATHS[name]} />
    </svg>
  );
}
