#include "platform/data_folder.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace data_folder {
namespace {
std::mutex mutex;
std::optional<std::filesystem::path> override_folder;
}  // namespace

std::filesystem::path data_dir() {
  {
    std::lock_guard lock(mutex);
    if (override_folder) return *override_folder;
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / kIdentifier;
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
  return base / ".local" / "share" / kIdentifier;
}

void set_data_dir_override(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex);
  override_folder = folder;
}

}  // namespace data_folder
