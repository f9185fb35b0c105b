// Names the model writes for goals and categories, resolved to ids by the shared name matcher; and the free time
// of a working day between its timed tasks.
#include "assistant/agent/assistant_agent_tools.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "common/failure.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_agent_tools {
namespace {

// Turns a goal or category name into an id, or throws a sentence listing the candidates so the
// model can try again, and works out the open gaps in one day. Both name lookups go through the
// same helper and differ in the list they hand it. The free time read takes the day's busy blocks,
// picks a starting minute and asks for the gaps that are long enough.
constexpr std::size_t kNameShown = 40, kFreeSlotsMost = 8;
constexpr std::int64_t kLeastSlot = 15, kLongestLeast = 600;

// The double remainder folds a minute into 0 to 1439, since % keeps the sign in C++: 1440 becomes
// 0, and -15 becomes 1425, which is 23:45.
std::string hm(std::int64_t minute) { return tasks::clock_of_minute(((minute % 1440) + 1440) % 1440); }

}  // namespace

// Returns only on a single match and throws otherwise, so callers get an id without a further
// check. The cut to kNameShown applies to the name echoed in the message, not to the matching.
std::int64_t named(std::string_view what, std::string_view plural, std::string_view name,
                   const std::vector<std::pair<std::int64_t, std::string>>& choices) {
  const assistant_tools::Match match = assistant_tools::match_name(name, choices);
  const std::string written = short_text(name, kNameShown);
  switch (match.kind) {
    case assistant_tools::Match::Kind::One:
      return match.found.front().first;
    case assistant_tools::Match::Kind::Several:
      throw vx::Failure("More than one " + std::string(what) + " fits \"" + written + "\": " + list_of(match.found) +
                        ". Use its full name.");
    case assistant_tools::Match::Kind::None:
      break;
  }
  throw vx::Failure("There is no " + std::string(what) + " called \"" + written + "\". The " + std::string(plural) +
                    " are: " + list_of(choices) + ".");
}

std::int64_t goal_named(sqlite3* db, std::int64_t today, std::string_view name) {
  return named("goal", "goals", name, assistant_tools::goals(db, tasks::date_text(today), false));
}

std::int64_t category_named(const ToolEnv& env, std::string_view name) {
  return named("category", "categories", name, assistant_tools::categories(env.db));
}

vx::json find_free_time(const ToolEnv& env, const Args& args) {
  args.only({"date", "minutes"});
  const std::string date = args.date("date").value_or(tasks::date_text(env.ctx.day));
  std::int64_t least = kLeastSlot;
  if (const vx::json* minutes = args.value("minutes")) {
    const auto n = as_int(*minutes);
    if (!n) throw vx::Failure("minutes must be a whole number.");
    // Lengths out of range are pulled in, not refused: 0 becomes 1 and 1000 becomes 600.
    least = std::clamp<std::int64_t>(*n, 1, kLongestLeast);
  }
  std::int64_t start = assistant_tools::kDayStart;
  // Today starts at the next quarter hour: 10:01 is 601, and (601 + 14) / 15 * 15 gives 615, or
  // 10:15, while 10:00 stays as it is.
  if (date == tasks::date_text(env.ctx.day)) start = std::max(start, (env.ctx.minute + 14) / 15 * 15);
  const auto blocks = assistant_tools::busy_blocks(env.db, date);
  vx::json busy = vx::json::array(), free = vx::json::array();
  for (const auto& [from, to] : blocks) busy.push_back({{"start", hm(from)}, {"end", hm(to)}});
  // Late today the start can reach the end of the working day; free then stays an empty list while
  // busy is still reported.
  if (start < assistant_tools::kDayEnd)
    for (const auto& [from, to] : assistant_tools::free_slots(blocks, start, assistant_tools::kDayEnd, least)) {
      if (free.size() == kFreeSlotsMost) break;
      free.push_back({{"start", hm(from)}, {"end", hm(to)}, {"minutes", to - from}});
    }
  return {{"date", date}, {"workday", "09:00 to 18:00"}, {"busy", std::move(busy)}, {"free", std::move(free)}};
}

}  // namespace assistant_agent_tools
