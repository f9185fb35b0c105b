// The ten sections of the Settings page, in the order of its navigation.
import type { IconName } from "../icons";

export type SettingsSectionId =
  | "general"
  | "assistant"
  | "typing"
  | "cleanup"
  | "code"
  | "awake"
  | "tray"
  | "privacy"
  | "backup"
  | "about";

export const SETTINGS_SECTIONS: readonly { id: SettingsSectionId; label: string; icon: IconName }[] = [
  { id: "general", label: "General", icon: "sliders" },
  { id: "assistant", label: "Assistant and tasks", icon: "tasks" },
  { id: "typing", label: "Typing", icon: "keyboard" },
  { id: "cleanup", label: "Cleanup", icon: "chip" },
  { id: "code", label: "Code Mode", icon: "chevrons" },
  { id: "awake", label: "Keep awake", icon: "cup" },
  { id: "tray", label: "Floating icon", icon: "layers" },
  { id: "privacy", label: "Privacy", icon: "shield" },
  { id: "backup", label: "Backup", icon: "download" },
  { id: "about", label: "About", icon: "info" },
];
