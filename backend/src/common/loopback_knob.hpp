#pragma once
// Environment knobs that point a service elsewhere (tests point them at stand-in servers). A knob is taken only
// when its address names this machine's loopback interface (127.0.0.1, [::1] or localhost), so that nothing can
// quietly send a person's words or keys to another host; any other value is ignored with one log line.
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Whether an http(s) address's host is 127.0.0.1, [::1] or localhost (any port, any path).
bool is_loopback_address(std::string_view url);

// The knob's value without a trailing "/" when it is set and names a loopback address; nothing otherwise.
std::optional<std::string> loopback_knob(const char* name);

}  // namespace vx
