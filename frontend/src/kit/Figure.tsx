import type { CSSProperties, ReactNode } from "react";
import { cx } from "./classes";

export interface FigureProps {
  src: string;
  alt?: string;
  shade?: number;
  ratio?: string | number;
  children?: ReactNode;
  className?: string;
}

/**
 * A rounded picture frame. Without children the ratio is the frame's own; with children (text over the picture)
 * the ratio becomes the frame's least height through --fig-ar, so long text can grow the frame.
 */
export function Figure({ src, alt = "", shade = 0, ratio, children, className }: FigureProps) {
  const hasText = children != null && children !== false;
  const style: Record<string, string | number> = {};
  if (hasText) {
    if (ratio !== undefined) style["--fig-ar"] = String(ratio);
    if (shade > 0) style["--shade"] = shade;
  } else {
    style.aspectRatio = ratio === undefined ? "16 / 7" : String(ratio);
  }
  return (
    <figure className={cx("k-figure", hasText && "k-figure-text", className)} style={style as CSSProperties}>
      <img src={src} alt={alt} loading="lazy" draggable={false} />
      {hasText && <div className="k-figure-over">{children}</div>}
    </figure>
  );
}

export interface EmptyStateProps {
  title: ReactNode;
  text?: ReactNode;
  action?: ReactNode;
  photo?: { src: string; shade?: number };
  eyebrow?: ReactNode;
  photoAlt?: string;
  className?: string;
}

/** What a page shows when it has nothing yet: a wide picture with text over it, or a centred ring and text. */
export function EmptyState({ title, text, action, photo, eyebrow, photoAlt = "", className }: EmptyStateProps) {
  if (photo) {
    return (
      <div className={cx("k-empty", "k-empty-wide", className)}>
        <Figure src={photo.src} alt={photoAlt} shade={photo.shade ?? 0} ratio="16 / 4" className="k-empty-figure">
          {eyebrow && <div className="k-figure-eyebrow">{eyebrow}</div>}
          <h2 className="k-figure-line">{title}</h2>
          {text && <p className="k-figure-sub">{text}</p>}
        </Figure>
        {action && <div className="k-empty-action">{action}</div>}
      </div>
    );
  }
  return (
    <div className={cx("k-empty", className)}>
      <span className="k-empty-ring" aria-hidden="true" />
      <h2 className="k-empty-title">{title}</h2>
      {text && <p className="k-empty-text">{text}</p>}
      {action && <div className="k-empty-action">{action}</div>}
    </div>
  );
}
