#pragma once
// The application's one HTTP client (cloud services, model downloads, the catalogue, updates). Every request
// first asks the Offline Lock gate and makes no connection while the lock is on. Bodies may be streamed to a
// callback instead of being kept; only http and https are spoken, also when following redirects.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.hpp"

namespace http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent when not empty, or always for POST and PUT
  long connect_timeout_ms = 10'000;
  long timeout_ms = 120'000;  // the whole transfer; 0 means no limit (long downloads)
  // The transfer ends as timed out when no byte has come for this long (a stalled stream); 0 means no limit.
  // Whole seconds count; a streamed answer that keeps arriving is never cut by it.
  long idle_timeout_ms = 0;
  bool follow_redirects = true;
  // The most body bytes to take (streamed or kept); more stops the transfer with FailureKind::TooLarge. 0 means
  // no limit.
  std::uint64_t max_body_bytes = 0;
  // Streamed body: each chunk as it arrives; returning false stops the transfer. The response body stays empty.
  std::function<bool(std::string_view chunk)> on_data;
  // Download progress (bytes so far, expected total or 0); returning false stops the transfer.
  std::function<bool(std::uint64_t done, std::uint64_t total)> on_progress;
  // The final response's status and headers, once, before its first body chunk; returning false stops the
  // transfer. Not called for a response without a body.
  std::function<bool(long status, const Headers& headers)> on_head;
  // Marks a request to one of this application's own engines on 127.0.0.1 (plain http). Offline Lock lets
  // only marked requests through: they never leave the machine. A marked request to any other address is
  // refused.
  bool local_engine = false;
  // The transfer ends as soon as the application's stop begins (FailureKind::Stopped, with the closing
  // sentence), so that no download or cloud call holds the stop up. Off only for a request whose owner ends it
  // its own way at the stop (the assistant's, which its lane cancels and keeps as a stopped reply).
  bool ends_at_stop = true;
};

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, in the order received (of the last response after redirects)
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// Why a transfer failed, for callers that treat some failures apart (a body cut short of its length, a transfer
// cut because Offline Lock was turned on while it ran: its sentence is the gate's; one cut by the application's
// stop: its sentence is the closing one).
enum class FailureKind { Other, TimedOut, CutShort, TooLarge, OfflineLock, Stopped };

// The read limit for an answer that is kept in memory whole (a model's reply, a provider's error body).
inline constexpr std::uint64_t kAnswerLimit = 1 << 20;

struct TransferFailure : vx::Failure {
  TransferFailure(const std::string& sentence, FailureKind kind) : vx::Failure(sentence), kind(kind) {}
  FailureKind kind;
};

// Whether the failure is the application's stop cutting the transfer: then the server was never the matter.
inline bool cut_by_stop(const std::exception& failure) {
  const auto* transfer = dynamic_cast<const TransferFailure*>(&failure);
  return transfer && transfer->kind == FailureKind::Stopped;
}

// Sends the request. Throws vx::Failure with one sentence when Offline Lock is on, and TransferFailure when no
// connection could be made, the transfer failed or was stopped, the lock was turned on while it ran (a request
// to our own engine is never cut by it) or the application's stop began. Any HTTP status is a response, not a
// failure.
Response send(const Request& request);

// The status with its standard reason phrase, as in "404 Not Found" (the number alone for an unknown code).
std::string status_text(long status);

// True for "http://127.0.0.1:PORT/..." (the address of this application's own engines).
bool is_local_engine_address(std::string_view url);

}  // namespace http_client
