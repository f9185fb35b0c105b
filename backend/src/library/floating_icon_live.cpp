// The live card queue: fired reminders and ended time slots wait here for a quiet moment (no dictation, no other
// card, palette or quick-add window, nothing full screen), then one worker thread builds and presents one card
// at a time, in arrival order. The worker exists only while the queue has work: its running flag is set under
// the lock that pushes a job and cleared under the lock that finds the queue empty, so no job is left without one.
#include <algorithm>
#include <mutex>
#include <thread>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/floating_icon.hpp"
#include "protection/data_lock.hpp"
#include "library/nudge_card.hpp"
#include "library/prompt_palette.hpp"

namespace floating_icon {
namespace {

// The gap between two looks for a quiet moment, and the rest after a card that was shown; a job
// turned down or given up brings no pause.
constexpr int kHoldStepMs = 400, kPauseAfterCardMs = 1200;
constexpr std::int64_t kGiveUpMs = 300 * 1000;
// Caps only the items of the reminder payload, not its count: 60 entries give 50 items and a count
// of 60.
constexpr std::size_t kMaxItems = 50;

struct RealSleeper : live::Sleeper {
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::int64_t monotonic_ms() override {
    // The steady clock never runs backwards, so setting the system time neither shortens nor
    // stretches a card's wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// A queued job; `ids_taken` marks the front reminders job once the worker has read its ids for the card, so
// that later ids start a job of their own instead of leaving with this one unseen.
struct Entry {
  live::Job job;
  bool ids_taken = false;
};

// Guards `QUEUE` and `running` together: the flag changes in the same locked section as the push
// or the empty check it belongs to.
std::mutex queue_mutex;
std::deque<Entry> QUEUE;
bool running = false;

std::mutex last_mutex;
std::optional<LastCard> LAST_CARD;

std::mutex sleeper_mutex;
std::shared_ptr<live::Sleeper> sleeper = std::make_shared<RealSleeper>();

// Gives out a shared owner, so a sleeper replaced in the middle of a job lives until the worker is
// done with it.
std::shared_ptr<live::Sleeper> current_sleeper() {
  std::lock_guard lock(sleeper_mutex);
  return sleeper;
}

enum class Outcome3 { Presented, TurnedDown, GivenUp };

// Dictation blocks a card while it runs and for the 2 seconds after: 1.9 seconds is still busy,
// 2.0 is not, and no value at all does not block.
bool busy(const ReminderContext& ctx, TaskSide& side) {
  return ctx.dictation_live || !nudge_card::current_kind().empty() || prompt_palette::PALETTE_VISIBLE.load() ||
         side.quick_add().visible || ctx.full_screen_in_front ||
         (ctx.secs_since_dictation && *ctx.secs_since_dictation < 2);
}

// Reads the ids from the queue and not from the worker's copy of the job, because `enqueue` may
// have merged more in during the wait: a job copied with {4} may give {4, 7} here. Reading and
// marking share one lock, so an id is either in this card or in a later job. A slot at the front
// gives no ids.
std::vector<std::int64_t> take_front_ids() {
  std::lock_guard lock(queue_mutex);
  if (QUEUE.empty()) return {};
  auto* reminders = std::get_if<live::Reminders>(&QUEUE.front().job);
  if (!reminders) return {};
  QUEUE.front().ids_taken = true;
  return reminders->ids;
}

// Looks the task up only now, as it may have been finished or removed while the job waited; a task
// that is gone or no longer open gets no card.
Outcome3 present_slot(window_shell::WindowShell& shell, TaskSide& side, sqlite3* db, const live::Slot& slot) {
  std::optional<TaskFacts> task;
  try {
    task = side.get_task(db, slot.task_id);
  } catch (const vx::Failure&) {
    return Outcome3::TurnedDown;
  }
  if (!task || (task->status != "todo" && task->status != "in_progress" && task->status != "waiting"))
    return Outcome3::TurnedDown;
  vx::log("floating-icon", "slot check-in card shown");
  nudge_card::present(shell, "slot-card", "slot", slot_card_payload_for(slot, task));
  return Outcome3::Presented;
}

// Fired ids are only candidates: the waiting list read here decides which still count, so a
// reminder dealt with during the hold drops out, and others still waiting may join the card.
Outcome3 present_reminders(window_shell::WindowShell& shell, TaskSide& side, sqlite3* db,
                           const ReminderContext& ctx) {
  auto fired = take_front_ids();
  auto listed = side.waiting(db, ctx);
  if (std::holds_alternative<std::string>(listed)) return Outcome3::TurnedDown;
  const auto& waiting = std::get<std::vector<WaitingEntry>>(listed);
  // A missed reminder comes along only when the watcher offered it itself (one held back until it fired late).
  auto offered = [&](std::int64_t id) { return std::find(fired.begin(), fired.end(), id) != fired.end(); };
  std::vector<Pending> pending;
  // A firing time that cannot be read counts as now, which keeps the reminder inside the window
  // `plan_card` applies.
  for (const auto& w : waiting)
    if (!w.missed || offered(w.reminder_id))
      pending.push_back({w.reminder_id, side.stamp_minutes(w.fired_at).value_or(ctx.now_minutes)});
  auto plan = plan_card(fired, pending, live::last_card(), ctx.now_minutes);
  if (!plan) return Outcome3::TurnedDown;
  std::vector<WaitingEntry> entries;
  // Follows the plan's order, oldest first, and not the order of the waiting list.
  for (std::int64_t id : *plan) {
    auto found = std::find_if(waiting.begin(), waiting.end(), [&](const WaitingEntry& w) { return w.reminder_id == id; });
    if (found != waiting.end()) entries.push_back(*found);
  }
  if (entries.empty()) return Outcome3::TurnedDown;
  {
    std::lock_guard lock(last_mutex);
    LAST_CARD = LastCard{*plan, ctx.now_minutes};
  }
  vx::log("floating-icon", "reminder card shown for {} reminder(s)", entries.size());
  nudge_card::present(shell, "reminder-card", "reminder", reminder_card_payload(entries, ctx.local_minute));
  return Outcome3::Presented;
}

// Builds the context anew each round, so switching tasks off during the wait ends the job at the
// next look. The database is opened only once the moment is quiet, not on every round.
Outcome3 try_present(window_shell::WindowShell& shell, const live::Job& job, live::Sleeper& clock,
                     std::int64_t started) {
  TaskSide& side = task_side();
  for (;;) {
    auto offset = side.local_offset_minutes();
    if (!offset) return Outcome3::GivenUp;
    auto built = side.reminder_ctx(*offset, true);
    if (std::holds_alternative<std::string>(built)) return Outcome3::GivenUp;
    const auto& ctx = std::get<ReminderContext>(built);
    if (!ctx.tasks_enabled) return Outcome3::GivenUp;
    const data_lock::BackgroundUse round;  // while a conversion runs the card waits as for a busy moment
    if (!round || busy(ctx, side)) {
      // The limit must be passed, not just reached: with looks exactly 400 ms apart, the one at
      // 300000 ms still waits and the one at 300400 ms gives up.
      if (clock.monotonic_ms() - started > kGiveUpMs) {
        vx::log("floating-icon", "a card waited {} seconds for a quiet moment and was dropped", 300);
        return Outcome3::GivenUp;
      }
      clock.sleep_ms(kHoldStepMs);
      continue;
    }
    try {
      auto db = side.open_tasks_db();
      if (const auto* slot = std::get_if<live::Slot>(&job)) return present_slot(shell, side, db.get(), *slot);
      return present_reminders(shell, side, db.get(), ctx);
    } catch (const vx::Failure&) {
      return Outcome3::GivenUp;
    }
  }
}

}  // namespace

// Works on its arguments alone, with times in minutes. A card needs at least one fired id that is
// still pending; other recent ones then come along. The result is built from `pending`, so an id
// that was fired twice is not repeated for that.
std::optional<std::vector<std::int64_t>> plan_card(const std::vector<std::int64_t>& fired,
                                                   const std::vector<Pending>& pending,
                                                   const std::optional<LastCard>& last, std::int64_t now) {
  auto pending_has = [&](std::int64_t id) {
    return std::any_of(pending.begin(), pending.end(), [&](const Pending& p) { return p.id == id; });
  };
  std::vector<std::int64_t> fresh;
  for (std::int64_t id : fired)
    if (pending_has(id)) fresh.push_back(id);
  if (fresh.empty()) return std::nullopt;
  auto is_fresh = [&](std::int64_t id) { return std::find(fresh.begin(), fresh.end(), id) != fresh.end(); };
  // A recent card is not replaced while one of its reminders is still pending and did not fire
  // again. With a last card at minute 100, minute 109 gives no card and minute 110 may give one.
  if (last) {
    for (std::int64_t id : last->ids) {
      if (is_fresh(id) || !pending_has(id)) continue;
      if (now - last->at > 9) break;  // the last card has been up long enough: a new one may come
      return std::nullopt;
    }
  }
  std::vector<Pending> items;
  // Ten minutes back is still included: at minute 200, a reminder fired at 190 joins and one fired
  // at 189 does not, unless it is among the fresh ones.
  for (const auto& p : pending)
    if (is_fresh(p.id) || p.at >= now - 10) items.push_back(p);
  // Oldest first, with the id deciding between reminders of the same minute, so the order does not
  // depend on how they were listed.
  std::stable_sort(items.begin(), items.end(),
                   [](const Pending& a, const Pending& b) { return std::tie(a.at, a.id) < std::tie(b.at, b.id); });
  std::vector<std::int64_t> ids;
  for (const auto& p : items) ids.push_back(p.id);
  return ids;
}

vx::ordered_json reminder_card_payload(const std::vector<WaitingEntry>& entries, std::int64_t local_minute) {
  vx::ordered_json items = vx::ordered_json::array();
  for (std::size_t i = 0; i < entries.size() && i < kMaxItems; ++i) {
    const auto& e = entries[i];
    items.push_back({{"reminderId", e.reminder_id},
                     {"taskId", e.task_id},
                     {"title", e.title},
                     {"time", e.time},
                     {"moment", e.moment},
                     {"status", e.status},
                     {"lengthMin", e.length_min ? vx::ordered_json(*e.length_min) : vx::ordered_json(nullptr)},
                     {"kind", e.kind},
                     {"startDate", e.start_date ? vx::ordered_json(*e.start_date) : vx::ordered_json(nullptr)}});
  }
  vx::ordered_json later = vx::ordered_json::array();
  // The choices depend on the time of day, so they are worked out when the card is built and not
  // when the reminder fired.
  for (const auto& [id, label] : task_side().later_choices(local_minute)) later.push_back({id, label});
  return {{"items", items}, {"count", entries.size()}, {"later", later}, {"ms", 8000}};
}

// The start is the timebox start, else the due time, else null. Without task facts, the status,
// length and dates go out as null but the keys stay. `extendMin` has to match the 15 minutes
// `slot_still_going` adds.
vx::ordered_json slot_card_payload_for(const live::Slot& job, const std::optional<TaskFacts>& task) {
  vx::ordered_json start = nullptr;
  if (task && task->timebox_start) {
    start = *task->timebox_start;
  } else if (task && task->due_time) {
    start = *task->due_time;
  }
  return {{"taskId", job.task_id},
          {"title", job.title},
          {"ms", 15000},
          {"extendMin", 15},
          {"moment", "at_end"},
          {"status", task ? vx::ordered_json(task->status) : vx::ordered_json(nullptr)},
          {"lengthMin", task && task->timebox_min ? vx::ordered_json(*task->timebox_min) : vx::ordered_json(nullptr)},
          {"kind", "task"},
          {"startTime", start},
          {"startDate", task && task->due_date ? vx::ordered_json(*task->due_date) : vx::ordered_json(nullptr)}};
}

namespace live {

void offer_reminders(window_shell::WindowShell& shell, std::vector<std::int64_t> ids) {
  // An empty list is dropped here; queued, it would start a worker for a job that can show
  // nothing.
  if (!ids.empty()) enqueue(shell, Reminders{std::move(ids)});
}

// New reminder ids join the first reminders job not yet read, even one with a slot behind it:
// [{4}, slot] plus {7} becomes [{4, 7}, slot]. Slots are not merged; each gets a card of its own.
void enqueue(window_shell::WindowShell& shell, Job job) {
  bool was_running;
  {
    std::lock_guard lock(queue_mutex);
    if (auto* incoming = std::get_if<Reminders>(&job)) {
      for (auto& entry : QUEUE) {
        auto* queued = std::get_if<Reminders>(&entry.job);
        if (!queued || entry.ids_taken) continue;
        queued->ids.insert(queued->ids.end(), incoming->ids.begin(), incoming->ids.end());
        // No worker needs starting here: a job found in the queue already has one running or about
        // to start.
        return;
      }
    }
    QUEUE.push_back({std::move(job), false});
    was_running = running;
    running = true;
  }
  // Started outside the lock, which the worker takes first. The thread keeps a reference to
  // `shell`, so the shell must outlive it.
  if (!was_running && !vx::spawn_background("icon-progress", [&shell] { worker(shell); })) {
    std::lock_guard lock(queue_mutex);  // the application is closing: nothing will show the queue
    QUEUE.clear();
    running = false;
  }
}

void worker(window_shell::WindowShell& shell) {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(queue_mutex);
      if (QUEUE.empty()) {
        running = false;
        return;
      }
      // Copies the job and leaves it at the front, where `enqueue` can still add ids to it while
      // it waits.
      job = QUEUE.front().job;
    }
    auto clock = current_sleeper();
    // The waiting time starts here, when the job's turn comes, so time spent behind other jobs
    // does not count against it.
    Outcome3 outcome = try_present(shell, job, *clock, clock->monotonic_ms());
    {
      std::lock_guard lock(queue_mutex);
      QUEUE.pop_front();
    }
    if (outcome == Outcome3::Presented) clock->sleep_ms(kPauseAfterCardMs);
  }
}

// Includes the job being handled, since it leaves the queue only after its outcome is known.
std::deque<Job> queued() {
  std::lock_guard lock(queue_mutex);
  std::deque<Job> jobs;
  for (const auto& e : QUEUE) jobs.push_back(e.job);
  return jobs;
}

bool worker_running() {
  std::lock_guard lock(queue_mutex);
  return running;
}

std::optional<LastCard> last_card() {
  std::lock_guard lock(last_mutex);
  return LAST_CARD;
}

// Null brings the real clock back. A worker in the middle of a job goes on with the old sleeper
// until its next job.
void use_sleeper(std::shared_ptr<Sleeper> replacement) {
  std::lock_guard lock(sleeper_mutex);
  sleeper = replacement ? std::move(replacement) : std::make_shared<RealSleeper>();
}

// Leaves `running` and the sleeper as they are. Call it only when no worker is busy, as a worker
// expects its job to be at the front still.
void reset_for_tests() {
  {
    std::lock_guard lock(queue_mutex);
    QUEUE.clear();
  }
  std::lock_guard lock(last_mutex);
  LAST_CARD.reset();
}

}  // namespace live
}  // namespace floating_icon
