#pragma once
// A repeat rule as the short English phrase shown wherever a rule is summarised ("Every 2 weeks on Thu").
#include <optional>
#include <string>

#include "tasks/tasks_repeat.hpp"

namespace tasks {

// `first_date` is the day the series runs from; only yearly rules name it. Never fails.
std::string repeat_words(const Repeat& rule, const std::optional<std::string>& first_date);

}  // namespace tasks
