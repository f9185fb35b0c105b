#pragma once
// What a row of a test needs of the system that an ordinary user may lack (setting the immutable flag, handing a
// file to another user, mounting): the row says so in a sentence and skips, and the suite's other rows run.
#include <fstream>
#include <optional>
#include <string>

namespace test_support {

// Whether this process holds the capability numbered `cap` (linux/capability.h) in its effective set.
inline bool holds_capability(unsigned cap) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> cap) & 1;
  return false;
}

// The sentence a row skips with when it lacks the capability; nothing when it holds it.
inline std::optional<std::string> lacking(unsigned cap, const std::string& cap_name, const std::string& what) {
  if (holds_capability(cap)) return std::nullopt;
  return what + " needs " + cap_name + ", which this user lacks: this row runs as root.";
}

}  // namespace test_support
