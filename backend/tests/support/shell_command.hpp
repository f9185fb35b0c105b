#pragma once
// A command run through the shell, for tests that start the program or an outside tool and read what it printed.
#include <cstdio>
#include <string>

namespace test_support {

struct ShellRun {
  int status = -1;     // as waitpid gives it; -1 when the command could not be started
  std::string output;  // its standard output (a `2>&1` in the command adds its errors)
};

inline ShellRun run_shell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

}  // namespace test_support
