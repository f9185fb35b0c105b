// Writing backup files over real stores: the round trip, what each store becomes, the name search, a stop, an
// empty passphrase, a rename that fails a few times, a full disk, and inspection of the sets that come of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "backup/backup_run_create.hpp"
#include "backup/backup_run_files.hpp"
#include "backup/backup_run_inspect.hpp"
#include "backup/backup_run_keys.hpp"
#include "platform/system_facts.hpp"
#include "backup/backup_sets.hpp"
#include "backup/backup_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using backup_crypto::BackupError;
using backup_data::Counts;
using Kind = BackupError::Kind;

struct Sample {
  std::vector<backup_data::Item> items;
  backup_data::Verified verified;
};

Sample read_back(const fs::path& path, std::optional<std::string_view> passphrase) {
  Sample sample;
  sample.verified = backup_data::read_items_upto(backup_run::open_unlocked(path, passphrase),
                                                 [&](backup_data::Item&& item) { sample.items.push_back(std::move(item)); });
  return sample;
}

template <typename T>
std::vector<T> all_of(const Sample& sample) {
  std::vector<T> out;
  for (const auto& item : sample.items)
    if (auto p = std::get_if<T>(&item)) out.push_back(*p);
  return out;
}

class BackupCreate : public backup_fixture::DataFolder {
 protected:
  backup_run::BackupSummary back_up(backup_run::BackupPlan plan = {}) {
    plan.settings = backup_fixture::kQuick;
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    return backup_run::create_backup(backups.path(), stores, "1.0.4", plan, cancel, [&](auto done, auto total) {
      reports.emplace_back(done, total);
    });
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backups.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::atomic<std::uint8_t> cancel{0};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

TEST_F(BackupCreate, RoundTripOfEveryStorePlainAndLocked) {
  fill_everything();
  for (std::optional<std::string> passphrase : {std::optional<std::string>(), std::optional<std::string>("correct horse")}) {
    SCOPED_TRACE(passphrase ? "locked" : "plain");
    auto summary = back_up({.passphrase = passphrase});
    auto sample = read_back(summary.path, passphrase);
    EXPECT_EQ(sample.verified.counts, summary.counts);
    EXPECT_EQ(summary.is_protected, passphrase.has_value());
    EXPECT_EQ(summary.kind, "base");
    EXPECT_EQ(summary.bytes, fs::file_size(summary.path));

    const Counts& c = summary.counts;
    EXPECT_EQ(c.history, 4u);  // the deleted row stays behind
    EXPECT_EQ(c.history_audio, 3u);  // blob, text and the empty blob
    EXPECT_EQ(c.audio_bytes, 5u + 10u + 0u + 2u + 2u);
    EXPECT_EQ(c.archive, 2u);
    EXPECT_EQ(c.archive_audio, 1u);
    EXPECT_EQ(c.notes, 2u);
    EXPECT_EQ(c.notes_audio, 1u);
    EXPECT_EQ(c.images, 1u);  // shared once, the renamed one never
    EXPECT_EQ(c.snippets, 2u);
    EXPECT_EQ(c.vocabulary, 3u);  // blank lines dropped, the duplicate kept
    EXPECT_EQ(c.task_categories, 3u);
    EXPECT_EQ(c.goals, 1u);
    EXPECT_EQ(c.tasks, 3u);
    EXPECT_EQ(c.reminders, 1u);
    EXPECT_EQ(c.conversations, 2u);  // the removed one stays behind
    EXPECT_EQ(summary.upto, (backup_data::Marks{5, 3, 2}));

    auto history = all_of<backup_data::HistoryItem>(sample);
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[1].row.num_words, 12);
    EXPECT_EQ(history[1].row.duration, 4.0);
    EXPECT_EQ(*history[1].recording, vx::Bytes(std::string_view("text audio").begin(), std::string_view("text audio").end()));
    EXPECT_EQ(history[2].row.num_words, 13);
    EXPECT_EQ(history[2].row.duration, std::nullopt);
    EXPECT_TRUE(history[2].recording && history[2].recording->empty());
    EXPECT_EQ(history[3].row.num_words, std::nullopt);
    EXPECT_FALSE(history[3].row.has_audio);

    auto snippets = all_of<backup_data::SnippetsItem>(sample);
    ASSERT_EQ(snippets.size(), 1u);
    EXPECT_EQ(snippets[0].rows, (std::vector<backup_data::SnippetRow>{{"sig", "Best wishes"}, {"hi", "hello there"}}));
    auto vocabulary = all_of<backup_data::VocabularyItem>(sample);
    ASSERT_EQ(vocabulary.size(), 1u);
    EXPECT_EQ(vocabulary[0].terms, (std::vector<std::string>{"Voxmere", "Tollanvik", "Voxmere"}));

    auto conversations = all_of<assistant_store::ConversationRecord>(sample);
    ASSERT_EQ(conversations.size(), 2u);
    ASSERT_EQ(conversations[0].messages.size(), 2u);
    EXPECT_EQ(conversations[0].messages[1].reply_to, conversations[0].messages[0].uid);
    auto profile = all_of<backup_data::ProfileItem>(sample);
    ASSERT_EQ(profile.size(), 1u);
    EXPECT_EQ(profile[0].entries,
              (std::vector<assistant_store::ProfileEntry>{{"name", "Ada"}, {"role", "Writer"}}));
  }
}

// The task records as the file holds them: the order of categories, embedded repeat copies, uids for ids, the
// dangling references as null, child rows in id order and orphans left out.
TEST_F(BackupCreate, TaskRecordsGolden) {
  fill_tasks();
  auto sample = read_back(back_up().path, std::nullopt);
  std::vector<std::int64_t> category_order;
  for (const auto& category : all_of<backup_data::TaskCategoryRow>(sample)) category_order.push_back(category.id);
  EXPECT_EQ(category_order, (std::vector<std::int64_t>{2, 3, 1}));

  std::vector<std::string> tasks;
  for (const auto& task : all_of<backup_data::TaskRow>(sample)) tasks.push_back(backup_data::to_json(task).dump());
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0],
            R"({"id":1,"uid":"task-1","parentUid":null,"title":"Parent","notes":"","status":"todo","priority":null,)"
            R"("categoryId":1,"starred":true,"evening":false,"dueDate":null,"dueTime":null,"timeboxStart":null,)"
            R"("timeboxMin":null,"repeat":{"id":1,"kind":"weekly","every":1,"byDay":"mo,we","monthDay":null,"nth":null,)"
            R"("anchor":"fixed","untilDate":null},"source":"typed","sourceText":"","sort":0,"createdAt":"c",)"
            R"("updatedAt":"u","doneAt":null,"removedAt":null,"follower":null,"goalUid":"goal-1","goalScope":null,)"
            R"("began":null,"deadlineDate":null,"deadlineTime":null,"endCheckin":null,"kind":"task","paused":false,)"
            R"("reminders":[{"id":1,"offsetMin":10,"fireAt":"2026-03-01 09:00","firedAt":null,"acknowledgedAt":null,)"
            R"("snoozeOf":null,"createdAt":"c","base":null},{"id":2,"offsetMin":null,"fireAt":"2026-02-01 09:00",)"
            R"("firedAt":null,"acknowledgedAt":null,"snoozeOf":null,"createdAt":"c","base":null},{"id":3,)"
            R"("offsetMin":null,"fireAt":"2026-02-01 09:10","firedAt":null,"acknowledgedAt":null,"snoozeOf":2,)"
            R"("createdAt":"c","base":null}],"events":[{"at":"a","kind":"created","field":null,"fromValue":null,)"
            R"("toValue":null,"actor":"person"}],"completions":[],"attachments":[{"kind":"link","name":"site",)"
            R"("storedPath":"","size":0,"createdAt":"c"}]})");
  EXPECT_NE(tasks[1].find(R"("parentUid":"task-1")"), std::string::npos);
  EXPECT_NE(tasks[1].find(R"("repeat":{"id":1,)"), std::string::npos);  // its own full copy
  EXPECT_NE(tasks[1].find(R"("endCheckin":false)"), std::string::npos);
  EXPECT_NE(tasks[1].find(R"("completions":[{"note":"did it","said":true,"createdAt":"c"}])"), std::string::npos);
  EXPECT_NE(tasks[2].find(R"("parentUid":null)"), std::string::npos);
  EXPECT_NE(tasks[2].find(R"("repeat":null)"), std::string::npos);
  EXPECT_NE(tasks[2].find(R"("goalUid":null)"), std::string::npos);
  EXPECT_NE(tasks[2].find(R"("kind":" reminder ","paused":false,"reminders":[],"events":[])"), std::string::npos);
  EXPECT_NE(tasks[3].find(R"("status":"removed")"), std::string::npos);

  auto planning = all_of<backup_data::TaskPlanning>(sample);
  ASSERT_EQ(planning.size(), 1u);
  EXPECT_EQ(backup_data::to_json(planning[0]).dump(),
            R"({"goals":[{"kind":"weekly_count","target":5,"active":true,"updatedAt":"u"}],"plans":[{"kind":"week",)"
            R"("startsOn":"2026-01-05","top1":"task-1","top2":null,"top3":"task-2","ifthenWhen":"","ifthenThen":"",)"
            R"("createdAt":"c","updatedAt":"u"}],"profile":[{"key":"wake","value":"07:00"}]})");
}

TEST_F(BackupCreate, EncryptedStoresRoundTrip) {
  encrypt_from_now_on();
  fill_everything();
  auto summary = back_up({.passphrase = "correct horse"});
  EXPECT_EQ(read_back(summary.path, "correct horse").verified.counts, summary.counts);
  EXPECT_EQ(summary.counts.history, 4u);
  EXPECT_EQ(summary.counts.snippets, 2u);
}

TEST_F(BackupCreate, AnEmptyDataFolderGivesManifestAndTrailerOnly) {
  auto summary = back_up();
  EXPECT_EQ(summary.counts, Counts{});
  EXPECT_EQ(summary.upto, backup_data::Marks{});
  EXPECT_TRUE(reports.empty());
  for (const char* file : {"voxmere-prompts.sqlite", "voxmere-tasks.sqlite"}) EXPECT_FALSE(fs::exists(dir / file));
  auto id = backup_run::inspect_file(summary.path, std::nullopt);
  ASSERT_TRUE(id.app_version);
  EXPECT_EQ(*id.app_version, "1.0.4");
}

TEST_F(BackupCreate, ProgressNeverReportsATotalBelowDone) {
  fill_everything();
  back_up();
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].first, i + 1);
    EXPECT_GE(reports[i].second, reports[i].first);
  }
}

TEST_F(BackupCreate, TakesTheFirstFreeNameAndLeavesNothingBehindOnFailure) {
  const std::string stamp = backup_run::local_stamp();
  std::ofstream(backups / backup_run::candidate_name(stamp, 1)) << "x";
  std::ofstream(backups / (backup_run::candidate_name(stamp, 2) + ".partial")) << "x";
  auto summary = back_up();
  // The stamp may have moved on a second meanwhile; the name search is what counts.
  if (backup_run::local_stamp() == stamp) EXPECT_EQ(summary.name, backup_run::candidate_name(stamp, 3));

  auto before = folder_names();
  cancel = 1;
  fill_history();
  try {
    back_up();
    ADD_FAILURE() << "not stopped";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), Kind::Cancelled);
    EXPECT_EQ(e.sentence(), "Stopped. Nothing was left half done.");
  }
  cancel = 0;
  EXPECT_EQ(folder_names(), before);
  try {
    back_up({.passphrase = ""});
    ADD_FAILURE() << "written";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.sentence(), "The passphrase is empty.");
  }
  EXPECT_EQ(folder_names(), before);
}

// Dictations whose recordings span several chunks of the file each (random bytes, so nothing shrinks them).
void long_recordings(const std::vector<std::string>& texts) {
  auto db = history_db::open_history_db();
  for (const auto& text : texts)
    sql::exec(db.get(), "INSERT INTO History(timestamp, asrText, audio) VALUES ('2026-01-01 10:00:00.000 +00:00', '" +
                            text + "', randomblob(3 * 1048576))");
}

// The export looks at the stop before each item; what comes after the last item (sealing the file, syncing it and
// reading every chunk of it back) takes as long again for a file of long recordings, and a stop raised meanwhile
// still ends the backup as stopped, before anything has a backup name.
// Interrupts running work.
TEST_F(BackupCreate, AStopRaisedAfterTheLastItemStillEndsTheBackupAndLeavesNothing) {
  long_recordings({"first", "second", "third"});
  auto stores = backup_data::open_backup_stores(dir.path(), false);
  try {
    backup_run::create_backup(backups.path(), stores, "1.0.4", {.settings = backup_fixture::kQuick}, cancel,
                              [&](std::uint64_t done, std::uint64_t total) {
                                if (done == total) cancel = 1;
                              });
    ADD_FAILURE() << "not stopped";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), Kind::Cancelled) << e.sentence();
  }
  EXPECT_EQ(cancel.load(), 1) << "the stop was never raised";
  EXPECT_TRUE(folder_names().empty());  // neither a backup nor its ".partial"
}

// Verification and the restore read a file through the same opening: with the stop flag, a stop raised while a
// long recording is read ends the reading at its next chunk, and the recording is never handed on.
// Interrupts running work.
TEST_F(BackupCreate, AFileReadWithTheStopFlagEndsInsideALongRecording) {
  add_dictations(1);
  long_recordings({"long"});
  const auto summary = back_up();
  std::atomic<std::uint8_t> stop{0};
  std::vector<std::optional<std::string>> delivered;
  try {
    backup_data::read_items_upto(backup_run::open_unlocked(summary.path, std::nullopt, nullptr, &stop),
                                 [&](backup_data::Item&& item) {
                                   if (auto row = std::get_if<backup_data::HistoryItem>(&item))
                                     delivered.push_back(row->row.asr_text);
                                   stop = 1;
                                 });
    ADD_FAILURE() << "read to its end";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), Kind::Cancelled) << e.sentence();
  }
  EXPECT_EQ(delivered, (std::vector<std::optional<std::string>>{"more"}));
  // Without the flag the same file reads to its end.
  EXPECT_EQ(backup_data::verify(backup_run::open_unlocked(summary.path, std::nullopt)).counts.history, 2u);
}

TEST_F(BackupCreate, AFolderThatIsMissingOrAFile) {
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "nowhere", "That folder could not be found. It may be on a drive that is not connected."},
      {dir / "a-file", "\"" + (dir / "a-file").string() + "\" is a file, not a folder. Choose a folder for the backups."},
  };
  for (const auto& [folder, sentence] : cases) {
    std::ofstream(dir / "a-file") << "x";
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    try {
      backup_run::create_backup(folder, stores, "1.0.4", {}, cancel, {});
      ADD_FAILURE() << "written";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.sentence(), sentence);
    }
  }
}

TEST_F(BackupCreate, RenameRetriesAndNeverReplaces) {
  auto real = backup_run::RENAME_CALL;
  backup_run::RENAME_WAIT_MS = 1;
  int failures = 0;
  backup_run::RENAME_CALL = [&](const fs::path& from, const fs::path& to) {
    if (failures < 5) return ++failures, EBUSY;
    return real(from, to);
  };
  auto summary = back_up();
  EXPECT_EQ(failures, 5);
  EXPECT_TRUE(fs::exists(summary.path));

  // A file that takes the final name after the search: kept, and the backup takes the next name. (The name
  // holds the time, so the one taken is noted: the second backup may fall in the next second.)
  fs::path taken;
  backup_run::RENAME_CALL = [&](const fs::path& from, const fs::path& to) {
    if (!fs::exists(to) && to.filename().string().find("(") == std::string::npos) {
      std::ofstream(to) << "someone else's";
      taken = to;
    }
    return real(from, to);
  };
  fs::remove(summary.path);
  auto second = back_up();
  ASSERT_FALSE(taken.empty());
  EXPECT_NE(second.path, taken);
  std::ifstream kept(taken);
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "someone else's");

  backup_run::RENAME_CALL = [](const fs::path&, const fs::path&) { return ENOSPC; };
  try {
    back_up();
    ADD_FAILURE() << "renamed";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.sentence(), "The backup could not be read or written, because there is not enough free space in that folder.");
  }
  backup_run::RENAME_CALL = real;
  backup_run::RENAME_WAIT_MS = 400;
  for (const auto& name : folder_names()) EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
}

// A small disk of its own (a tmpfs), unmounted at the end; none where mounting is not permitted.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// However far the file got when the disk filled (while the export writes, or at the last write before the sync),
// the person reads the free-space sentence, and nothing is left behind.
TEST_F(BackupCreate, AFullDiskIsToldAsTooLittleFreeSpaceWhereverItFills) {
  struct Case {
    const char* disk;
    std::size_t recording;
  } const cases[] = {
      {"1m", 3u << 20},     // fills while the export's buffer is written out
      {"128k", 400u << 10},  // everything waits in the buffer; fills at the write after the trailer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    SmallDisk disk(backups / c.disk, c.disk);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    {
      auto db = history_db::open_history_db();
      sql::Statement insert(db.get(), "INSERT INTO History(timestamp, asrText, audio) VALUES ('t', 'long', ?1)");
      std::mt19937 random(7);
      std::vector<std::uint8_t> noise(c.recording);
      for (auto& b : noise) b = std::uint8_t(random());
      insert.bind_blob(1, noise);
      insert.run();
    }
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    try {
      backup_run::create_backup(backups / c.disk, stores, "1.0.4", {.settings = backup_fixture::kQuick}, cancel,
                                nullptr);
      ADD_FAILURE() << "written";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.sentence(), "The backup could not be read or written, because there is not enough free space in that folder.");
    }
    EXPECT_TRUE(fs::is_empty(backups / c.disk));
  }
}

// A snippets or vocabulary file that cannot be read is backed up as no list: the dictations and the rest of the
// stores are still saved, and the other list still travels.
TEST_F(BackupCreate, UnreadableWordsFilesLeaveOnlyTheirListOut) {
  fill_history();
  std::ofstream(dir / "vocabulary.txt") << "Tollanvik\n";
  std::ofstream(dir / "snippets.json") << R"([{"trigger":"a"}])";
  auto summary = back_up();
  EXPECT_EQ(summary.counts.snippets, 0u);
  EXPECT_EQ(summary.counts.vocabulary, 1u);
  EXPECT_EQ(summary.counts.history, 4u);
  EXPECT_EQ(summary.notices, std::vector<std::string>{"Your snippets are not in this backup: their file could not be read."});
  EXPECT_EQ(backup_run::summary_json(summary)["notices"], vx::ordered_json(summary.notices));
  auto sample = read_back(summary.path, std::nullopt);
  EXPECT_TRUE(all_of<backup_data::SnippetsItem>(sample).empty());

  std::ofstream(dir / "snippets.json") << R"([{"trigger":"a","expansion":"b"}])";
  std::ofstream(dir / "vocabulary.txt") << "bad \xff byte";
  summary = back_up();
  EXPECT_EQ(summary.counts.snippets, 1u);
  EXPECT_EQ(summary.counts.vocabulary, 0u);
  EXPECT_EQ(summary.notices, std::vector<std::string>{"Your vocabulary is not in this backup: its file could not be read."});
  fs::remove(dir / "vocabulary.txt");
  EXPECT_TRUE(back_up().notices.empty());  // a list the person does not have is nothing left out
  EXPECT_TRUE(all_of<backup_data::VocabularyItem>(read_back(summary.path, std::nullopt)).empty());
}

// A goal tag the verification would refuse is left out of the file instead of failing every backup.
TEST_F(BackupCreate, AGoalTagVerificationRefusesIsLeftOut) {
  fill_tasks();
  {
    auto db = data_lock::open(dir / backup_data::kTasksFile);
    sql::exec(db.get(), "INSERT INTO goal_tag(uid, name, status, created_at, updated_at) VALUES ('bad uid', 'x', 'active', 'c', 'u')");
  }
  auto summary = back_up();
  EXPECT_EQ(summary.counts.goals, 1u);
}

// A conversation the store would not take back, or a profile value past its length, is left out likewise.
TEST_F(BackupCreate, AConversationOrProfileEntryVerificationRefusesIsLeftOut) {
  fill_conversations();
  {
    auto db = assistant_store::open(dir / backup_data::kAssistantFile);
    sql::exec(db.get(), "UPDATE conversation SET created_at = 'yesterday' WHERE id = 2");
    assistant_store::set_value(db.get(), "about", std::string(2001, 'a'));
  }
  auto summary = back_up();
  EXPECT_EQ(summary.counts.conversations, 1u);
  auto sample = read_back(summary.path, std::nullopt);
  auto profile = all_of<backup_data::ProfileItem>(sample);
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].entries.size(), 2u);
}

class BackupInspect : public BackupCreate {};

TEST_F(BackupInspect, LockedSetWithAndWithoutItsPassphrase) {
  fill_history();
  auto base = back_up({.passphrase = "pass one"});
  add_dictations(4);
  auto update = back_up({.since = base.upto, .passphrase = "pass one", .seq = 1,
                         .set_id = [&] { backup_crypto::SetId id{}; for (int i = 0; i < 16; ++i) id[i] = std::uint8_t(std::stoi(base.set_id.substr(2 * i, 2), nullptr, 16)); return id; }()});
  auto locked = backup_run::inspect_file(update.path, std::nullopt);
  EXPECT_TRUE(locked.locked);
  EXPECT_TRUE(locked.is_protected);
  EXPECT_FALSE(locked.counts);
  ASSERT_EQ(locked.set.files.size(), 2u);
  for (const auto& f : locked.set.files) {
    EXPECT_TRUE(f.name == base.name || f.name == update.name) << f.name;
    EXPECT_FALSE(f.kind);
    EXPECT_TRUE(f.readable);
  }
  EXPECT_TRUE(locked.set.gaps.empty());

  auto open = backup_run::inspect_file(update.path, "pass one");
  EXPECT_FALSE(open.locked);
  EXPECT_EQ(open.set.updates, 1u);
  EXPECT_EQ(open.set.base_present, true);
  EXPECT_TRUE(open.set.gaps.empty());
  ASSERT_TRUE(open.counts);
  EXPECT_EQ(open.counts->history, 8u);  // 4 + 4: rows add up over a set

  for (const char* wrong : {"pass two", ""}) {
    try {
      backup_run::inspect_file(update.path, std::string(wrong));
      ADD_FAILURE() << "opened";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.sentence(), "That passphrase did not open this backup. Check it and try again.");
    }
  }

  // Without its full backup, and with a sync-conflict copy of the update.
  fs::rename(base.path, backups / "elsewhere.bin");
  fs::copy_file(update.path, backups / "Voxmere backup copy.vxbackup");
  auto gaps = backup_run::inspect_file(update.path, "pass one");
  ASSERT_EQ(gaps.set.gaps.size(), 2u);
  EXPECT_EQ(gaps.set.gaps[0], "Voxmere backup copy.vxbackup looks like a second copy of a file that is already in the "
                              "set (a sync conflict copy), so it is left out.");
  EXPECT_EQ(gaps.set.gaps[1], "The full backup these updates follow is not in this folder, so only what the updates "
                              "hold can come back.");
  EXPECT_EQ(gaps.set.updates, 1u);
}

TEST_F(BackupInspect, AFileOfTheSetUnderAnotherPassphraseAndARenamedFile) {
  fill_history();
  auto base = back_up({.passphrase = "pass one"});
  auto id = backup_sets::unhex_id(base.set_id);
  auto other = back_up({.passphrase = "pass two", .seq = 1, .set_id = id});
  auto info = backup_run::inspect_file(base.path, "pass one");
  ASSERT_EQ(info.set.gaps.size(), 1u);
  EXPECT_EQ(info.set.gaps[0], other.name + " could not be read (That passphrase did not open this backup. Check it "
                                           "and try again.), so it will be left out.");
  for (const auto& f : info.set.files) EXPECT_EQ(f.readable, f.name == base.name) << f.name;

  fs::remove(other.path);
  const fs::path renamed = backups / "moved.bin";
  fs::rename(base.path, renamed);
  auto alone = backup_run::inspect_file(renamed, "pass one");
  ASSERT_EQ(alone.set.files.size(), 1u);
  EXPECT_EQ(alone.set.files[0].name, "moved.bin");
  EXPECT_EQ(alone.set.files[0].created_unix, 0);
  EXPECT_EQ(alone.set.files[0].kind, "base");
  EXPECT_EQ(alone.set.base_present, true);
}

TEST_F(BackupInspect, FilesThatAreNoBackups) {
  std::ofstream(backups / "notes.vxbackup") << "just some text that is long enough to fill a header, surely, yes it "
                                               "is long enough now to be read as ninety-six bytes";
  struct Case {
    fs::path path;
    std::string sentence;
  } cases[] = {
      {backups / "notes.vxbackup", "This is not a Voxmere backup."},
      {backups / "missing.vxbackup",
       "The backup could not be read or written, because that folder could not be found. It may be on a drive that is not "
       "connected."},
      {backups.path(), "The backup could not be read or written, because that is not a file."},
      {backups / "pipe.vxbackup", "The backup could not be read or written, because that is not a file."},
      {"/dev/null", "The backup could not be read or written, because that is not a file."},
  };
  ASSERT_EQ(::mkfifo((backups / "pipe.vxbackup").c_str(), 0600), 0);
  for (const auto& c : cases) {
    try {
      backup_run::inspect_file(c.path, std::nullopt);
      ADD_FAILURE() << c.path;
    } catch (const BackupError& e) {
      EXPECT_EQ(e.sentence(), c.sentence);
    }
  }
}

// Key derivations of a set run side by side, bounded by the hardware threads and by half the memory at hand.
TEST(BackupKeys, DerivationsAtOnceStayWithinTheThreadsAndTheMemory) {
  struct Case {
    std::optional<unsigned> threads;
    std::optional<std::uint64_t> reusable;
    std::size_t wanted;
    std::size_t at_once;
  } const cases[] = {
      {15, std::uint64_t(15) << 30, 21, 15},  // the threads bound
      {15, std::uint64_t(1) << 30, 21, 4},    // half of 1 GiB holds four runs of 128 MiB
      {15, std::uint64_t(100) << 20, 21, 1},  // never fewer than one
      {15, std::uint64_t(15) << 30, 3, 3},    // never more than there are files
      {15, std::nullopt, 21, 1},              // memory unknown: one at a time
      {std::nullopt, std::uint64_t(15) << 30, 21, 1},
  };
  auto facts = std::make_shared<system_facts::MemoryFacts>();
  system_facts::set_facts(facts);
  for (const auto& c : cases) {
    facts->threads = c.threads;
    facts->reusable = c.reusable;
    EXPECT_EQ(backup_run::derivations_at_once(c.wanted, 131072), c.at_once) << c.wanted;
  }
  system_facts::set_facts(nullptr);
}

TEST(BackupChain, NoticesAndDuplicates) {
  auto file = [](std::string name, std::uint32_t seq, std::string kind, std::int64_t created) {
    backup_data::Manifest m;
    m.seq = seq;
    m.kind = kind;
    m.created_unix = created;
    return backup_run::NamedManifest{std::move(name), m};
  };
  auto chain = backup_run::check_chain({file("u3", 3, "update", 30), file("b", 0, "base", 1), file("u1", 1, "update", 10)});
  EXPECT_EQ(chain.updates, 2u);
  EXPECT_TRUE(chain.base_present);
  EXPECT_EQ(chain.notices, std::vector<std::string>{"An update is missing between u1 and u3. What they hold is still imported."});
  EXPECT_EQ(backup_run::duplicates({file("b", 1, "update", 5), file("a", 1, "update", 5), file("c", 1, "update", 4)}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(backup_run::check_chain({}).notices.empty());
}

}  // namespace

namespace {

// A child writing backups one after another is killed at random moments: whatever it leaves under a backup's
// name is whole and verifies; anything unfinished lies under a ".partial" name.
TEST_F(BackupCreate, KilledWritersLeaveNoUnprovenBackupUnderABackupName) {
  fill_everything();
  // The kills spread over three times what one whole backup takes here, so that some writers finish even on a
  // loaded machine.
  const auto started = std::chrono::steady_clock::now();
  {
    backup_run::BackupPlan plan;
    plan.settings = backup_fixture::kQuick;
    auto stores = backup_data::open_backup_stores(dir.path(), false);
    backup_run::create_backup(backups.path(), stores, "1.0.4", plan, cancel, {});
  }
  const auto one_backup = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const auto spread = std::max<std::int64_t>(40000, 3 * one_backup.count());
  std::mt19937 random(20261227);
  for (int round = 0; round < 100; ++round) {
    const bool locked = round % 2 == 1;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        for (;;) {
          backup_run::BackupPlan plan;
          plan.settings = backup_fixture::kQuick;
          if (locked) plan.passphrase = "crash test";
          auto stores = backup_data::open_backup_stores(dir.path(), false);
          backup_run::create_backup(backups.path(), stores, "1.0.4", plan, cancel, {});
        }
      } catch (...) {
        ::_exit(1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;
  }
  int proven = 0;
  for (const auto& entry : fs::directory_iterator(backups.path())) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".partial")) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(name.ends_with(".vxbackup"));
    std::optional<std::string_view> passphrase;
    if (backup_run::inspect_file(entry.path(), std::nullopt).is_protected) passphrase = "crash test";
    EXPECT_NO_THROW(backup_data::verify(backup_run::open_unlocked(entry.path(), passphrase)));
    ++proven;
  }
  EXPECT_GT(proven, 0) << "no writer ever finished a backup; the kills came too early to test anything";
}

}  // namespace
