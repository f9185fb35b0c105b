/*
 * Answers two separate questions for a page: may it call a given shell operation, and does a URL
 * fall in the opener's scope. The granted groups are flattened once into a vector of operations
 * sorted by key; allowed() searches that vector after checking the page's origin and its window's
 * label. Labels and operations are function-local statics, built on first use and constant from
 * then on. url_in_scope() looks at neither of them.
 */
#include "app/capabilities.hpp"

#include <algorithm>
#include <map>

namespace capabilities {
namespace {

// One granted group. Several groups may share a plugin, as "window" does here; resolve() merges
// them by full key.
struct Permission {
  const char* plugin;  // the operation key's plugin part
  std::vector<const char*> commands;
};

// What each granted permission yields, in the order the capability lists them.
const std::vector<Permission>& granted_permissions() {
  static const std::vector<Permission> permissions = {
      // core:default
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      // opener:default, dialog:default
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"dialog", {"message", "save", "open"}},
      // the four window permissions
      {"window", {"start_dragging"}},
      {"window", {"set_position"}},
      {"window", {"outer_position"}},
      {"window", {"set_theme"}},
  };
  return permissions;
}

// Counts how many groups yield a key. The std::map merges repeats and hands the keys out in
// ascending order, which the binary search in allowed() depends on. "outer_position" stands in the
// long window group and in one of its own, so "plugin:window|outer_position" comes out once, with
// a count of 2.
std::vector<Operation> resolve() {
  std::map<std::string, int> grants;
  for (const auto& permission : granted_permissions())
    for (const char* command : permission.commands)
      ++grants[std::string("plugin:") + permission.plugin + "|" + command];
  std::vector<Operation> out;
  for (const auto& [key, count] : grants) out.push_back({key, count});
  return out;
}

// With a start of 0, rfind can match at the very beginning alone, so this is a starts-with test
// that does not scan the rest of the URL.
bool glob_prefix(const std::string& url, const std::string& prefix) { return url.rfind(prefix, 0) == 0; }

}  // namespace

const std::vector<std::string>& window_labels() {
  static const std::vector<std::string> labels = {"main", "note-popup", "overlay", "prompt-palette", "task-add"};
  return labels;
}

const std::vector<Operation>& allowed_operations() {
  static const std::vector<Operation> operations = resolve();
  return operations;
}

bool allowed(const std::string& key, const std::string& window, bool local_page) {
  if (!local_page) return false;
  const auto& labels = window_labels();
  if (std::find(labels.begin(), labels.end(), window) == labels.end()) return false;
  const auto& operations = allowed_operations();
  auto it = std::lower_bound(operations.begin(), operations.end(), key,
                             [](const Operation& op, const std::string& k) { return op.key < k; });
  // lower_bound stops at the first key not less than the wanted one, so an unlisted key lands on a
  // neighbour or on the end. "plugin:window|set_size" lands on "plugin:window|set_theme" and is
  // refused by the equality test.
  return it != operations.end() && it->key == key;
}

bool url_in_scope(const std::string& url) {
  return glob_prefix(url, "mailto:") || glob_prefix(url, "tel:") || glob_prefix(url, "http://") ||
         glob_prefix(url, "https://");
}

}  // namespace capabilities
