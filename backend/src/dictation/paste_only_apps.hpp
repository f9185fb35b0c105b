#pragma once
// The applications that take a dictated text only by paste, never typed: known by their executable's path.
#include <cstdint>
#include <string_view>

namespace paste_only_apps {

bool path_is_paste_only(std::string_view executable_path);
// The process's executable (read through /proc); false for a process that has exited or a path that is not
// UTF-8.
bool pid_is_paste_only(std::int32_t pid);

}  // namespace paste_only_apps
