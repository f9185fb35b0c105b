// Signed updates against a loopback stand-in of the update server, with the test's own signing key.
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/offline_lock_switch.hpp"
#include "app/update_signing.hpp"
#include "app/updates.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/threads.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "settings/settings_folder.hpp"

namespace {

using test_support::UpdateKey;

// The update server: a manifest and a file, with a count of the requests it saw.
class StandInUpdateServer {
 public:
  // The handlers are registered before the server listens, and the constructor returns only once
  // it is running, so a test can send its first request at once.
  StandInUpdateServer() {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& r) {
      ++requests;
      std::lock_guard lock(mutex_);
      r.set_content(manifest_, "application/json");
    });
    server_.Get("/file", [this](const httplib::Request&, httplib::Response& r) {
      ++requests;
      std::lock_guard lock(mutex_);
      r.set_content(file_, "application/octet-stream");
    });
    // Answers with a redirect to the real manifest, so a client that followed it would find a
    // valid update there.
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& r) {
      ++requests;
      r.set_redirect(base() + "/latest.json");
    });
    // The port is stored before the thread starts and does not change afterwards, which lets the
    // handlers call base() without the mutex.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // listen_after_bind returns only after stop, so joining first would wait for ever.
  ~StandInUpdateServer() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Swaps the manifest and the file under one lock, as the handlers read them on the server's
  // threads. The served bytes and the signature are separate arguments, so a test can offer a pair
  // that does not match. The version is not checked here either.
  void offer(const std::string& version, const std::string& served, const std::string& signature) {
    std::lock_guard lock(mutex_);
    vx::json manifest = {{"version", version},
                         {"notes", "Faster start."},
                         {"platforms", {{"linux-x86_64", {{"url", base() + "/file"}, {"signature", signature}}}}}};
    manifest_ = manifest.dump();
    file_ = served;
  }
  updates::Source source(const UpdateKey& key, const std::string& path = "/latest.json") const {
    return {base() + path, key.public_text(), true};
  }
  // Atomic because handlers raise it on server threads while the test reads it. The three routes
  // all count, the redirect included.
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string manifest_ = "{}", file_;
};

class UpdatesTest : public test_support::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    offline_lock_switch::install_gate();
    std::filesystem::create_directories(app_folder);
    // The mode set on the next line, 0751, is an unusual one, so an installed file that has it
    // must have taken it from the old file and not from a default.
    vx::write_file_atomic(executable, old_bytes);
    ::chmod(executable.c_str(), 0751);
    env.shell = &shell;
    env.executable = executable;
    env.stop_engines = [this] { ++engines_stopped; };
    env.restart_cleanup_engine = [this] { ++engines_restarted; };
    // Unlike a real exec this returns to its caller, so install carries on into its failure path
    // even when all went well up to here.
    env.reexec = [this](const std::filesystem::path& path) { reexecuted = path; };
    // A fixed clock lets the stored time of the last check be compared exactly.
    env.now_seconds = [] { return std::int64_t{1'800'000'000}; };
  }
  void TearDown() override {
    // An immutable folder refuses the removal of its entries, so the flag comes off before the
    // base fixture's own tear-down, even when a test ended early.
    set_immutable(app_folder, false);
    SettingsFolderTest::TearDown();
  }
  // Reads the folder's flags, changes the one bit and writes them back, so other flags survive.
  // Returns false if the folder cannot be opened, the file system does not support these calls or
  // the process lacks the privilege. Callers then need another way to block writing.
  static bool set_immutable(const std::filesystem::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // The short circuit matters: if the flags could not be read, nothing is written, since that
    // would replace the real flags with a guess of zero.
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::vector<std::string> folder_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(app_folder))
      names.push_back(entry.path().filename().string());
    return names;
  }
  // Turns the outcome of an install into text that a test can compare: the failure's sentence, or
  // "<installed>" if install returned normally. Exceptions of other types pass through and fail
  // the test.
  std::string install_failure(const updates::Source& from) {
    try {
      updates::install(env, from);
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "<installed>";
  }
  // The state after a refused install: the old bytes, a folder with the executable alone, so no
  // partial download, and no call to reexec.
  void expect_untouched() {
    EXPECT_EQ(vx::read_text_file(executable), old_bytes);
    EXPECT_EQ(folder_listing(), std::vector<std::string>{"voxmere"}) << "nothing left beside the executable";
    EXPECT_FALSE(reexecuted);
  }

  // Members are initialised in the order they are declared, so app_folder must stay above
  // executable, which is built from it.
  std::filesystem::path app_folder = folder / "app";
  std::filesystem::path executable = app_folder / "voxmere";
  std::string old_bytes = "the running version";
  // 200,015 bytes in all, large enough that the 1,000-byte cut used below is clearly a partial
  // file.
  std::string new_bytes = std::string(200'000, 'n') + "the new version";
  memory_shell::MemoryShell shell;
  updates::Environment env;
  int engines_stopped = 0, engines_restarted = 0;
  std::optional<std::filesystem::path> reexecuted;
  StandInUpdateServer server;
  UpdateKey key;
};

TEST(UpdateVersions, SemanticOrder) {
  struct Row {
    const char *a, *b;
    std::optional<int> order;
  };
  // The numbers are compared as numbers, so 1.0.10 is above 1.0.9 and beta.2 is below beta.10,
  // where text order would say the opposite. A pre-release is below its release, rc comes after
  // beta, and a leading v is ignored. Text without three numeric parts gives no order at all,
  // which differs from 0 for equal.
  const Row rows[] = {{"1.0.5", "1.0.4", 1},       {"1.0.4", "1.0.4", 0},        {"1.0.3", "1.0.4", -1},
                      {"1.0.10", "1.0.9", 1},      {"2.0.0", "1.99.99", 1},      {"1.1.0-beta", "1.1.0", -1},
                      {"1.1.0-beta.2", "1.1.0-beta.10", -1}, {"1.1.0-rc", "1.1.0-beta", 1}, {"v1.2.0", "1.2.0", 0},
                      {"1.2", "1.0.4", std::nullopt}, {"one", "1.0.4", std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(updates::compare_versions(row.a, row.b), row.order) << row.a << " " << row.b;
}

TEST_F(UpdatesTest, CheckReportsNewerEqualAndOlder) {
  // The running version is 1.0.4, so these are one newer, one equal and one older offer. All three
  // count as a completed check; only the first is available.
  const std::pair<const char*, bool> offers[] = {{"1.0.5", true}, {"1.0.4", false}, {"0.9.0", false}};
  for (const auto& [version, available] : offers) {
    server.offer(version, new_bytes, key.signature_text(new_bytes));
    vx::ordered_json status = updates::check(env, server.source(key), false);
    EXPECT_EQ(status["checked"], true) << version;
    EXPECT_EQ(status["available"], available) << version;
    EXPECT_EQ(status["current"], "1.0.4");
    EXPECT_EQ(status["version"], version);
  }
  EXPECT_EQ(settings::load_settings().update_last_check, 1'800'000'000);
  // 1.0.5 was already announced in the loop's first round, and the stored update_notified_version
  // keeps this second offer of it quiet.
  server.offer("1.0.5", new_bytes, key.signature_text(new_bytes));
  updates::check(env, server.source(key), false);
  std::vector<std::string> titles;
  for (const auto& [title, body] : shell.notifications()) titles.push_back(title);
  EXPECT_EQ(titles, std::vector<std::string>{"Voxmere 1.0.5 is available"}) << "once per version";
  EXPECT_EQ(settings::load_settings().update_notified_version, "1.0.5");
}

TEST_F(UpdatesTest, NoRequestUnderOfflineLockOrWhenAutomaticChecksAreOff) {
  server.offer("1.0.5", new_bytes, key.signature_text(new_bytes));
  settings::update([](settings::AppSettings& r) { r.auto_update_check = false; });
  // The last argument marks an automatic check. The later calls pass false, so the setting that is
  // still off here does not stop them and the lock is what answers.
  EXPECT_EQ(updates::check(env, server.source(key), true)["reason"], "automatic checks are turned off");
  settings::update([](settings::AppSettings& r) { r.offline_lock = true; });
  EXPECT_EQ(updates::check(env, server.source(key), false)["reason"], "Offline Lock is on");
  EXPECT_NE(install_failure(server.source(key)).find("Offline Lock is on"), std::string::npos);
  // The refusals above must come before any network use. This count has to be read before the
  // /moved check below, which does reach the server.
  EXPECT_EQ(server.requests.load(), 0);
  settings::update([](settings::AppSettings& r) { r.offline_lock = false; });
  EXPECT_EQ(updates::check(env, {server.base() + "/latest.json", "", true}, false)["reason"],
            "this build does not take updates");
  EXPECT_EQ(updates::check(env, server.source(key, "/moved"), false)["reason"], "could not reach the update server")
      << "no redirect is followed while the test knobs are in force";
}

// A check or an install that the application's stop cuts is told that the app is closing, not that the server
// cannot be reached, and the executable stays as it was.
// Interrupts running work.
TEST_F(UpdatesTest, AStopCutCheckOrInstallSaysTheAppIsClosing) {
  server.offer("1.0.5", new_bytes, key.signature_text(new_bytes));
  // The background object is shared by the whole process, so it is reopened as soon as both
  // answers are in; otherwise later tests would find it stopping.
  vx::background().begin_stop();
  const vx::ordered_json status = updates::check(env, server.source(key), false);
  const std::string installed = install_failure(server.source(key));
  vx::background().reopen();
  EXPECT_EQ(status["reason"], "Voxmere is closing");
  EXPECT_EQ(installed, vx::kClosingSentence);
  expect_untouched();
}

TEST_F(UpdatesTest, InstallReplacesTheExecutableAndReExecutesIt) {
  server.offer("1.0.5", new_bytes, key.signature_text(new_bytes));
  // The stand-in re-execution comes back, as a failed one would: the new file stays for the next start.
  EXPECT_EQ(install_failure(server.source(key)),
            "The update could not be installed: the new version could not be started. Quit and open Voxmere again.");
  // The path handed to reexec is the installed one, so the new file was already in place under the
  // old name when the restart was asked for.
  EXPECT_EQ(reexecuted, executable);
  EXPECT_EQ(vx::read_text_file(executable), new_bytes);
  struct stat info {};
  ::stat(executable.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0751u) << "the old file's mode";
  EXPECT_EQ(engines_stopped, 1);
  EXPECT_EQ(folder_listing(), std::vector<std::string>{"voxmere"});
}

TEST_F(UpdatesTest, EveryBadFileLeavesTheExecutableByteForByte) {
  settings::update([](settings::AppSettings& r) { r.ai_polish_enabled = true; });
  std::string flipped = key.signature_text(new_bytes);
  {
    // Takes the signature text apart, decodes its second line, flips the lowest bit of the last
    // byte and encodes both layers again. The decoded line has 2 + 8 + 64 = 74 bytes, so byte 73
    // changes. The prefix and the key id stay right, and only the signature check can fail.
    auto outer = *vx::base64_decode(flipped);
    auto line_start = outer.find('\n') + 1;
    auto raw = *vx::base64_decode(outer.substr(line_start, outer.find('\n', line_start) - line_start));
    raw[raw.size() - 1] ^= 0x01;
    flipped = vx::base64_encode(outer.substr(0, line_start) + vx::base64_encode(raw) + "\n");
  }
  UpdateKey impostor("testkey1");  // another key under the same id
  struct Row {
    const char* name;
    std::string served, signature, failure;
  };
  // The key id decides which sentence is given. Another id is reported as another key, while a
  // wrong key under the expected id gets as far as the signature check and fails there.
  const Row rows[] = {
      {"flipped signature byte", new_bytes, flipped,
       "The update could not be installed: the signature does not match the file."},
      {"another key with the same id", new_bytes, impostor.signature_text(new_bytes),
       "The update could not be installed: the signature does not match the file."},
      {"a file cut short", new_bytes.substr(0, 1000), key.signature_text(new_bytes),
       "The update could not be installed: the signature does not match the file."},
      {"a key of another id", new_bytes, UpdateKey("otherkey").signature_text(new_bytes),
       "The update could not be installed: the file is signed with another key."},
  };
  for (const auto& row : rows) {
    server.offer("1.0.5", row.served, row.signature);
    EXPECT_EQ(install_failure(server.source(key)), row.failure) << row.name;
    expect_untouched();
  }
  EXPECT_EQ(engines_stopped, 0) << "the engines stop only once a verified file is ready";

  // The signature is good this time, but the version equals the running one, so a valid file alone
  // is not enough to install.
  server.offer("1.0.4", new_bytes, key.signature_text(new_bytes));
  EXPECT_EQ(install_failure(server.source(key)), "There is no newer version to install.");
  expect_untouched();
}

TEST_F(UpdatesTest, AnUnwritableFolderIsSaidAndNothingIsWritten) {
  server.offer("1.0.5", new_bytes, key.signature_text(new_bytes));
  // The immutable flag comes first because it stops root too, whereas root ignores mode bits.
  // Without the flag, an ordinary user is blocked by mode 0555, and for root the test has to be
  // skipped.
  if (!set_immutable(app_folder, true)) {
    if (::geteuid() == 0) GTEST_SKIP() << "this file system keeps no immutable flag and root writes everywhere";
    ::chmod(app_folder.c_str(), 0555);
  }
  EXPECT_EQ(install_failure(server.source(key)),
            "The update could not be installed: " + app_folder.string() + " cannot be written.");
  // Undoes both ways of blocking, whichever was used; clearing a flag that was not set changes
  // nothing.
  set_immutable(app_folder, false);
  ::chmod(app_folder.c_str(), 0755);
  expect_untouched();
}

TEST_F(UpdatesTest, ManifestChecks) {
  // Each row gets past the checks of the rows before it and fails at the next one. The https
  // address in the last row, for example, passes the check that refuses plain http in the row
  // above, so the missing signature is what is reported.
  const std::pair<const char*, const char*> rows[] = {
      {"not json", "the manifest is not JSON"},
      {R"({"version":"x","platforms":{}})", "the manifest names no version"},
      {R"({"version":"1.0.5","platforms":{"darwin-aarch64":{}}})", "the manifest has no update for this computer"},
      {R"({"version":"1.0.5","platforms":{"linux-x86_64":{"url":"http://example.com/f","signature":"s"}}})",
       "the manifest's file address is not one the app downloads from"},
      {R"({"version":"1.0.5","platforms":{"linux-x86_64":{"url":"https://example.com/f"}}})",
       "the manifest carries no signature"},
  };
  for (const auto& [text, reason] : rows) {
    try {
      updates::parse_manifest(text, false);
      ADD_FAILURE() << text;
    } catch (const vx::Failure& failure) {
      EXPECT_STREQ(failure.what(), reason) << text;
    }
  }
  EXPECT_THROW(updates::parse_manifest(std::string(updates::kManifestLimit + 1, ' '), false), vx::Failure);
  EXPECT_THROW(updates::parse_manifest(
                   R"({"version":"1.0.5","platforms":{"linux-x86_64":{"url":"https://example.com/f","signature":"s"}}})",
                   true),
               vx::Failure)
      << "while the test knobs are in force the file must be on loopback too";
}

}  // namespace
