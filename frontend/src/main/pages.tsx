// What the page area hosts for each page key (every page is handed a `PageContext`). The pages of other subsystems take
// their place here as they land; until then each shows its header over an empty page. A page's heading picture
// is a slot (`picture`) of the placeholder, filled once the page pictures exist.
import type { ComponentType, ReactNode } from "react";
import { PageHeader } from "../kit";
import { CloudPage } from "../cloud/CloudPage";
import { ImportPage } from "../import/ImportPage";
import { ModelsPage } from "../models/ModelsPage";
import { SettingsPage } from "../settings/SettingsPage";
import { pageEntry, type PageKey } from "../state/nav";
import type { PageContext } from "./pageContext";

export function EmptyPage({ title, picture, children }: { title: string; picture?: ReactNode; children?: ReactNode }) {
  return (
    <section className="page-empty">
      {picture}
      <PageHeader title={title} />
      {children}
    </section>
  );
}

function placeholder(key: PageKey): ComponentType<PageContext> {
  const Page = () => <EmptyPage title={pageEntry(key).label} />;
  Page.displayName = `${key}Page`;
  return Page;
}

export const PAGE_VIEWS: Record<PageKey, ComponentType<PageContext>> = {
  dictate: placeholder("dictate"),
  history: placeholder("history"),
  scratchpad: placeholder("scratchpad"),
  import: ImportPage,
  insights: placeholder("insights"),
  assistant: placeholder("assistant"),
  tasks: placeholder("tasks"),
  vocabulary: placeholder("vocabulary"),
  snippets: placeholder("snippets"),
  prompts: placeholder("prompts"),
  models: ModelsPage,
  cloud: CloudPage,
  settings: SettingsPage,
};
