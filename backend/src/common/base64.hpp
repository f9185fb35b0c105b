#pragma once
// Standard base64 (RFC 4648, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace vx {

std::string base64_encode(std::string_view bytes);
enum class Base64Mode {
  Lenient,  // line breaks and blanks between the symbols are skipped
  Strict,   // no white space at all, and no bits left over in the last symbol before the padding
};
// Nothing when the text is not well-formed base64.
std::optional<std::string> base64_decode(std::string_view text, Base64Mode mode = Base64Mode::Lenient);

}  // namespace vx
