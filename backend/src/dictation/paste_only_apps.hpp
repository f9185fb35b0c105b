#pragma once
// The applications that take a dictated text only by paste, never typed: known by their executable's path. And
// the programs that read a changed key map late, known by their toolkit's library in the process.
#include <cstdint>
#include <string_view>

namespace paste_only_apps {

bool path_is_paste_only(std::string_view executable_path);
// The process's executable (read through /proc); false for a process that has exited or a path that is not
// UTF-8.
bool pid_is_paste_only(std::int32_t pid);

// Whether the process reads its keys through Tk, which looks a key up in its own copy of the key map and, on a
// busy machine, still reads a code given a character just now by the map from before (nothing, or the code's old
// character), with no answer that would show it has read the new one. False for a process that has exited.
bool pid_reads_key_map_late(std::int32_t pid);

// Whether the process has a library whose file name starts with `stem` ("libtk", "libvte") mapped, read from
// /proc/PID/maps; and the same test on the text of such a file.
bool pid_uses_library(std::int32_t pid, std::string_view stem);
bool maps_name_library(std::string_view maps, std::string_view stem);

}  // namespace paste_only_apps
