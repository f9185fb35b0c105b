#pragma once
// The task store's checks of single values: each gives the cleaned value or throws vx::Failure with the
// sentence the person sees.
#include <optional>
#include <string>

namespace tasks {

// None for a missing or blank text; else the trimmed text, which must be a real date ("That date is not a real
// date.") or a clock time HH:MM ("That time is not a real time.").
std::optional<std::string> clean_date(const std::optional<std::string>& text);
std::optional<std::string> clean_time(const std::optional<std::string>& text);

}  // namespace tasks
