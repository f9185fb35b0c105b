import type { ReactNode } from "react";

export interface PageHeaderProps {
  title: ReactNode;
  sub?: ReactNode;
  eyebrow?: ReactNode;
  actions?: ReactNode;
}

/** The head of a page: its h1 title with optional eyebrow and sub lines, and the page's actions. */
export function PageHeader({ title, sub, eyebrow, actions }: PageHeaderProps) {
  return (
    <header className="page-head page-header">
      <div className="page-header-text">
        {eyebrow && <div className="page-eyebrow">{eyebrow}</div>}
        <h1 className="page-title">{title}</h1>
        {sub && <p className="page-sub">{sub}</p>}
      </div>
      {actions && <div className="page-actions">{actions}</div>}
    </header>
  );
}
