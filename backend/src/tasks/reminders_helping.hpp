#pragma once
// The helping question: after three "not now" answers in a row the person is asked whether the follow-ups help,
// at most once in 14 days and never on a hard day or while they are paused. The answer keeps them, switches to
// a gentler voice or pauses them for two weeks; the settings change and the memory's fresh start are one answer,
// taken inside one write transaction so that two windows cannot both answer.
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "tasks/coach.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/reminders_person.hpp"

namespace reminders {

enum class HelpingAnswer { Keep, Fewer, Pause };
// "keep", "fewer" or "pause" (or an object with one of them as its only key and null); throws json_read::Error.
HelpingAnswer helping_answer_from_json(const vx::json& value);

struct Helping {
  bool due = false;
  std::optional<MainPerson> fewer_to;
};
vx::ordered_json helping_to_json(const Helping& helping);

struct HelpingDone {
  std::optional<MainPerson> person;
  std::optional<PauseState> paused;
};
vx::ordered_json helping_done_to_json(const HelpingDone& done);

// What an answer changes in the settings: a new main person, a pause until a local "YYYY-MM-DD HH:MM", or neither.
struct HelpingStep {
  std::optional<coach::Character> person;
  std::optional<std::string> pause_until;
};

// The voice one step gentler than the stored main person; none for plain or no choice.
std::optional<coach::Character> gentler_voice(std::string_view main_person);

// Throws vx::Failure on a database error.
Helping helping(sqlite3* db, const Ctx& ctx);

// Applies a step to the settings, and takes it back when the answer fails afterwards.
struct SettingsStep {
  std::function<void(const HelpingStep&)> apply;  // throws vx::Failure, having changed nothing
  std::function<void()> take_back;
};
// Throws vx::Failure "That question was already answered.", "There is nothing gentler to choose.", the settings
// step's text or a database error's; then neither the memory nor (taken back) the settings have changed.
HelpingStep answer_helping(sqlite3* db, const Ctx& ctx, HelpingAnswer answer, const SettingsStep& settings_step);

// The settings step of the command: the main person or the pause written through the settings, its earlier values
// kept for taking back; `done` is filled with the reply.
SettingsStep settings_step_for(const Ctx& ctx, HelpingDone& done);

}  // namespace reminders
