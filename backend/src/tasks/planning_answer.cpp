// Closing a planning card without a save, and the planning settings; both change the memory in one transaction.
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_services.hpp"

namespace planning {
namespace {

// Pairs each card with the answers it accepts here. Morning, week and evening take only "skipped",
// so "done" for them cannot arrive through answer. The button and none have no answer at all.
std::optional<Outcome> outcome_for(Card card, std::string_view word) {
  const std::string_view w = utf8::trim_white_space(word);
  switch (card) {
    case Card::switch_style:
      if (w == "kept") return Outcome::kept;
      if (w == "switched") return Outcome::switched;
      return std::nullopt;
    case Card::month: return w == "done" ? std::optional(Outcome::done) : std::nullopt;
    case Card::morning:
    case Card::week:
    case Card::evening: return w == "skipped" ? std::optional(Outcome::skipped) : std::nullopt;
    default: return std::nullopt;
  }
}

// Matches exactly, so the caller trims first.
std::optional<Style> style_named(std::string_view word) {
  if (word == "top3") return Style::top3;
  if (word == "flow") return Style::flow;
  if (word == "boxes") return Style::boxes;
  return std::nullopt;
}

}  // namespace

// Each card stores the period it was answered for, not just a flag, so the answer lapses by itself
// when the next day, week or month begins.
void apply_answer(Memory& memory, Card card, Outcome outcome, std::int64_t day) {
  const std::string today = tasks::date_text(day);
  switch (card) {
    // Stores the week's Monday, so an answer on any day of the week gives the same value.
    case Card::week: memory.week_answered = tasks::date_text(monday_of(day)); break;
    case Card::morning:
      if (outcome == Outcome::done) {
        memory.skips_in_row = 0;
      } else if (outcome == Outcome::skipped && memory.day_answered != today) {
        ++memory.skips_in_row;
        ++memory.skips_total;
      }
      if (outcome == Outcome::done || outcome == Outcome::skipped) memory.day_answered = today;
      break;
    case Card::switch_style:
      if (outcome == Outcome::switched) {
        memory.skips_in_row = 0;
        memory.skips_total = 0;
        memory.switch_asked = true;
      } else if (outcome == Outcome::kept) {
        memory.skips_total = 0;
        memory.switch_asked = true;
      }
      break;
    case Card::evening: memory.evening_answered = today; break;
    // The review looks back, so an answer given on 3 March is stored under February.
    case Card::month: memory.month_answered = previous_month(day).month; break;
    default: break;
  }
}

// Both words are checked before the transaction opens, so an unknown one fails without taking the
// write lock.
void answer(sqlite3* db, const reminders::Ctx& ctx, std::string_view card_word, std::string_view outcome_word) {
  const auto card = parse_card(card_word);
  if (!card) throw vx::Failure("That card is not one the app knows.");
  const auto outcome = outcome_for(*card, outcome_word);
  if (!outcome) throw vx::Failure("That answer is not one the app knows.");
  sql::WriteTransaction transaction(db);
  // Shares the transaction with the memory, so the new style and the record that the question was
  // answered are committed together.
  if (*card == Card::switch_style && *outcome == Outcome::switched) tasks::set_profile(db, "planning_style", "flow");
  // Loaded inside the transaction, so that no other writer can change the counters between this
  // read and the save.
  Memory memory = Memory::load(db);
  apply_answer(memory, *card, *outcome, ctx.day);
  memory.save(db);
  transaction.commit();
}

PlanningSettings settings(sqlite3* db) { return {style(db), evening_on(db)}; }

// An absent value leaves that setting alone. An unknown style is refused before any write, so the
// evening setting sent with it is not stored either.
void set_settings(sqlite3* db, const std::optional<std::string>& style_text, std::optional<bool> evening) {
  std::optional<Style> wanted;
  if (style_text) {
    wanted = style_named(utf8::trim_white_space(*style_text));
    if (!wanted) throw vx::Failure("That planning style is not one the app knows.");
  }
  sql::WriteTransaction transaction(db);
  // Saving the style already in use changes nothing, so it does not restart the count of skipped
  // mornings.
  if (wanted && *wanted != style(db)) {
    tasks::set_profile(db, "planning_style", style_word(*wanted));
    // A new style starts the count of unanswered mornings, and with it the switch question, afresh.
    Memory memory = Memory::load(db);
    memory.skips_in_row = 0;
    memory.skips_total = 0;
    // Unlike a switch made by answering the card, which leaves this true, a change made here lets
    // the question come up again.
    memory.switch_asked = false;
    memory.save(db);
  }
  if (evening) tasks::set_profile(db, "planning_evening", *evening ? "on" : "off");
  transaction.commit();
}

vx::ordered_json settings_to_json(const PlanningSettings& settings) {
  vx::ordered_json out;
  out["style"] = style_word(settings.style);
  out["evening"] = settings.evening;
  return out;
}

}  // namespace planning
