#pragma once
// The load governor of the local assistant engine. The engine runs with one of three context tiers (0 low, 1
// medium, 2 high: (tier + 1) × 4,096 tokens); the governor picks the tier when the engine starts, watches the
// machine's memory while it runs, and proposes a restart with another tier when memory has been tight or
// plentiful for long enough. The restart happens only when the assistant is quiet: the proposal becomes the
// pending tier that the next start takes. One lock guards the record; no operation calls out while holding it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace assistant_governor {

using Tier = std::uint8_t;

// The lane window in tokens: (tier + 1) × 4,096 of the running engine, 4,096 without one.
extern std::atomic<std::uint32_t> LANE_WINDOW;

// "low", "medium", "high" → a tier; anything else (normally "auto") → automatic.
std::optional<Tier> choice_from_setting(std::string_view setting);
std::string tier_label(Tier tier);  // "low", "medium", "high"

// One reading of the machine, sizes in MB.
struct MemorySample {
  std::uint64_t total_mb = 0;
  std::uint64_t reusable_mb = 0;
  std::uint64_t own_mb = 0;
  std::uint64_t engine_mb = 0;
  std::uint64_t cleanup_mb = 0;
  std::uint8_t pressure = 0;  // 0 normal, 1 warn, 2 critical
  bool cleanup_on = false;
};

struct ModelFootprint {
  std::string_view id;
  std::string_view label;
  std::uint64_t weights_mb;
  std::uint64_t kv_bytes_per_token;
};
// The assistant model's figures: "qwen3.5-4b", 2,741 MB of weights, 32,768 bytes of context per token.
const ModelFootprint& assistant_footprint();

// The largest tier that fits the sample.
Tier fit(const MemorySample& sample, const ModelFootprint& footprint);

// What the governor needs of the application.
class Machine {
 public:
  virtual ~Machine() = default;
  virtual std::optional<MemorySample> memory() = 0;
  virtual bool quiet() = 0;
  virtual std::optional<std::string> restart() = 0;  // nothing, or the error
};

struct CheckResult {
  enum class Kind { Nothing, Waiting, Restarted, RestartFailed } kind = Kind::Nothing;
  Tier tier = 0;
};

class Governor {
 public:
  Tier pick_for_start(std::optional<Tier> choice, const std::optional<MemorySample>& sample,
                      const ModelFootprint& footprint, std::uint64_t now);
  void started(Tier tier, std::uint64_t now);
  void stopped();
  void set_choice(std::optional<Tier> choice);
  void observe(const MemorySample& sample, const ModelFootprint& footprint, std::uint64_t now);
  // The proposal as the pending tier, with its reason (0 other apps, 1 plentiful, 2 chosen), when quiet.
  std::optional<std::pair<Tier, std::uint8_t>> take_pending_when_quiet(bool quiet, std::uint64_t now);
  CheckResult check(Machine& machine, const ModelFootprint& footprint, std::uint64_t now);

  std::optional<Tier> current() const;
  std::optional<Tier> proposal() const;

 private:
  void reset_streaks();
  mutable std::mutex mutex_;
  std::optional<std::uint64_t> changed_at_;
  std::optional<Tier> pending_tier_;
  std::uint64_t pending_at_ = 0;
  std::uint32_t crowded_streak_ = 0, scarce_streak_ = 0, roomy_streak_ = 0;
  std::optional<Tier> proposal_;
  std::uint8_t proposal_reason_ = 0;
  std::optional<Tier> choice_;
  std::optional<Tier> current_;
};

Governor& global();

// The machine now; nothing when its memory cannot be read. Linux gives no pressure level, so it is judged by the
// reusable share of the memory.
std::optional<MemorySample> read_memory(std::optional<std::uint32_t> engine_pid,
                                        std::optional<std::uint32_t> cleanup_pid, bool cleanup_on);

std::uint64_t now_secs();

}  // namespace assistant_governor
