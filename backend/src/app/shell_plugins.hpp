#pragma once
// The shell's own operations that pages call by "plugin:" keys, checked against the access list first. The
// same router serves every shell, so that a page moves, drags and themes its window, reads its position,
// subscribes to events, picks files, asks questions and opens links the same way in each.
//
// Arguments, by key:
//   plugin:window|set_position {x, y}         physical pixels of the calling window's outer position
//   plugin:window|outer_position / inner_position → {x, y};  inner_size / outer_size → {width, height}
//   plugin:window|set_theme {theme: "light" | "dark" | null};  theme → "light" | "dark"
//   plugin:window|start_dragging, scale_factor, is_visible, title
//   plugin:event|listen {event} → a listener id;  unlisten {event, id};  emit / emit_to {event, payload}
//   plugin:dialog|open {title?, defaultPath?, multiple?, directory?, filters?: [{name, extensions}]}
//                  → null (cancelled), a path, or a list of paths with `multiple`
//   plugin:dialog|save {title?, defaultPath?, filters?} → null or a path
//   plugin:dialog|message {title?, message, kind?, okLabel?, cancelLabel?} → true for OK
//   plugin:opener|open_url {url} (mailto:, tel:, http://, https:// only);  reveal_item_in_dir {path}
//   plugin:app|version, name, identifier, shell_version
#include "app/app_handle.hpp"
#include "platform/window_shell.hpp"

namespace shell_plugins {

// Answers a "plugin:" call and returns true; false for any other name.
bool handle(app_handle::AppHandle& app, window_shell::Call& call);

// Whether a Save dialog of this run answered this path: the only places a command may write a file the person
// named (any window could otherwise write any file).
bool chosen_in_save_dialog(const std::string& path);

// A path as a file address, every byte but the unreserved ones and "/" percent-encoded.
std::string file_url(const std::filesystem::path& path);

}  // namespace shell_plugins
