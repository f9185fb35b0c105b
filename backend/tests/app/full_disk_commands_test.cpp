// On a full disk no command costs the person a file. The data folder lies on a 4 MB tmpfs of the test's own; a
// writer fills it to the last byte and keeps taking every block that comes free. Every command of the table that
// writes a file then runs with valid arguments against the real executable: each is answered 200 or refused with
// one finished sentence, a refusal leaves every file of the folder byte for byte as it was, and no call leaves a
// temporary file behind. Then the space is freed and the application, started again, reads everything as before
// (Offline Lock still on, setup still done) and takes the same commands as a folder with space does.
//
// Which commands write a file is decided by running them: every command of the table, with arguments made from
// its row's kinds (and the few values a kind cannot tell, below), runs first on the same seeded folder with space,
// and a command that changed a file there and was answered 200 is a writer (a change seen while a refused call
// ran was work still settling from the calls before it, as a busy machine shows). A new command of the table
// joins the walk by itself; the commands that are not run here are listed apart with the reason, and the walk
// checks that list against the table. Every command that wrote a file on one folder with space once answered
// "The drive is full." on the full disk while settings.json was truncated to nothing, or torn at 4,096 bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_bodies.hpp"
#include "app/command_table.hpp"
#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/event_stream.hpp"
#include "support/folder_files.hpp"
#include "support/full_disk.hpp"
#include "support/private_keyring.hpp"
#include "support/sentence_check.hpp"
#include "support/store_dump.hpp"
#include "support/table_arguments.hpp"

namespace {

namespace fs = std::filesystem;
using Reply = test_support::BridgeProcess::Reply;
using test_support::Command;
using test_support::commands_run_here;
using test_support::changes;
using test_support::files_in;
using test_support::wait_for_the_job;

constexpr std::size_t kDiskBytes = 4 << 20;
constexpr const char* kPassphrase = test_support::kTablePassphrase;

// The person's folder, with a locked backup in `backups` whose passphrase the computer keeps.
void seed(const fs::path& dir, const fs::path& backups) {
  test_support::seed_persons_folder(dir, backups, kPassphrase, /*remember=*/true);
}

// Why a refusal is not one finished sentence of ours, in the one wording of a full disk, or nothing.
std::optional<std::string> fault_of(const std::string& text) {
  return test_support::sentence_fault(text, {"os error", "No space left", "SQLite", "database or disk is full",
                                             "The drive is full"});
}

std::optional<std::string> fault_of(const Reply& reply) {
  vx::json body = vx::json::parse(reply.body, nullptr, false);
  if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) return "no error sentence";
  return fault_of(body["error"].get<std::string>());
}

// The sentences of the jobs' failure events among `events` from `from` on: a job a command started tells its
// end there, after the command was answered.
std::vector<std::string> failures_told(const std::vector<test_support::EventStream::Event>& events, std::size_t from) {
  std::vector<std::string> told;
  for (std::size_t i = from; i < events.size(); ++i) {
    if (!events[i].name.ends_with("-failed")) continue;
    const vx::json payload = vx::json::parse(events[i].data, nullptr, false);
    told.push_back(payload.is_object() && payload.contains("message") && payload["message"].is_string()
                       ? payload["message"].get<std::string>()
                       : "");
  }
  return told;
}

bool is_temporary(const std::string& name) { return name.ends_with(".tmp") || name.ends_with(".saving"); }

TEST(FullDiskCommands, EveryCommandThatWritesAFileIsAnsweredWholeOnAFullDiskAndTheFolderReadsAfter) {
  test_support::FullDisk disk(kDiskBytes);
  if (!disk.mounted())
    GTEST_SKIP() << "a tmpfs of the test's own cannot be mounted here (" << disk.why_not_mounted()
                 << "); only root may mount one, as CI does";
  test_support::PrivateKeyring keyring;  // where turning encryption on keeps the key
  const std::vector<Command> commands = commands_run_here(disk / "backups");
  fs::create_directory(disk / "backups");

  // With space: which commands write a file, and how they answer.
  const fs::path roomy = disk / "roomy";
  seed(roomy, disk / "backups");
  std::map<std::string, int> status_with_space;
  std::map<std::string, std::string> answer_with_space;
  std::vector<Command> writers;
  {
    test_support::BridgeProcess bridge(roomy);
    for (const auto& c : commands) {
      const auto before = files_in(roomy);
      const Reply reply = bridge.invoke(c.name, c.args);
      wait_for_the_job(bridge);
      status_with_space[c.name] = reply.status;
      answer_with_space[c.name] = reply.body.substr(0, 300);
      if (reply.status == 200 && files_in(roomy) != before) writers.push_back(c);
    }
    EXPECT_EQ(bridge.terminate(), 0);
  }
  fs::remove_all(roomy);
  std::set<std::string> writer_names;
  for (const auto& c : writers) writer_names.insert(c.name);
  for (const char* expected : {"set_input_device", "save_snippets", "save_vocabulary", "accept_agreement",
                               "encryption_turn_on", "backup_set_schedule"})
    if (std::string(expected) != "encryption_turn_on" || keyring.unavailable().empty()) EXPECT_TRUE(writer_names.count(expected))
        << expected << " wrote no file with space: its arguments are not valid: " << answer_with_space[expected];

  // The full disk.
  const fs::path dir = disk / "data";
  seed(dir, disk / "backups");
  std::map<std::string, int> status_when_full;
  {
    test_support::BridgeProcess bridge(dir);
    test_support::EventStream events(bridge);
    disk.fill();
    for (const auto& c : writers) {
      SCOPED_TRACE(c.name + " " + c.args.substr(0, 200));
      const auto before = files_in(dir);
      const std::size_t events_before = events.events().size();
      const Reply reply = bridge.invoke(c.name, c.args);
      wait_for_the_job(bridge);
      status_when_full[c.name] = reply.status;
      std::cout << "[full disk] " << c.name << ": " << reply.status << " " << reply.body.substr(0, 160) << "\n";
      const auto after = files_in(dir);
      for (const auto& [name, _] : after) EXPECT_FALSE(is_temporary(name)) << name << " was left behind";
      const auto told = failures_told(events.settled(std::chrono::milliseconds(300)), events_before);
      for (const auto& text : told) {
        std::cout << "[full disk] " << c.name << " told: " << text << "\n";
        if (auto fault = fault_of(text)) ADD_FAILURE() << "its job's failure: " << *fault << ": " << text;
      }
      if (!told.empty()) EXPECT_EQ(changes(before, after), "") << "its job failed, yet files changed";
      if (reply.status == 200) continue;
      EXPECT_EQ(reply.status, 400) << reply.body;
      if (auto fault = fault_of(reply)) ADD_FAILURE() << *fault << ": " << reply.body.substr(0, 300);
      EXPECT_EQ(changes(before, after), "") << "refused with " << reply.body.substr(0, 300) << ", yet files changed";
    }
    EXPECT_EQ(bridge.terminate(), 0);
  }

  // The space back, the application again.
  disk.free_space();
  test_support::BridgeProcess bridge(dir);
  EXPECT_EQ(vx::json::parse(bridge.invoke("get_offline_lock").body).value("on", false), true);
  EXPECT_EQ(bridge.invoke("setup_needed").body, "false");
  EXPECT_NE(bridge.invoke("get_snippets").body.find("Be right back"), std::string::npos);
  for (const auto& c : writers) {
    if (status_when_full[c.name] == 200) continue;  // what it made on the full disk is there already
    const Reply reply = bridge.invoke(c.name, c.args);
    wait_for_the_job(bridge);
    EXPECT_EQ(reply.status, status_with_space[c.name]) << c.name << ": " << reply.body.substr(0, 300);
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

TEST(FullDiskCommands, TheCommandsNotRunAreCommandsOfTheTable) {
  command_table::CommandTable table;
  command_bodies::install_all(table);
  std::set<std::string> names;
  for (const auto& row : table.rows()) names.insert(row.name);
  for (const auto& [name, reason] : test_support::commands_not_run()) EXPECT_TRUE(names.count(name)) << name << " (" << reason << ")";
}

}  // namespace
