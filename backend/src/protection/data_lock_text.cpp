#include "protection/data_lock_text.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"

namespace data_lock {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    text = vx::read_text_file(path);
  } catch (const std::system_error& error) {
    throw vx::Failure(fmt::format("Voxmere could not read {}: {}.", path.filename().string(), error.code().message()));
  }
  if (!text) return std::nullopt;
  if (auto bad = utf8::first_invalid(*text)) {
    throw vx::Failure(fmt::format("{} is not valid UTF-8 text (a bad byte sequence starts at byte {}).",
                                  path.filename().string(), *bad));
  }
  return text;
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  try {
    vx::write_file_atomic(path, text);
  } catch (const std::system_error& error) {
    throw vx::Failure(fmt::format("Voxmere could not save {}: {}.", path.filename().string(), error.code().message()));
  }
}

}  // namespace data_lock
