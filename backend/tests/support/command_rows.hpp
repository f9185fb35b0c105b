#pragma once
// The command table as the standing checks walk it, and the arguments of their rows: JSON with "$NAME" for a
// seeded value and "$B0", "$B0.key.0.key" for (a part of) the reply of a call made before.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace test_support {

struct TableCommand {
  std::string name, first_key;
  int group = 0;
};

// The commands of commands.table in its order, each with the number of its group and its first argument's key.
inline std::vector<TableCommand> table_commands() {
  std::ifstream in(std::filesystem::path(VX_SOURCE_DIR) / "backend/src/app/commands.table");
  std::vector<TableCommand> out;
  int group = 0;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, std::regex(R"(# (\d+) .*)"))) group = std::stoi(m[1]);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string mode, name, first;
    words >> mode >> name >> first;
    out.push_back({name, first.substr(0, first.find(':')), group});
  }
  return out;
}

// The names a row's arguments use ("$T1"), each as JSON text.
using Seed = std::map<std::string, std::string>;

// The arguments with the seeded names and the replies before put in.
inline std::string filled(const std::string& args, const Seed& seed, const std::vector<vx::json>& before) {
  std::string out;
  std::smatch m;
  const std::regex name(R"(\$(B(\d+)((\.\w+)*)|[A-Z]\w*))");
  auto from = args.cbegin();
  while (std::regex_search(from, args.cend(), m, name)) {
    out.append(from, m[0].first);
    if (m[2].matched) {
      const vx::json* part = &before.at(std::stoul(m[2]));
      std::istringstream path(m[3].str());
      for (std::string key; std::getline(path, key, '.');) {
        if (key.empty()) continue;
        part = std::isdigit(static_cast<unsigned char>(key[0])) ? &part->at(std::stoul(key)) : &part->at(key);
      }
      out += part->dump();
    } else {
      out += seed.at(m[1]);
    }
    from = m[0].second;
  }
  out.append(from, args.cend());
  return out;
}

}  // namespace test_support
