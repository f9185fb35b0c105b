// What every page (and every Settings section) is handed by the frame. It lives apart from the page list so the
// pages and the Settings sections can both import it without importing each other.
import type { PrivacySummary } from "../privacy/privacySummary";
import type { SettingsSectionId } from "../settings/sections";
import type { DictationStatus } from "../state/dictationStatus";
import type { AgreementRecord } from "../state/gates";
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
