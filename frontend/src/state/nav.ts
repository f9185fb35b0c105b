// The main window's page table and the sidebar built from it. The groups are derived on every render from the
// table and the two switches (assistant, tasks); which labelled groups the person folded is kept in local storage
// under "vx-nav-closed" as a JSON array of group ids.
import type { IconName } from "../icons";

export type PageKey =
  | "dictate"
  | "history"
  | "scratchpad"
  | "import"
  | "insights"
  | "assistant"
  | "tasks"
  | "vocabulary"
  | "snippets"
  | "prompts"
  | "models"
  | "cloud"
  | "settings";

export type GroupId = "speak" | "do" | "teach" | "engine" | "end";

export interface PageEntry {
  key: PageKey;
  label: string;
  icon: IconName;
  group: GroupId;
  /** Kept pages stay mounted once shown; the others live only while shown. */
  kept: boolean;
  tag?: string;
}

export const PAGES: readonly PageEntry[] = [
  { key: "dictate", label: "Dictate", icon: "mic", group: "speak", kept: false },
  { key: "history", label: "History", icon: "clock", group: "speak", kept: true },
  { key: "scratchpad", label: "Scratchpad", icon: "note", group: "speak", kept: true },
  { key: "import", label: "Import", icon: "upload", group: "speak", kept: true },
  { key: "insights", label: "Insights", icon: "bars", group: "speak", kept: true },
  { key: "assistant", label: "Assistant", icon: "sparkle", group: "do", kept: true, tag: "Beta" },
  { key: "tasks", label: "Tasks", icon: "tasks", group: "do", kept: true },
  { key: "vocabulary", label: "Vocabulary", icon: "book", group: "teach", kept: false },
  { key: "snippets", label: "Snippets", icon: "chevrons", group: "teach", kept: true },
  { key: "prompts", label: "Prompts", icon: "bubble", group: "teach", kept: true },
  { key: "models", label: "AI Models", icon: "chip", group: "engine", kept: false },
  { key: "cloud", label: "Cloud", icon: "cloud", group: "engine", kept: false },
  { key: "settings", label: "Settings", icon: "sliders", group: "end", kept: false },
];

const GROUP_LABELS: Record<GroupId, string | null> = {
  speak: "Speak",
  do: "Do",
  teach: "Teach",
  engine: "Engine",
  end: null,
};

const GROUP_ORDER: readonly GroupId[] = ["speak", "do", "teach", "engine", "end"];

export function pageEntry(key: PageKey): PageEntry {
  return PAGES.find((page) => page.key === key)!;
}

export function isPageKey(value: unknown): value is PageKey {
  return typeof value === "string" && PAGES.some((page) => page.key === value);
}

export interface NavItem extends PageEntry {
  count: number;
}

export interface NavGroup {
  id: GroupId;
  /** null for the unlabelled end group, which cannot fold. */
  label: string | null;
  items: NavItem[];
}

export interface NavSwitches {
  assistantOn: boolean;
  tasksOn: boolean;
  tasksCount: number;
}

/** Whether a page exists at all under the current switches. */
export function pagePresent(key: PageKey, { assistantOn, tasksOn }: Pick<NavSwitches, "assistantOn" | "tasksOn">) {
  if (key === "assistant") return assistantOn;
  if (key === "tasks") return tasksOn;
  return true;
}

export function buildNavGroups(switches: NavSwitches): NavGroup[] {
  return GROUP_ORDER.map((id) => ({
    id,
    label: GROUP_LABELS[id],
    items: PAGES.filter((page) => page.group === id && pagePresent(page.key, switches)).map((page) => ({
      ...page,
      count: page.key === "tasks" ? Math.max(0, switches.tasksCount) : 0,
    })),
  })).filter((group) => group.items.length > 0);
}

export const NAV_CLOSED_KEY = "vx-nav-closed";
export const DEFAULT_FOLDED: readonly string[] = ["teach", "engine"];

/** The stored folded list; anything that is not a JSON array folds the default groups. */
export function parseFolded(raw: string | null): string[] {
  if (raw === null) return [...DEFAULT_FOLDED];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [...DEFAULT_FOLDED];
    return value.filter((entry): entry is string => typeof entry === "string");
  } catch {
    return [...DEFAULT_FOLDED];
  }
}

export function readFolded(): string[] {
  try {
    return parseFolded(window.localStorage.getItem(NAV_CLOSED_KEY));
  } catch {
    return [...DEFAULT_FOLDED];
  }
}

export function writeFolded(list: readonly string[]): void {
  try {
    window.localStorage.setItem(NAV_CLOSED_KEY, JSON.stringify(list));
  } catch {
    // Storage refused: the folding lasts for this page load only.
  }
}

export function toggleFolded(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((entry) => entry !== id) : [...list, id];
}

export function groupHoldsPage(group: NavGroup, current: PageKey): boolean {
  return group.items.some((item) => item.key === current);
}

/** A labelled group is open when it holds the current page or has not been folded. */
export function isGroupOpen(group: NavGroup, current: PageKey, folded: readonly string[]): boolean {
  return group.label === null || groupHoldsPage(group, current) || !folded.includes(group.id);
}

export function groupCount(group: NavGroup): number {
  return group.items.reduce((sum, item) => sum + item.count, 0);
}
