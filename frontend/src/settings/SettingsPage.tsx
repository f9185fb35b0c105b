// The Settings page: its header, the section navigation and the open section. The open section is held by the
// frame, so it survives leaving the page while the frame stays mounted.
import type { ComponentType } from "react";
import { BackupSection } from "../backup/BackupSection";
import { Icon } from "../icons";
import { PageHeader } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { AboutSection } from "./AboutSection";
import { AssistantSection } from "./AssistantSection";
import { AwakeSection } from "./AwakeSection";
import { CleanupSection } from "./CleanupSection";
import { CodeModeSection } from "./CodeModeSection";
import { FloatingIconSection } from "./FloatingIconSection";
import { GeneralSection } from "./GeneralSection";
import { PrivacySection } from "./PrivacySection";
import { SETTINGS_SECTIONS, type SettingsSectionId } from "./sections";
import { TypingSection } from "./TypingSection";
import { machineWord } from "../platform";

function placeholder(label: string): ComponentType<PageContext> {
  const Section = () => <h2 className="settings-section-title">{label}</h2>;
  Section.displayName = `${label}Section`;
  return Section;
}

const SECTION_VIEWS: Record<SettingsSectionId, ComponentType<PageContext>> = {
  ...(Object.fromEntries(SETTINGS_SECTIONS.map((s) => [s.id, placeholder(s.label)])) as Record<
    SettingsSectionId,
    ComponentType<PageContext>
  >),
  general: GeneralSection,
  assistant: AssistantSection,
  awake: AwakeSection,
  typing: TypingSection,
  cleanup: CleanupSection,
  code: CodeModeSection,
  tray: FloatingIconSection,
  privacy: PrivacySection,
  backup: BackupSection,
  about: AboutSection,
};

export function SettingsPage(context: PageContext) {
  const { section, onSection } = context;
  const View = SECTION_VIEWS[section];
  return (
    <>
      <PageHeader title="Settings" sub={`Shortcut, permissions, and what your ${machineWord} needs.`} />
      <div className="settings-layout">
        <nav className="settings-nav" aria-label="Settings sections">
          {SETTINGS_SECTIONS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className={entry.id === section ? "settings-nav-item active" : "settings-nav-item"}
              aria-current={entry.id === section ? "page" : undefined}
              onClick={() => onSection(entry.id)}
            >
              <Icon name={entry.icon} size={15} />
              <span>{entry.label}</span>
            </button>
          ))}
        </nav>
        <div className="settings-body">
          <View {...context} />
        </div>
      </div>
    </>
  );
}
