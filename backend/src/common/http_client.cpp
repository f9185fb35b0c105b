#include "common/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "common/descriptors.hpp"
#include "common/failure.hpp"
#include "common/offline_gate.hpp"
#include "common/runtime.hpp"
#include "common/threads.hpp"

namespace http_client {
namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// Each transfer holds a few descriptors while it waits: its socket and the library's wake-up pair. The transfers
// at once take at most half of the descriptors kept from the bridge's connections, so that the stores and files
// keep the other half however many calls wait on servers; the transfers past these wait their turn.
constexpr std::size_t kDescriptorsPerTransfer = 3;
constexpr std::size_t kMostTransfersAtOnce = vx::kDescriptorReserve / 2 / kDescriptorsPerTransfer;

// A place among the transfers at once, held for one transfer.
class TransferPlace {
 public:
  // Waits for a place; false when the stop began meanwhile and the request ends at it.
  bool take(bool ends_at_stop) {
    std::unique_lock lock(mutex());
    while (taken() >= kMostTransfersAtOnce) {
      if (ends_at_stop && vx::stopping()) return false;
      freed().wait_for(lock, std::chrono::milliseconds(100));
    }
    ++taken();
    held_ = true;
    return true;
  }
  ~TransferPlace() {
    if (!held_) return;
    std::lock_guard lock(mutex());
    --taken();
    freed().notify_one();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& freed() {
    static std::condition_variable c;
    return c;
  }
  static std::size_t& taken() {
    static std::size_t n = 0;
    return n;
  }
  bool held_ = false;
};

struct Transfer {
  const Request& request;
  CURL* curl = nullptr;
  std::optional<std::uint64_t> lock_mark;  // absent for our own engines, which the lock never cuts
  Response response;
  bool stopped_by_caller = false;
  bool head_told = false;
  bool too_large = false;
  bool cut_by_lock = false;
  bool cut_by_stop = false;
  std::uint64_t received = 0;

  bool lock_turned_on() {
    if (lock_mark && offline_gate::cut_since(*lock_mark)) cut_by_lock = true;
    return cut_by_lock;
  }
  // curl asks at least once a second while it waits, so a stop cuts a stalled transfer within about that.
  bool stop_began() {
    if (request.ends_at_stop && vx::stopping()) cut_by_stop = true;
    return cut_by_stop;
  }
};

// The status and headers go to the caller once, before the first chunk of the final response's body.
bool tell_head(Transfer& transfer) {
  if (transfer.head_told || !transfer.request.on_head) return true;
  transfer.head_told = true;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return transfer.request.on_head(transfer.response.status, transfer.response.headers);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view chunk(data, bytes);
  const auto held = offline_gate::hold_against_cut();
  if (transfer->lock_turned_on() || transfer->stop_began()) return 0;
  if (!tell_head(*transfer)) {
    transfer->stopped_by_caller = true;
    return 0;
  }
  transfer->received += bytes;
  if (transfer->request.max_body_bytes && transfer->received > transfer->request.max_body_bytes) {
    transfer->too_large = true;
    return 0;
  }
  if (transfer->request.on_data) {
    if (!transfer->request.on_data(chunk)) {
      transfer->stopped_by_caller = true;
      return 0;  // makes curl stop with a write error
    }
  } else {
    transfer->response.body.append(chunk);
  }
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    transfer->response.headers.clear();  // a new response (after a redirect or a 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->response.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return bytes;
}

int on_transfer_info(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->lock_turned_on() || transfer->stop_began()) return 1;
  if (!transfer->request.on_progress) return 0;
  if (transfer->request.on_progress(std::uint64_t(std::max<curl_off_t>(done, 0)),
                                    std::uint64_t(std::max<curl_off_t>(total, 0))))
    return 0;
  transfer->stopped_by_caller = true;
  return 1;
}

std::string host_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return "the server";
  std::string out(host);
  curl_free(host);
  return out;
}

// The address as a sentence may show it: without user name, password, query or fragment, where keys travel.
std::string shown_address(const std::string& url) {
  std::string shown = url.substr(0, url.find_first_of("?#"));
  size_t authority = shown.find("://");
  size_t start = authority == std::string::npos ? 0 : authority + 3;
  size_t at = shown.find('@', start);
  if (at != std::string::npos && at < shown.find('/', start)) shown.erase(start, at + 1 - start);
  return shown;
}

std::string failure_sentence(CURLcode code, const std::string& url, const char* detail) {
  std::string host = host_of(url);
  std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to " + host + " (" + reason + "). Check the internet connection and try again.";
    case CURLE_OPERATION_TIMEDOUT:
      return "The connection to " + host + " timed out. Try again in a moment.";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "The address " + shown_address(url) + " cannot be used.";
    default:
      return "The request to " + host + " failed (" + reason + ").";
  }
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (key == wanted) return value;
  return std::nullopt;
}

std::string status_text(long status) {
  static const std::pair<long, const char*> phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"},
      {511, "Network Authentication Required"}};
  for (const auto& [code, phrase] : phrases)
    if (code == status) return std::to_string(status) + " " + phrase;
  return std::to_string(status);
}

bool is_local_engine_address(std::string_view url) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (url.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = url.substr(prefix.size());
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  return digits > 0 && (digits == rest.size() || rest[digits] == '/');
}

Response send(const Request& request) {
  // The gate comes before anything that could touch the network, name resolution included. Only a marked
  // request to our own engine on the loopback address may pass it. The mark is taken before the gate is asked,
  // so that a lock turned on in between still cuts the transfer.
  std::optional<std::uint64_t> lock_mark;
  if (request.local_engine) {
    if (!is_local_engine_address(request.url)) throw vx::Failure("The address " + shown_address(request.url) + " cannot be used.");
  } else {
    lock_mark = offline_gate::mark();
    offline_gate::refuse_if_engaged();
  }
  const auto closing = [] { return TransferFailure(vx::kClosingSentence, FailureKind::Stopped); };
  if (request.ends_at_stop && vx::stopping()) throw closing();
  global_init_once();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw vx::Failure("The network request could not be prepared.");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (!longer) throw vx::Failure("The network request could not be prepared.");  // the old list stays owned
    headers.release();
    headers.reset(longer);
  }

  Transfer transfer{request, curl.get(), lock_mark};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  if (request.idle_timeout_ms > 0) {
    // Below one byte a second for the whole span: nothing came.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, request.idle_timeout_ms / 1000));
  }
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // A declared length over the limit is refused before any of the body is read.
  if (request.max_body_bytes) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_body_bytes));

  if (request.local_engine) curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // never off the loopback

  CURLcode code = CURLE_OK;
  {
    vx::Runtime::WaitingOutside waiting;  // a slow server, or a turn among the transfers, holds no worker
    TransferPlace place;
    if (!place.take(request.ends_at_stop)) throw closing();
    code = curl_easy_perform(c);
  }
  if (transfer.cut_by_lock) throw TransferFailure(std::string(offline_gate::kRefusal), FailureKind::OfflineLock);
  if (transfer.cut_by_stop) throw closing();
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw TransferFailure("The answer from " + host_of(request.url) + " was too large.", FailureKind::TooLarge);
  if (transfer.stopped_by_caller) throw TransferFailure("The transfer was stopped.", FailureKind::Other);
  if (code != CURLE_OK) {
    // A socket, a pipe of the resolver or a file of the TLS layer that found no descriptor: that is the cause.
    long os_error = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os_error);
    if (vx::is_out_of_descriptors(int(os_error)) || vx::descriptors_exhausted())
      throw TransferFailure(vx::kNoFilesLeftSentence, FailureKind::Other);
    FailureKind kind = code == CURLE_PARTIAL_FILE        ? FailureKind::CutShort
                       : code == CURLE_OPERATION_TIMEDOUT ? FailureKind::TimedOut
                                                          : FailureKind::Other;
    throw TransferFailure(failure_sentence(code, request.url, error), kind);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace http_client
