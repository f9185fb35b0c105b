// The notices document as the backend answers it, and the dialog's search and row rules.
export interface NoticeItem {
  name: string;
  version?: string;
  licence: string;
  note?: string;
  url: string;
  texts: string[];
}

export interface NoticeGroup {
  id: string;
  title: string;
  intro?: string;
  items: NoticeItem[];
}

export interface NoticesDocument {
  version: string;
  generatedOn: string;
  groups: NoticeGroup[];
  texts: Record<string, string>;
}

/** The groups that a search keeps: items whose name and licence contain the query; empty groups dropped. */
export function filterNotices(groups: readonly NoticeGroup[], search: string): NoticeGroup[] {
  const query = search.trim().toLowerCase();
  if (!query) return [...groups];
  return groups
    .map((group) => ({
      ...group,
      items: group.items.filter((item) => `${item.name} ${item.licence}`.toLowerCase().includes(query)),
    }))
    .filter((group) => group.items.length > 0);
}

export function totalComponents(groups: readonly NoticeGroup[]): number {
  return groups.reduce((sum, group) => sum + group.items.length, 0);
}

/** Identifies a row: the same component in two groups opens separately. */
export function itemKey(group: NoticeGroup, item: NoticeItem): string {
  return `${group.id}:${item.name}:${item.version ?? ""}`;
}
