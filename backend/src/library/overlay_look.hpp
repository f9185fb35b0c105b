#pragma once
// The floating icon's looks: the three built-in looks, the progress modes, the value rules for its sizes and
// opacity, and the person's own picture (a PNG or an SVG of at most 1 MiB, checked before it is kept, stored in
// the folder "overlay-icon" of the data folder and handed to the pages only as a data URL).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace overlay_look {

struct OverlayLook {
  const char* id;
  const char* label;
  const char* hint;
};
extern const std::array<OverlayLook, 3> LOOKS;

struct ProgressMode {
  const char* id;
  const char* label;
};
extern const std::array<ProgressMode, 3> PROGRESS_MODES;

bool is_builtin_look(std::string_view id);
bool is_progress_mode(std::string_view id);
// The label of a progress mode; "Off" for an unknown one.
std::string progress_label(std::string_view id);

// Not finite → 0.7; else clamped to 0.5..2 (opacity 0.3..1) and rounded to hundredths, halves away from zero.
double scale_rule(double stored);
double opacity_rule(double stored);

inline constexpr std::size_t kMaxPictureBytes = 1024 * 1024;
inline constexpr std::uint32_t kMaxPictureSide = 2048;

enum class Kind { Png, Svg };
const char* extension(Kind kind);
const char* media_type(Kind kind);

// The picture's kind, or a sentence for the person.
std::variant<Kind, std::string> check_icon(std::string_view bytes);
std::string data_url(Kind kind, std::string_view bytes);
// The sentence for a picture of this many bytes over the limit.
std::string too_large_sentence(std::uintmax_t bytes);

// The folder of the picture (not created here).
std::filesystem::path overlay_icon_dir_path();
struct CustomFile {
  Kind kind;
  std::filesystem::path path;
};
// The stored picture for the stored extension, when that file exists as a regular file.
std::optional<CustomFile> overlay_custom_file(std::string_view stored_ext);

}  // namespace overlay_look
