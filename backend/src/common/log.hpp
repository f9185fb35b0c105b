#pragma once
// Log lines go to standard error as "[tag] message"; setup later points standard error at the debug log.
#include <fmt/format.h>
#include <functional>
#include <string>
#include <string_view>

namespace vx {

void log_line(std::string_view tag, std::string_view message);

// Tests watch the log through one observer, which sees each whole line ("[tag] message") as it is written.
void set_log_observer(std::function<void(const std::string& line)> observer);

template <typename... A>
void log(std::string_view tag, fmt::format_string<A...> format, A&&... args) {
  log_line(tag, fmt::format(format, std::forward<A>(args)...));
}

}  // namespace vx
