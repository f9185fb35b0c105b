#include "tasks/reminders.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/time_zone.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "library/floating_icon.hpp"
#include "platform/data_folder.hpp"
#include "platform/system_notify.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "tasks/task_safety.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_reminders.hpp"
#include "tasks/tasks_services.hpp"
#include "tasks/reminders_pass.hpp"
#include "tasks/reminders_slots.hpp"

namespace reminders {
namespace {

constexpr std::int64_t kMaxOffsetMinutes = 960;  // 16 hours either way: the widest offset a context takes

}  // namespace

Ctx Ctx::create(std::string_view now, std::int64_t offset) {
  const std::int64_t now_min = tasks::check_now(now);
  if (offset > kMaxOffsetMinutes || offset < -kMaxOffsetMinutes) throw vx::Failure("The computer's time zone was not understood.");
  Ctx ctx;
  ctx.now = std::string(now);
  ctx.now_min = now_min;
  ctx.offset_min = offset;
  ctx.day = vx::floor_div(now_min + offset, 1440);
  ctx.minute = now_min + offset - ctx.day * 1440;
  return ctx;
}

bool Ctx::paused() const { return tasks::stamp_minutes(paused_until) && paused_until > now; }

namespace {

std::mutex hooks_mutex;
Hooks& hooks() {
  static Hooks installed;
  return installed;
}
Hooks current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks();
}

// Seconds since the last dictation, saturating at both ends of the 32-bit range; 0 when the clock reads before 1970.
std::uint32_t seconds_since(std::int64_t then) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (now <= 0 || now <= then) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(now - then, 4294967295LL));
}

}  // namespace

void install(Hooks replacement) {
  std::lock_guard lock(hooks_mutex);
  hooks() = std::move(replacement);
}

Ctx reminder_ctx(std::int64_t offset, bool look_live) {
  Ctx ctx = Ctx::create(retention::now_utc(), offset);
  const auto settings = settings::load_settings();
  ctx.main_person = settings.main_person;
  ctx.paused_until = settings.followups_paused_until;
  ctx.tasks_enabled = settings.tasks_enabled;
  ctx.remind_at_task_time = settings.remind_at_task_time;
  ctx.end_checkin_default = settings.end_checkin_default;
  const Hooks live = current_hooks();
  const vx::DayFlags signals = task_safety::signals_for_day(ctx.day, live.assistant_signals(ctx.day));
  ctx.stress = signals.stress;
  ctx.personal = signals.personal;
  ctx.crisis = signals.crisis;
  if (look_live) {
    ctx.dictation_live = live.dictation_live();
    if (const std::int64_t last = live.last_dictation_at(); last != 0) ctx.since_dictation_secs = seconds_since(last);
    ctx.full_screen = live.full_screen().value_or(false);
  }
  return ctx;
}

// ---- Quiet hours ----

namespace {

constexpr const char* kQuietStart = "quiet_start";
constexpr const char* kQuietEnd = "quiet_end";
constexpr const char* kQuietNeedsBoth = "Quiet hours need a start time and an end time, like 21:00 and 08:00.";

// The trimmed clock text, none when absent, blank or invalid.
std::optional<std::string> clock_value(const std::optional<std::string>& text) {
  if (!text || !is_clock_text(*text)) return std::nullopt;
  return std::string(utf8::trim_white_space(*text));
}

// A given value is trimmed and must be a clock text; absent or blank is not given.
std::optional<std::string> given_clock(const std::optional<std::string>& text) {
  if (!text || utf8::trim_white_space(*text).empty()) return std::nullopt;
  if (!is_clock_text(*text)) throw vx::Failure(kQuietNeedsBoth);
  return std::string(utf8::trim_white_space(*text));
}

}  // namespace

vx::ordered_json quiet_hours_to_json(const QuietHours& hours) {
  vx::ordered_json o;
  o["start"] = vx::or_null(hours.start);
  o["end"] = vx::or_null(hours.end);
  return o;
}

bool is_clock_text(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (text.size() != 5 || text[2] != ':') return false;
  for (int i : {0, 1, 3, 4})
    if (text[i] < '0' || text[i] > '9') return false;
  return (text[0] - '0') * 10 + (text[1] - '0') <= 23 && (text[3] - '0') * 10 + (text[4] - '0') <= 59;
}

QuietHours quiet_hours(sqlite3* db) {
  const auto start = clock_value(tasks::get_profile(db, kQuietStart));
  const auto end = clock_value(tasks::get_profile(db, kQuietEnd));
  if (!start || !end) return {};
  return {start, end};
}

QuietHours set_quiet_hours(sqlite3* db, const std::optional<std::string>& start, const std::optional<std::string>& end) {
  const auto from = given_clock(start);
  const auto to = given_clock(end);
  if (from.has_value() != to.has_value()) throw vx::Failure(kQuietNeedsBoth);
  sql::WriteTransaction write(db);
  tasks::set_profile(db, kQuietStart, from.value_or(""));
  tasks::set_profile(db, kQuietEnd, to.value_or(""));
  QuietHours written = quiet_hours(db);
  write.commit();
  return written;
}

bool in_quiet_hours(const QuietHours& hours, std::int64_t minute) {
  if (!hours.start || !hours.end) return false;
  const auto s = tasks::minute_of_day(*hours.start), e = tasks::minute_of_day(*hours.end);
  if (!s || !e || *s == *e) return false;
  return *s < *e ? (*s <= minute && minute < *e) : (minute >= *s || minute < *e);
}

// ---- Voices as text ----

namespace {

struct VoiceId {
  coach::Character character;
  const char* id;
};
constexpr VoiceId kVoiceIds[] = {
    {coach::Character::FriendEveryday, "friend_everyday"}, {coach::Character::Friend90s, "friend_90s_en"},
    {coach::Character::FriendGenz, "friend_genz"},         {coach::Character::Mother, "mother"},
    {coach::Character::Father, "father"},                  {coach::Character::Boss, "boss"},
    {coach::Character::Plain, "plain"},
};
struct ExtraWord {
  const char* word;
  coach::Character character;
};
constexpr ExtraWord kExtraWords[] = {
    {"playfully", coach::Character::FriendEveryday}, {"gently", coach::Character::Mother},
    {"firmly", coach::Character::Father},            {"hard", coach::Character::Boss},
    {"just_remind_me", coach::Character::Plain},
};

}  // namespace

std::optional<coach::Character> character_of(std::string_view id) {
  if (id == "friend_90s") return coach::Character::Friend90s;
  for (const auto& voice : kVoiceIds)
    if (id == voice.id) return voice.character;
  return std::nullopt;
}

std::string person_id(coach::Character character) { return kVoiceIds[static_cast<int>(character)].id; }

std::optional<coach::Character> parse_person(std::string_view text) {
  const std::string word = utf8::lower(utf8::trim_white_space(text));
  if (auto character = character_of(word)) return character;
  for (const auto& extra : kExtraWords)
    if (word == extra.word) return extra.character;
  return std::nullopt;
}

std::mutex LAST_REMINDER_ERROR_MUTEX;
std::string LAST_REMINDER_ERROR;

namespace {

// Prints the error line unless its text is the one printed last (by either half of the tick).
void report(std::string_view line, const std::string& error) {
  std::lock_guard lock(LAST_REMINDER_ERROR_MUTEX);
  if (error == LAST_REMINDER_ERROR) return;
  vx::log("reminders", "{}{}", line, error);
  LAST_REMINDER_ERROR = error;
}

// Reminders that a tick found due and the coach held back (quiet hours, a pause, a dictation, a full screen):
// when one fires at last it goes to the card however late it is, since the person was there all along and only
// the moment was wrong. Known to the watcher for the life of the process.
std::mutex HELD_MUTEX;
std::set<std::int64_t> HELD;

// Notes which of `due` this pass left unfired and answers the ids that were held before it.
std::set<std::int64_t> note_held(const std::vector<tasks::DueReminder>& due, const std::vector<Fired>& fired) {
  std::set<std::int64_t> fired_ids;
  for (const Fired& record : fired) fired_ids.insert(record.reminder_id);
  std::lock_guard lock(HELD_MUTEX);
  std::set<std::int64_t> before = std::move(HELD);
  HELD.clear();
  for (const tasks::DueReminder& d : due)
    if (!fired_ids.contains(d.id)) HELD.insert(d.id);
  return before;
}

// Fires what the coach speaks about, then tells the person: a notification where the record asks for one,
// "task-reminder" per record, one "tasks-unhandled" with the last record's count, and to the floating icon the
// notified ones and those that were held back until now.
void fire_due(window_shell::WindowShell& shell, std::int64_t offset) {
  auto db = tasks::open_tasks_db();
  const auto due = tasks::due_reminders(db.get(), retention::now_utc());
  if (due.empty()) {
    note_held(due, {});
    return;
  }
  const Ctx ctx = reminder_ctx(offset, true);
  const auto fired = run_pass(db.get(), ctx, clock_seed());
  db.reset();
  const std::set<std::int64_t> held = note_held(due, fired);
  if (fired.empty()) return;
  std::vector<std::int64_t> offered;
  for (const Fired& record : fired) {
    try {
      if (record.notify) system_notify::system_notify(shell, record.notify_title, record.notify_body);
      shell.emit("task-reminder", fired_to_json(record));
    } catch (const std::exception&) {
      // One failed notice does not hold back the others.
    }
    if (record.notify || held.contains(record.reminder_id)) offered.push_back(record.reminder_id);
  }
  tasks::announce_count(shell, fired.back().unhandled);
  floating_icon::live::offer_reminders(shell, std::move(offered));
}

// The computer's clock as its offsets at the start of every month of this year and the next two: a change of zone
// (the person travelled, or chose another) shows in it, and reading it costs a few dozen looks per tick.
std::vector<std::optional<std::int64_t>> clock_reading() {
  constexpr int kMonths = 36;
  const auto now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t year = vx::civil_from_days(vx::floor_div(now, 1440)).year;
  std::vector<std::optional<std::int64_t>> offsets;
  for (int month = 0; month < kMonths; ++month) {
    const std::int64_t day = vx::days_from_civil(year + month / 12, static_cast<unsigned>(month % 12 + 1), 1);
    offsets.push_back(time_zone::offset_at(day * 1440));
  }
  return offsets;
}

std::mutex CLOCK_MUTEX;
std::optional<std::vector<std::optional<std::int64_t>>> CLOCK_SEEN;

// A task keeps its wall-clock time: when the computer's zone has changed since the last tick (the person travelled,
// or chose another zone, while the app runs), the waiting reminders move to their tasks' times on the clock as it
// reads now. The first tick only takes the reading.
void follow_the_clock() {
  const auto offset = local_offset_minutes();
  if (!offset) return;  // a zone that cannot be read moves nothing
  auto reading = clock_reading();
  std::lock_guard lock(CLOCK_MUTEX);
  if (CLOCK_SEEN == reading) return;
  if (CLOCK_SEEN) {
    auto db = tasks::open_tasks_db();
    const std::int64_t moved = tasks::realign_reminders(db.get(), *offset);
    if (moved > 0) vx::log("reminders", "the computer's zone changed; {} reminders follow their tasks' times", moved);
  }
  CLOCK_SEEN = std::move(reading);
}

// The cheap look first; the live signals are read only when a slot is waiting.
void check_in_on_slots(window_shell::WindowShell& shell, std::int64_t offset) {
  auto db = tasks::open_tasks_db();
  if (!slot_check_needed(db.get(), reminder_ctx(offset, false))) return;
  const auto ends = run_slot_pass(db.get(), reminder_ctx(offset, true));
  db.reset();
  for (const SlotEnd& end : ends) floating_icon::live::enqueue(shell, floating_icon::live::Slot{end.title, end.task_id});
}

}  // namespace

std::uint64_t clock_seed() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

std::optional<std::int64_t> local_offset_minutes() {
  const auto offset = time_zone::offset_now();
  if (!offset || *offset > kMaxOffsetMinutes || *offset < -kMaxOffsetMinutes) return std::nullopt;
  return offset;
}

std::int64_t local_offset_or_utc() {
  if (const auto offset = local_offset_minutes()) return *offset;
  static std::once_flag said;
  std::call_once(said, [] { vx::log("reminders", "the computer's time zone could not be read; times count as UTC"); });
  return 0;
}

void reminder_watch_tick(window_shell::WindowShell& shell) {
  if (!settings::load_settings().tasks_enabled) return;
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) return;
  std::error_code missing;
  if (!std::filesystem::exists(folder / tasks::kFileName, missing)) return;  // a tick never creates the file
  const std::int64_t offset = local_offset_or_utc();
  try {
    follow_the_clock();
    fire_due(shell, offset);
  } catch (const std::exception& error) {
    report("a pass could not finish: ", error.what());
  }
  try {
    check_in_on_slots(shell, offset);
  } catch (const std::exception& error) {
    report("a time slot look could not finish: ", error.what());
  }
}

void run_reminder_watcher(window_shell::WindowShell& shell, const WatchSleep& sleep) {
  if (!sleep(std::chrono::seconds(10))) return;
  do {
    // A failure inside a tick is logged and the watcher goes on, instead of ending the process.
    try {
      reminder_watch_tick(shell);
    } catch (const std::exception& error) {
      vx::log("reminders", "a tick failed: {}", error.what());
    } catch (...) {
      vx::log("reminders", "a tick failed");
    }
  } while (sleep(std::chrono::seconds(15)));
}

void start_reminder_watcher(window_shell::WindowShell& shell) {
  const bool started = vx::spawn_background("reminders", [&shell] {
    run_reminder_watcher(shell, [](std::chrono::seconds pause) { return vx::sleep_unless_stopping(pause); });
  });
  if (!started) throw std::runtime_error("failed to spawn thread");
}

}  // namespace reminders
