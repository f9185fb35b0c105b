#pragma once
// Pages of a store's file, read and written by other programs (the sqlite3 program, dd), as a damaged disk or
// another tool would leave them: never through a descriptor of this process beside SQLite's own.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.hpp"

namespace test_support {

inline constexpr int kStorePageBytes = 4096;

// The root pages of the store's indexes.
inline std::vector<int> index_pages(const std::filesystem::path& store) {
  const auto run = run_shell("sqlite3 -readonly '" + store.string() +
                             "' \"SELECT rootpage FROM sqlite_master WHERE type = 'index' AND rootpage > 0\"");
  std::vector<int> pages;
  std::istringstream lines(run.output);
  for (int page; lines >> page;) pages.push_back(page);
  return pages;
}

// Page `page` (from 1) of `from` written over the same page of `to`.
inline void copy_page(const std::filesystem::path& from, const std::filesystem::path& to, int page) {
  const std::string at = std::to_string(page - 1);
  run_shell("dd status=none conv=notrunc bs=" + std::to_string(kStorePageBytes) + " count=1 if='" + from.string() +
            "' of='" + to.string() + "' skip=" + at + " seek=" + at);
}

// Page `page` of the store overwritten with noise.
inline void damage_page(const std::filesystem::path& store, int page) {
  run_shell("head -c " + std::to_string(kStorePageBytes) + " /dev/urandom | dd status=none conv=notrunc bs=" +
            std::to_string(kStorePageBytes) + " count=1 of='" + store.string() + "' seek=" + std::to_string(page - 1));
}

}  // namespace test_support
