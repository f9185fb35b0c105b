// Every state of the data folder that a person can meet keeps the person in: the real executable starts on the
// folder in each state of a table (a read-only bind mount, a tmpfs remounted read-only, no inodes left, no space
// left, the lock file removed, renamed or replaced under a running copy, and each side file of the folder's table
// unreadable in every form), every read answers as before, every write is answered 200 or refused with the
// sentence of that state, and nothing the person had is replaced or removed without its copy kept and a word
// said. The files and writers come from the folder's own table, so that a new file of the folder joins the check.
//
// Once a read-only folder did not start at all (the lock file could not be made), a lock file removed under a
// running copy let a second copy start beside it, an unreadable settings.json was replaced with no word and
// Offline Lock off, and an unreadable agreement.json or library-id was replaced with no copy kept.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/json.hpp"
#include "platform/data_folder.hpp"
#include "platform/folder_notice.hpp"
#include "support/bridge_process.hpp"
#include "support/folder_files.hpp"
#include "support/other_users.hpp"
#include "support/privileges.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::BridgeProcess;
using Reply = BridgeProcess::Reply;
using test_support::changes;
using test_support::files_in;

constexpr const char* kPassphrase = "Quiet-Lantern-orbits-7-meadows-Harbour-4417";
constexpr uid_t kOtherUser = 65534;  // "nobody": a user for whom a file of mode 0000 cannot be read

struct Call {
  std::string name;
  vx::json args = vx::json::object();
};

// The reads the person makes of a seeded folder.
const std::vector<Call>& reads() {
  static const std::vector<Call> all = {
      {"get_offline_lock"},
      {"setup_needed"},
      {"get_agreement"},
      {"get_snippets"},
      {"get_vocabulary"},
      {"get_max_dictation_secs"},
      {"list_notes", {{"search", ""}}},
      {"task_list", {{"filter", vx::json::object()}, {"today", "2026-03-02"}}},
  };
  return all;
}

// The call that writes each entry of the folder's table, given the folder a backup goes to.
std::map<std::string, Call> writers(const fs::path& backups) {
  const vx::json backup = {{"folder", backups.string()}, {"includeAudio", false}, {"passphrase", kPassphrase},
                           {"remember", false}, {"isSetup", true}};
  return {
      {"voxmere-tasks.sqlite", {"task_create", {{"input", {{"title", "Water the ferns"}}}, {"tzOffsetMinutes", 0}}}},
      {"voxmere-history.sqlite", {"create_note", {{"body", "tea at four"}}}},
      {"voxmere-prompts.sqlite", {"save_prompt", {{"input", {{"title", "Tidy"}, {"body", "Tidy this"}}}}}},
      {"voxmere-assistant.sqlite", {"conversation_new"}},
      {"settings.json", {"set_max_dictation_secs", {{"secs", 120}}}},
      {"snippets.json", {"save_snippets", {{"snippets", {{{"trigger", "omw"}, {"expansion", "On my way!"}}}}}}},
      {"vocabulary.txt", {"save_vocabulary", {{"terms", {"Tollanvik"}}}}},
      {"agreement.json", {"accept_agreement", {{"version", "1.0"}}}},
      {"backup-prefs.json", {"backup_set_schedule", {{"schedule", "off"}, {"keepSets", 4}}}},
      {"backup-state.json", {"backup_start", backup}},
      {"library-id", {"backup_start", backup}},
  };
}

// The stores and side files that no call of the running application writes, each with what writes it.
const std::map<std::string, std::string> kNotWrittenByCalls = {
    {"archive/imported-history.sqlite", "a history import"},
    {"archive/wispr-flow-history.sqlite", "a history import"},
    {"history-key.vxkey", "turning encryption on, which needs the keyring and a backup's passphrase"},
};

std::vector<std::string> store_and_side_file_entries() {
  std::vector<std::string> out;
  for (const auto& entry : data_folder::entries())
    if (entry.kind == data_folder::Kind::Store || entry.kind == data_folder::Kind::SideFile) out.push_back(entry.path);
  return out;
}

std::vector<std::string> side_file_entries() {
  std::vector<std::string> out;
  for (const auto& entry : data_folder::entries())
    if (entry.kind == data_folder::Kind::SideFile) out.push_back(entry.path);
  return out;
}

Reply call(const BridgeProcess& bridge, const Call& c) {
  Reply reply = bridge.invoke(c.name, c.args.dump());
  test_support::wait_for_the_job(bridge);
  return reply;
}

std::string error_of(const Reply& reply) {
  const vx::json body = vx::json::parse(reply.body, nullptr, false);
  return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                  : reply.body.substr(0, 300);
}

// The person's folder, with backup choices of their own.
void seed(const fs::path& dir, const fs::path& backups) {
  fs::create_directories(backups);
  test_support::seed_persons_folder(dir, backups, kPassphrase, /*remember=*/false,
                                    {{"backup_set_schedule", {{"schedule", "off"}, {"keepSets", 4}}}});
}

std::map<std::string, std::string> answers_of_reads(const BridgeProcess& bridge) {
  std::map<std::string, std::string> out;
  for (const Call& c : reads()) {
    const Reply reply = call(bridge, c);
    out[c.name] = std::to_string(reply.status) + " " + reply.body;
  }
  return out;
}

// The person's folder seeded, and what its reads answer while it is well.
std::map<std::string, std::string> seed_and_read(const fs::path& dir, const fs::path& backups) {
  seed(dir, backups);
  BridgeProcess bridge(dir);
  auto well = answers_of_reads(bridge);
  EXPECT_EQ(bridge.terminate(), 0);
  return well;
}

// A mount of the test's own, undone when it goes (also when an expectation failed).
class Mount {
 public:
  Mount(const std::string& source, const fs::path& target, const char* type, unsigned long flags,
        const std::string& options = "")
      : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), type, flags, options.empty() ? nullptr : options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~Mount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }
  std::string why_not() const { return std::strerror(error_); }
  // Makes the mount read-only: the whole file system of a tmpfs of the test's own, or only this mount of a bind
  // mount (its file system is the machine's).
  bool make_read_only(bool whole_file_system) {
    const unsigned long flags = MS_REMOUNT | MS_RDONLY | (whole_file_system ? 0 : MS_BIND);
    return ::mount("none", target_.c_str(), nullptr, flags, nullptr) == 0;
  }

 private:
  fs::path target_;
  bool mounted_ = false;
  int error_ = 0;
};

// Takes every free inode of the file system under `folder` with empty files.
void take_every_inode(const fs::path& folder) {
  fs::create_directories(folder);
  for (int n = 0;; ++n) {
    const int fd = ::open((folder / std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) break;
    ::close(fd);
  }
}

// What each whole-folder state expects a write to be refused with.
struct FolderState {
  const char* name;
  const char* refusal;
  bool saves_nothing = false;  // every write but a backup's start (its job writes elsewhere) is refused
};

// A running copy on a folder in `state`: every read answers as with the folder well, every write is answered 200
// or refused with the state's sentence, and a refusal leaves every file as it was.
void expect_the_person_kept_in(const BridgeProcess& bridge, const FolderState& state, const fs::path& dir,
                               const std::map<std::string, std::string>& well, const fs::path& backups) {
  EXPECT_EQ(answers_of_reads(bridge), well) << state.name << ": a read answers otherwise";
  for (const auto& [entry, writer] : writers(backups)) {
    const auto before = files_in(dir);
    const Reply reply = call(bridge, writer);
    std::cout << "[" << state.name << "] " << writer.name << ": " << reply.status << " " << reply.body.substr(0, 160)
              << "\n";
    if (reply.status == 200) {
      EXPECT_FALSE(state.saves_nothing && writer.name != "backup_start")
          << state.name << ": " << writer.name << " (" << entry << ") was saved";
      continue;
    }
    EXPECT_EQ(error_of(reply), state.refusal) << state.name << ": " << writer.name << " (" << entry << ")";
    EXPECT_EQ(changes(before, files_in(dir)), "") << state.name << ": " << writer.name << " was refused, yet files changed";
  }
}

TEST(FolderStatesAlone, EveryStoreAndSideFileOfTheFolderIsWrittenByTheCheck) {
  const auto written = writers("/nowhere");
  for (const auto& entry : store_and_side_file_entries())
    EXPECT_TRUE(written.contains(entry) || kNotWrittenByCalls.contains(entry))
        << entry << " is in the data folder's table, but the check of the folder's states neither writes it nor "
                    "says why";
}

// A folder on a drive that can only be read, by a read-only bind mount and by a tmpfs remounted read-only: the
// bridge starts read-only and says so, the desktop start gets past the folder, a second copy is refused, reads
// answer as before and every write is refused with the read-only sentence.
TEST(FolderStatesAlone, AFolderThatCanOnlyBeReadOpensReadOnly) {
  for (const bool tmpfs : {false, true}) {
    const char* name = tmpfs ? "a tmpfs remounted read-only" : "a read-only bind mount";
    SCOPED_TRACE(name);
    test_support::TempDir place;
    const fs::path own = place / "own", dir = place / "mounted", backups = place / "backups";
    fs::create_directories(own);
    fs::create_directories(dir);
    std::optional<Mount> mount;
    if (tmpfs) mount.emplace("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700");
    else mount.emplace(own.string(), dir, nullptr, MS_BIND);
    if (!mount->mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount->why_not() << "); only root may";
    seed(dir, backups);
    std::map<std::string, std::string> well;
    {
      BridgeProcess bridge(dir);
      well = answers_of_reads(bridge);
      EXPECT_EQ(bridge.terminate(), 0);
    }
    ASSERT_NE(well["get_offline_lock"].find("\"on\":true"), std::string::npos) << well["get_offline_lock"];
    ASSERT_TRUE(mount->make_read_only(tmpfs)) << std::strerror(errno);
    const auto before = files_in(dir);

    const auto desktop = test_support::run_shell("env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(VX_BINARY) +
                                                 "' --data-dir '" + dir.string() + "' 2>&1");
    EXPECT_EQ(desktop.output.find("could not lock"), std::string::npos) << desktop.output;
    EXPECT_NE(desktop.output.find(data_folder::kReadOnlyFolderSentence), std::string::npos) << desktop.output;

    BridgeProcess bridge(dir);
    EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kReadOnlyFolderSentence);
    const auto second = test_support::run_refused_bridge(dir, {});
    EXPECT_EQ(second.status, 3) << second.output;
    expect_the_person_kept_in(bridge, {name, vx::kReadOnlySentence}, dir, well, backups);
    EXPECT_EQ(bridge.terminate(), 0);
    EXPECT_EQ(files_in(dir), before);
  }
}

// A folder that was never backed up turns read-only: a backup to another drive still finishes (the copy of what
// can be read is the person's way out), and the folder is left as it was.
TEST(FolderStatesAlone, AFolderThatCanOnlyBeReadIsBackedUpElsewhere) {
  test_support::TempDir place;
  const fs::path dir = place / "mounted", backups = place / "backups";
  fs::create_directories(dir);
  fs::create_directories(backups);
  Mount mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700");
  if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
  {
    BridgeProcess bridge(dir);
    ASSERT_EQ(call(bridge, {"create_note", {{"body", "tea at four"}}}).status, 200);
    ASSERT_EQ(call(bridge, {"task_create", {{"input", {{"title", "Water the ferns"}}}, {"tzOffsetMinutes", 0}}}).status,
              200);
    EXPECT_EQ(bridge.terminate(), 0);
  }
  ASSERT_TRUE(mount.make_read_only(true)) << std::strerror(errno);
  const auto before = files_in(dir);
  BridgeProcess bridge(dir);
  const Reply started = call(bridge, {"backup_start", {{"folder", backups.string()}, {"includeAudio", false},
                                                       {"passphrase", kPassphrase}, {"remember", false}}});
  ASSERT_EQ(started.status, 200) << started.body;
  const auto listed = vx::json::parse(bridge.invoke("backup_list", vx::json{{"folder", backups.string()}}.dump()).body);
  ASSERT_EQ(listed.size(), 1u) << listed.dump() << "\n" << bridge.invoke("backup_status").body;
  EXPECT_EQ(bridge.terminate(), 0);
  EXPECT_EQ(files_in(dir), before);

  // The copy opens in a folder of another computer, with the note and the task.
  BridgeProcess elsewhere(place / "elsewhere");
  const Reply restored =
      call(elsewhere, {"backup_restore_start", {{"paths", {listed[0]["path"]}}, {"passphrase", kPassphrase},
                                                {"history", true}, {"notes", true}, {"prompts", true}, {"words", true},
                                                {"audio", false}, {"tasks", true}}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_NE(elsewhere.invoke("list_notes", R"({"search":""})").body.find("tea at four"), std::string::npos);
  EXPECT_NE(elsewhere.invoke("task_list", R"({"filter":{},"today":"2026-03-02"})").body.find("Water the ferns"),
            std::string::npos);
  EXPECT_EQ(elsewhere.terminate(), 0);
}

// No space left, and no inodes left, while the copy runs: what it had open still answers, and every write is
// answered 200 or refused as a full disk.
TEST(FolderStatesAlone, AFullDiskAndADiskWithoutInodesAreAFullDisk) {
  for (const bool inodes : {false, true}) {
    const char* name = inodes ? "no inodes left" : "no space left";
    SCOPED_TRACE(name);
    test_support::TempDir place;
    const fs::path mounted = place / "disk", backups = place / "backups";
    fs::create_directories(mounted);
    // Room for the seeded folder's files and a few more; the filler takes the rest.
    Mount mount("tmpfs", mounted, "tmpfs", MS_NOSUID | MS_NODEV, inodes ? "size=32m,nr_inodes=200" : "size=8m");
    if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
    const fs::path dir = mounted / "data";
    seed(dir, backups);
    BridgeProcess bridge(dir);
    const auto well = answers_of_reads(bridge);
    std::optional<std::thread> filler;
    std::atomic<bool> stop{false};
    if (inodes) {
      take_every_inode(mounted / "filler");
    } else {
      // Fills the tmpfs to the last byte and keeps taking what comes free, as FullDisk does for its own mount.
      filler.emplace([&] {
        const int fd = ::open((mounted / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        static const char page[4096] = {};
        while (fd >= 0 && !stop)
          if (::write(fd, page, sizeof page) <= 0 && ::write(fd, page, 1) <= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (fd >= 0) ::close(fd);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    expect_the_person_kept_in(bridge, {name, vx::kDiskFullSentence}, dir, well, backups);
    stop = true;
    if (filler) filler->join();
    EXPECT_EQ(bridge.terminate(), 0);
  }
}

// The lock file removed, renamed or replaced by an outside hand while a copy runs: a second copy is still refused,
// and what the first copy answered 200 for stays.
TEST(FolderStatesAlone, TheLockHoldsWhateverIsDoneToTheLockFile) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> hands = {
      {"removed", [](const fs::path& lock) { fs::remove(lock); }},
      {"renamed", [](const fs::path& lock) { fs::rename(lock, lock.parent_path() / "elsewhere.lock"); }},
      {"replaced",
       [](const fs::path& lock) {
         std::ofstream(lock.parent_path() / "fresh") << "";
         fs::rename(lock.parent_path() / "fresh", lock);
       }},
  };
  for (const auto& [what, hand] : hands) {
    SCOPED_TRACE(what);
    test_support::TempDir dir;
    BridgeProcess first(dir.path());
    hand(dir / "voxmere.lock");
    const auto second = test_support::run_refused_bridge(dir.path(), {});
    EXPECT_EQ(second.output.find("VOXMERE_BRIDGE "), std::string::npos) << "a second copy started";
    EXPECT_EQ(second.status, 3) << second.output;
    ASSERT_EQ(first.invoke("set_max_dictation_secs", R"({"secs":77})").status, 200);
    EXPECT_EQ(first.terminate(), 0);
    BridgeProcess again(dir.path());
    EXPECT_EQ(again.invoke("get_max_dictation_secs").body, "77");
  }
}

// One way to leave a side file unreadable, and what a check after the run finds of it.
struct Form {
  const char* name;
  std::function<void(const fs::path& file, const fs::path& outside)> plant;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"mode 0000",
       [](const fs::path& f, const fs::path&) {
         std::ofstream(f) << R"({"kept": "by the person"})";
         ::chmod(f.c_str(), 0);
       }},
      {"garbage", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "#!~ this is no file of ours ~!#"; }},
      {"a half file", [](const fs::path& f, const fs::path&) { std::ofstream(f) << R"({"version": "1.0", "accep)"; }},
      {"NUL bytes", [](const fs::path& f, const fs::path&) { std::ofstream(f) << std::string(64, '\0'); }},
      {"invalid UTF-8", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "\xff\xfe\xc3(\xa0\xa1"; }},
      {"a FIFO", [](const fs::path& f, const fs::path&) { ::mkfifo(f.c_str(), 0600); }},
      {"a link",
       [](const fs::path& f, const fs::path& outside) {
         std::ofstream(outside / f.filename()) << "outside the folder";
         fs::create_symlink(outside / f.filename(), f);
       }},
  };
  return all;
}

// What stands at `path`: its kind and, for a file, its bytes (read as the test's own user, root, who may).
std::string what_stands(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISLNK(info.st_mode)) return "a link to " + fs::read_symlink(path).string();
  std::ifstream in(path, std::ios::binary);
  return "a file: " + std::string(std::istreambuf_iterator<char>(in), {});
}

// The copy of `entry` kept aside in `dir`, or nothing.
std::optional<fs::path> kept_aside(const fs::path& dir, const std::string& entry) {
  const fs::path file = dir / entry;
  for (const auto& item : fs::directory_iterator(file.parent_path()))
    if (item.path().filename().string().starts_with(file.filename().string() + ".unreadable-")) return item.path();
  return std::nullopt;
}

std::string log_of(const fs::path& dir) {
  std::ifstream in(dir / "debug.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each side file of the folder's table unreadable in each form: the copy starts, nothing it finds is replaced or
// removed at the start, and a write of it either leaves it be or keeps it aside and says so; an unreadable
// settings.json keeps Offline Lock on.
TEST(FolderStatesAlone, AnUnreadableSideFileIsKeptAsideWithAWord) {
  const bool as_root = ::geteuid() == 0;
  test_support::TempDir place;
  ::chmod(place.path().c_str(), 0711);  // the other user the copy runs as reaches the folder through it
  const fs::path seeded = place / "seeded", backups = place / "backups";
  seed(seeded, backups);
  for (const Form& form : forms()) {
    SCOPED_TRACE(form.name);
    const fs::path dir = place / (std::string("form-") + std::to_string(&form - forms().data()));
    const fs::path outside = place / (dir.filename().string() + "-outside");
    fs::create_directories(outside);
    fs::copy(seeded, dir, fs::copy_options::recursive);
    std::map<std::string, std::string> planted;
    for (const auto& entry : side_file_entries()) {
      fs::remove(dir / entry);
      form.plant(dir / entry, outside);
      planted[entry] = what_stands(dir / entry);
    }
    test_support::ChildLimits limits;
    if (as_root) {
      limits.user = kOtherUser;  // a file of mode 0000 cannot be read by its own user, as root always can
      for (const auto& item : fs::recursive_directory_iterator(dir)) ::lchown(item.path().c_str(), kOtherUser, kOtherUser);
      ::lchown(dir.c_str(), kOtherUser, kOtherUser);
      ::chown(backups.c_str(), kOtherUser, kOtherUser);
    }
    BridgeProcess bridge(dir, {}, as_root ? test_support::binary_another_user_runs() : VX_BINARY, limits);
    std::string shown;  // what the reads showed the person: a file shown whole may be saved over at their word
    for (const Call& c : reads()) {
      const Reply reply = call(bridge, c);
      shown += reply.body;
      if (reply.status == 200) continue;
      // A page that reads the file itself is told in a sentence that names it.
      const std::string said = error_of(reply);
      const bool names_it = std::any_of(planted.begin(), planted.end(), [&](const auto& p) {
        return said.find(fs::path(p.first).filename().string()) != std::string::npos;
      });
      EXPECT_TRUE(names_it && said.ends_with(".")) << c.name << ": " << reply.body;
    }
    for (const auto& [entry, what] : planted)
      EXPECT_EQ(what_stands(dir / entry), what) << entry << " was changed by the start and the reads";

    const Reply first_save = call(bridge, writers(backups).at("settings.json"));
    EXPECT_NE(error_of(first_save).find("settings.json"), std::string::npos)
        << "the first save over an unreadable settings.json says nothing of it: " << first_save.body;
    EXPECT_EQ(vx::json::parse(bridge.invoke("get_offline_lock").body).value("on", false), true)
        << "Offline Lock went off with an unreadable settings.json";
    std::map<std::string, std::string> answers = {{"settings.json", error_of(first_save)}};
    for (const auto& [entry, writer] : writers(backups)) {
      if (!planted.contains(entry) || entry == "settings.json") continue;
      const Reply reply = call(bridge, writer);
      answers[entry] = reply.status == 200 ? "" : error_of(reply);
    }
    EXPECT_EQ(bridge.terminate(), 0);

    const std::string log = log_of(dir);
    for (const auto& [entry, what] : planted) {
      if (what_stands(dir / entry) == what) continue;  // left as it was
      if (what.starts_with("a file: ")) {
        const std::string text = what.substr(std::string("a file: ").size());
        const std::string quoted = vx::json(text).dump(-1, ' ', false, vx::json::error_handler_t::replace);
        if (shown.find(quoted.substr(1, quoted.size() - 2)) != std::string::npos)
          continue;  // the page showed the file as it was, and the person saved over it
      }
      const auto aside = kept_aside(dir, entry);
      if (!aside) {
        ADD_FAILURE() << entry << " was replaced with no copy kept";
        continue;
      }
      EXPECT_EQ(what_stands(*aside), what) << entry << ": the copy kept aside is not what was there";
      const std::string name = aside->filename().string();
      EXPECT_TRUE(answers[entry].find(name) != std::string::npos || log.find(name) != std::string::npos)
          << entry << " was kept aside as " << name << " without a word";
    }
    // A save again starts the file afresh, with Offline Lock still on.
    BridgeProcess again(dir, {}, as_root ? test_support::binary_another_user_runs() : VX_BINARY, limits);
    EXPECT_EQ(call(again, writers(backups).at("settings.json")).status, 200);
    EXPECT_EQ(vx::json::parse(again.invoke("get_offline_lock").body).value("on", false), true);
    EXPECT_EQ(again.terminate(), 0);
  }
}

// Start-up clears what a killed save of the folder's own files left, and nothing of anyone else's: another
// program's save under way in the folder, or in a folder of the table, stays, and so does a folder of the
// person's named as the data folder, with its mode.
TEST(FolderStatesAlone, AStartChangesNothingThatIsNotVoxmeres) {
  test_support::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::vector<std::string> others = {"notes for me.0123456789abcdef.tmp", "task-files/x.0123456789abcdef.tmp",
                                           "my-own-folder/thesis.odt.0123456789abcdef.tmp", "notes for me.txt"};
  for (const auto& name : others) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "the person's";
  }
  std::ofstream(dir / "settings.json.0123456789abcdef.tmp") << "left by a killed save";
  BridgeProcess bridge(dir.path());
  EXPECT_EQ(bridge.terminate(), 0);
  for (const auto& name : others) EXPECT_EQ(what_stands(dir / name), "a file: the person's") << name;
  EXPECT_FALSE(fs::exists(dir / "settings.json.0123456789abcdef.tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "the mode of the person's folder was changed";
}

// An outside program's command, which must succeed for the state to be set up.
void run_or_fail(const std::string& command) {
  const auto ran = test_support::run_shell(command + " 2>&1");
  ASSERT_EQ(ran.status, 0) << command << ": " << ran.output;
}

// The immutable flag, set and cleared with chattr; false where the file system does not take it.
bool set_immutable(const fs::path& path, bool on) {
  return test_support::run_shell(std::string("chattr ") + (on ? "+i" : "-i") + " '" + path.string() + "' 2>&1")
             .status == 0;
}

// The immutable flag needs a privilege an ordinary user lacks; nothing when this user may set it.
std::optional<std::string> cannot_set_immutable() {
  return test_support::lacking(CAP_LINUX_IMMUTABLE, "CAP_LINUX_IMMUTABLE", "Setting the immutable flag (chattr +i)");
}

// One form a lock file can take that cannot be opened as a plain file, and who owns the folder it is found in.
struct LockForm {
  const char* name;
  std::function<void(const fs::path& lock, const fs::path& outside)> plant;
  bool as_other_user = false;  // mode 0000 keeps out its owner only when the owner is not root
  std::function<std::optional<std::string>()> lacking = [] { return std::nullopt; };  // a privilege it needs
};

const std::vector<LockForm>& lock_forms() {
  static const std::vector<LockForm> all = {
      {"immutable",
       [](const fs::path& lock, const fs::path&) {
         std::ofstream(lock) << "";
         if (!set_immutable(lock, true)) GTEST_FAIL() << "chattr +i did not take";
       },
       false, cannot_set_immutable},
      {"mode_0000_as_its_owner",
       [](const fs::path& lock, const fs::path&) {
         std::ofstream(lock) << "";
         ::chmod(lock.c_str(), 0);
       },
       true},
      {"a_FIFO", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0600); }},
      {"a_link_to_elsewhere",
       [](const fs::path& lock, const fs::path& outside) {
         std::ofstream(outside / "kept.txt") << "the person's";
         fs::create_symlink(outside / "kept.txt", lock);
       }},
      {"a_folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
  };
  return all;
}

class LockFormsAlone : public ::testing::TestWithParam<LockForm> {};
INSTANTIATE_TEST_SUITE_P(Forms, LockFormsAlone, ::testing::ValuesIn(lock_forms()),
                         [](const auto& form) { return std::string(form.param.name); });

// A lock file in each form that cannot be opened as a plain file, with no copy running: the folder's own lock
// decides, so every start goes on and writes, a second copy beside it is still refused, and what a link led to is
// left as it was.
TEST_P(LockFormsAlone, ALockFileThatCannotBeOpenedNeverStopsAStart) {
  const LockForm& form = GetParam();
  if (auto lacking = form.lacking()) GTEST_SKIP() << *lacking;
  test_support::TempDir place;
  ::chmod(place.path().c_str(), 0711);  // the other user the copy runs as reaches the folder through it
  const fs::path dir = place / "form";
  const fs::path outside = place / "form-outside";
  fs::create_directories(dir);
  fs::create_directories(outside);
  form.plant(dir / "voxmere.lock", outside);
  test_support::ChildLimits limits;
  const bool other = form.as_other_user && ::geteuid() == 0;
  if (other) {
    limits.user = kOtherUser;
    ::chown(dir.c_str(), kOtherUser, kOtherUser);
    ::lchown((dir / "voxmere.lock").c_str(), kOtherUser, kOtherUser);
  }
  const std::string binary = other ? test_support::binary_another_user_runs() : VX_BINARY;
  for (int start = 0; start < 2; ++start) {
    std::optional<BridgeProcess> bridge;
    try {
      bridge.emplace(dir, std::vector<std::string>{}, binary, limits);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "start " << start << " did not start: " << e.what() << "\n" << log_of(dir);
      break;
    }
    const auto second = test_support::run_refused_bridge(dir, {});
    EXPECT_EQ(second.output.find("VOXMERE_BRIDGE "), std::string::npos) << "a second copy started";
    EXPECT_EQ(second.status, 3) << second.output;
    const Reply saved = bridge->invoke("set_max_dictation_secs", R"({"secs":77})");
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(bridge->terminate(), 0);
  }
  if (fs::exists(outside / "kept.txt")) EXPECT_EQ(what_stands(outside / "kept.txt"), "a file: the person's");
  set_immutable(dir / "voxmere.lock", false);
}

// On a folder that can only be read such a lock file cannot be moved aside: it is left as it is, and the start
// goes on read-only.
TEST(FolderStatesAlone, ALockFileThatCannotBeOpenedOnAFolderThatCanOnlyBeReadIsLeftAsItIs) {
  test_support::TempDir place;
  const fs::path own = place / "read-only-own", mounted = place / "read-only";
  fs::create_directories(own);
  fs::create_directories(mounted);
  ::mkfifo((own / "voxmere.lock").c_str(), 0600);
  Mount mount(own.string(), mounted, nullptr, MS_BIND);
  if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
  ASSERT_TRUE(mount.make_read_only(false)) << std::strerror(errno);
  BridgeProcess bridge(mounted);
  EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kReadOnlyFolderSentence);
  const auto second = test_support::run_refused_bridge(mounted, {});
  EXPECT_EQ(second.status, 3) << second.output;
  EXPECT_EQ(bridge.terminate(), 0);
  EXPECT_EQ(what_stands(mounted / "voxmere.lock"), "a FIFO");
}

// A folder of another user that this user may read but not change: the bridge starts and says why nothing it
// changes is saved, reads answer as before and every write is refused with the one read-only sentence.
TEST(FolderStatesAlone, AnotherUsersFolderThatCanOnlyBeReadIsOneState) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the copy as another user";
  test_support::TempDir place;
  ::chmod(place.path().c_str(), 0711);
  const fs::path dir = place / "data", backups = place / "backups";
  const auto well = seed_and_read(dir, backups);
  run_or_fail("chmod -R u=rwX,go=rX '" + dir.string() + "'");
  const auto before = files_in(dir);
  test_support::ChildLimits limits;
  limits.user = kOtherUser;
  BridgeProcess bridge(dir, {}, test_support::binary_another_user_runs(), limits);
  EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kNotAllowedFolderSentence);
  expect_the_person_kept_in(bridge, {"another user's folder", vx::kReadOnlySentence}, dir, well, backups);
  EXPECT_EQ(bridge.terminate(), 0);
  EXPECT_EQ(files_in(dir), before);
}

// A folder the person may write whose files cannot be changed: each a file of mode 0444 of another owner, or
// each flagged immutable. The copy starts, the folder's notice says why nothing is saved, reads answer as before,
// and every write is refused with the one read-only sentence (a backup's start answers that its job began: the job
// writes elsewhere), with no file changed, replaced or handed to another owner. Once the stores refused while
// settings, snippets and vocabulary were saved over another user's files, each with no notice shown, and on
// immutable files they said they were not allowed to use that file or folder.
struct LockedFiles {
  const char* name;
  std::function<std::optional<std::string>()> lacking;  // why this row cannot run here, or nothing
  // Locks the files; false where this file system cannot.
  std::function<bool(const fs::path& dir, const std::vector<fs::path>& files, const fs::path& backups)> lock;
  std::function<void(const std::vector<fs::path>& files)> unlock;
  bool as_other_user;  // the copy runs as kOtherUser, the folder's owner
};

const std::vector<LockedFiles>& locked_files_forms() {
  static const std::vector<LockedFiles> all = {
      {"every file 0444 of another owner",
       [] {
         return ::geteuid() == 0 ? std::nullopt
                                 : std::optional<std::string>("only root can hand the files to another owner");
       },
       [](const fs::path& dir, const std::vector<fs::path>& files, const fs::path& backups) {
         // The folder and its subfolders are the person's (kOtherUser's); the files are root's, mode 0444.
         for (const auto& item : fs::recursive_directory_iterator(dir))
           if (item.is_directory()) ::chown(item.path().c_str(), kOtherUser, kOtherUser);
         ::chown(dir.c_str(), kOtherUser, kOtherUser);
         ::chown(backups.c_str(), kOtherUser, kOtherUser);
         for (const auto& file : files)
           if (::chown(file.c_str(), 0, 0) != 0 || ::chmod(file.c_str(), 0444) != 0) return false;
         return true;
       },
       [](const std::vector<fs::path>&) {}, true},
      {"every file immutable", cannot_set_immutable,
       [](const fs::path&, const std::vector<fs::path>& files, const fs::path&) {
         for (const auto& file : files)
           if (!set_immutable(file, true)) return false;
         return true;
       },
       [](const std::vector<fs::path>& files) {
         for (const auto& file : files) set_immutable(file, false);
       },
       false},
  };
  return all;
}

// What stands at `path` with its owner and mode: a file replaced by the person's own copy is a change too.
std::string what_stands_and_whose(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return what_stands(path) + " (owner " + std::to_string(info.st_uid) + ", mode " + std::to_string(info.st_mode & 07777) +
         ")";
}

TEST(FolderStatesAlone, FilesThatCanOnlyBeReadInAFolderThatCanBeWrittenAreOneReadOnlyState) {
  for (const LockedFiles& form : locked_files_forms()) {
    SCOPED_TRACE(form.name);
    if (auto lacking = form.lacking()) {
      std::cout << "[" << form.name << "] skipped: " << *lacking << "\n";
      continue;
    }
    test_support::TempDir place;
    ::chmod(place.path().c_str(), 0711);  // the other user the copy runs as reaches the folder through it
    const fs::path dir = place / "data", backups = place / "backups";
    const auto well = seed_and_read(dir, backups);
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(dir))
      if (item.is_regular_file() && item.path().filename() != "debug.log") files.push_back(item.path());
    if (!form.lock(dir, files, backups)) {
      form.unlock(files);
      std::cout << "[" << form.name << "] skipped: this file system does not take it\n";
      continue;
    }
    std::map<std::string, std::string> before;
    for (const auto& file : files) before[file.string()] = what_stands_and_whose(file);
    {
      test_support::ChildLimits limits;
      if (form.as_other_user) limits.user = kOtherUser;
      BridgeProcess bridge(dir, {}, form.as_other_user ? test_support::binary_another_user_runs() : VX_BINARY,
                           limits);
      EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kNotAllowedFolderSentence);
      expect_the_person_kept_in(bridge, {form.name, vx::kReadOnlySentence, true}, dir, well, backups);
      EXPECT_EQ(bridge.terminate(), 0);
    }
    for (const auto& file : files)
      EXPECT_EQ(what_stands_and_whose(file), before[file.string()]) << file << " cannot be changed, yet it changed";
    std::vector<std::string> made;
    for (const auto& item : fs::recursive_directory_iterator(dir))
      if (item.is_regular_file() && item.path().filename() != "debug.log" &&
          !before.contains(item.path().string()))
        made.push_back(fs::relative(item.path(), dir).string());
    EXPECT_EQ(made, std::vector<std::string>{}) << "files were made beside the ones that cannot be changed";
    form.unlock(files);
  }
}

// The very first start on a disk with no inodes left, where the data folder cannot even be made, says that the
// disk is full, and nothing of a lock file.
TEST(FolderStatesAlone, TheFirstStartOnAFullDiskSaysTheDiskIsFull) {
  test_support::TempDir place;
  const fs::path mounted = place / "disk";
  fs::create_directories(mounted);
  Mount mount("tmpfs", mounted, "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,nr_inodes=64");
  if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
  take_every_inode(mounted / "filler");
  for (int start = 0; start < 2; ++start) {
    const auto ended = test_support::run_refused_bridge(mounted / "data", {});
    EXPECT_EQ(ended.status, 3) << ended.output;
    EXPECT_NE(ended.output.find("because the disk is full, so this one did not start."), std::string::npos)
        << ended.output;
    EXPECT_EQ(ended.output.find("voxmere.lock"), std::string::npos) << ended.output;
  }
}

// A loop-mounted ext4 of the test's own, mounted to turn read-only at its first error.
class LoopDrive {
 public:
  explicit LoopDrive(const fs::path& place) : image_(place / "drive.img"), target_(place / "drive") {
    fs::create_directories(target_);
    if (test_support::run_shell("truncate -s 48M '" + image_.string() + "' && mkfs.ext4 -q -F '" + image_.string() +
                                "' 2>&1")
            .status != 0)
      return;
    mounted_ = test_support::run_shell("mount -o loop,errors=remount-ro '" + image_.string() + "' '" +
                                       target_.string() + "' 2>&1")
                   .status == 0;
    if (!mounted_) return;
    const auto device = test_support::run_shell("findmnt -n -o SOURCE '" + target_.string() + "'");
    device_ = fs::path(device.output.substr(0, device.output.find('\n'))).filename().string();
  }
  ~LoopDrive() {
    if (mounted_) test_support::run_shell("umount -l '" + target_.string() + "' 2>&1");
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return target_; }
  fs::path error_trigger() const { return fs::path("/sys/fs/ext4") / device_ / "trigger_fs_error"; }
  // Brings on a file-system error, which turns the drive read-only while statvfs and access still say writable.
  bool turn_read_only_by_an_error() const {
    std::ofstream trigger(error_trigger());
    trigger << "1\n";
    trigger.close();
    return bool(trigger);
  }

 private:
  fs::path image_, target_;
  std::string device_;
  bool mounted_ = false;
};

// A drive turned read-only by a file-system error: the first write that meets it is refused with the read-only
// sentence and from then on the notice says so; after a restart the notice shows from the start, reads answer
// as before and every write is refused with the read-only sentence.
TEST(FolderStatesAlone, ADriveTurnedReadOnlyByAnErrorIsReadOnly) {
  test_support::TempDir place;
  LoopDrive drive(place.path());
  if (!drive.mounted()) GTEST_SKIP() << "the test cannot mount a loop drive here; only root may";
  if (!fs::exists(drive.error_trigger())) GTEST_SKIP() << "this kernel has no " << drive.error_trigger();
  const fs::path dir = drive.path() / "data", backups = place / "backups";
  seed(dir, backups);
  std::map<std::string, std::string> well;
  {
    BridgeProcess bridge(dir);
    well = answers_of_reads(bridge);
    EXPECT_EQ(bridge.invoke("data_folder_notice").body, "null");
    ASSERT_TRUE(drive.turn_read_only_by_an_error());
    struct statvfs said {};
    ASSERT_EQ(::statvfs(dir.c_str(), &said), 0);
    EXPECT_FALSE(said.f_flag & ST_RDONLY) << "the drive says it is read-only: this is not the state under test";
    const Reply refused = call(bridge, writers(backups).at("settings.json"));
    EXPECT_EQ(error_of(refused), vx::kReadOnlySentence) << refused.body;
    EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kReadOnlyFolderSentence);
    EXPECT_EQ(bridge.terminate(), 0);
  }
  const auto before = files_in(dir);
  BridgeProcess bridge(dir);
  EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kReadOnlyFolderSentence);
  expect_the_person_kept_in(bridge, {"a drive turned read-only by an error", vx::kReadOnlySentence}, dir, well,
                            backups);
  EXPECT_EQ(bridge.terminate(), 0);
  EXPECT_EQ(files_in(dir), before);
}

// A read on a folder that can only be read never needs a write first: the first backup estimate after a start
// answers, and on a folder with no task store yet the task list and the waiting reminders answer empty.
TEST(FolderStatesAlone, AReadOnAFolderThatCanOnlyBeReadNeedsNoWrite) {
  for (const bool seeded : {true, false}) {
    SCOPED_TRACE(seeded ? "a seeded folder" : "a folder with no store yet");
    test_support::TempDir place;
    const fs::path dir = place / "mounted", backups = place / "backups";
    fs::create_directories(dir);
    Mount mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0700");
    if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
    if (seeded) seed(dir, backups);
    std::string estimate_when_writable;
    {
      BridgeProcess bridge(dir);
      if (seeded) estimate_when_writable = bridge.invoke("backup_estimate").body;
      EXPECT_EQ(bridge.terminate(), 0);
    }
    ASSERT_TRUE(mount.make_read_only(true)) << std::strerror(errno);
    BridgeProcess bridge(dir);
    const Reply estimate = bridge.invoke("backup_estimate");
    EXPECT_EQ(estimate.status, 200) << estimate.body;
    if (seeded) EXPECT_EQ(estimate.body, estimate_when_writable);
    if (!seeded) {
      const Reply tasks = call(bridge, reads().back());
      EXPECT_EQ(tasks.status, 200) << tasks.body;
      EXPECT_EQ(tasks.body.find("Water"), std::string::npos);
      const Reply waiting = bridge.invoke("reminders_waiting", R"({"tzOffsetMinutes":0})");
      EXPECT_EQ(waiting.status, 200) << waiting.body;
      const Reply created = call(bridge, writers(backups).at("voxmere-tasks.sqlite"));
      EXPECT_EQ(error_of(created), vx::kReadOnlySentence) << created.body;
    }
    EXPECT_EQ(bridge.terminate(), 0);
  }
}

// The folder renamed under a running copy and a new one made at its path: the copy still reads the person's data
// where it began, every later write of it is refused with the sentence that says the folder moved, nothing of it
// lands in the new folder, a second copy may start on the new folder, and everything answered 200 is in the moved
// folder, where the person's data is.
TEST(FolderStatesAlone, AFolderMovedUnderARunningCopyIsNeverSplit) {
  test_support::TempDir place;
  const fs::path dir = place / "data", moved = place / "data-moved", backups = place / "backups";
  seed(dir, backups);
  BridgeProcess first(dir);
  ASSERT_EQ(call(first, writers(backups).at("voxmere-tasks.sqlite")).status, 200);
  const auto well = answers_of_reads(first);
  fs::rename(dir, moved);
  fs::create_directory(dir);
  EXPECT_EQ(vx::json::parse(first.invoke("data_folder_notice").body), data_folder::kMovedFolderSentence);
  // The reads still find the person's data (Offline Lock on among it), in the folder where it began.
  EXPECT_EQ(answers_of_reads(first), well);
  const auto names_in = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(item.path().string());
    return names;
  };
  for (const auto& [entry, writer] : writers(backups)) {
    const Reply reply = call(first, writer);
    // A backup's start answers that the job began; the job itself finds the folder moved. A write that got as
    // far as writing is refused with the sentence that says so; one refused before (backups not set up, read
    // at the folder's path) says its own.
    if (writer.name != "backup_start") EXPECT_NE(reply.status, 200) << writer.name << " answered 200";
    if (reply.status != 200 && writer.name != "backup_set_schedule")
      EXPECT_EQ(error_of(reply), vx::kFolderMovedSentence) << writer.name << " (" << entry << "): " << reply.body;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{}) << writer.name << ": a write landed in the new folder";
  }
  {
    BridgeProcess second(dir);
    EXPECT_EQ(second.invoke("get_max_dictation_secs").status, 200);
    EXPECT_EQ(second.terminate(), 0);
  }
  EXPECT_EQ(first.terminate(), 0);
  BridgeProcess again(moved);
  const Reply tasks = call(again, reads().back());
  EXPECT_NE(tasks.body.find("Water the ferns"), std::string::npos) << tasks.body;
  EXPECT_EQ(again.terminate(), 0);
}

}  // namespace

namespace {

// Whether every line mv(1) printed says that a store's journal was gone by the time the copy reached it: a journal
// lives only while a write commits, so a copy that listed one may find it gone, and mv then ends with 1 and leaves
// the original whole, unmoved.
bool only_a_journal_was_gone(const std::string& said) {
  std::size_t lines = 0, gone = 0;
  for (std::size_t from = 0; from < said.size();) {
    std::size_t to = said.find('\n', from);
    if (to == std::string::npos) to = said.size();
    const std::string line = said.substr(from, to - from);
    from = to + 1;
    if (line.empty()) continue;
    ++lines;
    // "cannot stat", "cannot open … for reading" or "cannot remove '…-journal'": "No such file or directory"
    gone += line.find("-journal'") != std::string::npos && line.ends_with(": No such file or directory");
  }
  return lines > 0 && gone == lines;
}

// Moves `from` to another drive with mv(1), as a person would: a try that failed only because a journal went
// while it copied left the folder where it was, and is made again once its partial copy is removed. `tries`
// counts the tries.
test_support::ShellRun move_to_another_drive(const fs::path& from, const fs::path& to, int& tries) {
  constexpr int kTries = 5;
  test_support::ShellRun mv;
  for (tries = 1;; ++tries) {
    mv = test_support::run_shell("mv '" + from.string() + "' '" + to.string() + "' 2>&1");
    if (mv.status == 0 || tries == kTries || !only_a_journal_was_gone(mv.output)) return mv;
    // A journal gone as mv removed the original: the copy was whole and the folder moved.
    if (!fs::exists(from / "voxmere-tasks.sqlite")) return {0, mv.output};
    fs::remove_all(to);
  }
}

// The data folder moved to another drive under a running copy, as a file manager or mv(1) moves it there: the
// tree is copied, then the original removed file by file, while three writers create tasks. Every creation
// answered 200 is in the moved copy, no store is made at the old path, and from the first write after the move
// every write is refused with the moved sentence and the notice says so. Once a write during the removal made a
// new task store in the old folder, which then took every later creation with no word.
TEST(FolderStatesAlone, AFolderMovedToAnotherDriveIsMovedFromTheFirstWrite) {
  test_support::TempDir place;
  const fs::path drive = place / "other-drive";
  fs::create_directories(drive);
  Mount mount("tmpfs", drive, "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0700");
  if (!mount.mounted()) GTEST_SKIP() << "the test cannot mount here (" << mount.why_not() << "); only root may";
  constexpr int kRounds = 20, kWriters = 3;
  int lost = 0, at_old_path = 0, answered_after_the_move = 0, retried = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path dir = place / ("data-" + std::to_string(round)), moved = drive / dir.filename();
    std::mutex mutex;
    // What was answered 200 before the move began or sent after it ended, and what was under way while mv ran
    // (sent before it and answered during it, too): a creation committed after mv copied the store and before it
    // removed it cannot be in the copy, whatever the copy does, so those are counted and shown, not failed.
    std::vector<std::string> answered, answered_while_moving;
    std::vector<std::pair<int, std::string>> after_move;  // what writes sent after the move ended were answered
    {
      BridgeProcess bridge(dir);
      ASSERT_EQ(call(bridge, {"task_create", {{"input", {{"title", "Before the move"}}}, {"tzOffsetMinutes", 0}}}).status, 200);
      std::atomic<bool> stop{false}, move_started{false}, move_done{false};
      std::vector<std::thread> writers;
      for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
          for (int i = 0; !stop; ++i) {
            const bool sent_after = move_done;
            const std::string title = "Task " + std::to_string(w) + "-" + std::to_string(i);
            const Reply reply =
                bridge.invoke("task_create", vx::json{{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}}.dump());
            const bool answered_before = !move_started;
            std::lock_guard lock(mutex);
            if (reply.status == 200) (answered_before || sent_after ? answered : answered_while_moving).push_back(title);
            if (sent_after) after_move.emplace_back(reply.status, error_of(reply));
          }
        });
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      move_started = true;
      int tries = 0;
      const auto mv = move_to_another_drive(dir, moved, tries);
      move_done = true;
      retried += tries - 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      stop = true;
      for (auto& t : writers) t.join();
      EXPECT_EQ(mv.status, 0) << mv.output;
      EXPECT_EQ(vx::json::parse(bridge.invoke("data_folder_notice").body), data_folder::kMovedFolderSentence);
      EXPECT_EQ(bridge.terminate(), 0);
    }
    ASSERT_FALSE(after_move.empty());
    for (const auto& [status, said] : after_move) {
      answered_after_the_move += status == 200;
      EXPECT_EQ(said, vx::kFolderMovedSentence) << "a write after the move was answered " << status;
    }
    if (fs::exists(dir / "voxmere-tasks.sqlite")) ++at_old_path;
    BridgeProcess again(moved);
    const std::string tasks = call(again, reads().back()).body;
    for (const auto& title : answered)
      EXPECT_NE(tasks.find("\"" + title + "\""), std::string::npos) << title << " was answered 200 but is not in the moved folder";
    for (const auto& title : answered_while_moving) lost += tasks.find("\"" + title + "\"") == std::string::npos;
    EXPECT_EQ(again.terminate(), 0);
  }
  std::cout << "[moved to another drive] " << kRounds << " rounds: " << lost
            << " creations answered while mv ran and not in the copy, "
            << at_old_path << " task stores at the old path, " << answered_after_the_move
            << " writes answered 200 after the move, " << retried
            << " moves tried again after a journal went while mv copied\n";
  EXPECT_EQ(at_old_path, 0);
}

}  // namespace
