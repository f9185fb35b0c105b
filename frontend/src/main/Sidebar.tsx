// The sidebar: brand block with the privacy badge, the page navigation in folding groups, and the foot card with
// the privacy summary and the Offline Lock switch.
import { useState } from "react";
import { BrandMark } from "../brand/BrandMark";
import type { PrivacySummary } from "../privacy/privacySummary";
import { Icon } from "../icons";
import {
  buildNavGroups,
  groupCount,
  groupHoldsPage,
  isGroupOpen,
  readFolded,
  toggleFolded,
  writeFolded,
  type NavGroup,
  type PageKey,
} from "../state/nav";

interface SidebarProps {
  current: PageKey;
  onOpen(page: PageKey): void;
  assistantOn: boolean;
  tasksOn: boolean;
  tasksCount: number;
  privacy: PrivacySummary;
  offlineLock: boolean;
  onToggleLock(): void;
}

export function Sidebar({ current, onOpen, assistantOn, tasksOn, tasksCount, privacy, offlineLock, onToggleLock }: SidebarProps) {
  const [folded, setFolded] = useState(readFolded);
  const groups = buildNavGroups({ assistantOn, tasksOn, tasksCount });
  const toggleGroup = (id: string) => {
    const next = toggleFolded(folded, id);
    setFolded(next);
    writeFolded(next);
  };
  return (
    <aside className="side">
      <div className="brand">
        <BrandMark />
        <span className={privacy.isCloud ? "badge cloud" : "badge"}>{privacy.badge}</span>
      </div>
      <nav className="nav" aria-label="Pages">
        {groups.map((group) => (
          <SidebarGroup
            key={group.id}
            group={group}
            current={current}
            open={isGroupOpen(group, current, folded)}
            onToggle={() => toggleGroup(group.id)}
            onOpen={onOpen}
          />
        ))}
      </nav>
      <div className="side-foot">
        <div className={privacy.isCloud ? "local-card cloud" : "local-card"}>
          <div className="local-card-title">
            <span className="dot-pulse" aria-hidden="true" />
            <span>{privacy.cardTitle}</span>
          </div>
          <p className="local-card-body">{privacy.cardBody}</p>
          <OfflineLockRow on={offlineLock} onToggle={onToggleLock} />
        </div>
      </div>
    </aside>
  );
}

function SidebarGroup({
  group,
  current,
  open,
  onToggle,
  onOpen,
}: {
  group: NavGroup;
  current: PageKey;
  open: boolean;
  onToggle(): void;
  onOpen(page: PageKey): void;
}) {
  const foldId = `nav-${group.id}`;
  const count = groupCount(group);
  const items = (
    <ul className="nav-items">
      {group.items.map((item) => (
        <li key={item.key}>
          <button
            type="button"
            className={item.key === current ? "nav-item active" : "nav-item"}
            aria-current={item.key === current ? "page" : undefined}
            title={item.label}
            onClick={() => onOpen(item.key)}
          >
            <Icon name={item.icon} size={16} />
            <span className="nav-text">{item.label}</span>
            {item.tag && <span className="nav-tag">{item.tag}</span>}
            {item.count > 0 && <span className="nav-count">{item.count}</span>}
          </button>
        </li>
      ))}
    </ul>
  );
  if (group.label === null) return <div className={`nav-group nav-group-${group.id}`}>{items}</div>;
  return (
    <div className={`nav-group nav-group-${group.id}`}>
      <button
        type="button"
        className="nav-label"
        title={group.label}
        aria-expanded={open}
        aria-controls={foldId}
        disabled={groupHoldsPage(group, current)}
        onClick={onToggle}
      >
        <span className="nav-label-text">{group.label}</span>
        {!open && count > 0 && <span className="nav-count">{count}</span>}
        <Icon name="chevron-down" size={12} className="nav-chevron" />
      </button>
      <div className={open ? "nav-fold open" : "nav-fold"} id={foldId} inert={!open}>
        <div className="nav-fold-inner">{items}</div>
      </div>
    </div>
  );
}

function OfflineLockRow({ on, onToggle }: { on: boolean; onToggle(): void }) {
  return (
    <button
      type="button"
      className={on ? "lock-row on" : "lock-row"}
      aria-pressed={on}
      title={on ? "Offline Lock is on. Nothing is being sent anywhere." : "Turn on Offline Lock to stop the app connecting to anything."}
      onClick={onToggle}
    >
      <Icon name={on ? "lock" : "unlock"} size={14} className="lock-ic" />
      <span className="lock-t">{on ? "Offline Lock on" : "Offline Lock off"}</span>
      <span className={on ? "lock-sw on" : "lock-sw"} aria-hidden="true" />
    </button>
  );
}
