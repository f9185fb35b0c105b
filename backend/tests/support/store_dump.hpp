#pragma once
// What a data folder holds, as lines that two runs can compare: every row of every table of every database in
// it, and the files kept beside them, with the clock stamps, random ids and lengths of time of a run taken out.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protection/sql.hpp"

namespace test_support {

// Clock stamps, ids made of random hex and the times of a run say nothing of what the calls did.
inline std::string without_moments(std::string text) {
  static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?Z?)");
  static const std::regex uuid(R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})");
  static const std::regex hex(R"(\b[0-9a-f]{16,}\b)");
  static const std::regex nanos(R"(\b1\d{9,18}\b)");
  static const std::regex took(R"re("(\w*Ms)":\d+)re");  // how long a step or a job took
  text = std::regex_replace(text, stamp, "<stamp>");
  text = std::regex_replace(text, uuid, "<uid>");
  text = std::regex_replace(text, hex, "<hex>");
  text = std::regex_replace(text, took, "\"$1\":<ms>");
  return std::regex_replace(text, nanos, "<moment>");
}

// Every row of every table of every database in the folder, one line each, where a column named in `left_out` as
// "FILE TABLE.COLUMN" shows as "<left out>".
inline std::vector<std::string> stores_leaving_out(const std::filesystem::path& dir,
                                                   const std::set<std::string>& left_out) {
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".sqlite") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);  // a commit of the application's may be ending
    std::vector<std::string> tables;
    {
      sql::Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
      while (list.step()) tables.push_back(list.text(0));
    }
    for (const auto& table : tables) {
      sql::Statement rows(db, "SELECT * FROM \"" + table + "\"");
      std::vector<std::string> mine;
      while (rows.step()) {
        std::string line = file.filename().string() + " " + table;
        for (int c = 0; c < sqlite3_column_count(rows.get()); ++c)
          line += " | " + (left_out.contains(file.filename().string() + " " + table + "." +
                                             sqlite3_column_name(rows.get(), c))
                               ? std::string("<left out>")
                               : rows.text(c));
        mine.push_back(without_moments(line));
      }
      std::sort(mine.begin(), mine.end());
      lines.insert(lines.end(), mine.begin(), mine.end());
    }
    sqlite3_close(db);
  }
  return lines;
}

// Every row of every table of every database in the folder, one line each.
inline std::vector<std::string> stores_of(const std::filesystem::path& dir) { return stores_leaving_out(dir, {}); }

// A file's bytes folded into one number (FNV-1a), so that two copies compare without keeping either.
inline std::uint64_t fingerprint_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t hash = 1469598103934665603ULL;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) hash = (hash ^ std::uint8_t(buffer[i])) * 1099511628211ULL;
  }
  return hash;
}

// The files below the folder's subfolders, one line each: where, named without its random part, and its bytes.
inline std::vector<std::string> files_of(const std::filesystem::path& dir) {
  std::vector<std::string> lines;
  for (const auto& top : std::filesystem::directory_iterator(dir)) {
    if (!top.is_directory()) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file()) continue;
      std::ostringstream line;
      line << "file " << without_moments(std::filesystem::relative(entry.path(), dir).string()) << " "
           << entry.file_size() << " " << std::hex << fingerprint_of(entry.path());
      lines.push_back(line.str());
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Puts the folder back as `from` holds it, file by file in place, so that the stores the application has open stay
// the same files (a store replaced under a running copy is a moved folder).
inline void restore_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::vector<std::filesystem::path> extra;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(to))
    if (!std::filesystem::exists(from / std::filesystem::relative(entry.path(), to))) extra.push_back(entry.path());
  for (const auto& path : extra) std::filesystem::remove_all(path);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    const std::filesystem::path target = to / std::filesystem::relative(entry.path(), from);
    if (entry.is_directory()) std::filesystem::create_directories(target);
    else if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace test_support
