/*
 * Runs a local llama-server as a child process for text cleanup and supplies the address and key
 * that requests to it need. A start picks a model, a port and a fresh key, launches the child and
 * hands over to a background warm-up. The warm-up publishes the endpoint once the child itself is
 * seen listening, and from then on brain_post can reach the engine. The child and the endpoint are
 * shared between threads under separate mutexes, and code that needs both locks the child first.
 * Stopping, or noticing that the child has ended, clears both.
 */
#include "dictation/brain_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "dictation/cleanup_prompt.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/model_catalogue.hpp"
#include "dictation/side_files.hpp"
#include "platform/process_runner.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace brain_server {
namespace {

using namespace std::chrono_literals;
using process_runner::Child;

// Used when no free port could be obtained from the system.
constexpr std::uint16_t kFallbackPort = 8757;
constexpr std::uint32_t kContext = 4096;
// One limit shared by the wait for the listener and the health polling after it; the warm-up
// request has its own timeout.
constexpr auto kWarmUpLimit = 120s;

std::mutex starting;  // spawn_brain_server_inner::STARTING

// The child cell (lock order: the child before the endpoint).
std::mutex child_mutex;
// Null when no engine is on record. An engine that ended by itself stays here until
// brain_server_running notices it.
std::unique_ptr<Child> child;

std::mutex endpoint_mutex;
// Empty from the launch until the child is confirmed to be listening, so a filled value means that
// the engine accepted connections at least once.
std::optional<BrainEndpoint> endpoint;  // brain_endpoint::CELL

// Seconds since the epoch; the initial 0 lets the first attempt through.
std::atomic<std::uint64_t> last_try{0};  // ensure_brain_server_soon::LAST_TRY

std::mutex seam_mutex;
Clock real_clock() {
  return {[] { return std::chrono::steady_clock::now(); }, [](std::chrono::milliseconds pause) {
            std::this_thread::sleep_for(pause);
          }};
}
Clock current_clock = real_clock();
// Empty means that free_loopback_port chooses.
std::function<std::optional<std::uint16_t>()> port_picker;

// Takes endpoint_mutex itself, so a caller must not hold it already. The key is wiped before the
// string's memory is released.
void forget_endpoint() {
  std::lock_guard lock(endpoint_mutex);
  if (endpoint) vx::wipe(endpoint->key);
  endpoint.reset();
}

std::string trim(std::string text) {
  size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  // Text made of blanks alone has no first character to start from, and npos must not reach
  // substr.
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") + 1 - begin);
}

// Read from the environment on each call. While it is set, requests go to that port without a key,
// whatever engine this code has started.
std::optional<std::uint16_t> forced_port() {
  const char* value = std::getenv("QIB_BRAIN_PORT");
  if (!value) return std::nullopt;
  std::string_view text = value;
  // from_chars does not accept a leading plus, so it is removed first: "+8080" gives 8080.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number that fits 16 bits; "80a" and "70000" both count as not set.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

bool is_file(const std::filesystem::path& path) {
  // With the error code overload, a path that cannot be examined is simply not a file instead of
  // an exception.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::optional<std::filesystem::path> executable_folder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

// The chosen clean-up model's file. The retired model that rewrote speakers' words is never a stand-in for a
// missing one: without the chosen file the engine stays off.
std::optional<std::filesystem::path> cleanup_model_file(const std::filesystem::path& folder) {
  settings::AppSettings s = settings::load_settings();
  const model_catalogue::ModelSpec* spec = model_catalogue::spec_for(s.brain_model);
  // Besides being known to the catalogue, the chosen model has to be accepted for cleanup;
  // otherwise nothing is returned and nothing is logged here.
  if (spec && model_catalogue::is_valid_cleanup_model(spec->id)) {
    std::filesystem::path file = folder / spec->file;
    std::error_code error;
    if (std::filesystem::exists(file, error)) return file;
    vx::log("models", "cleanup model \"{}\" not on disk", s.brain_model);
  }
  return std::nullopt;
}

bool ok_status(long status) { return status >= 200 && status <= 299; }

// Lets the warm-up thread tell whether the engine it was started for is still the current one, or
// has been stopped or replaced.
bool child_is(std::uint32_t pid) {
  std::lock_guard lock(child_mutex);
  return child && child->pid() == pid;
}

// Publishes the endpoint only while the cell still holds this child, so a stopped or replaced engine is never
// published late.
bool publish(std::uint32_t pid, BrainEndpoint published) {
  // The child lock is held until the endpoint is written. stop_brain_server takes the child out
  // first and clears the endpoint afterwards, so a stop either makes this check fail or clears
  // what was written here.
  std::lock_guard lock(child_mutex);
  if (!child || child->pid() != pid) return false;
  std::lock_guard endpoint_lock(endpoint_mutex);
  endpoint = std::move(published);
  return true;
}

// Waits until the child listens on its port, then publishes its endpoint. False when the engine is gone, when
// another process holds the port (the child is stopped), when the deadline passes or the application stops.
bool wait_for_own_listener(const std::filesystem::path& data_dir, std::uint32_t pid, BrainEndpoint wanted,
                           std::chrono::steady_clock::time_point deadline) {
  while (clock().now() < deadline) {
    if (!child_is(pid) || vx::stopping()) return false;
    switch (check_port(pid, wanted.port)) {
      case PortCheck::Ours:
        return publish(pid, std::move(wanted));
      case PortCheck::Other:
        vx::log("brain", "port {} is held by another process, not the cleanup engine: the engine is stopped",
                wanted.port);
        // The child is checked again so that a newer engine started in the meantime is not the one
        // being stopped.
        if (child_is(pid)) stop_brain_server(data_dir);
        return false;
      case PortCheck::NotYet:
        // Ends the wait early when the child has exited, for example right after a failed start.
        // The call also clears the record of the ended child.
        if (!brain_server_running(data_dir)) return false;
        clock().sleep(100ms);
    }
  }
  vx::log("brain", "the cleanup engine did not listen on port {} within 120 seconds", wanted.port);
  return false;
}

// Runs on its own thread in three steps: wait for the child's listener, poll the health address
// until the model is ready, then send one tiny chat request. Nothing is passed back to the
// starter; failures end up in the log at most.
void warm_up_brain(const std::filesystem::path& data_dir, std::uint32_t pid, BrainEndpoint wanted,
                   std::vector<std::string> vocabulary) {
  auto start = clock().now();
  auto deadline = start + kWarmUpLimit;
  bool published = wait_for_own_listener(data_dir, pid, std::move(wanted), deadline);
  // With a forced port the requests go to an engine that may not be this child, so warming goes on
  // even though nothing was published.
  if (!published && !forced_port()) return;
  while (clock().now() < deadline) {
    if (!forced_port() && !child_is(pid)) return;  // stopped meanwhile: nothing to warm
    if (vx::stopping()) return;
    try {
      // While the model loads, the server refuses the connection or answers with an error status.
      // Both just lead to another try after half a second.
      if (ok_status(http_client::send(health_request(brain_base().url)).status)) break;
    } catch (const vx::Failure&) {
    }
    clock().sleep(500ms);
  }
  // The answer is limited to one token because only the processing of the system prompt matters:
  // cache_prompt keeps that work for later requests that begin with the same text.
  vx::ordered_json body = {
      {"cache_prompt", true},
      {"max_tokens", 1},
      {"messages",
       {{{"content", cleanup_prompt::cloud_polish_system_prompt(vocabulary)}, {"role", "system"}},
        {{"content", "Ready."}, {"role", "user"}}}},
      {"temperature", 0},
  };
  // Built only now, so that it picks up the address and key published above.
  http_client::Request request = brain_post("/v1/chat/completions");
  request.body = body.dump();
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeout_ms = 120'000;
  request.max_body_bytes = http_client::kAnswerLimit;
  try {
    http_client::Response response = http_client::send(request);
    if (!ok_status(response.status)) {
      vx::log("brain", "warm-up request answered {}", http_client::status_text(response.status));
      return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock().now() - start).count();
    vx::log("brain", "warm after {}ms: the first cleanup will not pay the cold start", elapsed);
  } catch (const vx::Failure& error) {
    vx::log("brain", "warm-up skipped: {}", error.what());
  }
}

void start_warm_up(const std::filesystem::path& data_dir, std::uint32_t pid, BrainEndpoint wanted) {
  std::vector<std::string> vocabulary = side_files::load_vocabulary(data_dir);
  // The lambda owns copies of everything it uses, because the caller's references may be gone when
  // the thread runs. It is mutable so that the key and the word list can be moved on.
  if (!vx::spawn_background("brain-warm-up", [data_dir, pid, wanted = std::move(wanted),
                                              vocabulary = std::move(vocabulary)]() mutable {
        warm_up_brain(data_dir, pid, std::move(wanted), std::move(vocabulary));
      }))
    vx::log("brain", "the warm-up could not start: the engine runs without it");
}

}  // namespace

// Returns a copy made under the lock, so the caller's key stays intact when the endpoint is wiped
// later.
std::optional<BrainEndpoint> brain_endpoint() {
  std::lock_guard lock(endpoint_mutex);
  return endpoint;
}

void spawn_brain_server(const std::filesystem::path& data_dir) {
  if (!settings::load_settings().ai_polish_enabled) {
    vx::log("brain", "on-device cleanup is off: the cleanup engine is not started");
    return;
  }
  spawn_brain_server_inner(data_dir);
}

// Does not look at the AI polish setting; callers decide that. Every early return leaves the
// engine off with a log line and no exception for the failures handled here.
void spawn_brain_server_inner(const std::filesystem::path& data_dir) {
  // Held for the whole attempt: a second caller waits, then finds the engine of the first one
  // running and returns.
  std::lock_guard attempt(starting);
  if (brain_server_running(data_dir)) {
    vx::log("brain", "the cleanup engine is already running");
    return;
  }
  std::filesystem::path folder;
  try {
    folder = model_catalogue::models_dir(data_dir);
  } catch (const vx::Failure&) {
    vx::log("brain", "no cleanup model available — cleanup disabled");
    return;
  }
  auto model = cleanup_model_file(folder);
  if (!model) {
    vx::log("brain", "no cleanup model available — cleanup disabled");
    return;
  }
  vx::log("brain", "using cleanup model {}", model->string());
  auto pid_file = brain_pid_file(data_dir);
  // Has to come before the new pid is written, since it reads and deletes the same file.
  if (pid_file) stop_leftover_engine_at(*pid_file);
  auto key = make_engine_key();
  if (!key) {
    vx::log("brain", "could not make a key for the cleanup engine; it stays off");
    return;
  }
  std::uint16_t port = pick_port().value_or(kFallbackPort);
  std::vector<std::string> args;
  try {
    args = dictation_services::services().base_engine_args(model->string(), port, kContext,
                                                  machine_resources::inference_threads());
  } catch (const vx::Failure& error) {
    vx::log("brain", "{}", error.what());
    return;
  }
  auto program = llama_server_path(data_dir);
  if (!program) {
    vx::log("brain",
            "llama-server not found -- AI cleanup is unavailable. Looked beside the app, in the app data folder, and "
            "on PATH.");
    return;
  }
  vx::log("brain", "using llama-server at {}", program->string());
  // The key travels in the environment because a command line can be read by other users of the
  // machine through the process list.
  auto spawned = process_runner::spawn_child(program->string(), args, {{"LLAMA_API_KEY", *key}});
  if (!spawned.child) {
    vx::log("brain", "failed to start llama-server: {}", spawned.error);
    return;
  }
  // Read now because the child is moved into the shared cell below.
  std::uint32_t pid = spawned.child->pid();
  vx::log("brain", "llama-server starting (pid {}, port {}, key required)", pid, port);
  if (pid_file) {
    if (auto error = write_pid_file(*pid_file, pid))
      vx::log("brain", "could not record the engine's process id ({}): a leftover after a crash will not be found",
              *error);
  }
  {
    std::lock_guard lock(child_mutex);
    if (child) {  // a record of an ended engine still there
      child->kill();
      child->wait();
    }
    child = std::move(spawned.child);
  }
  forget_endpoint();  // published by the warm-up once the child itself listens
  start_warm_up(data_dir, pid, {port, *key});
  // The warm-up received its own copy, so the one in this function is no longer needed.
  vx::wipe(*key);
}

// Brings the engine in line with the setting and does nothing when the two already agree.
void sync_brain_server(const std::filesystem::path& data_dir) {
  bool wanted = settings::load_settings().ai_polish_enabled;
  bool running = brain_server_running(data_dir);
  if (wanted && !running) {
    vx::log("brain", "AI cleanup is on: starting the cleanup engine");
    spawn_brain_server_inner(data_dir);
    // A start takes a while, and a user who switches the setting off meanwhile would otherwise be
    // left with a running engine.
    if (!settings::load_settings().ai_polish_enabled && brain_server_running(data_dir)) {
      vx::log("brain", "AI cleanup was turned off while the engine started: stopping it");
      stop_brain_server(data_dir);
    }
  } else if (!wanted && running) {
    vx::log("brain", "AI cleanup is off: stopping the cleanup engine to free its memory");
    stop_brain_server(data_dir);
  }
}

void stop_brain_server(const std::filesystem::path& data_dir) {
  std::unique_ptr<Child> stopped;
  {
    std::lock_guard lock(child_mutex);
    // Taking the child out under the lock makes it disappear for other threads at once, while the
    // kill and the wait run without blocking them.
    stopped = std::move(child);
  }
  if (stopped) {
    stopped->kill();
    // Collects the exit status; without it the ended process would remain as a zombie.
    stopped->wait();
    vx::log("brain", "llama-server stopped");
  }
  // Done even when there was no child, so a stale endpoint or pid file does not survive a stop.
  forget_endpoint();
  if (auto pid_file = brain_pid_file(data_dir)) {
    std::error_code ignored;
    std::filesystem::remove(*pid_file, ignored);
  }
}

// More than a query: an engine found to have ended is dropped together with its endpoint, which
// allows a new start.
bool brain_server_running(const std::filesystem::path&) {
  std::lock_guard lock(child_mutex);
  if (!child) return false;
  auto ended = child->has_ended();
  // If the state cannot be determined, the engine counts as running, so a second one is not
  // started beside it.
  if (!ended || !*ended) return true;
  vx::log("brain", "the cleanup engine had already stopped: it can be started again");
  child.reset();
  forget_endpoint();
  return false;
}

std::optional<std::uint32_t> brain_engine_pid() {
  std::lock_guard lock(child_mutex);
  if (!child) return std::nullopt;
  return child->pid();
}

// Restarts a missing engine in the background, at most about once a minute, so callers can use it
// often without waiting for a launch.
void ensure_brain_server_soon(const std::filesystem::path& data_dir) {
  if (!settings::load_settings().ai_polish_enabled || brain_server_running(data_dir)) return;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t now = since_epoch.count() < 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  std::uint64_t last = last_try.load();
  // With the last try at 970 and now at 1000, 30 seconds have passed and nothing starts. A clock
  // that was set back counts as 0 seconds, which also avoids an unsigned wraparound.
  std::uint64_t elapsed = now >= last ? now - last : 0;
  if (elapsed < 60) return;
  // Stored before the launch, so an attempt that fails also uses up its minute.
  last_try.store(now);
  if (!vx::spawn_background("brain-start", [data_dir] { sync_brain_server(data_dir); }))
    vx::log("brain", "the background start could not begin");
}

// A forced port comes before the published endpoint and carries no key. Without either, the
// address has port 0, so a request fails like one to an engine that is down instead of needing a
// special case.
Base brain_base() {
  if (auto port = forced_port()) return {"http://127.0.0.1:" + std::to_string(*port), std::nullopt};
  if (auto published = brain_endpoint()) return {"http://127.0.0.1:" + std::to_string(published->port), published->key};
  return {"http://127.0.0.1:0", std::nullopt};
}

http_client::Request brain_post(const std::string& path) {
  Base base = brain_base();
  http_client::Request request;
  request.method = "POST";
  request.url = base.url + path;
  request.local_engine = true;
  if (base.key) request.headers.emplace_back("Authorization", "Bearer " + *base.key);
  return request;
}

// Needs no key, as llama-server leaves its health address open. The short limits keep one poll
// from using up much of the warm-up time.
http_client::Request health_request(const std::string& base_url) {
  http_client::Request request;
  request.url = base_url + "/health";
  request.timeout_ms = 2000;
  request.connect_timeout_ms = 2000;
  request.local_engine = true;
  return request;
}

std::optional<std::uint16_t> pick_port() {
  std::function<std::optional<std::uint16_t>()> picker;
  {
    std::lock_guard lock(seam_mutex);
    // Copied out so that the picker runs without the lock and may itself call set_port_picker.
    picker = port_picker;
  }
  return picker ? picker() : free_loopback_port();
}

// Binds to port 0, which makes the system choose a free port, then reads the number back. The
// socket is closed again so that the engine can take the port.
std::optional<std::uint16_t> free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::optional<std::uint16_t> port;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  // Still empty if binding or reading back failed; the caller then uses the fallback port.
  return port;
}

// The first existing file wins: the one named in the environment, then beside the executable, in
// the data folder, in two fixed folders, and last on PATH.
std::optional<std::filesystem::path> llama_server_path(const std::filesystem::path& data_dir) {
  if (const char* named = std::getenv("VOXMERE_LLAMA_SERVER"); named && *named) {
    std::filesystem::path path = named;
    if (path.is_absolute() && is_file(path)) return path;
    // A bad value is logged but does not end the search; an empty variable counts as not set.
    vx::log("brain", "VOXMERE_LLAMA_SERVER is ignored: it does not name an existing file by its absolute path");
  }
  std::vector<std::filesystem::path> candidates;
  if (auto folder = executable_folder()) {
    candidates.push_back(*folder / "llama-server");
    candidates.push_back(*folder / "../Resources" / "llama-server");
  }
  if (!data_dir.empty()) {
    candidates.push_back(data_dir / "llama-server");
    candidates.push_back(data_dir / "bin" / "llama-server");
  }
  candidates.emplace_back("/opt/homebrew/bin/llama-server");
  candidates.emplace_back("/usr/local/bin/llama-server");
  if (const char* path = std::getenv("PATH")) {
    // Empty PATH entries are skipped; by shell convention they would mean the current folder.
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');)
      if (!folder.empty()) candidates.push_back(std::filesystem::path(folder) / "llama-server");
  }
  for (const auto& candidate : candidates)
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<std::filesystem::path> brain_pid_file(const std::filesystem::path& data_dir) {
  // Without a data folder there is no record, so a start neither looks for a leftover engine nor
  // writes a pid.
  if (data_dir.empty()) return std::nullopt;
  return data_dir / "brain.pid";
}

// Ends an engine that an earlier run left behind, for example after a crash. The recorded pid
// alone is not enough, since the system may have given the number to another program by now.
void stop_leftover_engine_at(const std::filesystem::path& pid_file) {
  std::optional<std::string> text;
  try {
    text = vx::read_text_file(pid_file);
  } catch (const std::system_error&) {
  }
  if (!text) return;
  std::error_code ignored;
  // Removed before the content is judged, so an unreadable number or a foreign process is not
  // looked at again on the next start.
  std::filesystem::remove(pid_file, ignored);
  std::string number = trim(*text);
  std::uint32_t pid = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
  // The trimmed text must be digits throughout: "1234" with a line break is accepted, "12x" is
  // not.
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return;
  if (pid == std::uint32_t(::getpid())) return;
  auto& runner = process_runner::system_runner();
  auto ps = runner.run("/usr/bin/ps", {"-p", std::to_string(pid), "-o", "comm="});
  std::string command = ps.started ? trim(ps.out) : "";
  const std::string_view name = "llama-server";
  // Compares the end of the name, so a command shown with its full path matches too. If ps could
  // not be started, the command is empty and nothing is killed.
  if (command.size() < name.size() || command.compare(command.size() - name.size(), name.size(), name) != 0) return;
  runner.run("/usr/bin/kill", {std::to_string(pid)});
  vx::log("brain", "stopped a leftover llama-server from an earlier run (pid {})", pid);
}

// Returns 64 hex digits made from 32 random bytes, or nothing if the random generator fails; the
// caller then leaves the engine off.
std::optional<std::string> make_engine_key() {
  vx::SecretBytes bytes(32);
  if (RAND_bytes(bytes.data(), 32) != 1) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string key;
  key.reserve(64);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The high half of the byte comes first: 0xAF becomes "af".
    key += hex[bytes[i] >> 4];
    key += hex[bytes[i] & 15];
  }
  return key;
}

// Returns nothing on success and the error text otherwise. The caller only logs a failure, so the
// engine still runs without a record.
std::optional<std::string> write_pid_file(const std::filesystem::path& pid_file, std::uint32_t pid) {
  try {
    std::filesystem::create_directories(pid_file.parent_path());
    vx::write_file_atomic(pid_file, std::to_string(pid));
  } catch (const std::system_error& error) {
    return vx::error_text(error.code());
  }
  return std::nullopt;
}

// Tells a port nobody listens on yet, which is worth waiting for, from one held by another
// process, where waiting would not help.
PortCheck check_port(std::uint32_t pid, std::uint16_t port) {
  switch (process_runner::loopback_listener(pid, port)) {
    case process_runner::Listener::ThisProcess:
      return PortCheck::Ours;
    case process_runner::Listener::Other:
      return PortCheck::Other;
    case process_runner::Listener::Nobody:
      break;
  }
  return PortCheck::NotYet;
}

// A function left empty is replaced by the real one, so one of the two can be swapped alone and an
// empty function is not called.
void set_clock(Clock replacement) {
  std::lock_guard lock(seam_mutex);
  Clock real = real_clock();
  current_clock.now = replacement.now ? std::move(replacement.now) : real.now;
  current_clock.sleep = replacement.sleep ? std::move(replacement.sleep) : real.sleep;
}

// An empty picker restores the normal choice of a free port.
void set_port_picker(std::function<std::optional<std::uint16_t>()> picker) {
  std::lock_guard lock(seam_mutex);
  port_picker = std::move(picker);
}

const Clock& clock() { return current_clock; }

}  // namespace brain_server
