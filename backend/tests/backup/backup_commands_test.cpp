// The backup file commands through the real command table: the size estimate and inspection, with the bad
// input a page or a person can send.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <ctime>

#include <fstream>
#include <thread>

#include "backup/backup_run.hpp"
#include "backup/backup_sets.hpp"
#include "backup/base/backup_run_lock.hpp"

#include "backup/backup_data.hpp"
#include "backup/backup_secret.hpp"
#include "platform/data_folder.hpp"
#include "platform/keychain.hpp"
#include "support/command_harness.hpp"
#include "support/special_files.hpp"

namespace {

namespace fs = std::filesystem;

class BackupCommands : public test_support::CommandHarnessWithData {};

TEST_F(BackupCommands, EstimateOfAFreshFolderCreatesOnlyTheLibraryId) {
  auto answer = call("backup_estimate");
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  ASSERT_TRUE(answer.in_order);
  EXPECT_EQ(answer.in_order->dump(),
            R"({"historyRows":0,"archiveRows":0,"notes":0,"prompts":0,"audioBytes":0,"tasks":0,"conversations":0})");
  // Counting must not create a store: a missing database counts as zero and stays missing.
  for (const char* file : {"voxmere-prompts.sqlite", "voxmere-tasks.sqlite", "voxmere-assistant.sqlite"})
    EXPECT_FALSE(fs::exists(dir / file)) << file;
  std::ifstream id_file(dir / "library-id");
  std::string id((std::istreambuf_iterator<char>(id_file)), {});
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  call("backup_estimate");
  std::ifstream again(dir / "library-id");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), id);
}

TEST_F(BackupCommands, LibraryIdForms) {
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {{"00112233445566778899AABBCCDDEEFF\n", true},
               {std::string(31, 'a'), false},
               {std::string(33, 'a'), false},
               {std::string(31, 'a') + "g", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    { std::ofstream(dir / "library-id") << c.content; }
    auto id = backup_data::library_id(dir.path());
    std::ifstream file(dir / "library-id");
    std::string now((std::istreambuf_iterator<char>(file)), {});
    // A usable file is left byte for byte as it was, here with capitals and a newline, while the
    // id itself reads as lower-case hex. A text of the wrong length or with a letter past f is
    // replaced, so the content differs.
    EXPECT_EQ(now == c.content, c.kept);
    if (c.kept) EXPECT_EQ(backup_data::hex(id), "00112233445566778899aabbccddeeff");
  }
}

// A fresh data folder asked for its id from several threads at once (the Backup screen's estimate and the backup
// it starts): every caller gets the one id that the file keeps.
TEST_F(BackupCommands, LibraryIdIsMadeOnceWhenAskedForAtOnce) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Each round starts without the file, so the eight callers race to make it.
    fs::remove(dir / "library-id");
    std::vector<std::string> seen(8);
    std::vector<std::thread> askers;
    for (auto& answer : seen)
      askers.emplace_back([&] {
        // An exception leaving a thread would end the whole test program. Its text is stored as
        // the answer instead and then fails the comparison with the kept id.
        try {
          answer = backup_data::hex(backup_data::library_id(dir.path()));
        } catch (const std::exception& e) {
          answer = e.what();
        }
      });
    for (auto& asker : askers) asker.join();
    std::ifstream file(dir / "library-id");
    const std::string kept((std::istreambuf_iterator<char>(file)), {});
    ASSERT_EQ(kept.size(), 32u);
    for (const auto& answer : seen) ASSERT_EQ(answer, kept);
  }
}

TEST_F(BackupCommands, InspectionRefusesWhatIsNoBackupFile) {
  EXPECT_EQ(call("backup_inspect_file", vx::json::object()).kind, window_shell::Answer::Kind::Failure);
  ASSERT_TRUE(test_support::make_special(dir / "pipe.vxbackup", test_support::Special::Fifo));
  std::ofstream(dir / "words.txt") << std::string(200, 'w');
  struct Case {
    fs::path path;
    std::string sentence;
  } cases[] = {
      {dir.path(), "The backup could not be read or written, because that is not a file."},
      {dir / "pipe.vxbackup", "The backup could not be read or written, because that is not a file."},
      {dir / "words.txt", "This is not a Voxmere backup."},
  };
  // Inspection must leave nothing behind, so the entries are counted once the test's own files are
  // in place.
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Opening a pipe that nobody writes to can block without end. The call runs on another thread
    // so that a wait of five seconds can notice it.
    std::future<window_shell::Answer> pending = std::async(std::launch::async, [&] {
      return call("backup_inspect_file", {{"path", c.path.string()}, {"passphrase", nullptr}});
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "blocked";
    auto answer = pending.get();
    ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Failure);
    EXPECT_EQ(answer.failure, c.sentence);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
}

class BackupStart : public BackupCommands {
 protected:
  // Leaves the events that open and close a job, in the order they came; progress and state
  // changes would upset the counts that the tests make.
  std::vector<memory_shell::Event> job_events() {
    std::vector<memory_shell::Event> out;
    for (const auto& e : shell.events())
      if (e.name.starts_with("backup-") && e.name != "backup-progress" && e.name != "backup-state-changed")
        out.push_back(e);
    return out;
  }
  // Waits for the job's closing event and for the lock to be let go.
  std::vector<memory_shell::Event> finished_job() {
    // Polls at most 1000 times with 20 ms between, about 20 seconds, then hands back what there
    // is, so a stuck job shows up in the caller's checks.
    for (int i = 0; i < 1000; ++i) {
      auto events = job_events();
      // Both conditions are needed: the closing event may come while the lock is still held, and a
      // new start would then be refused.
      if (!events.empty() && events.back().name != "backup-started" && !backup_run::running_job()) return events;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return job_events();
  }
  // A complete request that is accepted as it stands; tests overwrite single keys to make a bad
  // one.
  vx::json request(const fs::path& folder) {
    return {{"folder", folder.string()}, {"includeAudio", true}, {"isSetup", true}};
  }
};

TEST_F(BackupStart, ABackupByHandFromStartToFinish) {
  test_support::TempDir folder;
  auto answer = call("backup_start", request(folder.path()));
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  auto events = finished_job();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "backup-started");
  EXPECT_EQ(events[0].payload, (vx::json{{"scheduled", false}}));
  ASSERT_EQ(events[1].name, "backup-finished") << events[1].payload.dump();
  EXPECT_EQ(events[1].payload["kind"], "base");
  EXPECT_EQ(events[1].payload["keepError"], nullptr);
  // The summary's keys in their order, then the job's own.
  EXPECT_EQ(events[1].text.rfind(R"({"path":)", 0), 0u) << events[1].text;
  EXPECT_NE(events[1].text.find(R"("upto":{"historyId":0,"archiveRowid":0,"notesId":0},"notices":[],"scheduled":false,"pruned":{"files":0,"bytes":0},"keepError":null})"),
            std::string::npos)
      << events[1].text;
  // The folder's listing keeps the keys of a listed file in their order, as the bytes of the answer show.
  const std::string listed = call("backup_list", {{"folder", folder.path().string()}}).json_text(false);
  const std::string name = events[1].payload["name"];
  // The expected start is put together from the finished event, so list and event must agree on
  // path, name and size. The modified time that follows is left unchecked.
  EXPECT_EQ(listed.rfind(R"([{"path":)" + vx::json(events[1].payload["path"]).dump() + R"(,"name":")" + name +
                             R"(","bytes":)" + std::to_string(events[1].payload["bytes"].get<std::uint64_t>()) +
                             R"(,"modifiedUnix":)",
                         0),
            0u)
      << listed;
  EXPECT_NE(listed.find(R"(,"createdUnix":)" + std::to_string(events[1].payload["createdUnix"].get<std::int64_t>()) +
                        R"(,"protected":false,"setId":")" + events[1].payload["setId"].get<std::string>() + R"("}])"),
            std::string::npos)
      << listed;
  EXPECT_TRUE(fs::exists(events[1].payload["path"].get<std::string>()));
  auto prefs = call("backup_get_prefs").value;
  // A finished job by hand has stored the choices; the next test shows that a failed one does not.
  EXPECT_EQ(prefs["configured"], true);
  EXPECT_EQ(prefs["protected"], false);
  auto status = call("backup_status").value;
  EXPECT_EQ(status["sets"], 1);
  EXPECT_EQ(status["failures"], 0);
}

TEST_F(BackupStart, AFolderThatIsAFileFailsTheJobAndChangesNoChoice) {
  std::ofstream(dir / "a-file") << "x";
  const auto prefs_before = call("backup_get_prefs").value;
  // The start itself is accepted; the job finds the bad folder and tells of it through an event.
  // The failure is counted in the status, while the preferences stay as they were.
  ASSERT_EQ(call("backup_start", request(dir / "a-file")).kind, window_shell::Answer::Kind::Json);
  auto events = finished_job();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(events[1].name, "backup-failed");
  EXPECT_EQ(events[1].payload["message"],
            "\"" + (dir / "a-file").string() + "\" is a file, not a folder. Choose a folder for the backups.");
  EXPECT_EQ(events[1].payload["cancelled"], false);
  EXPECT_EQ(call("backup_get_prefs").value, prefs_before);
  EXPECT_EQ(call("backup_status").value["failures"], 1);
}

TEST_F(BackupStart, BadRequestsAreRefusedWithASentence) {
  test_support::TempDir folder;
  // Builds a new request on each call, so one bad value does not carry over to the next.
  auto with = [&](const char* key, vx::json value) {
    auto r = request(folder.path());
    r[key] = value;
    return r;
  };
  EXPECT_EQ(call("backup_start", with("includeAudio", "yes")).kind, window_shell::Answer::Kind::Failure);
  auto weak = call("backup_start", with("passphrase", "abc"));
  EXPECT_EQ(weak.failure, "That passphrase is not strong enough. Choose a stronger one, or let Voxmere generate one.");
  // Asking for the remembered passphrase does not excuse a weak one sent along with it.
  auto weak_kept = with("passphrase", "abc");
  weak_kept["useRemembered"] = true;
  EXPECT_EQ(call("backup_start", weak_kept).failure, weak.failure);
  // The refusal comes before a job begins, so there is no event and no preference file.
  EXPECT_TRUE(job_events().empty());
  EXPECT_FALSE(fs::exists(dir / "backup-prefs.json"));
}

TEST_F(BackupStart, RacingStartsMakeOneJob) {
  test_support::TempDir folder;
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> threads;
  // Eight threads with 125 calls each make 1000 starts. An answer that is neither a start nor the
  // known refusal is counted nowhere, so the sum below would fall short.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 125; ++i) {
        auto answer = call("backup_start", request(folder.path()));
        if (answer.kind == window_shell::Answer::Kind::Json) ++started;
        else if (answer.failure == "A backup or a restore is already running.") ++refused;
      }
    });
  for (auto& t : threads) t.join();
  // A job may still be running after the last call returns; its events must be in before they are
  // counted.
  finished_job();
  int jobs = 0;
  for (const auto& e : job_events()) jobs += e.name == "backup-started";
  EXPECT_EQ(jobs, started.load());
  EXPECT_EQ(started + refused, 1000);
  EXPECT_GE(started.load(), 1);
  // Each job that started ran alone: its started event is followed by its own ending before the next begins.
  std::string previous;
  for (const auto& e : job_events()) {
    if (e.name == "backup-started") EXPECT_NE(previous, "backup-started");
    previous = e.name;
  }
}

}  // namespace

namespace {

// The scheduler's step on the memory shell, with its own clock, power reading and dictation flags.
class BackupTick : public BackupStart {
 protected:
  // The clock and the time of the last try are shared by the whole program. A test's clock may
  // refer to that test's own variables, so leaving it set would let a later tick read variables
  // that are gone.
  void TearDown() override {
    backup_run::SCHEDULER_CLOCK = [] { return std::int64_t(std::time(nullptr)); };
    backup_sets::LAST_SCHEDULED_ATTEMPT = 0;
    BackupStart::TearDown();
  }
  void schedule_daily(const fs::path& folder) {
    backup_run::update_prefs(dir.path(), [&](backup_run::Prefs& p) {
      p.configured = true;
      p.folder = folder;
      p.is_protected = false;
      p.schedule = backup_run::Schedule::Daily;
      p.automatic_style = backup_run::AutomaticStyle::Updates;
    });
  }
  int state_changes() {
    int n = 0;
    for (const auto& e : shell.events()) n += e.name == "backup-state-changed";
    return n;
  }
};

TEST_F(BackupTick, RefusesRunsAndWaits) {
  backup_sets::LAST_SCHEDULED_ATTEMPT = 0;
  backup_run::SCHEDULER_CLOCK = [] { return std::int64_t(2'000'000'000); };
  // This folder is not created, so the tick counts a failure and sends one state change without
  // starting a job; the empty job list further down covers this tick as well.
  schedule_daily(dir / "not-there");
  backup_run::backup_scheduler_tick(shell, "1.0.4");
  EXPECT_EQ(state_changes(), 1);
  auto state = backup_sets::read_state(dir.path());
  EXPECT_EQ(state.failures, 1u);
  EXPECT_EQ(state.last_error, "The backup folder could not be found. It may be on a drive that is not connected.");

  test_support::TempDir folder;
  schedule_daily(folder.path());
  backup_sets::write_state(dir.path(), {});
  power::Reading low{true, 39, false};
  shell.memory_power().set_reading(low);
  backup_run::backup_scheduler_tick(shell, "1.0.4");
  EXPECT_TRUE(job_events().empty());  // waits on a low battery, records nothing
  // One step up from 39 is enough: 40 no longer counts as low.
  shell.memory_power().set_reading(power::Reading{true, 40, false});
  backup_run::backup_scheduler_tick(shell, "1.0.4");
  // Read without waiting, so the test relies on the tick having run its job to the end before it
  // returned.
  auto events = job_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload["scheduled"], true);
  EXPECT_EQ(events[1].name, "backup-finished");
  // One from the tick that failed and one from the run; the wait on the battery added none.
  EXPECT_EQ(state_changes(), 2);
  EXPECT_EQ(backup_sets::read_state(dir.path()).failures, 0u);
  // Not due again for 23 hours, and never within an hour of the last try.
  backup_run::backup_scheduler_tick(shell, "1.0.4");
  EXPECT_EQ(job_events().size(), 2u);
}

// A tmpfs of the test's own over `target`, which it can turn read-only; undone when it goes.
class OwnTmpfs {
 public:
  explicit OwnTmpfs(const fs::path& target) : target_(target) {
    // mount needs the target folder to exist. A refused mount is only noted, so the test can skip
    // itself.
    fs::create_directories(target);
    mounted_ = ::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=32m,mode=0700") == 0;
  }
  ~OwnTmpfs() {
    // Detaching lets the mount go even while a file in it is still open.
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() { return ::mount("none", target_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  fs::path target_;
  bool mounted_ = false;
};

// A scheduled locked backup from a data folder that turned read-only, with the scheduler's clock run on for five
// hours a minute at a time: the run's record, which the folder cannot keep, holds for the session, so one backup
// runs as the daily schedule says (not one an hour), and keepSets drops the older sets as it says.
TEST_F(BackupTick, AFolderTurnedReadOnlyKeepsTheScheduleAndKeepSets) {
  test_support::TempDir place;
  const fs::path data = place / "data";
  // Declared after place, so it is unmounted before place is destroyed.
  OwnTmpfs drive(data);
  if (!drive.mounted()) GTEST_SKIP() << "the test cannot mount here (" << std::strerror(errno) << "); only root may";
  // Puts the keychain client and the data folder back however the test ends, including a failed
  // ASSERT, which returns early. Being declared after drive, it runs before the unmount.
  struct Restore {
    fs::path dir;
    ~Restore() {
      keychain::set_client(nullptr);
      data_folder::set_data_dir_override(dir);
    }
  } restore{dir.path()};
  data_folder::set_data_dir_override(data);
  // Keeps the remembered passphrase in memory and out of the user's real keychain.
  keychain::set_client(std::make_shared<keychain::MemoryClient>());
  test_support::TempDir backups;
  const auto prefs = [&](std::uint8_t keep) {
    backup_run::update_prefs(data, [&](backup_run::Prefs& p) {
      p.configured = true;
      p.folder = backups.path();
      p.is_protected = true;
      p.schedule = backup_run::Schedule::Daily;
      p.automatic_style = backup_run::AutomaticStyle::Complete;
      p.keep_sets = keep;
    });
  };
  prefs(5);
  backup_secret::remember_passphrase(data, "Quiet-Lantern-orbits-7-meadows-Harbour-4417");
  const std::int64_t start = std::time(nullptr);
  // Makes a daily backup due: the last success goes back 172800 seconds, two days, and the time of
  // the last try is cleared so the one-hour pause does not hold the tick back. It writes the
  // state, so it must run while the folder can still be written.
  const auto last_success_days_back = [&] {
    backup_sets::update_state<bool>(data, [&](backup_sets::State& state) {
      state.last_success_unix = start - 2 * 86400;
      return true;
    });
    backup_sets::LAST_SCHEDULED_ATTEMPT = 0;
  };
  const auto scheduled_runs = [&] {
    int runs = 0;
    for (const auto& e : job_events()) runs += e.name == "backup-started";
    return runs;
  };
  const auto backup_files = [&] {
    int files = 0;
    for (const auto& item : fs::directory_iterator(backups.path())) files += item.path().extension() == ".vxbackup";
    return files;
  };
  // Three sets made while the folder could be written.
  backup_run::SCHEDULER_CLOCK = [&] { return start; };
  for (int set = 0; set < 3; ++set) {
    last_success_days_back();
    backup_run::backup_scheduler_tick(shell, "1.0.4");
    ASSERT_EQ(finished_job().back().name, "backup-finished") << finished_job().back().text;
  }
  ASSERT_EQ(backup_files(), 3);
  // This and the reset below have to come before the remount; afterwards the folder could not take
  // them.
  prefs(2);
  last_success_days_back();
  ASSERT_TRUE(drive.make_read_only()) << std::strerror(errno);
  ASSERT_TRUE(data_folder::can_only_be_read(data));

  const int runs_before = scheduled_runs();
  std::int64_t now = start;
  backup_run::SCHEDULER_CLOCK = [&] { return now; };
  // Five hours in steps of 60 seconds, both ends included, make 301 ticks. Waiting after each one
  // keeps the next tick from meeting a job that still holds the lock.
  for (; now <= start + 5 * 3600; now += 60) {
    backup_run::backup_scheduler_tick(shell, "1.0.4");
    finished_job();
  }
  EXPECT_EQ(scheduled_runs() - runs_before, 1) << "a daily schedule ran more than once in five hours";
  const auto events = job_events();
  ASSERT_EQ(events.back().name, "backup-finished") << events.back().text;
  // Three old complete sets and the new one make four; keeping two drops two.
  EXPECT_EQ(events.back().payload["pruned"]["files"], 2) << events.back().text;
  EXPECT_EQ(backup_files(), 2) << "keepSets 2 was not applied";
  // The folder still holds the time from two days back, so a later one can only come from the
  // record held for the session.
  const auto state = backup_sets::read_state(data);
  ASSERT_TRUE(state.last_success_unix);
  EXPECT_GE(*state.last_success_unix, start) << "the status shows the last success days back";
}

TEST_F(BackupTick, AFolderThatIsAFileIsToldSo) {
  backup_run::SCHEDULER_CLOCK = [] { return std::int64_t(2'000'000'000); };
  std::ofstream(dir / "a-file") << "x";
  schedule_daily(dir / "a-file");
  backup_run::backup_scheduler_tick(shell, "1.0.4");
  // Unlike a start by hand, the tick refuses the folder before any job begins, so no started or
  // failed event appears and the state alone carries the sentence.
  EXPECT_TRUE(job_events().empty());
  const auto state = backup_sets::read_state(dir.path());
  EXPECT_EQ(state.failures, 1u);
  EXPECT_EQ(state.last_error, "\"" + (dir / "a-file").string() +
                                  "\" is a file, not a folder. Choose a folder for automatic backups under Change "
                                  "settings.");
}

}  // namespace

namespace {

vx::json restore_request(std::vector<std::string> paths) {
  return {{"paths", paths}, {"history", true}, {"notes", true}, {"prompts", true},
          {"words", true},  {"audio", true},   {"tasks", true}};
}

// The restore command's refusals, and one restore through it to its closing event with the lock let go.
TEST_F(BackupStart, RestoreStartRefusesAndRuns) {
  EXPECT_EQ(call("backup_restore_start", restore_request({})).failure, "Choose a backup file to import.");
  EXPECT_EQ(call("backup_restore_start", vx::json{{"paths", {"x"}}}).kind, window_shell::Answer::Kind::Failure);
  {
    // A held backup lock refuses a restore too, since both kinds of job share it. It is let go at
    // the end of this block; the restore below could not start otherwise.
    auto held = backup_run::JobLock::take(backup_run::JobKind::Backup);
    ASSERT_TRUE(held);
    EXPECT_EQ(call("backup_restore_start", restore_request({"/nowhere.vxbackup"})).failure,
              "A backup or a restore is already running.");
  }
  // The name ends like a backup's, so the refusal must come from the content.
  const fs::path text = dir / "words.vxbackup";
  { std::ofstream(text) << "not a backup at all"; }
  auto answer = call("backup_restore_start", restore_request({text.string()}));
  ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
  std::optional<memory_shell::Event> closing;
  // Waits up to 500 times 20 ms, about 10 seconds, for both the closing event and the lock, as the
  // event may come first.
  for (int i = 0; i < 500 && (!closing || backup_run::running_job()); ++i) {
    for (const auto& e : shell.events())
      if (e.name == "restore-failed" || e.name == "restore-finished") closing = e;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->name, "restore-failed");
  EXPECT_EQ(closing->text,
            R"({"message":"This is not a Voxmere backup.","cancelled":false,"wrongPassphrase":false,"started":false})");
  EXPECT_FALSE(backup_run::running_job());
}

}  // namespace
