#include "dictation/paste_only_apps.hpp"

#include <unistd.h>

#include <string>

#include "common/utf8.hpp"

namespace paste_only_apps {

bool path_is_paste_only(std::string_view path) {
  return path.find("/Microsoft Word.app/") != std::string_view::npos ||
         path.find("/Microsoft PowerPoint.app/") != std::string_view::npos;
}

bool pid_is_paste_only(std::int32_t pid) {
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0) return false;
  std::string_view path(buffer, std::size_t(length));
  if (utf8::first_invalid(path)) return false;
  return path_is_paste_only(path);
}

}  // namespace paste_only_apps
