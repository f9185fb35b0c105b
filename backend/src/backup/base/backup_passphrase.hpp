#pragma once
// Rating of a backup passphrase: deterministic, offline, with the problems as plain sentences; and a generator of
// strong passphrases in four groups of four characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace backup_passphrase {

struct Report {
  bool acceptable = false;
  std::string level;
  std::uint32_t bits = 0;
  std::uint64_t length = 0;
  bool long_enough = false;
  bool has_lower = false;
  bool has_upper = false;
  bool has_digit = false;
  bool has_symbol = false;
  std::vector<std::string> problems;
};

Report check(std::string_view passphrase);
// Length of a repeat or sequence (3 or more) or keyboard walk (4 or more) starting at `start`, else 0.
std::size_t pattern_run(const std::vector<char32_t>& characters, std::size_t start);
std::string generate();
vx::ordered_json to_json(const Report& report);

}  // namespace backup_passphrase
