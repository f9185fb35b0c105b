// The files kept with completion notes, on real files: checks, copies, the trash, and wiping that never reaches
// beyond the app's own folder.
#include "tasks/task_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "tasks/tasks_attachments.hpp"
#include "tasks/tasks_detail.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_removal.hpp"

namespace {

using tasks_fixture::failure_of;
namespace fs = std::filesystem;

constexpr const char* kNow = "2024-03-06 12:00:00";

// The stream is a temporary, closed at the end of its statement, so the text is on disk before the
// mode is set. Setting the mode explicitly keeps the umask from deciding whether a file counts as
// executable.
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read |
                                                                                   fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file is there.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder that cannot be listed gives an empty set instead of throwing, because the error code
// turns the iterator into an end iterator. An empty result therefore does not prove that the
// folder exists.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(folder, missing)) out.insert(entry.path().filename().string());
  return out;
}

// Keeps two places apart: "own" holds the user's source files, and folder() is where the app puts
// its copies. Task 1 is open and ready to be completed in each test.
class TaskFiles : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    TasksDb::SetUp();
    fs::create_directories(own);
    exec("INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (1, 'a', 'Report', 'c', 'c')");
  }
  // SetUp does not create this folder; the first completion with a file has to.
  fs::path folder() { return dir.path() / "task-files"; }
  // Writes a source file and returns the input that points to it. The path is the user's original,
  // which task_files::keep exchanges for a copy before the completion sees it.
  tasks::AttachmentInput file(const std::string& name, const std::string& text) {
    write_file(own / name, text);
    return {"file", name, (own / name).string(), 0};
  }
  // Runs a completion the way keep expects: the first callback completes the task with the copied
  // files, and the second reads from the outcome whether it took place. A false answer or an
  // exception must leave no copies behind, which the tests check through names_in().
  tasks::CompleteOutcome complete_with(const std::vector<tasks::AttachmentInput>& inputs, std::int64_t id = 1) {
    return task_files::keep(
        db.get(), inputs,
        [&](const std::vector<tasks::AttachmentInput>& files) {
          return tasks::complete_task(db.get(), id, {"note", false, files, false}, kNow, "2024-03-06", 0, false);
        },
        [](const tasks::CompleteOutcome& outcome) { return outcome.done; });
  }
  // Initialised from the base class's dir, which is constructed before this member.
  fs::path own = dir.path() / "own";
};

TEST(TaskFileNames, ExtensionsAndManagedNames) {
  // The extension is what follows the last dot, in lower case. A leading dot alone does not start
  // one, and an empty ending, eleven letters or a control character gives none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Report.PDF", "pdf"}, {"Makefile", std::nullopt}, {"archive.tar.gz", "gz"}, {".bashrc", std::nullopt},
      {"a.", std::nullopt},  {"x.abcdefghijk", std::nullopt}, {"x.tab\t", std::nullopt}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(task_files::extension(name), ext) << name;
  // A managed name is 32 characters with an optional lower-case extension. The letter g is
  // refused, as is anything with a path in front, so a listed name cannot climb out of the folder.
  const std::string id(32, 'a');
  EXPECT_TRUE(task_files::is_managed(id));
  EXPECT_TRUE(task_files::is_managed(id + ".pdf"));
  EXPECT_FALSE(task_files::is_managed(id + "."));
  EXPECT_FALSE(task_files::is_managed(id + ".PDF"));
  EXPECT_FALSE(task_files::is_managed("../" + id));
  EXPECT_FALSE(task_files::is_managed(std::string(31, 'a') + "g"));
  // Kinds that run or open another place: a few long refused, then every kind that runs here or that points
  // elsewhere (launchers, shell scripts, installers, scripts, links to places).
  for (const char* refused : {"exe", "sh", "command", "desktop", "appimage", "run", "ksh", "csh", "tcsh", "fish",
                              "mpkg", "applescript", "webloc", "inetloc", "fileloc"})
    EXPECT_TRUE(task_files::is_refused_extension(refused)) << refused;
  // Near misses show that the whole extension is compared: "desktopx" and "runs" begin with
  // refused kinds, and "loc" is the end of some.
  for (const char* kept : {"pdf", "txt", "png", "docx", "desktopx", "runs", "loc"})
    EXPECT_FALSE(task_files::is_refused_extension(kept)) << kept;
}

TEST_F(TaskFiles, WhatInspectionKeepsAndRefuses) {
  write_file(own / "notes.txt", "hi", fs::perms::owner_all);  // executable, but a listed kind of its own
  // Refused for its extension although it has no execute permission, and despite the capitals. The
  // next file is the reverse: no extension, but executable.
  write_file(own / "run.SH", "echo");
  write_file(own / "tool", "x", fs::perms::owner_all);
  write_file(own / ".bashrc", "x");
  // Opening a pipe for reading normally blocks until a writer appears, so an inspection that
  // simply opened it would hang here.
  ASSERT_EQ(mkfifo((own / "pipe").c_str(), 0600), 0);
  fs::create_directories(own / "folder");
  {
    // The inner scope closes the stream, leaving an empty file for resize_file to stretch without
    // writing the bytes.
    std::ofstream big(own / "big.bin");
  }
  fs::resize_file(own / "big.bin", task_files::kMaxFileBytes);
  EXPECT_EQ(task_files::inspect(own / "notes.txt").name, "notes.txt");
  EXPECT_EQ(task_files::inspect(own / ".bashrc").size, 1);
  EXPECT_EQ(task_files::inspect(own / "big.bin").size, task_files::kMaxFileBytes);
  // The limit is inclusive: exactly kMaxFileBytes was accepted above, and one byte more is refused
  // below.
  fs::resize_file(own / "big.bin", task_files::kMaxFileBytes + 1);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"run.SH", task_files::kMightRun},   {"tool", task_files::kMightRun},     {"big.bin", task_files::kTooLarge},
      {"pipe", task_files::kNotAFile},     {"folder", task_files::kNotAFile},  {"missing", task_files::kNotAFile}};
  for (const auto& [name, sentence] : refused)
    EXPECT_EQ(failure_of([&] { task_files::inspect(own / name); }), sentence) << name;
}

TEST_F(TaskFiles, ACompletionKeepsItsCopiesAndAFailedOneLeavesNone) {
  // Only the file gets a copy in the folder; the link is kept as a row alone, so two attachments
  // leave one stored file.
  const auto outcome = complete_with({file("Report.PDF", "pdf bytes"), {"link", "Site", "https://a.invalid", 0}});
  ASSERT_TRUE(outcome.done);
  const auto stored = names_in(folder());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(task_files::is_managed(*stored.begin()));
  // Skips the 32-character id. The stored ending is lower case, while the row below keeps the name
  // as the user wrote it.
  EXPECT_EQ(stored.begin()->substr(32), ".pdf");
  EXPECT_EQ(read_all(folder() / *stored.begin()), "pdf bytes");
  // The folder is open to its owner alone, with no rights for group or others.
  EXPECT_EQ((fs::status(folder()).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ(scalar("SELECT name || ' ' || size || ' ' || stored_path FROM attachment WHERE kind = 'file'"),
            "Report.PDF 9 " + *stored.begin());
  const auto listed = tasks::attachments_of(db.get(), 1);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(listed[0].present);
  EXPECT_FALSE(listed[1].present);  // a link is never a file on this computer
  EXPECT_EQ(tasks::attachment_copy(db.get(), listed[0].id), folder() / *stored.begin());

  // A task that no longer exists, a task held by an open step, a third file that cannot be read: no copies.
  exec("INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (2, 'b', 'Held', 'c', 'c'), (3, 'c', 'Step', "
       "'c', 'c'); UPDATE task SET parent_id = 2 WHERE id = 3;");
  EXPECT_EQ(failure_of([&] { complete_with({file("a.txt", "a")}, 99); }), "That task no longer exists.");
  // Here the completion returns normally with done false, because step 3 is still open. That
  // exercises keep's second callback, where the missing task above exercised the exception path.
  EXPECT_FALSE(complete_with({file("b.txt", "b")}, 2).done);
  auto unreadable = file("c.txt", "c");
  // The bad file comes third, so two good sources stand before it, and neither may leave a copy.
  unreadable.stored_path = (own / "gone.txt").string();
  EXPECT_EQ(failure_of([&] { complete_with({file("d.txt", "d"), file("e.txt", "e"), unreadable}, 2); }),
            task_files::kNotAFile);
  // The set must equal the one from the first completion, so none of the three failures left a
  // file behind.
  EXPECT_EQ(names_in(folder()), stored);
}

TEST_F(TaskFiles, ErasingZeroesWhatAHeldDescriptorSeesAndTheTrashDropsNamesInUse) {
  ASSERT_TRUE(complete_with({file("secret.txt", "the secret words")}).done);
  const std::string name = *names_in(folder()).begin();
  // An open descriptor keeps the file's contents reachable after its name is deleted, so reading
  // through it later shows what the wipe wrote.
  const int held = ::open((folder() / name).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // Sets the removed state directly in the database, so the test covers only the erasing step.
  exec("UPDATE task SET status = 'removed', done_at = NULL, removed_at = '" + std::string(kNow) + "' WHERE id = 1");
  EXPECT_EQ(tasks::erase_removed(db.get(), {1}, kNow), 1);
  EXPECT_TRUE(names_in(folder()).empty());
  EXPECT_EQ(scalar("SELECT value FROM meta WHERE key = 'file_trash'"), "");
  char bytes[64] = {};
  const ssize_t got = ::pread(held, bytes, sizeof bytes, 0);
  ::close(held);
  // The length check matters because the buffer starts as zeros: a truncated file would return 0
  // bytes and still look wiped. "the secret words" is 16 bytes, so the wipe overwrote it in place
  // at full length.
  ASSERT_EQ(got, 16);
  EXPECT_EQ(std::string(bytes, 16), std::string(16, '\0'));

  // A listed name that a row names again stays on disk and leaves the list; an unmanaged one never goes on it.
  const std::string kept(32, 'b');
  write_file(folder() / kept, "still attached");
  exec("INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (5, 'e', 'Other', 'c', 'c');"
       "INSERT INTO attachment (task_id, kind, name, stored_path, created_at) VALUES (5, 'file', 'x', '" + kept +
       "', 'c')");
  // Three names go in and one is listed: the repeated name is kept once, and the one with a path
  // is dropped because it is not managed.
  task_files::trash_push(db.get(), {kept, "../own/secret.txt", kept});
  EXPECT_EQ(task_files::trash_names(db.get()), (std::vector<std::string>{kept}));
  task_files::empty_trash(db.get());
  EXPECT_EQ(read_all(folder() / kept), "still attached");
  EXPECT_TRUE(task_files::trash_names(db.get()).empty());
}

// Another connection writing while the trash empties: the emptying waits its turn and takes the wiped name off the
// list, instead of leaving a name listed whose file is gone.
TEST_F(TaskFiles, TheTrashEmptiesWhileAnotherConnectionWrites) {
  ASSERT_TRUE(complete_with({file("receipt.txt", "paid")}).done);
  const std::string name = *names_in(folder()).begin();
  // Deleting the rows by SQL leaves the file on disk with nothing naming it, so the trash is free
  // to wipe it.
  exec("DELETE FROM attachment");
  task_files::trash_push(db.get(), {name});
  auto other = tasks::open_tasks_db();
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the emptying below meets a busy database
  // until the thread commits about 300 ms later.
  sql::exec(other.get(), "BEGIN IMMEDIATE");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sql::exec(other.get(), "COMMIT");
  });
  task_files::empty_trash(db.get());
  writer.join();
  EXPECT_TRUE(names_in(folder()).empty());
  EXPECT_TRUE(task_files::trash_names(db.get()).empty());
}

TEST_F(TaskFiles, LinksPlantedInTheFolderNeverLeadTheWipeOutside) {
  // Completing once makes the real folder, which the links are then planted in.
  ASSERT_TRUE(complete_with({file("first.txt", "x")}).done);
  write_file(own / "precious.txt", "keep me");
  // 32 letters from a to f pass as managed names; otherwise trash_push would drop them and the
  // wipe would not be tested.
  const std::string soft(32, 'c'), hard(32, 'd');
  fs::create_symlink(own / "precious.txt", folder() / soft);
  fs::create_hard_link(own / "precious.txt", folder() / hard);
  EXPECT_EQ(task_files::locate(folder(), soft), std::nullopt);
  task_files::trash_push(db.get(), {soft, hard});
  task_files::empty_trash(db.get());
  // Looks at the link itself. A check that followed it would also say "gone" if the wipe had
  // deleted the target and left a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / soft)));
  EXPECT_FALSE(fs::exists(folder() / hard));
  // The hard link shares its contents with the user's file, so zeroing through it would have
  // blanked this text. Only the planted name may go.
  EXPECT_EQ(read_all(own / "precious.txt"), "keep me");

  // "task-files" itself swapped for a link: nothing is copied, found or wiped through it.
  fs::rename(folder(), dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", folder());
  // Both planted links are gone by now, so the one name left is the copy of first.txt.
  const std::string there = *names_in(dir.path() / "elsewhere").begin();
  EXPECT_EQ(task_files::locate(folder(), there), std::nullopt);
  EXPECT_EQ(failure_of([&] { complete_with({file("second.txt", "y")}); }), task_files::kNoFolder);
  task_files::trash_push(db.get(), {there});
  // With its row deleted nothing claims the file any more, so only the refusal to go through a
  // linked folder keeps it from being wiped.
  exec("DELETE FROM attachment");
  task_files::empty_trash(db.get());
  EXPECT_EQ(read_all(dir.path() / "elsewhere" / there), "x");
}

TEST_F(TaskFiles, RemovingAnAttachment) {
  ASSERT_TRUE(complete_with({file("a.txt", "a")}).done);
  const auto listed = tasks::attachments_of(db.get(), 1);
  fs::remove(folder() / *names_in(folder()).begin());  // deleted by hand
  EXPECT_EQ(failure_of([&] { tasks::attachment_copy(db.get(), listed[0].id); }), "That file is not on this computer.");
  // Removing works even though the file is already missing, and the name does not stay on the
  // trash list. A second removal is refused because the row is gone.
  tasks::remove_attachment(db.get(), listed[0].id);
  EXPECT_EQ(failure_of([&] { tasks::remove_attachment(db.get(), listed[0].id); }), "That file is no longer attached.");
  EXPECT_TRUE(task_files::trash_names(db.get()).empty());
  EXPECT_EQ(failure_of([&] { tasks::check_attachments({{"photo", "x", "", 0}}); }),
            "That attachment is not a file, recording or link.");
  // A name of blanks counts as empty, and a negative number is refused with the same sentence.
  EXPECT_EQ(failure_of([&] { tasks::check_attachments({{"link", "  ", "", 0}}); }),
            "That attachment could not be kept.");
  EXPECT_EQ(failure_of([&] { tasks::check_attachments({{"link", "x", "", -1}}); }),
            "That attachment could not be kept.");
}

}  // namespace
