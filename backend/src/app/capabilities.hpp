#pragma once
// The windows' access list: which of the shell's own operations ("plugin:window|set_position" …) a page may
// call. One capability covers the five windows by exact label and only the application's own pages; it grants
// the shell's core default sets, the opener's and the dialog's default sets, and moving, dragging, theming and
// the outer position of a window. The application's own commands are not looked up here.
#include <string>
#include <vector>

namespace capabilities {

struct Operation {
  std::string key;  // "plugin:window|set_position"
  int grants = 1;   // "plugin:window|outer_position" is granted twice, by two permissions
};

const std::vector<std::string>& window_labels();
// The allowed operations in key order.
const std::vector<Operation>& allowed_operations();

// Whether a page of `window` (served by the application itself when `local_page`) may call `key`.
bool allowed(const std::string& key, const std::string& window, bool local_page);

// The opener's scope: "mailto:*", "tel:*", "http://*" and "https://*".
bool url_in_scope(const std::string& url);

}  // namespace capabilities
