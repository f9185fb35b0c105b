/*
 * Passes the notification to the shell and reports nothing back to the caller beyond a log line.
 */
#include "platform/system_notify.hpp"

#include "common/log.hpp"

namespace system_notify {

void system_notify(window_shell::WindowShell& shell, const std::string& title, const std::string& body) {
  if (!shell.notify(title, body)) vx::log("notify", "the system did not show the notification");
}

}  // namespace system_notify
