#pragma once
// A person's data folder as the checks of the whole folder use it: seeded through the real executable, and its
// files compared before and after a call (each with its size and fingerprint, and what changed between two such
// lists).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/store_dump.hpp"

namespace test_support {

// Every file of the folder with its size and fingerprint; the application's own log may grow.
inline std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "debug.log") continue;
    out[std::filesystem::relative(entry.path(), dir).string()] =
        std::to_string(entry.file_size()) + ":" + std::to_string(fingerprint_of(entry.path()));
  }
  return out;
}

// SQLite makes a store's file as it opens it, before the refused write of its tables: a store that was not there
// may be left as an empty file, which is an empty database whose tables the next open makes. Nothing of the
// person's is in it or lost by it.
inline bool is_new_empty_store(const std::string& name, const std::string& was, const std::string& is) {
  return name.ends_with(".sqlite") && was == "none" && is.rfind("0:", 0) == 0;
}

// One line for each file that changed, with its size and fingerprint before and after; nothing when none did.
inline std::string changes(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  std::string out;
  std::set<std::string> names;
  for (const auto* side : {&before, &after})
    for (const auto& [name, _] : *side) names.insert(name);
  for (const auto& name : names) {
    auto was = before.find(name), is = after.find(name);
    const std::string a = was == before.end() ? "none" : was->second, b = is == after.end() ? "none" : is->second;
    if (a != b && !is_new_empty_store(name, a, b)) out += "  " + name + ": " + a + " -> " + b + "\n";
  }
  return out;
}

// Waits for the long job under way (a backup, a conversion) to end, for at most a minute.
inline void wait_for_the_job(const BridgeProcess& bridge) {
  for (int i = 0; i < 600 && bridge.invoke("backup_job").body != "null"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The person's folder: Offline Lock on, setup done, the agreement, snippets, vocabulary, a task, a note and a
// backup in `backups` locked with `passphrase` (kept by the computer when `remember`); then the `more` calls.
inline void seed_persons_folder(const std::filesystem::path& dir, const std::filesystem::path& backups,
                                const std::string& passphrase, bool remember,
                                const std::vector<std::pair<std::string, vx::json>>& more = {}) {
  BridgeProcess bridge(dir);
  std::vector<std::pair<std::string, vx::json>> calls = {
      {"set_offline_lock", {{"on", true}}},
      {"complete_setup", vx::json::object()},
      {"accept_agreement", {{"version", "1.0"}}},
      {"save_snippets", {{"snippets", {{{"trigger", "brb"}, {"expansion", "Be right back"}}}}}},
      {"save_vocabulary", {{"terms", {"Tollanvik", "GitHub"}}}},
      {"task_create", {{"input", {{"title", "Pay the rent"}}}, {"tzOffsetMinutes", 0}}},
      {"create_note", {{"body", "tea at four"}}},
      {"backup_start",
       {{"folder", backups.string()}, {"includeAudio", false}, {"passphrase", passphrase}, {"remember", remember},
        {"isSetup", true}}}};
  calls.insert(calls.end(), more.begin(), more.end());
  for (const auto& [name, args] : calls) {
    const BridgeProcess::Reply reply = bridge.invoke(name, args.dump());
    EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
    wait_for_the_job(bridge);
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

}  // namespace test_support
