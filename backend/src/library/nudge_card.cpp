#include "library/nudge_card.hpp"

namespace nudge_card {

void closed_by_system(window_shell::WindowShell&) {}

}  // namespace nudge_card
