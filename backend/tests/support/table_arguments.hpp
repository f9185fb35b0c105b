#pragma once
// Every command of the table with valid arguments made from its row's kinds, for the checks that run the whole
// table against one seeded data folder (the few values a kind cannot tell are given by key and by record), and
// the commands such a run leaves out, with the reason.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/command_bodies.hpp"
#include "app/command_table.hpp"
#include "common/json.hpp"

namespace test_support {

inline constexpr const char* kTablePassphrase = "Quiet-Lantern-orbits-7-meadows-Harbour-4417";

// Commands not run here, by the reason.
inline const std::map<std::string, std::string>& commands_not_run() {
  static const std::map<std::string, std::string> all = {
    {"download_ai_model", "fetches a model from the network"},
    {"fetch_prompt_library", "fetches the prompt library from the network"},
    {"check_for_update", "asks the network for an update"},
    {"install_update", "replaces the running executable"},
    {"store_managed_updates", "asks the network for an update"},
    {"benchmark_cleanup_model", "starts a language-model server"},
    {"encryption_set_aside", "gives up the encrypted history; the folder has none"},
    {"encryption_turn_off", "needs the history encrypted first; turning it on is run"},
    {"encryption_unlock", "needs a locked history"},
    {"import_history", "needs another app's history file"},
    {"import_audio_file", "needs a recording and a speech model"},
    {"backup_restore_start", "needs a backup file"},
    {"open_microphone_settings", "opens a panel of the system"},
    {"open_accessibility_settings", "opens a panel of the system"},
    {"open_keyboard_settings", "opens a panel of the system"},
    {"toggle_dictation_click", "starts a dictation"},
    {"fn_key_action", "starts a dictation"},
    {"assistant_chat_start", "streams from a language model"},
    {"assistant_prepare", "starts a language-model server"},
    {"assistant_send", "asks a language model"},
    {"message_continue", "asks a language model"},
    {"message_redo", "asks a language model"},
    {"message_retry", "asks a language model"},
    {"save_report_to_file", "saves outside the data folder, where a save dialog chose"},
    {"set_login_item_enabled", "writes the desktop's autostart folder, outside the data folder"},
  };
  return all;
}

// Values that a row's kinds cannot tell, by argument key.
inline const std::map<std::string, vx::json>& by_key() {
  static const std::map<std::string, vx::json> all = {
      {"passphrase", kTablePassphrase},  {"version", "1.0"},          {"tzOffsetMinutes", 0},
      {"today", "2026-03-02"},      {"dueDate", "2026-03-02"},   {"hotkey", "right_option"},
      {"engine", "whisper"},        {"model", "small"},          {"provider", "groq"},
      {"schedule", "off"},          {"keepSets", 4},             {"look", "inspect"},
      {"progress", "ring"},         {"days", 30},                {"secs", 120},
      {"minutes", 60},              {"size", "medium"},          {"mode", "chat"},
  };
  return all;
}

// Valid records of the named kinds, by name.
inline const std::map<std::string, vx::json>& by_record() {
  static const std::map<std::string, vx::json> all = {
      {"Snippet", {{"trigger", "omw"}, {"expansion", "On my way!"}}},
      {"NewTask", {{"title", "Water the ferns"}}},
      {"AutomaticStyle", "complete"},
      {"Schedule", "off"},
  };
  return all;
}

inline vx::json value_of(const command_table::Param& param) {
  if (auto known = by_key().find(param.key); known != by_key().end()) return known->second;
  vx::json one;
  switch (param.kind.base) {
    case command_table::Kind::Base::Text: one = "Tea"; break;
    case command_table::Kind::Base::Int:
    case command_table::Kind::Base::Uint:
    case command_table::Kind::Base::Uint8:
    case command_table::Kind::Base::Size: one = 1; break;
    case command_table::Kind::Base::Num: one = 0.5; break;
    case command_table::Kind::Base::Bool: one = true; break;
    case command_table::Kind::Base::Json: one = vx::json::object(); break;
    case command_table::Kind::Base::Named: {
      auto record = by_record().find(param.kind.named);
      one = record != by_record().end() ? record->second : vx::json::object();
    }
  }
  return param.kind.list ? vx::json::array({one}) : one;
}

struct Command {
  std::string name;
  std::string args;
};

// The commands of the table that `take` keeps, each with its arguments. `backups`: the folder a backup is saved
// into, beside the data folder on the same disk.
template <typename Take>
std::vector<Command> commands_with_arguments(const std::filesystem::path& backups, Take take) {
  command_table::CommandTable table;
  command_bodies::install_all(table);
  std::vector<Command> out;
  for (const auto& row : table.rows()) {
    if (!take(row.name) || row.bytes_in) continue;
    vx::json args = vx::json::object();
    for (const auto& param : row.params)
      if (param.key == "folder") args[param.key] = backups.string();
      else if (!param.kind.optional || by_key().count(param.key)) args[param.key] = value_of(param);
    out.push_back({row.name, args.dump()});
  }
  return out;
}

inline std::vector<Command> commands_run_here(const std::filesystem::path& backups) {
  return commands_with_arguments(backups, [](const std::string& name) { return !commands_not_run().count(name); });
}

// Those left out above because they reach the network, for a check that points every service address at a
// closed port of this computer.
inline std::vector<Command> commands_on_the_network(const std::filesystem::path& backups) {
  return commands_with_arguments(backups, [](const std::string& name) {
    auto left_out = commands_not_run().find(name);
    return left_out != commands_not_run().end() && left_out->second.find("network") != std::string::npos;
  });
}

}  // namespace test_support
