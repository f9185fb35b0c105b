#pragma once
// Standard base64 (RFC 4648, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace vx {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not well-formed base64 (line breaks and surrounding white space are allowed).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vx
