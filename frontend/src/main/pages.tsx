// What the page area hosts for each page key, and what every page is handed. The pages of other subsystems take
// their place here as they land; until then each shows its header over an empty page. A page's heading picture
// is a slot (`picture`) of the placeholder, filled once the page pictures exist.
import type { ComponentType, ReactNode } from "react";
import type { PrivacySummary } from "../privacy/privacySummary";
import { PageHeader } from "../kit";
import { SettingsPage } from "../settings/SettingsPage";
import type { SettingsSectionId } from "../settings/sections";
import type { DictationStatus } from "../state/dictationStatus";
import type { AgreementRecord } from "../state/gates";
import { pageEntry, type PageKey } from "../state/nav";
import type { SharedStore, SharedValues, UpdateStatus } from "../state/sharedStore";

/** The Dictate page's inputs: the dictation status and what the frame knows about permissions and updates. */
export interface DictateInputs extends Omit<DictationStatus, "banner"> {
  banner?: string;
  shortcutLabel: string;
  shortcutBlocked: boolean;
  micLabel: string;
  micOk: boolean;
  micUnknown: boolean;
  micBlocked: boolean;
  axApplies: boolean;
  axOk: boolean;
  needsSetup: boolean;
  privacy: PrivacySummary;
  offlineLock: boolean;
  lockStaleDays: number | null;
  onSnooze(): void;
  onUnlockAndCheck(): void;
  updateReady: UpdateStatus | null;
  updateBusy: boolean;
  onInstallUpdate(): void;
  onUpdateLater(): void;
  onRequestMic(): void;
  onOpenAccessibility(): void;
}

export interface PageContext {
  store: SharedStore;
  shared: SharedValues;
  dictate: DictateInputs;
  onOpenPage(page: string): void;
  focusTick: number;
  openChat: { id: number | null; n: number };
  promptsSearch: { text: string; n: number };
  section: SettingsSectionId;
  onSection(section: SettingsSectionId): void;
  onOpenReview(): void;
  agreement: AgreementRecord | null;
}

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
  import: placeholder("import"),
  insights: placeholder("insights"),
  assistant: placeholder("assistant"),
  tasks: placeholder("tasks"),
  vocabulary: placeholder("vocabulary"),
  snippets: placeholder("snippets"),
  prompts: placeholder("prompts"),
  models: placeholder("models"),
  cloud: placeholder("cloud"),
  settings: SettingsPage,
};
