// The Secret Service client against a real gnome-keyring-daemon. The outer test starts a private D-Bus session
// with the daemon in it (dbus-run-session) and runs the inner test inside; without the daemon it is skipped with
// the reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/keychain.hpp"
#include "protection/data_lock.hpp"
#include "protection/history_key.hpp"
#include "protection/keychain_store.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

// Unset in a normal run, "1" inside the private session and "alone" in the run without a service.
// The outer tests skip when it is set, so a child process cannot start further children.
constexpr const char* kInsideFlag = "VX_KEYRING_SESSION";
// The exit code of the script when the daemon does not start. It differs from the 0 and 1 of a
// test run, so that case can be skipped and not counted as a failure.
constexpr int kDaemonMissing = 77;

// The name goes into the shell command unquoted, so it must be a plain program name.
bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The link names the running binary itself, so the child is the same build whatever the working
// folder or the way this one was called.
std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(SecretServiceKeychain, AgainstARealKeyringDaemon) {
  if (std::getenv(kInsideFlag)) GTEST_SKIP() << "this is the outer half";
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  test_support::TempDir dir;
  // A home and a runtime folder of its own keep the daemon's files out of the person's real
  // keyring. The runtime folder is for its owner alone, as XDG_RUNTIME_DIR is required to be.
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const auto log = dir / "session.log";
  const auto started = dir / "session-started";
  // The touch comes first, so the marker file proves that the session ran the script at all. The
  // password is piped in so that the keyring unlocks without a prompt. "$0" is the argument after
  // the script, the path of this binary, and exec lets its exit code become that of the session.
  std::string script = "touch '" + started.string() +
                       "'; printf 'test secret' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 "
                       "|| exit " + std::to_string(kDaemonMissing) +
                       "; exec \"$0\" --gtest_filter=SecretServiceKeychain.InsideTheSession";
  std::string command = "HOME='" + (dir / "home").string() + "' XDG_RUNTIME_DIR='" + (dir / "run").string() + "' " +
                        kInsideFlag + "=1 dbus-run-session -- sh -c '" + [&] {
                          std::string quoted;
                          // The script is itself wrapped in single quotes, so each one inside it
                          // is written as '\'': close the quotes, add an escaped quote, open them
                          // again.
                          for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
                          return quoted;
                        }() + "' '" + self_path() + "' >'" + log.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(log);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checked before the exit status: if the session never started, the status is a failure too and
  // would look like a failed test.
  if (!std::filesystem::exists(started)) GTEST_SKIP() << "no D-Bus session could be started: " << output;
  // std::system gives a wait status, not an exit code, and WEXITSTATUS means something only after
  // a normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  if (WEXITSTATUS(status) == kDaemonMissing) GTEST_SKIP() << "gnome-keyring-daemon could not start: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // An exit code of 0 is not enough: GoogleTest also returns it when the inner test was skipped or
  // the filter matched nothing, and then the line counts 0 tests.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Without a Secret Service the keychain reads as unavailable: the key phase becomes Refused, and nothing falls
// back to a store that would forget the key at exit.
TEST(SecretServiceKeychain, WithoutASecretServiceTheKeyIsRefused) {
  if (std::getenv(kInsideFlag)) GTEST_SKIP() << "this is the outer half";
  test_support::TempDir dir;
  const auto log = dir / "alone.log";
  // The address names a socket that does not exist, so each attempt to reach the bus fails
  // whatever session the machine has.
  std::string command = "DBUS_SESSION_BUS_ADDRESS='unix:path=" + (dir / "no-bus").string() + "' " + kInsideFlag +
                        "=alone '" + self_path() + "' --gtest_filter=SecretServiceKeychain.AloneWithoutAService >'" +
                        log.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(log);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(SecretServiceKeychain, AloneWithoutAService) {
  // The value is compared too, because the variable is also set, to "1", inside the private
  // session.
  if (!std::getenv(kInsideFlag) || std::getenv(kInsideFlag) != std::string("alone")) GTEST_SKIP() << "runs inside WithoutASecretServiceTheKeyIsRefused";
  // No client is set in this test, so it exercises the one the keychain uses by default. The
  // outcome has to be Failed: Absent would claim that there is no key and open the way to a new
  // one.
  EXPECT_EQ(keychain_store::keychain_probe(keychain_store::kService, "history-key").outcome,
            keychain_store::Probe::Outcome::Failed);
  EXPECT_EQ(data_lock::load_key({}), data_lock::Phase::Refused);
  // Writing must report the failure as well; a silent success would leave the caller believing
  // that the key was saved.
  auto failure = keychain_store::keychain_write(keychain_store::kService, "history-key", "value");
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, keychain_store::kNoKeyringWriteSentence);
}

TEST(SecretServiceKeychain, InsideTheSession) {
  if (!std::getenv(kInsideFlag) || std::getenv(kInsideFlag) != std::string("1")) GTEST_SKIP() << "runs inside the session that AgainstARealKeyringDaemon starts";
  keychain::set_client(keychain::make_secret_service_client());
  using keychain_store::Probe;
  const std::string service = keychain_store::kService;
  // The daemon registers on the bus right after it forks; give it a moment.
  for (int i = 0; i < 50 && keychain_store::keychain_probe(service, "probe").outcome == Probe::Outcome::Failed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The wait above gives up after 50 rounds of 100 ms, about five seconds. If the daemon is still
  // not there, the outcome is Failed and this line reports it.
  EXPECT_EQ(keychain_store::keychain_probe(service, "history-key").outcome, Probe::Outcome::Absent);
  const history_key::Key key = sql_support::key_of(99);
  EXPECT_EQ(history_key::store(key), std::nullopt);
  auto recall = history_key::recall();
  ASSERT_EQ(recall.outcome, history_key::Recall::Outcome::Key);
  EXPECT_TRUE(*recall.key == key);
  EXPECT_EQ(keychain_store::keychain_write(service, "byok-example", "first"), std::nullopt);
  // The second write under the same name must replace the first and not add an item beside it, so
  // the probe has to return "second".
  EXPECT_EQ(keychain_store::keychain_write(service, "byok-example", "second"), std::nullopt);
  EXPECT_EQ(keychain_store::keychain_probe(service, "byok-example").value, "second");
  EXPECT_TRUE(history_key::forget());
  // A separate name, so clearing it is shown apart from forget, which deals with the history key.
  keychain_store::keychain_clear(service, "byok-example");
  EXPECT_EQ(keychain_store::keychain_probe(service, "byok-example").outcome, Probe::Outcome::Absent);
  keychain::set_client(nullptr);
}

}  // namespace
