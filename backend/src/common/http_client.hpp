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

namespace http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent when not empty, or always for POST and PUT
  long connect_timeout_ms = 10'000;
  long timeout_ms = 120'000;  // the whole transfer; 0 means no limit (long downloads)
  bool follow_redirects = true;
  // Streamed body: each chunk as it arrives; returning false stops the transfer. The response body stays empty.
  std::function<bool(std::string_view chunk)> on_data;
  // Download progress (bytes so far, expected total or 0); returning false stops the transfer.
  std::function<bool(std::uint64_t done, std::uint64_t total)> on_progress;
};

struct Response {
  long status = 0;
  Headers headers;  // names in lower case, in the order received (of the last response after redirects)
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

// Sends the request. Throws vx::Failure with one sentence when Offline Lock is on, when no connection could be
// made, or when the transfer failed or was stopped. Any HTTP status is a response, not a failure.
Response send(const Request& request);

}  // namespace http_client
