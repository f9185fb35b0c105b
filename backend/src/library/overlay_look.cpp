/*
 * Holds the tables of looks and progress modes, limits stored numbers to usable values, and
 * decides whether a picture's bytes are acceptable. `check_icon` is the entrance for pictures: it
 * checks the size, then hands over to the PNG or the SVG check by the leading bytes, and answers
 * either the kind or a sentence to show. The kind then determines the file name and the media
 * type. Nothing here writes to disk; `overlay_custom_file` only looks for a picture already
 * stored.
 */
#include "library/overlay_look.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/base64.hpp"
#include "common/utf8.hpp"
#include "platform/data_folder.hpp"

namespace overlay_look {
namespace {

constexpr const char* kScriptSentence =
    "That SVG contains a script or an embedded page. Export it again as a plain picture.";
constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

double hundredths_within(double stored, double low, double high) {
  // Must come before the clamp, which would let a NaN through unchanged. Infinity also becomes 0.7
  // rather than the upper limit.
  if (!std::isfinite(stored)) return 0.7;
  // Rounding after clamping cannot leave the range, because the limits passed in are whole
  // hundredths themselves: 1.237 gives 1.24, and 0.456 gives 0.5 for a scale.
  return std::round(std::clamp(stored, low, high) * 100) / 100;  // std::round: halves away from zero
}

// The caller must have checked that four bytes exist at `at`. The cast matters where char is
// signed: a byte of 0x80 or more would otherwise spread ones over the higher bits. The bytes 00 00
// 08 00 give 2048.
std::uint32_t big_endian_at(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Before "on": white space, a quote, or "/" (`<svg/onload=…>` is read as an attribute by browsers).
bool starts_attribute(char c) { return is_blank(c) || c == '"' || c == '\'' || c == '/'; }

// "on" + letters + blanks + "=", at a position where an attribute can start.
bool has_event_handler(std::string_view text) {
  if (text.size() < 4) return false;
  for (std::size_t p = 0; p + 4 <= text.size(); ++p) {
    if (text[p] != 'o' || text[p + 1] != 'n') continue;
    if (p > 0 && !starts_attribute(text[p - 1])) continue;
    std::size_t q = p + 2;
    while (q < text.size() && is_ascii_letter(text[q])) ++q;
    // At least one letter must follow, so a bare "on=" is not taken for a handler.
    if (q == p + 2) continue;
    while (q < text.size() && is_blank(text[q])) ++q;
    if (q < text.size() && text[q] == '=') return true;
  }
  return false;
}

// Reads only the header, not the pixels. 24 bytes cover the signature (8), the chunk length (4),
// the name IHDR (4), then width and height (4 each), hence the offsets 12, 16 and 20. A side of
// 2048 passes, 2049 is refused.
std::variant<Kind, std::string> check_png(std::string_view bytes) {
  const std::string damaged = "That PNG is damaged. Try saving it again.";
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return damaged;
  std::uint32_t width = big_endian_at(bytes, 16), height = big_endian_at(bytes, 20);
  if (width == 0 || height == 0) return damaged;
  if (width > kMaxPictureSide || height > kMaxPictureSide)
    return fmt::format("That picture is {} by {} pixels. Choose one no larger than {} by {}.", width, height,
                       kMaxPictureSide, kMaxPictureSide);
  return Kind::Png;
}

// Works on a lower-cased copy, so the searches below ignore case while the caller's bytes stay
// unchanged. Only A to Z are converted, which leaves multi-byte UTF-8 characters intact. Text
// without "<svg" is refused as no picture before the banned words are looked for, so an ordinary
// web page gets that sentence and not the one about scripts.
std::variant<Kind, std::string> check_svg(std::string_view bytes) {
  const std::string not_picture = "That file is not a PNG or an SVG.";
  if (utf8::first_invalid(bytes)) return not_picture;
  std::string text(bytes);
  const std::string bom = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (text.compare(start, bom.size(), bom) == 0) start += bom.size();
  text.erase(0, start);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (text.find("<svg") == std::string::npos) return not_picture;
  for (const char* banned : {"<script", "<foreignobject", "<iframe", "<embed", "<object", "javascript:", "<!entity"})
    if (text.find(banned) != std::string::npos) return std::string(kScriptSentence);
  if (has_event_handler(text)) return std::string(kScriptSentence);
  return Kind::Svg;
}

}  // namespace

const std::array<OverlayLook, 3> LOOKS = {{
    {"inspect", "Inspect",
     "A black circle with a thin white edge, like the pointer a browser draws when you inspect a page."},
    {"paper", "Paper", "Warm white with a thin ink edge, in the app's own light colors."},
    {"ledge", "Ledge", "A slim capsule that rises into the buttons when you point at it. The quietest of the three."},
}};

const std::array<ProgressMode, 3> PROGRESS_MODES = {{{"off", "Off"}, {"ring", "Ring"}, {"pace", "Ring and pace mark"}}};

bool is_builtin_look(std::string_view id) {
  return std::any_of(LOOKS.begin(), LOOKS.end(), [&](const OverlayLook& l) { return id == l.id; });
}

bool is_progress_mode(std::string_view id) {
  return std::any_of(PROGRESS_MODES.begin(), PROGRESS_MODES.end(), [&](const ProgressMode& m) { return id == m.id; });
}

std::string progress_label(std::string_view id) {
  for (const auto& m : PROGRESS_MODES)
    if (id == m.id) return m.label;
  return "Off";
}

double scale_rule(double stored) { return hundredths_within(stored, 0.5, 2); }
double opacity_rule(double stored) { return hundredths_within(stored, 0.3, 1); }

const char* extension(Kind kind) { return kind == Kind::Png ? "png" : "svg"; }
const char* media_type(Kind kind) { return kind == Kind::Png ? "image/png" : "image/svg+xml"; }

// Rounds up, so a file one byte over the limit reads as 1025 KB and not as 1024 KB against a limit
// of 1024 KB.
std::string too_large_sentence(std::uintmax_t bytes) {
  return fmt::format("That picture is {} KB. Choose one under {} KB.", (bytes + 1023) / 1024, kMaxPictureBytes / 1024);
}

// The size comes first, so an oversized file is never copied or scanned; exactly 1 MiB is still
// accepted. Once the signature matches, a bad PNG gets the PNG sentence and is not tried as an
// SVG.
std::variant<Kind, std::string> check_icon(std::string_view bytes) {
  if (bytes.size() > kMaxPictureBytes) return too_large_sentence(bytes.size());
  if (bytes.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, bytes.begin(),
                                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
    return check_png(bytes);
  return check_svg(bytes);
}

std::string data_url(Kind kind, std::string_view bytes) {
  return std::string("data:") + media_type(kind) + ";base64," + vx::base64_encode(bytes);
}

std::filesystem::path overlay_icon_dir_path() { return data_folder::data_dir() / "overlay-icon"; }

// The stored text only selects one of two fixed file names and never becomes part of the path
// itself.
std::optional<CustomFile> overlay_custom_file(std::string_view stored_ext) {
  std::optional<Kind> kind;
  if (stored_ext == "png") kind = Kind::Png;
  if (stored_ext == "svg") kind = Kind::Svg;
  if (!kind) return std::nullopt;
  auto path = overlay_icon_dir_path() / (std::string("icon.") + extension(*kind));
  // With an error code, a file that cannot be examined counts as absent instead of raising an
  // exception.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return CustomFile{*kind, path};
}

}  // namespace overlay_look
