/*
 * Keeps at most one llama-server child in a single record behind state_mutex. start picks the
 * model, key, port and arguments and hands them to spawn, which stores the record without waiting
 * for the child to listen. wait_until_up then polls until check_listener has seen the child on its
 * port and the health probe passes; endpoint gives out port and key only after that sighting. The
 * record is cleared by kill, by stop through it, and by running when it finds that the child has
 * ended.
 */
#include "dictation/assistant_proc.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/model_catalogue.hpp"
#include "platform/process_runner.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace assistant_proc {

std::atomic<std::uint64_t> LAST_USED{0};

namespace {

using namespace std::chrono_literals;

constexpr const char* kCannotStart = "The assistant could not start. Try again in a moment.";

struct Running {
  std::string model_id;
  std::string key;
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> pid_file;
  std::unique_ptr<process_runner::Child> child;
  bool listening = false;  // the child itself was seen listening on `port`
};

// Held for the whole of start, while state_mutex covers only short looks at the record. start
// calls running, model_id, stop and spawn, which lock state_mutex themselves, so it must not hold
// that one: std::mutex cannot be locked twice by one thread.
std::mutex starting;  // start::STARTING
std::mutex state_mutex;
std::optional<Running> state;  // STATE

// A clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned number.
std::uint64_t now_secs() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// A file that is already gone is no error, and other failures are ignored, so callers need not
// check first.
void remove_file(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
}

// Who holds the engine's port now: marks the record once the child listens; stops the engine when another does.
enum class Listening { Yes, NotYet, Stolen };
Listening check_listener() {
  std::uint32_t child_pid;
  std::uint16_t port;
  {
    // Pid and port are copied out so that the port check runs without the lock and the record
    // stays readable meanwhile.
    std::lock_guard lock(state_mutex);
    if (!state) return Listening::NotYet;
    if (state->listening) return Listening::Yes;
    child_pid = state->child->pid();
    port = state->port;
  }
  switch (brain_server::check_port(child_pid, port)) {
    case brain_server::PortCheck::Ours: {
      std::lock_guard lock(state_mutex);
      // The record may have been cleared or replaced during the port check; comparing pids keeps a
      // new child from being marked on the strength of the old one's port.
      if (state && state->child->pid() == child_pid) state->listening = true;
      return Listening::Yes;
    }
    case brain_server::PortCheck::Other:
      vx::log("assistant engine", "port {} is held by another process, not the assistant engine: the engine is stopped",
              port);
      return Listening::Stolen;
    case brain_server::PortCheck::NotYet:
      break;
  }
  return Listening::NotYet;
}

}  // namespace

std::optional<std::string> start(const std::filesystem::path& data_dir) {
  std::lock_guard attempt(starting);
  settings::AppSettings s = settings::load_settings();
  const model_catalogue::ModelSpec& entry = model_catalogue::assistant_entry(s);
  // running also clears the record of a child that has ended, so after a crash this falls through
  // to a fresh start.
  if (running()) {
    if (model_id() == std::string(entry.id)) return std::nullopt;
    vx::log("assistant engine", "the chosen model changed: the engine starts again with it");
    stop(data_dir);
  }
  std::filesystem::path folder;
  try {
    folder = model_catalogue::models_dir(data_dir);
  } catch (const vx::Failure&) {
    return kCannotStart;
  }
  std::filesystem::path model = folder / entry.file;
  std::error_code error;
  if (!std::filesystem::exists(model, error)) return "The AI model is not on this computer yet.";
  auto program = brain_server::llama_server_path(data_dir);
  if (!program) return "The AI engine is missing from this copy of Voxmere.";
  auto own_pid_file = pid_file(data_dir);
  // Must come before spawn, which overwrites the pid file and with it the only trace of an engine
  // left from an earlier run.
  if (own_pid_file) brain_server::stop_leftover_engine_at(*own_pid_file);
  auto key = brain_server::make_engine_key();
  if (!key) {
    vx::log("assistant engine", "could not make a key; the engine stays off");
    return kCannotStart;
  }
  auto port = brain_server::pick_port();
  if (!port) {
    vx::log("assistant engine", "no free port; the engine stays off");
    return kCannotStart;
  }
  const auto& links = dictation_services::services();
  std::uint8_t tier = links.pick_context_tier(s);
  // Tier 0 gives 4096 tokens, tier 1 gives 8192 and tier 3 gives 16384.
  std::uint32_t context = (std::uint32_t(tier) + 1) * 4096;
  StartPlan plan;
  try {
    plan.args = links.assistant_engine_args(model.string(), *port, machine_resources::inference_threads(), context);
  } catch (const vx::Failure& failure) {
    vx::log("assistant engine", "{}", failure.what());
    return kCannotStart;
  }
  vx::log("assistant engine", "using llama-server at {}", program->string());
  plan.program = *program;
  plan.key = std::move(*key);
  plan.model_id = std::string(entry.id);
  plan.pid_file = own_pid_file;
  plan.port = *port;
  Spawned spawned = spawn(std::move(plan));
  if (!spawned.pid) return spawned.error;
  vx::log("assistant engine", "llama-server starting (pid {}, port {}, key required, one lane of {} tokens)",
          *spawned.pid, *port, context);
  // Told only after a successful spawn, with the same tier that sized the context.
  links.governor_started(tier, now_secs());
  return std::nullopt;
}

Spawned spawn(StartPlan plan) {
  // The key travels in the child's environment rather than among its arguments, which a process
  // listing would show.
  auto started = process_runner::spawn_child(plan.program.string(), plan.args, {{"LLAMA_API_KEY", plan.key}});
  if (!started.child) {
    vx::wipe(plan.key);
    vx::log("assistant engine", "llama-server did not start: {}", started.error);
    return {std::nullopt, kCannotStart};
  }
  std::uint32_t child_pid = started.child->pid();
  // Failing to write the pid file is logged but does not stop the engine from being used.
  if (plan.pid_file) {
    if (auto error = brain_server::write_pid_file(*plan.pid_file, child_pid))
      vx::log("assistant engine",
              "could not record the engine's process id ({}): a leftover after a crash will not be found", *error);
  }
  std::unique_ptr<process_runner::Child> replaced;
  {
    std::lock_guard lock(state_mutex);
    // The earlier child is only moved out here; it is killed and waited for after the lock is
    // released, so readers of the record are not held up by its exit.
    if (state) replaced = std::move(state->child);
    state = Running{plan.model_id, std::move(plan.key), plan.port, plan.pid_file, std::move(started.child), false};
  }
  if (replaced) {
    replaced->kill();
    replaced->wait();
  }
  // Starting counts as a use; otherwise the idle time would be measured from an older use, or from
  // 0.
  LAST_USED.store(now_secs());
  return {child_pid, ""};
}

bool wait_until_up(std::uint64_t seconds) {
  const auto& clock = brain_server::clock();
  auto deadline = clock.now() + std::chrono::seconds(seconds);
  for (;;) {
    // Running out of time leaves the engine alive, so a later call can go on waiting for it. With
    // 0 seconds the answer is false before the first look.
    if (clock.now() >= deadline || !running() || vx::stopping()) return false;
    Listening listening = check_listener();
    if (listening == Listening::Stolen) {
      // kill does not inform the governor, so that is done separately here.
      kill();
      dictation_services::services().governor_stopped();
      return false;
    }
    if (listening == Listening::Yes) {
      auto address = endpoint();
      if (address && dictation_services::services().health_ok(address->first, address->second, 2s)) return true;
    }
    clock.sleep(500ms);
  }
}

// More than a question: finding the child ended wipes the key, clears the record, removes the pid
// file and informs the governor. When has_ended gives no answer, the child counts as running.
bool running() {
  std::optional<std::filesystem::path> ended_pid_file;
  {
    std::lock_guard lock(state_mutex);
    if (!state) return false;
    auto ended = state->child->has_ended();
    if (!ended || !*ended) return true;
    vx::log("assistant engine", "the engine had already stopped: it can be started again");
    ended_pid_file = state->pid_file;
    vx::wipe(state->key);
    state.reset();
  }
  remove_file(ended_pid_file);
  dictation_services::services().governor_stopped();
  return false;
}

std::optional<std::pair<std::uint16_t, std::string>> endpoint() {
  if (check_listener() != Listening::Yes) return std::nullopt;
  std::lock_guard lock(state_mutex);
  // Checked again under the lock, because the engine may have been stopped or replaced since
  // check_listener returned.
  if (!state || !state->listening) return std::nullopt;
  return std::make_pair(state->port, state->key);
}

std::optional<std::string> model_id() {
  std::lock_guard lock(state_mutex);
  if (!state) return std::nullopt;
  return state->model_id;
}

std::optional<std::uint32_t> pid() {
  std::lock_guard lock(state_mutex);
  if (!state) return std::nullopt;
  return state->child->pid();
}

bool kill() {
  std::optional<Running> taken;
  {
    std::lock_guard lock(state_mutex);
    // Taking the record out under the lock means that of two simultaneous callers only one gets
    // the child; the other returns false.
    taken.swap(state);
  }
  if (!taken) return false;
  taken->child->kill();
  taken->child->wait();
  // Removed only after the child has exited, so if this program dies earlier the next start still
  // finds the pid.
  remove_file(taken->pid_file);
  vx::wipe(taken->key);
  return true;
}

// Removes the pid file and informs the governor even when no engine was recorded.
void stop(const std::filesystem::path& data_dir) {
  if (kill()) vx::log("assistant engine", "llama-server stopped");
  remove_file(pid_file(data_dir));
  dictation_services::services().governor_stopped();
}

std::optional<std::filesystem::path> pid_file(const std::filesystem::path& data_dir) {
  // Without this, an empty folder would give a relative path in whatever the working directory is.
  if (data_dir.empty()) return std::nullopt;
  return data_dir / "assistant-brain.pid";
}

}  // namespace assistant_proc
