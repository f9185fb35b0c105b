#pragma once
// A system notification with a title and a body. A refusal is logged without either text (they may name what the
// person dictated or planned).
#include <string>

#include "platform/window_shell.hpp"

namespace system_notify {

void system_notify(window_shell::WindowShell& shell, const std::string& title, const std::string& body);

}  // namespace system_notify
