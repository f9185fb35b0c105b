#pragma once
// The environment knobs that point a service at another address (VOXMERE_MODELS_URL, VOXMERE_GROQ_URL …) are
// taken only when they name a loopback address, so that tests reach their stand-ins and nothing can quietly send
// a person's words or keys to another host. Any other value is ignored with one log line.
#include <optional>
#include <string>
#include <string_view>

namespace service_address {

// True for an http or https address whose host is 127.0.0.1, [::1] or localhost, without a user name.
bool is_loopback_url(std::string_view url);

// The knob's value without a trailing "/", when it is set and names a loopback address; nothing otherwise.
std::optional<std::string> loopback_override(const char* variable);

}  // namespace service_address
