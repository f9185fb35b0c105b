// Feeds arbitrary bodies to the commands of the table the way a shell takes them: the body read once
// (json_read::read_message), then the arguments decoded by the dispatch's rules for the command's row. An input
// is "NAME\nBODY": a command of the table, or any text (a row is then chosen from it), and the body as it would
// come in. Besides crashes, stack overflows and sanitizer reports, a finding is an answer that breaks the channel's
// promises: a value deeper than the limit, a refusal that is not in the one form or that quotes a value whole, or
// decoded arguments that lack a key of the row.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "app/command_dispatch.hpp"
#include "app/command_table.hpp"
#include "common/json_read.hpp"
#include "platform/window_shell.hpp"
#include "protection/crypt_vfs.hpp"

// The dispatch asks the encrypting file layer whether a refused call had committed; no store is opened here, so
// no call has, and the layer itself (SQLite, OpenSSL) stays out of the target.
std::uint64_t crypt_vfs::commits_on_this_thread() { return 0; }

namespace {

// Far above the longest refusal of the form: a key, a name and an inner text that quotes 200 characters at most.
constexpr std::size_t kLongestRefusal = 4096;

std::size_t depth_of(const vx::json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

void check_refusal(const std::string& text, const std::string& command) {
  if (text.size() > kLongestRefusal) std::abort();
  if (text.rfind("invalid args `", 0) != 0) std::abort();
  if (text.find("` for command `" + command + "`: ") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const command_table::CommandTable table;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string name(input.substr(0, line_end == std::string_view::npos ? 0 : line_end));
  const std::string body(line_end == std::string_view::npos ? input : input.substr(line_end + 1));
  const command_table::Row* row = table.find(name);
  if (!row) row = &table.rows()[std::hash<std::string>{}(name) % table.rows().size()];

  json_read::Message read = json_read::read_message(body);
  if (depth_of(read.value) > json_read::kMaxDepth) std::abort();
  if (!read.is_json || read.too_deep) {
    if (window_shell::not_json_sentence(row->name).size() > kLongestRefusal) std::abort();
    return 0;
  }
  if (read.duplicate_path.empty() != read.duplicate_text.empty()) std::abort();

  window_shell::Call call;
  call.name = row->name;
  call.payload = std::move(read.value);
  if (!read.duplicate_path.empty()) call.refused = window_shell::Call::Refusal{read.duplicate_path.front(), read.duplicate_text};
  vx::json values;
  if (auto failure = command_dispatch::decode_arguments(table, *row, call, values)) {
    check_refusal(*failure, row->name);
    return 0;
  }
  for (const auto& param : row->params)
    if (!values.contains(param.key)) std::abort();
  const command_table::Args args(row->name, std::move(values), std::nullopt);
  for (const auto& param : row->params) (void)args[param.key].dump();
  return 0;
}
