#pragma once
// Debian's xterm as a program of the test's display, its input line held by terminal_field (run inside it), which
// reports on descriptor 3 and hears its commands on 4: xterm hands both down. The command for a FieldWindow.
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> xterm_field_argv() {
  return {"/bin/sh", "-c", "LC_ALL=C.UTF-8 exec /usr/bin/xterm -u8 -e " VX_TERMINAL_FIELD " 3>&1 4<&0 2>/dev/null"};
}

}  // namespace test_support
