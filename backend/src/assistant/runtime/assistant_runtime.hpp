#pragma once
// Saved assistant jobs.
#include <chrono>
#include <functional>
#include <optional>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/assistant_brain.hpp"

namespace assistant_runtime {

inline constexpr std::chrono::seconds kOpenRetry{10};
inline constexpr int kLastOpenAttempt = 12;  // attempts 0 to 12: 13 tries

using Sleep = std::function<bool(std::chrono::milliseconds)>;  // false once the application is stopping

// Step 1 of resuming: opens the assistant store (made when missing), which repairs the replies a crash cut off
// and sweeps old jobs; while it cannot be opened, tries again every 10 s, 13 tries in all, quietly. True once
// opened.
bool open_store_after_restart(const Sleep& sleep);

// Picks up the jobs an earlier run left running. Saved jobs are not in this build yet: only the store is opened.
void resume_after_restart();

// The run limits of one job thread, by engine.
struct Budget {
  std::chrono::seconds total;
  std::chrono::seconds per_step;
  std::uint32_t max_steps;
};
inline constexpr Budget kLocalBudget{std::chrono::seconds(1200), std::chrono::seconds(150), 40};
inline constexpr Budget kCloudBudget{std::chrono::seconds(300), std::chrono::seconds(60), 40};

struct Timed {
  assistant_brain::StepResult result;
  bool timed_out = false;  // the step is "a step that took too long", whatever it returned
};
// Runs one model step on the calling thread under a watchdog ("assistant-runtime-step"): when `per_step` passes
// first, the watchdog calls `cancel` (which cancels the step's lane request, so the step returns early). Without
// a watchdog thread the step runs unwatched.
Timed with_timeout(const std::function<void()>& cancel, std::chrono::milliseconds per_step,
                   const std::function<assistant_brain::StepResult()>& step);

// Runtime mode's answer to a message. Until saved jobs land it declines, and the message goes on to chat mode.
std::optional<assistant_chat::SendReply> on_send(const assistant_chat::ModeSend& send);
std::optional<assistant_chat::TurnReply> on_retry(const assistant_chat::ModeRetry& retry);

}  // namespace assistant_runtime
