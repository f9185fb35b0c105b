/*
 * Blocks the calling thread while it polls the engine's health every half second for up to two
 * minutes, then runs the fixed sentence twice and reports the second run.
 */
#include "dictation/cleanup_benchmark.hpp"

#include <chrono>

#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/polish_requests.hpp"
#include "settings/settings.hpp"

namespace cleanup_benchmark {
namespace {

using namespace std::chrono_literals;

vx::json measure() {
  const auto& clock = brain_server::clock();
  auto deadline = clock.now() + 120s;
  for (;;) {
    if (clock.now() >= deadline) throw vx::Failure("The cleanup engine did not answer in time. Try again in a minute.");
    try {
      long status = http_client::send(brain_server::health_request(brain_server::brain_base().url)).status;
      if (status >= 200 && status <= 299) break;
    } catch (const vx::Failure&) {
    }
    clock.sleep(500ms);
  }
  polish_requests::correct_with_local(kSentence, {});  // warm-up, its outcome thrown away
  // Reads the real steady clock, not the replaceable one above, so a substituted clock changes
  // only the wait and not the reported time.
  auto start = std::chrono::steady_clock::now();
  auto timed = polish_requests::correct_with_local(kSentence, {});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!timed.ok) throw vx::Failure(timed.text);
  return {{"ms", std::uint64_t(ms)}, {"sample", timed.text}};
}

}  // namespace

vx::json benchmark_cleanup_model_blocking(const std::filesystem::path& data_dir) {
  if (brain_server::brain_server_running(data_dir)) return measure();
  brain_server::spawn_brain_server_inner(data_dir);
  if (!brain_server::brain_server_running(data_dir))
    throw vx::Failure("The cleanup engine could not be started. Check that the cleanup model is downloaded.");
  std::optional<vx::json> result;
  std::optional<std::string> error;
  // A failure is held as text instead of leaving at once, so that the engine started here is still
  // stopped, when the setting is off, before the caller hears of it.
  try {
    result = measure();
  } catch (const vx::Failure& failure) {
    error = failure.what();
  }
  if (!settings::load_settings().ai_polish_enabled) brain_server::stop_brain_server(data_dir);
  if (error) throw vx::Failure(*error);
  return *result;
}

}  // namespace cleanup_benchmark
