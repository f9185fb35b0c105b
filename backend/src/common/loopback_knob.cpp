/*
 * Accepts an environment value as a service address only after its host has been cut out of the
 * URL and compared exactly with three loopback names. The comparison runs on a lower-cased copy,
 * while the caller gets the value in its original case.
 */
#include "common/loopback_knob.hpp"

#include <cstdlib>

#include "common/log.hpp"

namespace vx {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

}  // namespace

bool is_loopback_address(std::string_view url) {
  const std::string text = lower(url);
  std::string_view rest = text;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  const std::size_t end = rest.find_first_of("/?#");
  // With localhost:8080/x left after the scheme, the authority is localhost:8080; the host becomes
  // localhost and :8080 remains for the port check.
  std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return false;  // user information hides the real host
  std::string_view host;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    authority.remove_prefix(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
  }
  // What follows the host must be nothing or a colon with digits, so "localhost:" and "[::1]x" are
  // refused.
  if (!authority.empty()) {
    if (authority[0] != ':' || authority.size() == 1) return false;
    for (char c : authority.substr(1))
      if (c < '0' || c > '9') return false;
  }
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::optional<std::string> loopback_knob(const char* name) {
  const char* value = std::getenv(name);
  // An empty value counts as unset and is not logged.
  if (value == nullptr || *value == '\0') return std::nullopt;
  if (!is_loopback_address(value)) {
    vx::log("config", "{} is ignored: it must name a loopback address (127.0.0.1, [::1] or localhost)", name);
    return std::nullopt;
  }
  std::string out = value;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace vx
