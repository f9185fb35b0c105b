// Conversion of the protected databases: checked copies in both directions, interruptions at every stage of
// the switch (a killed process, a failed rename) put right by the next start, and writers from other
// connections during a conversion.
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/failure.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "crypto_fixtures.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/data_lock_text.hpp"
#include "support/kill_when_ready.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using crypto_fixtures::PhaseScope;
using data_lock::Phase;
using Key = std::optional<history_key::Key>;

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Conversion : public ::testing::Test {
 protected:
  void TearDown() override {
    data_lock::set_probes_for_test({});
    data_lock::set_state(data_lock::State{});
  }
  test_support::TempDir dir;
  fs::path db = dir / "voxmere-history.sqlite";
  history_key::Key key = history_key::Key::random();
};

TEST_F(Conversion, EncryptsAndDecryptsThroughACheckedCopy) {
  crypto_fixtures::make_database(db, 200, std::nullopt, /*wal=*/true);
  auto original = crypto_fixtures::print_of(db, std::nullopt);
  std::vector<std::string> steps;
  data_lock::rewrite(db, std::nullopt, key, {}, [&](std::string_view step) { steps.emplace_back(step); });
  EXPECT_EQ(steps, (std::vector<std::string>{"copying", "checking", "switching"}));
  EXPECT_FALSE(crypto_fixtures::plain_sqlite(db));
  EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(db, key), original));
  EXPECT_EQ(failure_of([&] { data_lock::open_with(db, std::nullopt); }),
            "Your history is locked: Voxmere cannot use its key right now. Open Voxmere to unlock it.");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
  {
    auto connection = data_lock::open_with(db, key);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(connection.get(), "PRAGMA journal_mode", -1, &s, nullptr);
    sqlite3_step(s);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), "delete");
    sqlite3_finalize(s);
  }

  data_lock::rewrite(db, key, std::nullopt, {}, {});
  EXPECT_TRUE(crypto_fixtures::plain_sqlite(db));
  EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(db, std::nullopt), original));
  EXPECT_EQ(crypto_fixtures::count_rows(db, std::nullopt, "notes_fts"), 200);
}

TEST_F(Conversion, FingerprintSeesEveryRowAndTheSchema) {
  crypto_fixtures::make_database(db, 3);
  auto before = crypto_fixtures::print_of(db, std::nullopt);
  EXPECT_EQ(before.back().label.rfind("schema:", 0), 0u);
  {
    auto connection = data_lock::open_with(db, std::nullopt);
    crypto_fixtures::run(connection.get(), "UPDATE \"odd \"\"name\" SET \"col \"\"x\" = 'quotes!'");
  }
  EXPECT_FALSE(data_lock::fingerprints_match(before, crypto_fixtures::print_of(db, std::nullopt)));
  auto nan = before;
  nan[0].total = std::nan("");
  EXPECT_FALSE(data_lock::fingerprints_match(nan, nan));
}

// Interrupts running work.
TEST_F(Conversion, StopsBetweenStepsLeavingTheOriginal) {
  crypto_fixtures::make_database(db, 10);
  std::string seen;
  EXPECT_EQ(failure_of([&] {
              data_lock::rewrite(db, std::nullopt, key, [&] { return seen == "copying"; },
                                 [&](std::string_view step) { seen = step; });
            }),
            "stopped");
  EXPECT_TRUE(crypto_fixtures::plain_sqlite(db));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
}

TEST_F(Conversion, AWriteBeforeTheSwitchLeavesTheOriginalWithIt) {
  crypto_fixtures::make_database(db, 10);
  auto writer = data_lock::open_with(db, std::nullopt);  // opened before the conversion, as a store keeps it
  data_lock::set_probes_for_test({[&](std::string_view stage) {
                                    if (stage == "switching")
                                      crypto_fixtures::run(writer.get(), "INSERT INTO notes(body) VALUES ('late')");
                                  },
                                  {}});
  EXPECT_EQ(failure_of([&] { data_lock::rewrite(db, std::nullopt, key, {}, {}); }),
            "The database was written to during the conversion, so nothing was changed. Try again.");
  EXPECT_TRUE(crypto_fixtures::plain_sqlite(db));
  EXPECT_EQ(crypto_fixtures::count_rows(db, std::nullopt), 11);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
}

// SQLite's own "database is locked" once reached the encryption panel as the conversion's failure.
TEST_F(Conversion, ADatabaseHeldByAnotherConnectionIsReportedAsASentence) {
  crypto_fixtures::make_database(db, 10);
  auto writer = data_lock::open_with(db, std::nullopt);
  crypto_fixtures::run(writer.get(), "BEGIN EXCLUSIVE");
  crypto_fixtures::run(writer.get(), "INSERT INTO notes(body) VALUES ('held')");
  testing::internal::CaptureStderr();
  EXPECT_EQ(failure_of([&] { data_lock::rewrite(db, std::nullopt, key, {}, {}); }), data_lock::kOtherWriterSentence);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[lock] opening a database: another connection held the database: database is locked\n");
  crypto_fixtures::run(writer.get(), "ROLLBACK");
  EXPECT_TRUE(crypto_fixtures::plain_sqlite(db));
  EXPECT_EQ(crypto_fixtures::count_rows(db, std::nullopt), 10);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
}

// A short write under way when the conversion comes to its database (a setting saved, a note edited a moment
// before) once made the conversion give up at once with the being-written sentence, and the person had to press
// again, while a write that began a moment later was waited for. The conversion waits its turn behind such a
// write, in both directions, and the write is kept; a stop asked for while it waits ends it as a stop.
TEST_F(Conversion, AConversionWaitsItsTurnBehindAShortWrite) {
  struct Case {
    const char* name;
    bool encrypting;
    bool stop_while_waiting;
  };
  for (const auto c : {Case{"encrypting", true, false}, Case{"decrypting", false, false},
                       Case{"encrypting, stopped while waiting", true, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(db);
    const Key from = c.encrypting ? Key() : Key(key), to = c.encrypting ? Key(key) : Key();
    crypto_fixtures::make_database(db, 10, from);
    auto writer = data_lock::open_with(db, from);
    crypto_fixtures::run(writer.get(), "BEGIN IMMEDIATE");
    crypto_fixtures::run(writer.get(), "INSERT INTO notes(body) VALUES ('saved a moment before')");
    std::atomic<bool> stop{false};
    std::thread finish([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (c.stop_while_waiting) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      crypto_fixtures::run(writer.get(), "COMMIT");
    });
    const std::string failure = failure_of([&] { data_lock::rewrite(db, from, to, [&] { return stop.load(); }, {}); });
    finish.join();
    writer.reset();
    const Key now = c.stop_while_waiting ? from : to;
    EXPECT_EQ(failure, c.stop_while_waiting ? data_lock::kStoppedSentence : "");
    EXPECT_EQ(crypto_fixtures::count_rows(db, now), 11);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
  }
}

// A write that begins while the copy is taken (its connection opened before the conversion, as a call's is): its
// commit once waited for the copy's read while the copy's next read waited for that commit, until one gave up,
// most often the conversion, with "Another part of Voxmere was writing…" (turning encryption off while a new
// recording window was saved, about one round in six). Now the write waits for the copy to be taken and is kept,
// and the conversion ends either done or saying that the database was written during it.
TEST_F(Conversion, AWriteThatBeginsDuringTheCopyIsKeptAndNeverStopsTheCopy) {
  for (bool encrypting : {true, false}) {
    SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
    fs::remove(db);
    const Key from = encrypting ? Key() : Key(key), to = encrypting ? Key(key) : Key();
    crypto_fixtures::make_database(db, 10, from);
    {
      // enough rows that taking the copy lasts a while
      auto filler = data_lock::open_with(db, from);
      crypto_fixtures::run(filler.get(),
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                           "INSERT INTO notes(body, score) SELECT hex(randomblob(600)), i FROM n");
    }
    auto writer = data_lock::open_with(db, from);
    std::atomic<int> committed{-1};
    std::thread write_thread;
    auto progress = [&](std::string_view step) {
      if (step != "copying" || write_thread.joinable()) return;
      write_thread = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        committed = sqlite3_exec(writer.get(),
                                 "BEGIN IMMEDIATE; INSERT INTO notes(body) VALUES ('during the copy'); COMMIT",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
      });
    };
    const std::string failure = failure_of([&] { data_lock::rewrite(db, from, to, {}, progress); });
    if (write_thread.joinable()) write_thread.join();
    writer.reset();
    EXPECT_EQ(committed, 1);
    EXPECT_TRUE(failure.empty() || failure == data_lock::kWrittenDuringSentence) << failure;
    EXPECT_EQ(crypto_fixtures::count_rows(db, failure.empty() ? to : from), 20011);
  }
}

// A writer that commits while the conversion is between its last check and the renames: its commit must end up
// in the database at the path, or it must fail; it may never succeed into the original that is then removed.
TEST_F(Conversion, AWriteDuringTheSwitchIsNeverLost) {
  for (bool encrypting : {true, false}) {
    SCOPED_TRACE(encrypting ? "encrypting" : "decrypting");
    fs::remove(db);
    Key from = encrypting ? Key() : Key(key), to = encrypting ? Key(key) : Key();
    crypto_fixtures::make_database(db, 10, from);
    auto writer = data_lock::open_with(db, from);
    sqlite3_busy_timeout(writer.get(), 3000);
    std::atomic<int> committed{-1};
    std::thread write_thread;
    data_lock::set_probes_for_test({[&](std::string_view stage) {
                                      if (stage != "checked") return;
                                      write_thread = std::thread([&] {
                                        committed = sqlite3_exec(writer.get(),
                                                                 "INSERT INTO notes(body) VALUES ('during')",
                                                                 nullptr, nullptr, nullptr) == SQLITE_OK;
                                      });
                                      std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                    },
                                    {}});
    data_lock::rewrite(db, from, to, {}, {});
    write_thread.join();
    data_lock::set_probes_for_test({});
    ASSERT_NE(committed, -1);
    EXPECT_EQ(crypto_fixtures::count_rows(db, to), committed ? 11 : 10) << "committed: " << committed;
    EXPECT_EQ(committed, 0);  // the writer waited for the switch and then found its file moved
  }
}

TEST_F(Conversion, FailedRenamesPutTheOriginalBack) {
  crypto_fixtures::make_database(db, 5);
  auto original = crypto_fixtures::print_of(db, std::nullopt);
  const auto denied = std::make_error_code(std::errc::permission_denied);
  struct Case {
    const char* failing_target;  // the rename whose target ends so fails
    std::string sentence;
  };
  const Case cases[] = {
      {".old", "Could not set the original aside (Voxmere is not allowed to use that file or folder.), so nothing was changed."},
      {".sqlite", "Could not put the converted copy in place (Voxmere is not allowed to use that file or folder.); the original is back "
                  "where it was."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_target);
    bool first = true;
    data_lock::set_probes_for_test(
        {{}, [&](const fs::path& from, const fs::path& to) -> std::optional<std::error_code> {
           // ".sqlite": only the copy's move into place fails, not the original's way back.
           bool hit = to.string().ends_with(c.failing_target) &&
                      (std::string_view(c.failing_target) != ".sqlite" || from.string().ends_with(".rewriting"));
           if (hit) first = false;
           return hit ? std::optional(denied) : std::nullopt;
         }});
    EXPECT_EQ(failure_of([&] { data_lock::rewrite(db, std::nullopt, key, {}, {}); }), c.sentence);
    EXPECT_FALSE(first);
    EXPECT_TRUE(crypto_fixtures::plain_sqlite(db));
    EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(db, std::nullopt), original));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
  }
}

TEST_F(Conversion, WhenEvenPuttingBackFailsThePathIsStuckUntilTheNextStart) {
  crypto_fixtures::make_database(db, 5);
  auto original = crypto_fixtures::print_of(db, std::nullopt);
  data_lock::set_probes_for_test(
      {{}, [&](const fs::path& from, const fs::path& to) -> std::optional<std::error_code> {
         if (to == db) return std::make_error_code(std::errc::io_error);
         return std::nullopt;
       }});
  EXPECT_EQ(failure_of([&] { data_lock::rewrite(db, std::nullopt, key, {}, {}); }),
            "Voxmere could not finish converting your history. Quit Voxmere and open it again: the original is put "
            "back.");
  data_lock::set_probes_for_test({});
  EXPECT_TRUE(data_lock::is_stuck(db));
  EXPECT_TRUE(data_lock::swap_pending({db}));
  EXPECT_EQ(failure_of([&] { data_lock::open(db); }),
            "Voxmere could not finish converting your history. Quit Voxmere and open it again: the original is put "
            "back.");
  EXPECT_FALSE(fs::exists(db));

  data_lock::begin({db}, {});  // what the next start does
  EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(db, std::nullopt), original));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"voxmere-history.sqlite"});
}

// Runs a conversion in a child process that is killed (exits at once, without any clean-up) when it reaches
// the stage, then lets `begin` put things right as the next start would.
void convert_and_kill_at(const fs::path& db, const Key& from, const Key& to, const std::string& stage) {
  pid_t child = fork();
  if (child == 0) {
    data_lock::set_probes_for_test({[stage](std::string_view reached) {
                                      if (reached == stage) _exit(0);
                                    },
                                    {}});
    try {
      data_lock::rewrite(db, from, to, {}, {});
    } catch (...) {
      _exit(2);
    }
    _exit(1);  // finished without reaching the stage
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not reach " << stage;
}

TEST_F(Conversion, EveryInterruptionIsPutRightAtTheNextStart) {
  struct Case {
    const char* stage;
    bool encrypting;
    bool converted_in_place;   // the database at the path is the converted copy afterwards
    bool unfinished_kept;      // an ".unfinished-" copy is kept
    bool old_left_for_the_key; // ".old" and ".swapped" wait for finish_cleanup
  };
  const Case cases[] = {
      {"switching", true, false, false, false},        {"checked", true, false, false, false},
      {"renamed-aside", true, false, false, false},    {"renamed-in-place", true, false, true, false},
      {"renamed-in-place", false, false, true, false}, {"swapped", true, true, false, true},
      {"swapped", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + (c.encrypting ? " encrypting" : " decrypting"));
    test_support::TempDir folder;
    fs::path path = folder / "voxmere-tasks.sqlite";
    Key from = c.encrypting ? Key() : Key(key), to = c.encrypting ? Key(key) : Key();
    crypto_fixtures::make_database(path, 20, from);
    auto original = crypto_fixtures::print_of(path, from);
    convert_and_kill_at(path, from, to, c.stage);

    bool encrypted = data_lock::begin({path}, {});
    Key now = c.converted_in_place ? to : from;
    EXPECT_EQ(encrypted, now.has_value());
    EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(path, now), original));
    auto names = names_in(folder.path());
    EXPECT_FALSE(std::count(names.begin(), names.end(), "voxmere-tasks.sqlite.rewriting"));
    auto unfinished = std::count_if(names.begin(), names.end(), [](const std::string& n) {
      return n.rfind("voxmere-tasks.sqlite.unfinished-", 0) == 0;
    });
    EXPECT_EQ(unfinished, c.unfinished_kept ? 1 : 0);
    if (c.unfinished_kept) {
      auto kept = std::find_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.rfind("voxmere-tasks.sqlite.unfinished-", 0) == 0; });
      EXPECT_TRUE(data_lock::fingerprints_match(crypto_fixtures::print_of(folder / *kept, to), original));
    }
    EXPECT_EQ(fs::exists(folder / "voxmere-tasks.sqlite.old"), c.old_left_for_the_key);
    EXPECT_EQ(fs::exists(folder / "voxmere-tasks.sqlite.swapped"), c.old_left_for_the_key);
    if (c.old_left_for_the_key) {
      PhaseScope ready(Phase::Ready, key);
      data_lock::finish_cleanup(path);
      EXPECT_FALSE(fs::exists(folder / "voxmere-tasks.sqlite.old"));
      EXPECT_FALSE(fs::exists(folder / "voxmere-tasks.sqlite.swapped"));
    }
    EXPECT_FALSE(data_lock::swap_pending({path}));
  }
}

// Another process in the middle of a write on the database: it has begun as a writer and changed a row, and
// holds its transaction open until it is killed. `synced` is SQLite's usual way, whose journal header reads as
// zeros until the commit; without it the header is written at once, so that a kill leaves a journal SQLite rolls
// back.
class MidWriteProcess {
 public:
  MidWriteProcess(const fs::path& path, const Key& key, bool synced) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      try {
        auto db = data_lock::open_with(path, key);
        auto run = [&](const char* sql) {
          if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) _exit(2);
        };
        if (!synced) run("PRAGMA synchronous = OFF");
        run("BEGIN IMMEDIATE");
        run("INSERT INTO notes(body, score) VALUES ('never committed', 0)");
        if (write(ready[1], "r", 1) != 1) _exit(3);
        for (;;) pause();
      } catch (...) {
        _exit(2);
      }
    }
    close(ready[1]);
    ready_ = ready[0];
  }
  ~MidWriteProcess() {
    if (pid_ > 0) kill_now();
    if (ready_ >= 0) close(ready_);
  }
  // Waits until the write is under way.
  bool ready() {
    pollfd line{ready_, POLLIN, 0};
    char byte = 0;
    return poll(&line, 1, 20000) > 0 && read(ready_, &byte, 1) == 1;
  }
  // SIGKILL in the middle of the write; true when that is how it ended.
  bool kill_now() {
    if (pid_ <= 0) return false;
    const bool killed = test_support::kill_and_reap(pid_);
    pid_ = -1;
    return killed;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
};

// A writer killed in the middle of its write leaves a journal beside the database. While the writer lives the
// conversion is refused, and it leaves what it had converted whole; once it is gone, whatever journal it left
// (one SQLite does not count as hot, or one it rolls back) stops nothing: the next run converts every database
// of the data folder, the uncommitted row is gone, and no journal is left behind.
TEST_F(Conversion, AKilledWriterLeavesNothingThatStopsTheNextRun) {
  struct Direction {
    const char* name;
    bool encrypting;
  };
  std::vector<std::string> stopped;  // the cases whose run after the kill did not finish, with its sentence
  for (const auto direction : {Direction{"encrypting", true}, Direction{"decrypting", false}}) {
    for (bool synced : {true, false}) {
      for (std::size_t written = 0; written < data_folder_privacy::lock_files(dir.path()).databases.size(); ++written) {
        test_support::TempDir folder;
        const data_lock::Files files = data_folder_privacy::lock_files(folder.path());
        const fs::path& target = files.databases[written];
        const std::string label = std::string(direction.name) + (synced ? ", synced writer on " : ", unsynced writer on ") +
                                  target.filename().string();
        SCOPED_TRACE(label);
        const Key from = direction.encrypting ? Key() : Key(key), to = direction.encrypting ? Key(key) : Key();
        for (const auto& db : files.databases) crypto_fixtures::make_database(db, 5, from);
        auto convert = [&] {
          return failure_of([&] {
            if (direction.encrypting) data_lock::encrypt_all(files, key, {}, {});
            else data_lock::decrypt_all(files, key, {}, {});
          });
        };

        MidWriteProcess writer(target, from, synced);
        ASSERT_TRUE(writer.ready());
        data_lock::set_probes_for_test({{}, {}, 200});  // the writer never ends: a short wait for it does
        EXPECT_EQ(convert(), data_lock::kBeingWrittenSentence);
        data_lock::set_probes_for_test({});
        ASSERT_TRUE(writer.kill_now());
        const std::string journal = crypto_fixtures::first_bytes(data_lock::sibling(target, "-journal"), 1);
        ASSERT_EQ(journal.size(), 1u) << "the killed writer left no journal";
        EXPECT_EQ(journal[0] != 0, !synced) << "the journal's header is not what the case is about";

        if (const std::string failure = convert(); !failure.empty()) {
          stopped.push_back(label + ": " + failure);
          continue;
        }
        const auto [encrypted, plain] = data_lock::tally(files);
        EXPECT_EQ(encrypted, to ? files.databases.size() : 0u);
        EXPECT_EQ(plain, to ? 0u : files.databases.size());
        for (const auto& db : files.databases) {
          EXPECT_EQ(crypto_fixtures::count_rows(db, to), 5) << db.filename();
          EXPECT_FALSE(fs::exists(data_lock::sibling(db, "-journal"))) << db.filename();
        }
      }
    }
  }
  EXPECT_EQ(stopped, std::vector<std::string>{});
}

TEST_F(Conversion, BeginDecidesTheStartingPhase) {
  crypto_fixtures::make_database(db, 1);
  EXPECT_FALSE(data_lock::begin({db, dir / "absent.sqlite"}, {dir / "snippets.json"}));
  EXPECT_EQ(data_lock::phase(), Phase::Plain);
  auto sealed = data_lock::seal_text(key, "[]");
  crypto_fixtures::write_file(dir / "snippets.json", std::string(sealed.begin(), sealed.end()));
  EXPECT_TRUE(data_lock::begin({db}, {dir / "snippets.json"}));
  EXPECT_EQ(data_lock::phase(), Phase::Loading);
}

TEST_F(Conversion, WholeSetsInBothDirections) {
  data_lock::Files files;
  files.databases = {dir / "a.sqlite", dir / "archive" / "b.sqlite", dir / "absent.sqlite", dir / "empty.sqlite"};
  files.side_files = {dir / "snippets.json", dir / "before-restore" / "latest" / "snippets.json",
                      dir / "vocabulary.txt"};
  files.spare = dir / "history-key.vxkey";
  crypto_fixtures::make_database(files.databases[0], 30);
  crypto_fixtures::make_database(files.databases[1], 40);
  crypto_fixtures::write_file(files.databases[3], "");
  crypto_fixtures::write_file(files.side_files[0], "[\"a\"]");
  crypto_fixtures::write_file(files.side_files[2], "word\n");
  EXPECT_EQ(data_lock::tally(files), std::make_pair(0u, 4u));

  std::vector<std::string> reports;
  auto progress = [&](unsigned index, unsigned total, std::string_view step) {
    reports.push_back(std::to_string(index) + "/" + std::to_string(total) + " " + std::string(step));
  };
  data_lock::encrypt_all(files, key, {}, progress);
  EXPECT_EQ(reports, (std::vector<std::string>{"1/5 copying", "1/5 checking", "1/5 switching", "2/5 copying",
                                               "2/5 checking", "2/5 switching", "4/5 copying", "5/5 copying"}));
  EXPECT_EQ(data_lock::tally(files), std::make_pair(4u, 0u));
  EXPECT_EQ(crypto_fixtures::first_bytes(files.databases[3], 1), "");  // an empty file is left for its first open

  // Running again over the same key goes through without change; another key is refused.
  data_lock::encrypt_all(files, key, {}, {});
  EXPECT_EQ(failure_of([&] { data_lock::encrypt_all(files, history_key::Key::random(), {}, {}); }),
            "A database is encrypted with a different key.");

  reports.clear();
  data_lock::decrypt_all(files, key, {}, progress);
  EXPECT_EQ(reports, (std::vector<std::string>{"1/5 copying", "2/5 copying", "3/5 copying", "3/5 checking",
                                               "3/5 switching", "4/5 copying", "4/5 checking", "4/5 switching"}));
  EXPECT_EQ(data_lock::tally(files), std::make_pair(0u, 4u));
  EXPECT_EQ(crypto_fixtures::count_rows(files.databases[1], std::nullopt), 40);
  EXPECT_EQ(crypto_fixtures::first_bytes(files.side_files[0], 100), "[\"a\"]");

  // A stop between databases leaves the set mixed, each file whole.
  EXPECT_EQ(failure_of([&] {
              int asked = 0;
              data_lock::encrypt_all(files, key, [&] { return ++asked > 4; }, {});
            }),
            "stopped");
  EXPECT_EQ(data_lock::tally(files), std::make_pair(1u, 3u));

  // An earlier conversion left unresolved refuses both directions.
  crypto_fixtures::write_file(data_lock::sibling(files.databases[0], ".old"), "x");
  EXPECT_EQ(failure_of([&] { data_lock::encrypt_all(files, key, {}, {}); }),
            "An earlier conversion has not been put right yet. Quit Voxmere and open it again, then try once more.");
  EXPECT_EQ(failure_of([&] { data_lock::decrypt_all(files, key, {}, {}); }),
            "An earlier conversion has not been put right yet. Quit Voxmere and open it again, then try once more.");
}

TEST_F(Conversion, OpenersAreRefusedWhileTheirDatabaseIsConverted) {
  crypto_fixtures::make_database(db, 3);
  std::string during;
  data_lock::set_probes_for_test({[&](std::string_view stage) {
                                    if (stage == "switching") during = failure_of([&] { data_lock::open(db); });
                                  },
                                  {}});
  data_lock::rewrite(db, std::nullopt, key, {}, {});
  EXPECT_EQ(during, "Voxmere is converting your history. It takes about a minute; try again then.");
  EXPECT_FALSE(data_lock::being_rewritten(db));
}

TEST_F(Conversion, CompactKeepsTheKeyAndTheRows) {
  PhaseScope ready(Phase::Ready, key);
  crypto_fixtures::make_database(db, 50, key);
  {
    auto connection = data_lock::open_with(db, key);
    crypto_fixtures::run(connection.get(), "DELETE FROM notes WHERE id > 10");
  }
  data_lock::compact(db);
  EXPECT_EQ(data_lock::CONVERTING.load(), 0u);
  EXPECT_EQ(crypto_fixtures::count_rows(db, key), 10);
  EXPECT_FALSE(crypto_fixtures::plain_sqlite(db));
}

class LockedFiles : public Conversion {
 protected:
  void SetUp() override {
    files.databases = {dir / "voxmere-history.sqlite", dir / "voxmere-prompts.sqlite", dir / "voxmere-tasks.sqlite"};
    files.side_files = {dir / "snippets.json", dir / "vocabulary.txt"};
    files.spare = dir / "history-key.vxkey";
    crypto_fixtures::make_database(files.databases[0], 5, key);
    crypto_fixtures::make_database(files.databases[1], 5);  // left plain by a stopped run
    auto sealed = data_lock::seal_text(key, "[]");
    crypto_fixtures::write_file(files.side_files[0], std::string(sealed.begin(), sealed.end()));
    history_key::save_wrapped(files.spare, key, kPassphrase, kQuick);
  }
  const std::string kPassphrase = backup_passphrase::generate();
  const std::string kOther = backup_passphrase::generate();
  static constexpr backup_crypto::KeySettings kQuick{64, 1, 1};
  data_lock::Files files;
};

TEST_F(LockedFiles, UnlockWithTheSparesPassphrase) {
  EXPECT_EQ(failure_of([&] { data_lock::unlock_with(files, kOther); }),
            "That is not the passphrase. It is the one your backups are locked with.");
  EXPECT_TRUE(data_lock::unlock_with(files, kPassphrase) == key);

  // A spare that holds another key does not fit this history.
  history_key::save_wrapped(files.spare, history_key::Key::random(), kPassphrase, kQuick);
  EXPECT_EQ(failure_of([&] { data_lock::unlock_with(files, kPassphrase); }),
            "The spare copy does not open this history. Import your latest backup on the Import page instead.");
  fs::remove(files.spare);
  EXPECT_EQ(failure_of([&] { data_lock::unlock_with(files, kPassphrase); }),
            "The spare copy of the key is not on this computer, so the passphrase cannot unlock it. Import your "
            "latest backup on the Import page instead.");
}

TEST_F(LockedFiles, SetAsideMovesOnlyTheLockedFiles) {
  PhaseScope absent(Phase::Absent);
  crypto_fixtures::write_file(data_lock::sibling(files.databases[0], "-wal"), "log of the moved database");
  auto folder = data_lock::set_aside(files, dir.path(), "2026-12-21 10-00-00");
  EXPECT_EQ(folder, dir / "locked-history-2026-12-21 10-00-00");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"00-voxmere-history.sqlite", "00-voxmere-history.sqlite-wal",
                                                        "01-snippets.json", "02-history-key.vxkey"}));
  EXPECT_EQ(data_lock::phase(), Phase::Plain);
  EXPECT_TRUE(fs::exists(files.databases[1]));
  EXPECT_FALSE(fs::exists(data_lock::sibling(files.databases[0], "-wal")));

  EXPECT_EQ(failure_of([&] { data_lock::set_aside(files, dir.path(), "2026-12-21 10-00-00"); }),
            "There is nothing encrypted to set aside.");
  crypto_fixtures::make_database(files.databases[2], 1, key);
  EXPECT_EQ(data_lock::set_aside(files, dir.path(), "2026-12-21 10-00-00"),
            dir / "locked-history-2026-12-21 10-00-00 (2)");
}

TEST_F(LockedFiles, TheSpareFollowsThePassphrase) {
  EXPECT_FALSE(data_lock::spare_follows(files.spare, kOther, kQuick));  // not Ready
  PhaseScope ready(Phase::Ready, key);
  EXPECT_FALSE(data_lock::spare_follows(files.spare, kPassphrase, kQuick));
  EXPECT_TRUE(data_lock::spare_follows(files.spare, kOther, kQuick));
  EXPECT_TRUE(history_key::load_wrapped(files.spare, kOther) == key);
}

}  // namespace
