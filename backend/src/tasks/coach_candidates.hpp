#pragma once
// What the coach may speak about now, and how: the candidate list (nothing while the person is dictating, in quiet
// hours, paused, in crisis or in a full-screen app), the once-a-day cheer, the push-back ladder when a task is
// postponed, the calm rule, the sensitive-title rule and the "why" rows shown under a follow-up. Everything here is
// computed from one snapshot of facts and changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks/coach.hpp"

namespace coach {

// One open task as the coach sees it.
struct TaskFacts {
  std::string title;
  std::optional<std::string> time;  // the due time as clock text
  std::optional<std::string> due;   // the due day as a day phrase
  std::int64_t id = 0;
  std::uint32_t moved = 0;
  bool high = false, due_today = false, time_passed = false, in_progress = false;
  std::optional<Character> voice;  // the task's own voice, over the main one
};

// A reminder or check-in being fired now.
struct Moment {
  std::int64_t task_id = 0;
  std::string title, time;
};
// The task completed just now, with how often it had been moved.
struct JustDone {
  std::int64_t task_id = 0;
  std::string title;
  std::uint32_t moved = 0;
};
// The nearest goal's pace: target, done, days from start to finish-by, days elapsed; all 0 without a goal.
struct Pace {
  std::uint32_t target = 0, done = 0, days = 0, elapsed = 0;
  friend bool operator==(const Pace&, const Pace&) = default;
};

struct Facts {
  Character character = Character::Plain;  // the main voice
  std::int64_t day = 0;                    // today's local day number
  std::optional<std::string> name;
  bool quiet_now = false, paused = false;
  std::optional<std::uint32_t> since_dictation_secs;
  bool dictation_live = false, full_screen = false, stress = false, personal = false, crisis = false;
  std::optional<std::uint32_t> since_done_min;
  bool first_week = false;
  // The coach's memory as loaded: the lines said (oldest first), the not-now entries and the let-go offers.
  std::vector<Shown> shown;
  std::vector<std::pair<std::int64_t, std::int64_t>> not_now;
  std::vector<std::int64_t> let_go_offered;
  std::optional<std::int64_t> keep_tips_asked_on;
  std::uint32_t dismissals_in_row = 0;
  Pace pace;
  std::vector<std::string> plan_titles;
  std::vector<TaskFacts> tasks;
  std::optional<Moment> remind_moment, checkin_moment;
  std::optional<JustDone> just_done;
  bool sensitive = false;  // set by a caller on its own copy

  // High, due today, or one of today's planned titles.
  bool important(const TaskFacts& task) const;
  const TaskFacts* task(std::int64_t id) const;
  // The task's own voice, else the main one.
  Character voice_of(const TaskFacts& task) const;
};

// A line the coach may say: its slots (situation and voice included).
using Candidate = Slots;

// The facts' tasks, important ones first, each group in the given order.
std::vector<const TaskFacts*> candidate_order(const Facts& facts);
// Stress, else a cheer for a task moved three or more times, then check-in and reminder of this pass.
std::vector<Candidate> candidates(const Facts& facts);
// A cheer at most once per task per day; every other candidate may be said.
bool eligible(const Facts& facts, const Candidate& candidate);

using WhyRows = std::vector<std::pair<std::string, std::string>>;
WhyRows why(const Facts& facts, Situation situation, const Slots& slots, bool calm, Character character);

// The most pushes on the task today.
std::uint32_t ladder_max(const Facts& facts, const TaskFacts& task);
// Push (level 1 to 3), accept or relent. The reason is screened for distress and never kept.
Situation postpone_step(const Facts& facts, const TaskFacts& task, std::string_view reason);
// None when the task is not among the facts' tasks.
std::optional<Message> postpone_reply(const Facts& facts, std::int64_t task_id, std::string_view reason,
                                      std::string_view when, std::uint64_t seed);

// Medical and bereavement words, as whole words of the lower-cased title ("x-ray" counts as one word).
bool is_sensitive_title(std::string_view title);
// Whether the line is said calm, for the voice of the slots.
bool calm_for(const Facts& facts, const Slots& slots);
// Words the slots' situation in their voice with the calm rule and attaches the why rows.
Message speak(const Facts& facts, const Slots& slots, std::uint64_t seed);
// The cheer after a completion, none when there is no done candidate, it was cheered today or the voice is plain.
std::optional<Message> cheer(const Facts& facts, std::uint64_t seed);

}  // namespace coach
