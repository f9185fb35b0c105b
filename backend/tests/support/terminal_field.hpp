#pragma once
// A terminal as a program of the test's display, its input line held by terminal_field (run inside it), which
// reports on descriptor 3 and hears its commands on 4. Debian's xterm hands both down; the other terminals close
// what they did not open, so for them the two go through named pipes in a folder of their own, which the command's
// shell joins to its standard output and input. The commands for a FieldWindow.
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> xterm_field_argv() {
  return {"/bin/sh", "-c", "LC_ALL=C.UTF-8 exec /usr/bin/xterm -u8 -e " VX_TERMINAL_FIELD " 3>&1 4<&0 2>/dev/null"};
}

// The terminal started as `start` followed by the program to run in it (`start` ends with its option for that, if
// it takes one), e.g. "/usr/bin/urxvt -e"; in `start`, "$d" names the pipes' folder, for what the terminal leaves
// behind when it is ended (alacritty's socket), so that nothing of it lands in /tmp itself.
inline std::vector<std::string> terminal_field_argv(const std::string& start) {
  return {"/bin/sh", "-c",
          "d=$(mktemp -d) && mkfifo \"$d/report\" \"$d/commands\" || exit 1\n"
          "LC_ALL=C.UTF-8 " + start + " /bin/sh -c 'exec \"$0\" 3>\"$1/report\" 4<\"$1/commands\"' " VX_TERMINAL_FIELD
          " \"$d\" >/dev/null 2>&1 &\n"
          "cat \"$d/report\" &\n"
          "exec cat >\"$d/commands\""};
}

// alacritty, its socket in the pipes' folder: ended by a signal, it leaves the socket behind.
inline std::vector<std::string> alacritty_field_argv() {
  return terminal_field_argv("/usr/bin/alacritty --socket \"$d/socket\" -e");
}

}  // namespace test_support
