#pragma once
// The first date on which a repeat phrase falls, on or after a given day. The step always counts one interval
// from the date it is given: the rule's own interval, anchor and end date travel to the stored task unchanged.
#include <optional>

#include "tasks/task_dates_tokens.hpp"

namespace task_dates {

bool fits(const Repeat& rule, const Civil& date);
std::optional<Civil> first_on_or_after(const Repeat& rule, const Civil& date);
// The first date strictly after `from` on which the rule falls.
std::optional<Civil> next_due(const Repeat& rule, const Civil& from);

}  // namespace task_dates
