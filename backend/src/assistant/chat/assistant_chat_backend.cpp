// The application's side of the assistant's backend interface, and the token count of the local engine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/assistant_proc.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_announce.hpp"
#include "tasks/tasks_services.hpp"
#include "common/threads.hpp"

namespace assistant_chat {
namespace {

constexpr int kStepMs = 800;                        // each connect, write and read
constexpr auto kTokenizeBound = std::chrono::seconds(2);  // the whole exchange
// Bounds both the bytes read from the socket and the size a single chunk may claim.
constexpr std::size_t kAnswerMost = 256 * 1024;
constexpr std::size_t kPersonNameMost = 40;

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads a chunked body; none when it is cut short, malformed or a size does not fit.
std::optional<std::string> dechunk(std::string_view body) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    // Each round reads one size line and then its data; "at" stands at the start of a size line
    // whenever the loop comes round.
    const std::size_t line_end = body.find("\r\n", at);
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view size_text = utf8::trim_white_space(body.substr(at, line_end - at));
    if (!size_text.empty() && size_text.front() == '+') size_text.remove_prefix(1);
    if (size_text.empty()) return std::nullopt;
    std::size_t size = 0;
    // Hexadecimal, so "1a" gives 1 and then 1 * 16 + 10 = 26. A character that is no digit, such
    // as the ";" of a chunk extension, refuses the whole body.
    for (char c : size_text) {
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return std::nullopt;
      // Checked before multiplying, so the size cannot overflow: the largest value let through is
      // 16384, which gives at most 16384 * 16 + 15 = 262159.
      if (size > (kAnswerMost >> 4)) return std::nullopt;  // larger than any answer read
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    at = line_end + 2;
    // A chunk of size zero ends the body; whatever follows it is not looked at.
    if (size == 0) return out;
    // Compared by subtraction, because at + size could wrap. "at" is never past the end here, as
    // the line end was found inside the body.
    if (size > body.size() - at) return std::nullopt;
    out.append(body.substr(at, size));
    at += size;
    // At the very end substr gives a shorter piece, not an exception, so a missing line end is
    // caught here too.
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
  }
}

// Owns the descriptor, so each early return of tokenize_at closes it. Copying is deleted because
// two owners would close the same number twice. The socket does not block; all waiting is done in
// wait_for.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for the socket to be ready, at most one step and never past the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // With 1500 ms left the wait is 800 ms, with 300 ms left it is 300. Less than one whole
  // millisecond rounds down to zero, which counts as time being up.
  const int timeout = static_cast<int>(std::min<long long>(kStepMs, std::max<long long>(left, 0)));
  if (timeout <= 0) return false;
  pollfd p{fd, events, 0};
  int ready;
  do ready = ::poll(&p, 1, timeout);
  while (ready < 0 && errno == EINTR);
  // A hang-up or an error counts as ready as well: the caller's next socket call then reports it,
  // and no time is spent waiting on a dead connection.
  return ready > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

}  // namespace

std::string engine_name(const Engine& engine) { return engine.provider.value_or("local"); }

// Only the length of the "tokens" array is used: {"tokens":[5,9,2]} gives 3. Any answer that is
// not a readable 200 with such an array gives none, never zero.
std::optional<std::uint32_t> token_count_of(std::string_view response) {
  const std::size_t head_end = response.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  // Only the head is made lower case, since header names and values are compared below; the body
  // is cut from the original response.
  const std::string head = lower(response.substr(0, head_end));
  // rfind with position 0 is a test of how the text begins.
  if (head.size() <= 11 || (head.rfind("http/1.1 200", 0) != 0 && head.rfind("http/1.0 200", 0) != 0))
    return std::nullopt;
  std::string body(response.substr(head_end + 4));
  if (head.find("transfer-encoding: chunked") != std::string::npos) {
    auto plain = dechunk(body);
    if (!plain) return std::nullopt;
    body = std::move(*plain);
  }
  // Parsing without exceptions gives a discarded value for broken JSON, and that fails the object
  // test below.
  const vx::json answer = vx::json::parse(body, nullptr, false);
  if (!answer.is_object()) return std::nullopt;
  auto tokens = answer.find("tokens");
  if (tokens == answer.end() || !tokens->is_array()) return std::nullopt;
  return static_cast<std::uint32_t>(tokens->size());
}

// Asks the server on this machine's loopback address. One deadline covers connecting, sending and
// receiving together, so slow steps cannot add up past the bound.
std::optional<std::uint32_t> tokenize_at(std::uint16_t port, const std::optional<std::string>& key,
                                         const std::string& text) {
  const auto deadline = Clock::now() + kTokenizeBound;
  Socket socket;
  if (socket.fd() < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A connect that does not block normally reports EINPROGRESS. Being writable afterwards means
    // only that the attempt is over; SO_ERROR says whether it worked.
    if (errno != EINPROGRESS || !wait_for(socket.fd(), POLLOUT, deadline)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
  }

  // Invalid UTF-8 in the text is replaced; the default handling would throw from here.
  const std::string body = vx::json{{"content", text}}.dump(-1, ' ', false, vx::json::error_handler_t::replace);
  std::string request = "POST /tokenize HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (key) request += "Authorization: Bearer " + *key + "\r\n";
  // The length is in bytes, as the header requires. "Connection: close" matters to the reading
  // loop below, which looks for the end of the connection and not for a Content-Length.
  request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
  // One send may take only part of the request, so "sent" moves on by what was taken. MSG_NOSIGNAL
  // turns a closed connection into an error; without it SIGPIPE could end the process.
  for (std::size_t sent = 0; sent < request.size();) {
    if (!wait_for(socket.fd(), POLLOUT, deadline)) return std::nullopt;
    const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }

  std::string response;
  char buffer[8192];
  while (response.size() < kAnswerMost) {
    // Running out of time ends the reading but not the call: what arrived is still parsed, and an
    // answer cut in the middle fails there.
    if (!wait_for(socket.fd(), POLLIN, deadline)) break;
    // The loop's condition keeps the requested length above zero, so a result of 0 can only mean
    // that the other side closed.
    const ssize_t n = ::recv(socket.fd(), buffer, std::min(sizeof buffer, kAnswerMost - response.size()), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;  // closed, or an error after some bytes: read with what arrived
    response.append(buffer, static_cast<std::size_t>(n));
  }
  if (response.empty()) return std::nullopt;
  return token_count_of(response);
}

// ---- AppBackend ----

bool AppBackend::agent_mode() const { return settings::load_settings().assistant_agent_mode; }
// The settings are asked at each call and no copy is kept in the backend.
bool AppBackend::runtime_mode() const { return settings::load_settings().assistant_runtime; }
bool AppBackend::share_profile_with_cloud() const { return settings::load_settings().assistant_cloud_share_profile; }
std::string AppBackend::followups_paused_until() const { return settings::load_settings().followups_paused_until; }

data_lock::Connection AppBackend::open_store() const {
  const std::filesystem::path folder = data_folder::data_dir();
  std::error_code ignored;
  // A failure to create the folder is dropped here and the store is opened regardless.
  std::filesystem::create_directories(folder, ignored);
  return assistant_store::open(folder / assistant_store::kFileName);
}

// Throws when tasks are switched off, so callers must expect a Failure. person_name and
// tasks_changed open the tasks store directly and do not pass this check.
data_lock::Connection AppBackend::open_tasks() const {
  if (!settings::load_settings().tasks_enabled) throw vx::Failure("Tasks are switched off.");
  return tasks::open_tasks_db();
}

// The name is optional for its callers: a missing store, a blank name or an exception all give
// none.
std::optional<std::string> AppBackend::person_name() const {
  try {
    const std::filesystem::path path = data_folder::data_dir() / tasks::kFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;  // never create the task store
    // The ordinary open: its schema check is done once per process, not on every prompt.
    data_lock::Connection db = tasks::open_tasks_db();
    const auto name = tasks::get_profile(db.get(), "name");
    if (!name) return std::nullopt;
    // Trimmed again after the cut, because the cut can leave a space at the end: a name whose 40th
    // character is a space ends up with 39.
    const std::string trimmed(
        utf8::trim_white_space(utf8::first_characters(utf8::trim_white_space(*name), kPersonNameMost)));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An engine without a provider equals none of the names compared here, as an empty optional never
// equals a string, and so reaches the last return.
std::string AppBackend::engine_model() const {
  const settings::AppSettings s = settings::load_settings();
  const Engine chosen = engine();
  if (chosen.provider == "groq") return "openai/gpt-oss-120b";
  if (chosen.provider == "openai") return "gpt-4o-mini";
  if (chosen.provider == "anthropic") return assistant_engine::claude_model_or_default(s.assistant_claude_model);
  return "qwen3.5-4b";
}

std::int64_t AppBackend::local_offset() const { return reminders::local_offset_or_utc(); }

// This call and the two after it catch nothing, so an exception from the lane reaches the caller.
vx::json AppBackend::complete_json(const std::string& chat_id, const vx::json& schema,
                                   const std::vector<assistant_engine::ChatMessage>& messages,
                                   const assistant_engine::ChatParams& params) const {
  return assistant_lane::complete_json(*shell_, chat_id, schema, messages, params);
}

std::pair<vx::json, assistant_lane::Usage> AppBackend::complete_json_usage(
    const std::string& chat_id, const vx::json& schema, const std::vector<assistant_engine::ChatMessage>& messages,
    const assistant_engine::ChatParams& params) const {
  return assistant_lane::complete_json_usage(*shell_, chat_id, schema, messages, params);
}

std::pair<std::string, assistant_lane::Usage> AppBackend::complete_text(
    const std::string& chat_id, const std::vector<assistant_engine::ChatMessage>& messages,
    const assistant_engine::ChatParams& params) const {
  return assistant_lane::complete_text(*shell_, chat_id, messages, params);
}

// An exception stops here, so a failed announcement does not look to the caller like a failure of
// its own work.
void AppBackend::tasks_changed() const {
  try {
    data_lock::Connection db = tasks::open_tasks_db();
    tasks::announce_unhandled(*shell_, db.get());
  } catch (const std::exception&) {
  }
}

void AppBackend::set_followups_paused_until(const std::string& until, std::int64_t offset_minutes) const {
  // Thrown before the event is sent, so the windows are not told of a pause that was not saved.
  if (auto error = settings::update([&](settings::AppSettings& s) { s.followups_paused_until = until; }))
    throw vx::Failure(*error);
  // The windows read the pause state, the same payload as the settings screen's own change sends.
  emit("followups-paused",
       reminders::pause_state_to_json(reminders::pause_view(until, retention::now_utc(), offset_minutes)));
}

void AppBackend::emit(const std::string& event, const vx::ordered_json& payload) const {
  try {
    shell_->emit(event, payload);
  } catch (const std::exception&) {
  }
}

// The job runs on a background thread after this call has returned, so it must own whatever it
// uses.
void AppBackend::later(std::chrono::nanoseconds delay, Job job) const {
  // A job still waiting when the application closes is dropped: the next start's store opening catches up.
  vx::spawn_background("conversations-later", [delay, job = std::move(job)] {
    // Rounded up, so the wait is never shorter than asked: 1.5 ms becomes 2 ms.
    if (vx::sleep_unless_stopping(std::chrono::ceil<std::chrono::milliseconds>(delay))) job();
  });
}

Engine AppBackend::engine() const {
  // A setting that parse_engine does not accept gives a default Engine, not an error.
  return assistant_lane::parse_engine(settings::load_settings().assistant_engine).value_or(Engine{});
}

std::string AppBackend::region(const std::optional<std::string>& locale) const {
  // The namespace must be spelled out: a bare region(locale) would find this method again and
  // never return.
  return assistant_chat::region(locale);
}

// None means that no count could be had, and the caller must manage without. The provider, the
// holds and the running process are checked first, so no connection is tried when one of them
// rules it out.
std::optional<std::uint32_t> AppBackend::tokenize(const std::string& text) const {
  if (engine().provider) return std::nullopt;
  if (assistant_lane::holds().count() > 0 || !assistant_proc::running()) return std::nullopt;
  const auto endpoint = assistant_proc::endpoint();
  if (!endpoint) return std::nullopt;
  return tokenize_at(endpoint->first, endpoint->second.empty() ? std::nullopt : std::optional(endpoint->second),
                     text);
}

std::filesystem::path AppBackend::snippets_path() const { return data_folder::data_dir() / "snippets.json"; }

}  // namespace assistant_chat
