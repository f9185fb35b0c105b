/*
 * Takes an address from an environment variable only after a hand-written split of the URL into
 * scheme, host and port has matched one of three loopback hosts. Anything the split cannot place
 * is refused.
 */
#include "common/service_address.hpp"

#include <cstdlib>

#include "common/log.hpp"

namespace service_address {

bool is_loopback_url(std::string_view url) {
  std::string_view rest;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.substr(0, scheme.size()) == scheme) rest = url.substr(scheme.size());
  }
  if (rest.empty()) return false;
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // What stands before an '@' is user information, so "localhost" there would not be the host.
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    // "[::1]:80" gives the port ":80"; "[::1]x" leaves "x", refused below for lacking its colon.
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!port.empty()) {
    if (port.front() != ':' || port.size() == 1) return false;
    for (char c : port.substr(1))
      if (c < '0' || c > '9') return false;
  }
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::optional<std::string> loopback_override(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  std::string url = value;
  if (!is_loopback_url(url)) {
    vx::log("net", "{} is ignored: it does not name a loopback address", variable);
    return std::nullopt;
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace service_address
