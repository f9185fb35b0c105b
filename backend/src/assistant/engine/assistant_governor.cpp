/*
 * Turns memory readings into a tier and carries that tier across an engine restart. check() takes
 * a reading, observe() lengthens or clears three streaks and may leave a proposal,
 * take_pending_when_quiet() turns the proposal into a pending tier, and pick_for_start() uses that
 * up at the next start. started() and stopped() have to follow the engine's real state, since
 * observe() ignores readings without a current tier. The same two calls set LANE_WINDOW, which can
 * be read without the lock.
 */
#include "assistant/engine/assistant_governor.hpp"

#include <algorithm>
#include <chrono>

#include "assistant/engine/sys_load.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "platform/system_facts.hpp"

namespace assistant_governor {
namespace {

constexpr std::uint64_t kPendingFreshSecs = 600;
constexpr std::uint64_t kHoldOffSecs = 1'200;
// These count readings in a row, so the time they cover depends on how often check() runs: at one
// pass every 30 seconds, 4 crowded readings span about two minutes.
constexpr std::uint32_t kRoomyReadings = 30;
constexpr std::uint32_t kCrowdedReadings = 4;
constexpr std::uint32_t kScarceReadings = 2;
constexpr const char* kReasons[] = {"other apps need the memory", "memory has been plentiful", "chosen in Settings"};

std::uint64_t mb(std::uint64_t bytes) { return bytes / (1024 * 1024); }

// Rounds up to whole megabytes: 12,288 tokens at 32,768 bytes each need 384 MB, 8,192 tokens need
// 256 MB.
std::uint64_t need_mb(std::uint64_t tokens, const ModelFootprint& footprint) {
  std::uint64_t bytes = tokens * footprint.kv_bytes_per_token;
  return (bytes + 1024 * 1024 - 1) / (1024 * 1024);
}

std::uint32_t window_of(Tier tier) { return (std::uint32_t(tier) + 1) * 4096; }

}  // namespace

std::atomic<std::uint32_t> LANE_WINDOW{4096};

std::optional<Tier> choice_from_setting(std::string_view setting) {
  std::string word(utf8::trim_white_space(setting));
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (word == "low") return 0;
  if (word == "medium") return 1;
  if (word == "high") return 2;
  return std::nullopt;
}

std::string tier_label(Tier tier) {
  static const char* labels[] = {"low", "medium", "high"};
  return labels[std::min<Tier>(tier, 2)];
}

const ModelFootprint& assistant_footprint() {
  static const ModelFootprint footprint{"qwen3.5-4b", "Qwen3.5 4B", 2'741, 32'768};
  return footprint;
}

// The engine's present memory counts as available because a restart gives it back. With cleanup
// off the margin is 2,741 + 3,472 = 6,213 MB, so high needs 6,597 MB and medium 6,469. A machine
// with 16,384 MB in total and 10,000 available is in class 1 and gets medium.
Tier fit(const MemorySample& sample, const ModelFootprint& footprint) {
  std::uint64_t available = sample.engine_mb + sample.reusable_mb;
  int size_class = sample.total_mb + 512 < 9'216 ? 0 : (sample.total_mb + 512 > 32'767 || available >= 12'288) ? 2 : 1;
  std::uint64_t margin = footprint.weights_mb + 3'472;
  // Cleanup that is on may still grow, so the part it does not hold yet is set aside: at 1,000 MB
  // resident, 2,473 more.
  if (sample.cleanup_on) margin += sample.cleanup_mb >= 3'473 ? 0 : 3'473 - sample.cleanup_mb;
  if (size_class == 2 && need_mb(12'288, footprint) + margin <= available) return 2;
  if (size_class >= 1 && need_mb(8'192, footprint) + margin <= available) return 1;
  return 0;
}

void Governor::reset_streaks() { crowded_streak_ = scarce_streak_ = roomy_streak_ = 0; }

Tier Governor::pick_for_start(std::optional<Tier> choice, const std::optional<MemorySample>& sample,
                              const ModelFootprint& footprint, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  choice_ = choice;
  // The pending tier is used up even when it is too old, so it decides one start at most. While
  // fresh it wins over both the choice and the sample; a clock that went backwards counts as age
  // zero.
  std::optional<Tier> pending = pending_tier_;
  std::uint64_t pending_at = pending_at_;
  pending_tier_.reset();
  pending_at_ = 0;
  if (pending && (now > pending_at ? now - pending_at : 0) <= kPendingFreshSecs) return *pending;
  if (choice) return *choice;
  return sample ? fit(*sample, footprint) : 0;
}

void Governor::started(Tier tier, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  // A restart with the same tier does not renew the hold-off.
  if (current_ != tier) changed_at_ = now;
  current_ = tier;
  if (proposal_ == tier) proposal_.reset();
  reset_streaks();
  LANE_WINDOW = window_of(tier);
}

// pending_tier_ is kept, so a tier taken for a restart outlives the stop that comes before the
// start.
void Governor::stopped() {
  std::lock_guard lock(mutex_);
  current_.reset();
  proposal_.reset();
  reset_streaks();
  LANE_WINDOW = 4096;
}

void Governor::set_choice(std::optional<Tier> choice) {
  std::lock_guard lock(mutex_);
  choice_ = choice;
  reset_streaks();
  if (choice) {
    if (!current_ || *choice == *current_) {
      proposal_.reset();
    } else {
      proposal_ = *choice;
      proposal_reason_ = 2;
    }
  } else if (proposal_ && proposal_reason_ == 2) {
    proposal_.reset();
  }
}

void Governor::observe(const MemorySample& sample, const ModelFootprint& footprint, std::uint64_t now) {
  std::lock_guard lock(mutex_);
  if (!current_ || choice_) {
    reset_streaks();
    return;
  }
  if (sample.pressure >= 1) {
    std::uint64_t used = sample.total_mb > sample.reusable_mb ? sample.total_mb - sample.reusable_mb : 0;
    std::uint64_t ours = sample.own_mb + sample.engine_mb + sample.cleanup_mb;
    // With 16,000 MB in total and 2,000 reusable, 14,000 are used; if 6,000 of them are ours,
    // others hold 8,000 and the reading counts as crowded.
    std::uint64_t others = used > ours ? used - ours : 0;
    crowded_streak_ = others >= ours ? crowded_streak_ + 1 : 0;
    scarce_streak_ = sample.pressure == 2 || sample.reusable_mb < 1'024 ? scarce_streak_ + 1 : 0;
    if (*current_ > 0 && (crowded_streak_ >= kCrowdedReadings || scarce_streak_ >= kScarceReadings)) {
      proposal_ = 0;
      proposal_reason_ = 0;
      roomy_streak_ = 0;
      return;
    }
  } else {
    crowded_streak_ = scarce_streak_ = 0;
  }
  Tier fits = fit(sample, footprint);
  bool up = sample.pressure == 0 && fits > *current_;
  roomy_streak_ = up ? roomy_streak_ + 1 : 0;
  // Only a move up waits for the hold-off. If the clock went back behind changed_at_, the elapsed
  // time is 0 and the proposal waits.
  if (roomy_streak_ >= kRoomyReadings && (!changed_at_ || now - std::min(now, *changed_at_) >= kHoldOffSecs)) {
    proposal_ = fits;
    proposal_reason_ = 1;
  } else if (proposal_ && proposal_reason_ == 1 && !up) {
    proposal_.reset();
  }
}

std::optional<std::pair<Tier, std::uint8_t>> Governor::take_pending_when_quiet(bool quiet, std::uint64_t now) {
  if (!quiet) return std::nullopt;
  std::lock_guard lock(mutex_);
  std::optional<Tier> proposed = proposal_;
  proposal_.reset();
  if (!proposed || proposed == current_) return std::nullopt;
  pending_tier_ = *proposed;
  pending_at_ = now;
  // The hold-off starts here, before the restart is tried, so it also runs after a restart that
  // fails.
  changed_at_ = now;
  return std::pair{*proposed, proposal_reason_};
}

CheckResult Governor::check(Machine& machine, const ModelFootprint& footprint, std::uint64_t now) {
  if (!current()) return {};
  auto sample = machine.memory();
  if (!sample) return {};
  observe(*sample, footprint, now);
  auto proposed = proposal();
  if (!proposed) return {};
  if (!machine.quiet()) return {CheckResult::Kind::Waiting, *proposed};
  // quiet() is asked again just before the proposal is used up. No lock is held across these
  // calls: mutex_ is not recursive, and a restart that picks a tier comes back into the governor.
  auto taken = take_pending_when_quiet(machine.quiet(), now);
  if (!taken) return {CheckResult::Kind::Waiting, *proposed};
  vx::log("assistant governor", "the engine restarts with a {} context ({})", tier_label(taken->first),
          kReasons[std::min<std::uint8_t>(taken->second, 2)]);
  if (machine.restart()) return {CheckResult::Kind::RestartFailed, taken->first};
  return {CheckResult::Kind::Restarted, taken->first};
}

std::optional<Tier> Governor::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<Tier> Governor::proposal() const {
  std::lock_guard lock(mutex_);
  return proposal_;
}

Governor& global() {
  static Governor governor;
  return governor;
}

std::optional<MemorySample> read_memory(std::optional<std::uint32_t> engine_pid,
                                        std::optional<std::uint32_t> cleanup_pid, bool cleanup_on) {
  auto& facts = system_facts::facts();
  auto total = facts.memory_bytes();
  auto reusable = sys_load::reusable_memory_mb();
  if (!total || *total == 0 || !reusable) return std::nullopt;
  MemorySample sample;
  sample.total_mb = mb(*total);
  sample.reusable_mb = *reusable;
  // No pressure level on this system: the reusable share stands in for it.
  if (sample.reusable_mb * 100 < sample.total_mb * 8) sample.pressure = 2;
  else if (sample.reusable_mb * 100 < sample.total_mb * 15) sample.pressure = 1;
  // A process whose size cannot be read counts as 0 MB, whereas a missing total or reusable figure
  // gives up the whole sample.
  auto footprint = [&](std::optional<std::uint32_t> pid) -> std::uint64_t {
    if (!pid) return 0;
    return mb(facts.resident_bytes(*pid).value_or(0));
  };
  sample.own_mb = mb(facts.resident_bytes(0).value_or(0));
  sample.engine_mb = footprint(engine_pid);
  sample.cleanup_mb = footprint(cleanup_pid);
  sample.cleanup_on = cleanup_on;
  return sample;
}

std::uint64_t now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace assistant_governor
