#pragma once
// Ageing out stored recordings, and the clock text that every store compares its rows by: UTC time as
// "YYYY-MM-DD HH:MM:SS", whose text order is time order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell.hpp"

namespace retention {

// The time text of the current system time in UTC, the fraction dropped; a clock before 1970 gives second 0.
std::string now_utc();

// The time text `days` × 86400 seconds before `text` (a date, optionally followed by a time of day), or nothing
// when days is below 1 or the date cannot be read.
std::optional<std::string> cutoff(std::string_view text, std::int64_t days);

// The time text of a moment given as seconds since 1970-01-01 00:00:00 UTC.
std::string time_text(std::int64_t seconds);

// Starts the recordings sweeper. Stored recordings are not in this build yet, so there is nothing to sweep and
// no thread is started.
void start_sweeper(window_shell::WindowShell& shell);

}  // namespace retention
