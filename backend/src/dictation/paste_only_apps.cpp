/*
 * Judges a running process by what /proc tells of it: the path of its executable, or the files
 * mapped into its memory. The pid functions only fetch that text and leave the verdict to the
 * plain string tests, and whatever cannot be read counts as a no.
 */
#include "dictation/paste_only_apps.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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
  // readlink writes no closing zero, so the view below takes its end from this length.
  if (length <= 0) return false;
  std::string_view path(buffer, std::size_t(length));
  if (utf8::first_invalid(path)) return false;
  return path_is_paste_only(path);
}

bool maps_name_library(std::string_view maps, std::string_view stem) {
  // A mapped file's path ends its line: the library is a file "STEM….so…" in any folder.
  const std::string needle = "/" + std::string(stem);
  for (std::size_t at = maps.find(needle); at != std::string_view::npos; at = maps.find(needle, at + 1)) {
    // With the stem "libtk", "/usr/lib/libtk8.6.so" matches, while "/opt/libtk/data.so" does not:
    // the slash left in the name shows that the stem named a folder.
    const std::size_t end = std::min(maps.find('\n', at), maps.size());
    const std::string_view name = maps.substr(at + 1, end - at - 1);
    if (name.find('/') == std::string_view::npos && name.find(".so") != std::string_view::npos) return true;
  }
  return false;
}

bool pid_uses_library(std::int32_t pid, std::string_view stem) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/maps");
  if (!file) return false;
  std::ostringstream maps;
  maps << file.rdbuf();
  return maps_name_library(maps.str(), stem);
}

bool pid_reads_key_map_late(std::int32_t pid) { return pid_uses_library(pid, "libtk"); }

}  // namespace paste_only_apps
