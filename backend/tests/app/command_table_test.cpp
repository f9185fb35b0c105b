// The dispatch table against the written command contract: names, modes, keys and kinds, row by row.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/command_table.hpp"

namespace {

// The table's rows are checked against a Markdown contract and against rules on names, keys and
// bytes. `read_contract` maps each command name to its mode and argument text, and `args_text`
// with `kind_text` writes a row in the same notation, so both sides compare as strings. Adding a
// command means changing the table, the contract and the fixed counts together.
struct ContractRow {
  std::string mode;
  std::string args;  // "key kind, key kind" as written
};

std::map<std::string, ContractRow> read_contract() {
  std::ifstream in(std::string(VX_TEST_FIXTURES) + "/commands-contract.md");
  std::map<std::string, ContractRow> rows;
  std::string line, mode;
  // The argument part is optional: "  - `x`: `id` int" gives "x" and "`id` int", while "  - `x`"
  // gives empty arguments.
  std::regex row(R"(^  - `(\w+)`(?:: (.*))?$)");
  while (std::getline(in, line)) {
    if (line == "- synchronous:") mode = "sync";
    if (line == "- asynchronous:") mode = "async";
    std::smatch m;
    // A row takes the mode of the last heading read. A repeated name overwrites the earlier row,
    // which leaves the map short of its expected size.
    if (std::regex_match(line, m, row)) rows[m[1]] = {mode, m[2]};
  }
  return rows;
}

std::string kind_text(const command_table::Kind& kind) {
  using Base = command_table::Kind::Base;
  static const std::map<Base, std::string> names = {{Base::Text, "text"}, {Base::Int, "int"},   {Base::Uint, "uint"},
                                                    {Base::Uint8, "uint8"}, {Base::Size, "size"}, {Base::Num, "num"},
                                                    {Base::Bool, "bool"}, {Base::Json, "json"}};
  std::string base = kind.base == Base::Named ? "`" + kind.named + "`" : names.at(kind.base);
  if (kind.list) base = "[" + base + "]";
  // The question mark follows the brackets, so an optional list of text reads "[text]?".
  return base + (kind.optional ? "?" : "");
}

std::string args_text(const command_table::Row& row) {
  std::string out;
  for (const auto& p : row.params) {
    if (!out.empty()) out += ", ";
    out += "`" + p.key + "` " + kind_text(p.kind);
  }
  return out;
}

}  // namespace

TEST(CommandTable, MatchesTheWrittenContractRowByRow) {
  auto contract = read_contract();
  command_table::CommandTable table;
  // An unreadable contract file gives an empty map and stops the test here.
  ASSERT_EQ(contract.size(), 330u);
  ASSERT_EQ(table.rows().size(), contract.size());
  int sync = 0;
  for (const auto& row : table.rows()) {
    auto it = contract.find(row.name);
    ASSERT_NE(it, contract.end()) << row.name << " is not in the contract";
    EXPECT_EQ(it->second.mode, row.mode == command_table::Mode::Sync ? "sync" : "async") << row.name;
    EXPECT_EQ(it->second.args, args_text(row)) << row.name;
    sync += row.mode == command_table::Mode::Sync;
  }
  EXPECT_EQ(sync, 144);
  EXPECT_EQ(int(table.rows().size()) - sync, 186);
}

TEST(CommandTable, KeysAreCamelCaseAndNamesWithinTheirLengths) {
  command_table::CommandTable table;
  for (const auto& row : table.rows()) {
    // Both limits are reached: "greet" has 5 characters and "set_assistant_cloud_share_profile"
    // has 33.
    EXPECT_GE(row.name.size(), 5u) << row.name;
    EXPECT_LE(row.name.size(), 33u) << row.name;
    for (const auto& p : row.params) EXPECT_EQ(p.key.find('_'), std::string::npos) << row.name << " " << p.key;
  }
}

TEST(CommandTable, OnlyTheByteCommandsCarryBytes) {
  command_table::CommandTable table;
  for (const auto& row : table.rows()) {
    bool answers_bytes = row.name == "get_audio" || row.name == "get_note_audio" ||
                         row.name == "read_prompt_image_source";
    // Comparing for equality on every row catches a missing flag as well as an extra one.
    EXPECT_EQ(row.bytes_out, answers_bytes) << row.name;
    EXPECT_EQ(row.bytes_in, row.name == "store_prompt_image") << row.name;
  }
}

TEST(CommandTable, ImplementingAnUnknownCommandIsRefused) {
  command_table::CommandTable table;
  EXPECT_THROW(table.implement("no_such_command", {}), std::logic_error);
}
