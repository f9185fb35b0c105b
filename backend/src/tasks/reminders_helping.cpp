/*
 * Decides when to ask whether the follow-ups still help, and carries the answer into two stores,
 * the settings and the follow-up memory. helping works out whether the question is due, and
 * answer_helping asks it again before changing anything. The settings change first, through a
 * SettingsStep; if saving or committing the memory then throws, the step's take_back restores
 * them. settings_step_for builds the step that works on the application's settings and fills the
 * reply.
 */
#include "tasks/reminders_helping.hpp"

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/time_zone.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/tasks_days.hpp"

namespace reminders {

namespace {

constexpr std::uint32_t kDismissalsToAsk = 3;
constexpr std::int64_t kRestDays = 14;
// 14 days of 1440 minutes.
constexpr std::int64_t kPauseMinutes = 20160;

}  // namespace

HelpingAnswer helping_answer_from_json(const vx::json& value) {
  // The cast needs the words in the same order as the enumerators of HelpingAnswer.
  return static_cast<HelpingAnswer>(json_read::word(value, {"keep", "fewer", "pause"}));
}

vx::ordered_json helping_to_json(const Helping& helping) {
  vx::ordered_json o;
  o["due"] = helping.due;
  o["fewerTo"] = helping.fewer_to ? main_person_to_json(*helping.fewer_to) : vx::ordered_json(nullptr);
  return o;
}

vx::ordered_json helping_done_to_json(const HelpingDone& done) {
  vx::ordered_json o;
  o["person"] = done.person ? main_person_to_json(*done.person) : vx::ordered_json(nullptr);
  o["paused"] = done.paused ? pause_state_to_json(*done.paused) : vx::ordered_json(nullptr);
  return o;
}

// Repeated answers walk down to the plain voice and end there: Boss, Father, Mother, Plain. The
// friends go straight to Mother. An unknown id has no gentler voice either.
std::optional<coach::Character> gentler_voice(std::string_view main_person) {
  using coach::Character;
  const auto voice = character_of(main_person);
  if (!voice) return std::nullopt;
  switch (*voice) {
    case Character::FriendEveryday:
    case Character::Friend90s:
    case Character::FriendGenz:
    case Character::Father: return Character::Mother;
    case Character::Mother: return Character::Plain;
    case Character::Boss: return Character::Father;
    case Character::Plain: break;
  }
  return std::nullopt;
}

Helping helping(sqlite3* db, const Ctx& ctx) {
  if (!ctx.tasks_enabled) return {};
  const Memory memory = Memory::load(db);
  Helping h;
  if (const auto gentler = gentler_voice(ctx.main_person)) h.fewer_to = main_person_of(*gentler);
  const auto asked = memory.history.keep_tips_asked_on;
  // Asked on day 100, the question can be due again from day 114, and then only with three
  // dismissals in a row since the reset.
  h.due = memory.dismissals_in_row >= kDismissalsToAsk && (!asked || ctx.day - *asked >= kRestDays) && !ctx.stress &&
          !ctx.personal && !ctx.crisis && !ctx.paused();
  return h;
}

HelpingStep answer_helping(sqlite3* db, const Ctx& ctx, HelpingAnswer answer, const SettingsStep& settings_step) {
  sql::WriteTransaction write(db);
  // Checked inside the write transaction, together with the reset below: once one answer is
  // committed the streak is 0, so a second one is refused here.
  const Helping now = helping(db, ctx);
  if (!now.due) throw vx::Failure("That question was already answered.");
  HelpingStep step;
  if (answer == HelpingAnswer::Fewer) {
    step.person = gentler_voice(ctx.main_person);
    if (!step.person) throw vx::Failure("There is nothing gentler to choose.");
  } else if (answer == HelpingAnswer::Pause) {
    const std::int64_t local = time_zone::wall_clock_of_utc(ctx.now_min + kPauseMinutes, ctx.offset_min);
    const std::int64_t day = vx::floor_div(local, 1440);
    step.pause_until = tasks::date_text(day) + " " + tasks::clock_of_minute(local - day * 1440);
  }
  // Stands outside the try: when apply itself throws, nothing is taken back, and the memory has
  // not been touched.
  settings_step.apply(step);
  try {
    Memory memory = Memory::load(db);
    // Every answer, "keep" included, starts the rest period and ends the streak.
    memory.history.keep_tips_asked_on = ctx.day;
    memory.dismissals_in_row = 0;
    memory.last_dismissed_event = 0;
    memory.save(db, ctx.day);
    write.commit();
  } catch (const std::exception&) {
    // The answer did not count: the settings go back, so that it can be given again.
    settings_step.take_back();
    throw;
  }
  return step;
}

// The step's apply holds references to ctx and done, so both must outlive it. The earlier values
// are shared between the two functions.
SettingsStep settings_step_for(const Ctx& ctx, HelpingDone& done) {
  struct Earlier {
    std::string main_person, paused_until;
  };
  auto earlier = std::make_shared<Earlier>();
  SettingsStep s;
  s.apply = [&ctx, &done, earlier](const HelpingStep& step) {
    std::string stored_pause;
    // Converted before the update begins, so that a failure here leaves the settings as they were.
    if (step.pause_until) stored_pause = pause_to_stored(step.pause_until, ctx.now, ctx.offset_min);
    const auto error = settings::update([&](settings::AppSettings& record) {
      // Taken from the very record being changed, just before the change, so that take_back
      // restores these two values and leaves other settings alone.
      earlier->main_person = record.main_person;
      earlier->paused_until = record.followups_paused_until;
      if (step.person) record.main_person = person_id(*step.person);
      if (step.pause_until) record.followups_paused_until = stored_pause;
    });
    if (error) throw vx::Failure(*error);
    done = {};
    if (step.person) done.person = main_person_of(*step.person);
    if (step.pause_until) done.paused = pause_view(stored_pause, ctx.now, ctx.offset_min);
  };
  // Needs a successful apply before it; until then the earlier values are empty strings, and those
  // would be written.
  s.take_back = [earlier] {
    const auto error = settings::update([&](settings::AppSettings& record) {
      record.main_person = earlier->main_person;
      record.followups_paused_until = earlier->paused_until;
    });
    // Logged and not thrown, so that answer_helping can pass on the error that made the answer
    // fail.
    if (error) vx::log("reminders", "the settings could not be taken back after a failed answer: {}", *error);
  };
  return s;
}

}  // namespace reminders
