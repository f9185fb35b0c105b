// Which planning card is due now, and the state "planning_get" hands the Tasks page.
#include <array>

#include "common/civil_days.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_plan.hpp"
#include "tasks/tasks_record.hpp"
#include "tasks/tasks_services.hpp"

namespace planning {
namespace {

// Decides which planning card is due at a given moment and gathers the state the Tasks page shows
// with it. state() collects facts from the database inside one write transaction, and decide()
// turns them and the remembered answers into a card plus a changed copy of the memory, without
// touching the database itself. That copy is saved in the same transaction when it differs from
// what was loaded, because showing a morning card or counting a skipped one is itself a change.
constexpr std::int64_t kEveningFrom = 17 * 60;
constexpr std::uint32_t kSkipsInRowForSwitch = 3;
constexpr std::uint32_t kSkipsTotalForSwitch = 5;
constexpr std::size_t kNameLimit = 40;

// The words stand in the numeric order of Card, since card_word indexes this table with the enum
// value; an added or moved card needs its word at the matching place.
constexpr std::array<std::string_view, 7> kCardWords = {"none", "week", "morning", "button", "switch", "evening",
                                                        "month"};

bool is_open_status(std::string_view status) {
  return status == "todo" || status == "in_progress" || status == "waiting";
}

// The first call on a later day turns an unanswered morning card of an earlier day into one skip.
void count_unanswered_morning(Memory& memory, const std::string& today) {
  // Dates are compared as text, so this relies on date_text giving text that sorts in day order. A
  // card shown today can still be answered and is left alone.
  if (!memory.day_shown || !(*memory.day_shown < today)) return;
  if (memory.day_answered != memory.day_shown) {
    ++memory.skips_in_row;
    ++memory.skips_total;
  }
  // Forgetting the shown day makes it count once: a card shown on Monday and next looked at on
  // Thursday adds one skip, not three.
  memory.day_shown.reset();
}

// The order of the tests is the priority: the switch after many skips, then month, week, evening
// and morning. The fallback is the button while open tasks exist without a day plan, otherwise no
// card.
Card choose(Memory& memory, const CardFacts& facts, const std::string& today) {
  const Card fallback = facts.open_count > 0 && !facts.day_planned ? Card::button : Card::none;
  if (facts.style == Style::flow || facts.quiet_now) return fallback;
  if (!memory.switch_asked && memory.skips_total >= kSkipsTotalForSwitch) return Card::switch_style;
  if (facts.previous_month && facts.month_review_due && memory.month_answered != facts.previous_month)
    return Card::month;
  const std::int64_t monday = monday_of(facts.day);
  if (facts.day == monday && !facts.week_planned && memory.week_answered != tasks::date_text(monday))
    return Card::week;
  // From minute 1020 on, the result is the evening card or the fallback, so a day first looked at
  // in the evening never records a morning card and cannot count as a skip.
  if (facts.minute >= kEveningFrom)
    return facts.evening_on && memory.evening_answered != today ? Card::evening : fallback;
  if (facts.open_count == 0 || facts.day_planned) return fallback;
  if (memory.day_answered == today) return fallback;
  // Once the switch question has been asked, three skips in a row give the fallback and leave
  // day_shown unset, so such days add no further skips.
  if (memory.skips_in_row >= kSkipsInRowForSwitch) return memory.switch_asked ? fallback : Card::switch_style;
  memory.day_shown = today;
  return Card::morning;
}

// Quiet from start (included) to end (excluded), past midnight when the start is the later one.
bool quiet_at(sqlite3* db, std::int64_t minute) {
  return reminders::in_quiet_hours(reminders::quiet_hours(db), minute);
}

// Names the previous month during the first seven days of a month and sets due when that month is
// unanswered and had at least two planned weeks. On the 8th it returns none and due stays false.
std::optional<std::string> month_due(sqlite3* db, const Memory& memory, std::int64_t day, bool& due) {
  due = false;
  if (vx::civil_from_days(day).day > 7) return std::nullopt;
  const MonthRange range = previous_month(day);
  if (memory.month_answered != range.month) due = weeks_planned(db, range.first, range.end) >= 2;
  return range.month;
}

// settle stores the pick under the following day's date, so one made on the 10th is offered on the
// 11th and ignored on the 12th. A task that is gone, no longer open or now a sub-task is ignored
// too.
std::optional<std::int64_t> tomorrow_first_open(sqlite3* db, const Memory& memory, const std::string& today) {
  if (memory.tomorrow_for != today || !memory.tomorrow_first) return std::nullopt;
  const auto task = tasks::get_task(db, *memory.tomorrow_first);
  if (!task || task->parent_id || !is_open_status(task->status)) return std::nullopt;
  return task->id;
}

std::optional<std::string> person_name(sqlite3* db) {
  const auto stored = tasks::get_profile(db, "name");
  if (!stored) return std::nullopt;
  const std::string_view name = utf8::trim_white_space(*stored);
  if (name.empty()) return std::nullopt;
  std::size_t at = 0;
  // Each decode moves at past one whole character, so cutting after 40 does not split a multi-byte
  // one.
  for (std::size_t letters = 0; at < name.size() && letters < kNameLimit; ++letters) utf8::decode(name, at);
  return std::string(name.substr(0, at));
}

}  // namespace

std::string_view card_word(Card card) { return kCardWords[static_cast<std::size_t>(card)]; }

// The words for none and button give no card, just like unknown words.
std::optional<Card> parse_card(std::string_view word) {
  const std::string_view trimmed = utf8::trim_white_space(word);
  for (Card card : {Card::week, Card::morning, Card::switch_style, Card::evening, Card::month}) {
    if (trimmed == card_word(card)) return card;
  }
  return std::nullopt;
}

std::string_view style_word(Style style) {
  switch (style) {
    case Style::flow: return "flow";
    case Style::boxes: return "boxes";
    default: return "top3";
  }
}

// Day 0 is Thursday 1970-01-01, so adding 3 makes Mondays divisible by 7: day 0 gives -3, the
// Monday before it, and day 4 gives itself. The floored remainder keeps this right for negative
// days.
std::int64_t monday_of(std::int64_t day) { return day - vx::floor_mod(day + 3, 7); }

std::pair<Card, Memory> decide(const Memory& memory, const CardFacts& facts) {
  Memory next = memory;
  const std::string today = tasks::date_text(facts.day);
  count_unanswered_morning(next, today);
  const Card card = choose(next, facts, today);
  return {card, std::move(next)};
}

reminders::Ctx context(std::int64_t offset) {
  reminders::Ctx ctx = reminders::Ctx::create(retention::now_utc(), offset);
  const auto settings = settings::load_settings();
  ctx.remind_at_task_time = settings.remind_at_task_time;
  ctx.end_checkin_default = settings.end_checkin_default;
  return ctx;
}

Style style(sqlite3* db) {
  const auto stored = tasks::get_profile(db, "planning_style");
  // The view points into stored, which therefore has to outlive the comparisons below.
  const std::string_view word = stored ? utf8::trim_white_space(*stored) : std::string_view();
  if (word == "flow") return Style::flow;
  if (word == "boxes") return Style::boxes;
  return Style::top3;
}

bool evening_on(sqlite3* db) {
  const auto stored = tasks::get_profile(db, "planning_evening");
  return stored && utf8::trim_white_space(*stored) == "on";
}

std::uint32_t open_task_count(sqlite3* db) {
  sql::Statement count(db,
                       "SELECT COUNT(*) FROM task WHERE parent_id IS NULL AND status IN ('todo','in_progress',"
                       "'waiting') AND kind <> 'reminder'");
  count.step();
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, count.integer(0)));
}

PlanningState state(sqlite3* db, const reminders::Ctx& ctx) {
  // Loading, deciding and saving share one write transaction, so two calls at once cannot both
  // count the same skip.
  sql::WriteTransaction transaction(db);
  PlanningState out;
  CardFacts facts;
  out.style = facts.style = style(db);
  out.evening = facts.evening_on = evening_on(db);
  const Memory loaded = Memory::load(db);
  out.today = tasks::date_text(ctx.day);
  facts.day = ctx.day;
  out.minute = facts.minute = ctx.minute;
  facts.previous_month = month_due(db, loaded, ctx.day, facts.month_review_due);
  facts.quiet_now = quiet_at(db, ctx.minute);
  facts.open_count = open_task_count(db);
  const std::int64_t monday = monday_of(ctx.day);
  out.week_start = tasks::date_text(monday);
  facts.week_planned = tasks::get_plan(db, "week", out.week_start).has_value();
  facts.day_planned = tasks::get_plan(db, "day", out.today).has_value();

  const auto [card, memory] = decide(loaded, facts);
  out.card = card;
  if (memory != loaded) memory.save(db);
  out.tomorrow_first = tomorrow_first_open(db, memory, out.today);
  out.name = person_name(db);
  out.week_end = tasks::date_text(monday + 6);
  // The review is built for its own card alone; with another card the JSON carries null for month.
  if (card == Card::month) out.month = month_review(db, ctx);
  transaction.commit();
  return out;
}

vx::ordered_json state_to_json(const PlanningState& state) {
  vx::ordered_json out;
  out["style"] = style_word(state.style);
  out["evening"] = state.evening;
  out["name"] = vx::or_null(state.name);
  out["card"] = card_word(state.card);
  out["today"] = state.today;
  out["weekStart"] = state.week_start;
  out["weekEnd"] = state.week_end;
  out["minute"] = state.minute;
  out["tomorrowFirst"] = vx::or_null(state.tomorrow_first);
  out["month"] = state.month ? month_review_to_json(*state.month) : vx::ordered_json(nullptr);
  return out;
}

}  // namespace planning
