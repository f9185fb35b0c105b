#pragma once
// The menu-bar icon with its menu, and the application menu. The entries that other subsystems change later
// are kept by identifier in tray_records, tray_tasks and tray_assistant; entries that the settings leave out
// are built all the same and kept hidden, so that turning a feature on later only shows them.
#include <string>
#include <vector>

#include "app/setup.hpp"
#include "common/files.hpp"
#include "platform/window_shell.hpp"

namespace tray_menu {

// The menu-bar menu for the current settings, in display order.
std::vector<window_shell::MenuItem> tray_entries(const setup::SettingsReader& settings);
// Builds the menu, fills the records, starts the task lines and puts the icon in place.
std::optional<std::string> build_tray(window_shell::WindowShell& shell, const setup::SettingsReader& settings);

std::vector<window_shell::MenuItem> app_menu_entries();
std::optional<std::string> build_app_menu(window_shell::WindowShell& shell);

// "Voxmere: hold LABEL to dictate", or "Voxmere" for an empty label.
std::string tray_tooltip(const std::string& shortcut_label);
// The 44 × 44 RGBA template picture: the outline of an eight-petalled rosette around a small circle.
vx::Bytes tray_picture();

void on_tray_menu_event(window_shell::WindowShell& shell, const std::string& id);
void on_app_menu_event(window_shell::WindowShell& shell, const std::string& id);

}  // namespace tray_menu
