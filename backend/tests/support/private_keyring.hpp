#pragma once
// A session bus and a keyring daemon of the test's own (a private gnome-keyring-daemon on a private session bus),
// so that a test of the real executable keeps a key without ever touching a person's keyring.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

namespace keyring_detail {
inline bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}
}  // namespace keyring_detail

// What answers for the keyring: a daemon on a private session bus, a private bus with nothing on it, or no
// session bus at all.
enum class Keyring { Daemon, BusOnly, NoBus };

// A session bus and a keyring daemon of the test's own, both ended with the fixture.
class PrivateKeyring {
 public:
  explicit PrivateKeyring(Keyring kind = Keyring::Daemon) {
    const bool daemon = kind == Keyring::Daemon;
    using keyring_detail::on_path;
    if (kind != Keyring::NoBus &&
        (!on_path("dbus-daemon") || !on_path("gdbus") || (daemon && !on_path("gnome-keyring-daemon")))) {
      reason_ = "dbus-daemon, gnome-keyring-daemon or gdbus is not installed";
      return;
    }
    std::filesystem::create_directories(home_ / "run");
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    set_for_the_test("HOME", home_.path().string());
    set_for_the_test("XDG_DATA_HOME", (home_ / "data").string());
    set_for_the_test("XDG_RUNTIME_DIR", (home_ / "run").string());
    if (kind == Keyring::NoBus) {
      set_for_the_test("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string());
      return;
    }

    // A bus without service activation, so that only the daemon started below can answer for the keyring.
    std::ofstream(home_ / "bus.conf") << "<busconfig><type>session</type><listen>unix:tmpdir=" << home_.path().string()
                                      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                                         "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                         "</policy></busconfig>";
    std::string config = "--config-file=" + (home_ / "bus.conf").string();
    int out[2];
    if (pipe(out) != 0) return;
    bus_ = fork();
    if (bus_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* address_stream = fdopen(out[0], "r");
    char line[512] = {};
    if (!fgets(line, sizeof line, address_stream)) {
      reason_ = "the private session bus did not start";
      fclose(address_stream);
      return;
    }
    fclose(address_stream);
    std::string address(line);
    if (!address.empty() && address.back() == '\n') address.pop_back();
    set_for_the_test("DBUS_SESSION_BUS_ADDRESS", address);
    if (!daemon) return;

    int in[2];
    if (pipe(in) != 0) return;
    keyring_ = fork();
    if (keyring_ == 0) {
      dup2(in[0], 0);
      close(in[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             nullptr);
      _exit(127);
    }
    close(in[0]);
    ssize_t ignored = write(in[1], "test", 4);
    (void)ignored;
    close(in[1]);
    for (int i = 0; i < 100; ++i) {
      if (std::system("timeout 5 gdbus call --session --timeout 2 --dest org.freedesktop.secrets --object-path "
                      "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.ReadAlias default "
                      "2>/dev/null | grep -q login") == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reason_ = "the keyring daemon did not offer a default collection";
  }
  ~PrivateKeyring() {
    for (pid_t pid : {keyring_, bus_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      kill(pid, SIGCONT);  // a paused daemon ends too
      waitpid(pid, nullptr, 0);
    }
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  const std::string& unavailable() const { return reason_; }
  // The daemon answers nobody until `resume`, as a keyring busy elsewhere, or on a loaded machine, keeps its
  // callers waiting.
  void pause() const {
    if (keyring_ > 0) kill(keyring_, SIGSTOP);
  }
  void resume() const {
    if (keyring_ > 0) kill(keyring_, SIGCONT);
  }

 private:
  // The processes started here inherit these; the test's own environment is put back at the end.
  void set_for_the_test(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  pid_t bus_ = -1, keyring_ = -1;
  std::string reason_;
};

}  // namespace test_support
