// A refusal names the cause that was there, and only that one. Each check below brings a fault of the drive or of
// the process on (a full disk of the test's own, one failed open of a store, no descriptor left) and reads the
// answers of real commands through the dispatch; the first row of each table is the same call with no fault.
//
// Once, the backup estimate on a failing drive told the person to quit "the other dictation app"; one failed
// open of a store (SQLite then opens the file for reading only) was answered as a folder that can only be read;
// and with every descriptor taken an update check said Offline Lock was on while it was off.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_bodies.hpp"
#include "common/descriptors.hpp"
#include "common/files.hpp"
#include "library/history_import.hpp"
#include "protection/data_lock.hpp"
#include "support/command_harness.hpp"
#include "support/failing_opens.hpp"
#include "support/full_disk.hpp"
#include "support/sentence_check.hpp"
#include "support/table_arguments.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Answer = window_shell::Answer;

const std::initializer_list<const char*> kRawWords = {"os error", "SQLite", "sqlite", "disk I/O", "No space",
                                                      "Too many open files"};

class RefusalCauses : public test_support::CommandHarnessOnPlainHistory {
 protected:
  // A folder with a task, a note and a prompt, every store made.
  void seed(const fs::path& dir) {
    fs::create_directories(dir);
    data_folder::set_data_dir_override(dir);
    for (const auto& [name, args] : std::vector<std::pair<std::string, vx::json>>{
             {"set_offline_lock", {{"on", false}}},
             {"task_create", {{"input", {{"title", "Pay the rent"}}}, {"tzOffsetMinutes", 0}}},
             {"create_note", {{"body", "tea at four"}}},
             {"get_prompt", {{"id", 1}}},
             {"conversation_list", vx::json::object()}}) {
      const auto answer = call(name, args);
      EXPECT_NE(answer.kind, Answer::Kind::Failure) << name << ": " << answer.failure;
    }
  }
  test_support::TempDir place;
};

// Every descriptor of the process taken, under a lowered limit, until the end of the scope.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &was_);
    rlimit lowered = was_;
    lowered.rlim_cur = std::min<rlim_t>(was_.rlim_cur, 1024);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }

 private:
  rlimit was_{};
  std::vector<int> taken_;
};

// The estimate on a full disk of its own, after one failed open of a store, and with no descriptor left: the
// drive's or the process's sentence, never the import's advice about another application.
TEST_F(RefusalCauses, TheBackupEstimateOnAFailingDriveNamesTheDrive) {
  test_support::FullDisk disk(8 << 20);
  const fs::path dir = disk.mounted() ? disk / "data" : place.path() / "data";
  seed(dir);
  struct Case {
    const char* fault;
    std::function<std::function<void()>()> begin;  // brings the fault on; what it gives back ends it
  };
  std::vector<Case> cases = {
      {"none", [] { return std::function<void()>([] {}); }},
      {"one failed open of a store",
       [&] {
         auto opens = std::make_shared<test_support::FailingOpens>(dir);
         return std::function<void()>([opens]() mutable { opens.reset(); });
       }},
      {"no descriptor left",
       [] {
         auto taken = std::make_shared<NoDescriptorsLeft>();
         return std::function<void()>([taken]() mutable { taken.reset(); });
       }},
  };
  if (disk.mounted())
    for (bool archive_made : {false, true})
      cases.push_back({archive_made ? "full disk, archive made" : "full disk, no archive yet", [&, archive_made] {
                         std::error_code ignored;
                         if (!archive_made) fs::remove_all(dir / "archive", ignored);
                         else call("backup_estimate");
                         disk.fill();
                         return std::function<void()>([&] { disk.free_space(); });
                       }});
  else
    std::cout << "[causes] no tmpfs of the test's own (" << disk.why_not_mounted() << "): no full disk here\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto end = c.begin();
    const Answer answer = call("backup_estimate");
    end();
    std::cout << "[causes] backup_estimate, " << c.fault << ": "
              << (answer.kind == Answer::Kind::Failure ? answer.failure : answer.value.dump()) << "\n";
    if (std::string(c.fault) == "none") {
      EXPECT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
      continue;
    }
    if (answer.kind != Answer::Kind::Failure) continue;  // the estimate read all it needed before the fault
    EXPECT_EQ(answer.failure.find("other dictation app"), std::string::npos) << answer.failure;
    if (auto problem = test_support::sentence_fault(answer.failure, kRawWords)) ADD_FAILURE() << *problem;
    EXPECT_EQ(call("backup_estimate").kind, Answer::Kind::Json) << "the next estimate did not go through";
  }
}

// Every command of the table, on a writable folder, with the first open for writing of a store failing once:
// never told that the data can only be read, and the same call after it answers as with no fault.
TEST_F(RefusalCauses, OneFailedOpenOfAStoreIsNeverAFolderThatCanOnlyBeRead) {
  const fs::path dir = place.path() / "data";
  seed(dir);
  int runs = 0, fired = 0, read_only = 0;
  for (const auto& c : test_support::commands_run_here(place.path() / "backups")) {
    if (c.name.starts_with("backup_") || c.name == "encryption_turn_on" || c.name.starts_with("reset")) continue;
    SCOPED_TRACE(c.name + " " + c.args.substr(0, 160));
    const vx::json args = vx::json::parse(c.args);
    std::optional<Answer> faulted;
    bool came = false;
    {
      test_support::FailingOpens opens(dir);
      faulted = call(c.name, args);
      came = opens.fired();
    }
    ++runs;
    if (!came) continue;
    ++fired;
    if (faulted->kind != Answer::Kind::Failure) continue;
    if (faulted->failure == vx::kReadOnlySentence) ++read_only;
    EXPECT_NE(faulted->failure, vx::kReadOnlySentence) << "one failed open was told as a folder that can only be read";
    const Answer again = call(c.name, args);
    EXPECT_NE(again.failure, vx::kReadOnlySentence) << "the next call was still refused as read-only";
  }
  std::cout << "[causes] one failed open: " << runs << " commands, the open failed in " << fired << ", "
            << read_only << " told read-only\n";
  EXPECT_GT(fired, 0) << "no command opened a store for writing: the check saw no fault";
}

// With every descriptor taken, an update check and a creation name that cause; Offline Lock, which is off, is
// never named. The first row, with descriptors to spare, reaches for the server (none listens) as always.
TEST_F(RefusalCauses, WithoutADescriptorAnUpdateCheckNeverBlamesOfflineLock) {
  seed(place.path() / "data");
  ::setenv("VOXMERE_UPDATE_URL", "http://127.0.0.1:9/manifest.json", 1);
  ::setenv("VOXMERE_UPDATE_PUBKEY", "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=", 1);
  struct Row {
    const char* state;
    bool starved;
    const char* reason;
  } const rows[] = {{"descriptors to spare", false, "could not reach the update server"},
                    {"no descriptor left", true, vx::kNoFilesLeftSentence}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    std::optional<NoDescriptorsLeft> taken;
    if (row.starved) taken.emplace();
    const Answer check = call("check_for_update", {{"auto", false}});
    const Answer task = call("task_create", {{"input", {{"title", "Water the plants"}}}, {"tzOffsetMinutes", 0}});
    taken.reset();
    ASSERT_EQ(check.kind, Answer::Kind::Json) << check.failure;
    std::cout << "[causes] check_for_update, " << row.state << ": " << check.value.dump() << "\n";
    EXPECT_EQ(check.value.value("reason", ""), row.reason);
    if (row.starved) EXPECT_EQ(task.failure, vx::kNoFilesLeftSentence);
    else EXPECT_NE(task.kind, Answer::Kind::Failure) << task.failure;
  }
  ::unsetenv("VOXMERE_UPDATE_URL");
  ::unsetenv("VOXMERE_UPDATE_PUBKEY");
}

// Every command of the table that reaches the network (every service address points at a closed port of this
// computer), with Offline Lock off: none names the lock, whether descriptors are to spare or none is left, and
// with none left a refusal is a finished sentence of its own cause. The row with the lock on shows that the
// check hears the lock where it is named.
TEST_F(RefusalCauses, WithoutADescriptorNoCommandBlamesOfflineLock) {
  seed(place.path() / "data");
  const std::string closed = "http://127.0.0.1:9";
  const std::vector<std::pair<const char*, std::string>> addresses = {
      {"VOXMERE_UPDATE_URL", closed + "/manifest.json"}, {"VOXMERE_CATALOGUE_SITE", closed},
      {"VOXMERE_MODELS_URL", closed}, {"VOXMERE_GROQ_URL", closed}, {"VOXMERE_OPENAI_URL", closed},
      {"VOXMERE_ANTHROPIC_URL", closed}};
  for (const auto& [name, value] : addresses) ::setenv(name, value.c_str(), 1);
  ::setenv("VOXMERE_UPDATE_PUBKEY", "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=", 1);
  const auto names_the_lock = [](const std::string& text) { return text.find("Offline Lock is on") != std::string::npos; };
  struct Row {
    const char* state;
    bool lock_on, starved;
  } const rows[] = {{"descriptors to spare", false, false},
                    {"Offline Lock on", true, false},
                    {"no descriptor left", false, true}};
  const auto commands = test_support::commands_on_the_network(place.path() / "backups");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.state);
    int named = 0, refused = 0;
    for (const auto& c : commands) {
      if (c.name.starts_with("backup_") || c.name.starts_with("reset") || c.name == "encryption_turn_on" ||
          c.name == "set_offline_lock")
        continue;
      SCOPED_TRACE(c.name + " " + c.args.substr(0, 160));
      call("set_offline_lock", {{"on", row.lock_on}});
      const std::size_t events_before = shell.events().size();
      std::optional<NoDescriptorsLeft> taken;
      if (row.starved) taken.emplace();
      const Answer answer = call(c.name, vx::json::parse(c.args));
      taken.reset();
      std::string said = answer.kind == Answer::Kind::Failure ? answer.failure : answer.value.dump();
      const auto events = shell.events();
      for (std::size_t i = events_before; i < events.size(); ++i) said += " " + events[i].text;
      named += names_the_lock(said);
      if (!row.lock_on) EXPECT_FALSE(names_the_lock(said)) << "Offline Lock is off: " << said;
      if (row.starved && answer.kind == Answer::Kind::Failure) {
        ++refused;
        if (auto problem = test_support::sentence_fault(answer.failure, kRawWords)) ADD_FAILURE() << *problem;
      }
    }
    std::cout << "[causes] " << row.state << ": " << commands.size() << " commands, " << named
              << " named Offline Lock, " << refused << " refused\n";
    if (row.lock_on) EXPECT_GT(named, 0) << "no command named the lock while it was on: the check hears nothing";
  }
  call("set_offline_lock", {{"on", false}});
  for (const auto& [name, value] : addresses) ::unsetenv(name);
  ::unsetenv("VOXMERE_UPDATE_PUBKEY");
}

}  // namespace
