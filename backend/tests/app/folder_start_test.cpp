// Where a start puts the person's data, run on the real executable: every value of --data-dir is used safely or
// refused with one sentence and status 2, and with no HOME the folder is never one that another user of the
// computer could make first. Once `--data-dir ""` aborted the start, and with HOME unset the data went to
// /tmp/.local/share, where another user's folder made beforehand read every task the person then made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/data_folder.hpp"
#include "support/bridge_process.hpp"
#include "support/other_users.hpp"
#include "support/sentence_check.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::BridgeProcess;

constexpr uid_t kNobody = 65534;

// Every entry under `dir`, with its owner, mode and size.
std::set<std::string> entries_under(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    struct stat info {};
    ::lstat(item.path().c_str(), &info);
    out.insert(item.path().string() + " uid " + std::to_string(info.st_uid) + " mode " +
               std::to_string(info.st_mode & 07777) + " size " + std::to_string(info.st_size));
  }
  return out;
}

// The one line a refused start ends with, without its "voxmere: ".
std::string refusal_line(const std::string& output) {
  std::string last;
  for (size_t at = 0; (at = output.find("voxmere: ", at)) != std::string::npos; at += 9)
    last = output.substr(at + 9, output.find('\n', at) - at - 9);
  return last;
}

struct Value {
  const char* name;
  std::function<std::string(const fs::path& place)> make;  // the value given, made beside it as the row needs
  bool used;              // started on it (safely), else refused
  bool needs_root = false;
};

const std::vector<Value>& values() {
  static const std::vector<Value> all = {
      {"a folder of the person's", [](const fs::path& p) { return (p / "data").string(); }, true},
      {"a path with spaces", [](const fs::path& p) { return (p / "my data folder").string(); }, true},
      {"empty", [](const fs::path&) { return std::string(); }, false},
      {"a file in place of the folder",
       [](const fs::path& p) {
         std::ofstream(p / "notes.txt") << "the person's";
         return (p / "notes.txt").string();
       },
       false},
      {"a path through a file",
       [](const fs::path& p) {
         std::ofstream(p / "notes.txt") << "the person's";
         return (p / "notes.txt" / "data").string();
       },
       false},
      {"a newline", [](const fs::path& p) { return (p / "da\nta").string(); }, false},
      {"bytes that are not UTF-8", [](const fs::path& p) { return (p / "da\xff\xfeta").string(); }, false},
      {"a path too long", [](const fs::path& p) { return (p / std::string(40, 'd')).string() + std::string(4100, 'x'); },
       false},
      {"a name too long", [](const fs::path& p) { return (p / std::string(300, 'n')).string(); }, false},
      {"a folder that others may write",
       [](const fs::path& p) {
         fs::create_directory(p / "shared");
         ::chmod((p / "shared").c_str(), 0777);
         return (p / "shared").string();
       },
       false},
      {"a folder made in a folder that others may write",
       [](const fs::path& p) {
         fs::create_directory(p / "shared");
         ::chmod((p / "shared").c_str(), 0777);
         return (p / "shared" / "data").string();
       },
       false},
      {"another user's folder that this user may write",
       [](const fs::path& p) {
         fs::create_directory(p / "theirs");
         ::chown((p / "theirs").c_str(), kNobody, kNobody);
         ::chmod((p / "theirs").c_str(), 0700);
         return (p / "theirs").string();
       },
       false, true},
      {"a folder made in another user's folder",
       [](const fs::path& p) {
         fs::create_directory(p / "theirs");
         ::chown((p / "theirs").c_str(), kNobody, kNobody);
         ::chmod((p / "theirs").c_str(), 0755);
         return (p / "theirs" / "data").string();
       },
       false, true},
  };
  return all;
}

// Each value of the table given to a bridge start: a usable one starts with the folder made there, and every
// other ends with status 2 and one sentence, nothing made at its place.
TEST(FolderStartAlone, EveryDataDirValueIsUsedSafelyOrRefusedInOneSentence) {
  for (const Value& value : values()) {
    SCOPED_TRACE(value.name);
    if (value.needs_root && ::geteuid() != 0) {
      std::cout << "[" << value.name << "] skipped: only root can give a folder to another user\n";
      continue;
    }
    test_support::TempDir place;
    const std::string given = value.make(place.path());
    const auto before = entries_under(place.path());
    const auto ended = test_support::run_refused_bridge(given, {});
    std::cout << "[" << value.name << "] status " << ended.status << ": " << refusal_line(ended.output) << "\n";
    if (value.used) {
      EXPECT_NE(ended.output.find("VOXMERE_BRIDGE "), std::string::npos) << ended.output;
      EXPECT_TRUE(fs::exists(fs::path(given) / "voxmere.lock")) << "the folder was not made where it was named";
      continue;
    }
    EXPECT_EQ(ended.status, 2) << ended.output;
    EXPECT_EQ(ended.output.find("VOXMERE_BRIDGE "), std::string::npos) << ended.output;
    const std::string said = refusal_line(ended.output);
    EXPECT_EQ(test_support::sentence_fault(said, {"No such file", "Not a directory", "filesystem"}), std::nullopt)
        << said;
    EXPECT_LE(said.size(), 400u) << said;
    EXPECT_EQ(entries_under(place.path()), before) << "a refused start made something";
  }
}

// A relative --data-dir is taken from the current folder; where that folder is gone, the start refuses in one
// sentence instead of ending on an uncaught error.
TEST(FolderStartAlone, ARelativeDataDirInAFolderThatIsGoneIsRefused) {
  test_support::TempDir place;
  const fs::path was_here = fs::current_path();
  fs::create_directory(place / "gone");
  fs::current_path(place / "gone");
  fs::remove(place / "gone");
  const auto ended = test_support::run_refused_bridge("data", {});
  fs::current_path(was_here);
  EXPECT_EQ(ended.status, 2) << ended.output;
  EXPECT_EQ(test_support::sentence_fault(refusal_line(ended.output), {}), std::nullopt) << ended.output;
}

// The machine as the person and another user share it, inside a mount namespace of the start's own: the other
// user made "/tmp/.local/share/<identifier>" first, world-writable, with an empty task store of theirs, and the
// person starts with HOME unset, empty or relative, or a relative XDG_DATA_HOME. The person's data goes to the home
// folder the password database gives, and nothing at all is written where the other user can read it.
class SharedComputer {
 public:
  SharedComputer()
      : place_(fs::path("/var/tmp")),
        person_("vx-test-person", place_ / "home-person"),
        other_("vx-test-other", place_ / "home-other") {
    if (!person_.made() || !other_.made()) return;
    ::chmod(place_.path().c_str(), 0711);
    fs::create_directories(place_ / "bin");
    fs::copy_file(VX_BINARY, place_ / "bin" / "voxmere");
    ::chmod((place_ / "bin").c_str(), 0755);
    ::chmod((place_ / "bin" / "voxmere").c_str(), 0755);
    // The /tmp of the start's namespace, with the other user's folder made first.
    fs::create_directories(prepared());
    ::chmod(tmp().c_str(), 01777);
    for (fs::path p = prepared(); p != tmp(); p = p.parent_path()) {
      ::chown(p.c_str(), other_.uid(), other_.gid());
      ::chmod(p.c_str(), 0777);
    }
    std::ofstream(prepared() / "voxmere-tasks.sqlite") << "";
    ::chown((prepared() / "voxmere-tasks.sqlite").c_str(), other_.uid(), other_.gid());
    ::chmod((prepared() / "voxmere-tasks.sqlite").c_str(), 0666);
    ready_ = true;
  }
  bool ready() const { return ready_; }
  fs::path tmp() const { return place_ / "tmp"; }
  fs::path prepared() const { return tmp() / ".local" / "share" / data_folder::kIdentifier; }
  fs::path persons_folder() const { return place_ / "home-person" / ".local" / "share" / data_folder::kIdentifier; }
  uid_t person() const { return person_.uid(); }

  // A program that starts the bridge as `uid` with the environment changed by `env` (arguments of env(1)), with
  // the namespace's /tmp and /tmp as its working folder; it takes no --data-dir.
  std::string starter(uid_t uid, const std::string& env) const {
    const fs::path script = place_ / ("start-" + std::to_string(count_++));
    std::ofstream(script) << "#!/bin/sh\nexec unshare --mount --propagation private sh -c 'mount --bind \""
                          << tmp().string() << "\" /tmp && cd /tmp && exec setpriv --reuid=" << uid
                          << " --regid=" << uid << " --clear-groups env " << env << " \"" << (place_ / "bin" / "voxmere").string()
                          << "\" --bridge'\n";
    ::chmod(script.c_str(), 0755);
    return script.string();
  }

 private:
  test_support::TempDir place_;
  test_support::LocalUser person_, other_;
  bool ready_ = false;
  mutable int count_ = 0;
};

TEST(FolderStartAlone, WithoutAHomeTheFolderIsNeverOneAnotherUserMadeFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make the other users and the mount namespace this needs";
  SharedComputer computer;
  if (!computer.ready()) GTEST_SKIP() << "useradd could not make the test's users here";
  const auto prepared_before = entries_under(computer.tmp());
  const std::vector<std::pair<const char*, std::string>> environments = {
      {"HOME unset", "-u HOME -u XDG_DATA_HOME"},
      {"HOME empty", "-u XDG_DATA_HOME HOME="},
      {"HOME relative", "-u XDG_DATA_HOME HOME=home"},
      {"XDG_DATA_HOME relative", "-u HOME XDG_DATA_HOME=.local/share"},
  };
  for (const auto& [name, env] : environments) {
    SCOPED_TRACE(name);
    const std::string title = std::string("Private appointment, ") + name;
    {
      BridgeProcess bridge("", {}, computer.starter(computer.person(), env));
      const auto created = bridge.invoke(
          "task_create", vx::json{{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}}.dump());
      EXPECT_EQ(created.status, 200) << created.body;
      EXPECT_EQ(bridge.terminate(), 0);
    }
    EXPECT_EQ(entries_under(computer.tmp()), prepared_before) << "the start wrote where the other user can read";
    EXPECT_TRUE(fs::exists(computer.persons_folder() / "voxmere-tasks.sqlite"))
        << "the task is not in the person's home folder";
  }

  // A user the password database does not know, with no HOME: no folder is guessed.
  const auto ended =
      test_support::run_shell("timeout 20 " + computer.starter(54321, "-u HOME -u XDG_DATA_HOME") + " 2>&1");
  EXPECT_EQ(WEXITSTATUS(ended.status), 2) << ended.output;
  EXPECT_NE(ended.output.find(data_folder::kNoHomeSentence), std::string::npos) << ended.output;
  EXPECT_EQ(entries_under(computer.tmp()), prepared_before);
}

}  // namespace
