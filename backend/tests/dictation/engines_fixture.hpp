#pragma once
// The engine tests run our stand-in llama-server in place of the real one (VOXMERE_LLAMA_SERVER) and read its
// request log; every engine started is stopped again at the end. The application starts the engine with its own
// arguments only, so VOXMERE_LLAMA_SERVER names a small script that adds the stand-in's test options after them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "models_fixture.hpp"

namespace test_support {

// A listening socket of the test process itself, counting the connections that reach it.
class SquatListener {
 public:
  SquatListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~SquatListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  int connections() {
    int n = 0;
    for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(client);
    return n;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class EnginesTest : public ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    use_stand_in({});
    engine_env_ = std::make_unique<ScopedEnv>("VOXMERE_LLAMA_SERVER", launcher().string());
    ::unsetenv("QIB_BRAIN_PORT");
    put_model_file("qwen3-4b-instruct-2507-q4_k_m.gguf");
  }
  void TearDown() override {
    brain_server::stop_brain_server(dir.path());
    assistant_proc::stop(dir.path());
    brain_server::set_clock({});
    brain_server::set_port_picker(nullptr);
    engine_env_.reset();
    ModelsTest::TearDown();
  }

  // Starts the stand-in from now on with these test options ({"--stand-in-start-delay-ms", "2000"}) besides its log.
  void use_stand_in(const std::vector<std::string>& options) const {
    std::filesystem::create_directories(launcher().parent_path());
    std::string line = "exec " + quoted(VX_STAND_IN_LLAMA) + " \"$@\" --stand-in-log " +
                       quoted((dir.path() / "stand-in.log").string());
    for (const auto& option : options) line += " " + quoted(option);
    std::ofstream(launcher()) << "#!/bin/sh\n" << line << "\n";
    std::filesystem::permissions(launcher(), std::filesystem::perms::owner_all);
  }

  // The stand-in's request lines ("GET /health auth=none").
  std::vector<std::string> requests() const {
    std::ifstream in(dir.path() / "stand-in.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int requests_of(const std::string& line) const {
    int n = 0;
    for (const auto& l : requests()) n += l == line;
    return n;
  }
  static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  static bool alive(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    return line.find(") Z ") == std::string::npos;
  }
  // The arguments the application gave, once the launcher has handed over to the stand-in.
  static std::vector<std::string> arguments_of(std::uint32_t pid) {
    std::vector<std::string> args;
    eventually([&] {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
      args.clear();
      for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
      return !args.empty() && args.front() == VX_STAND_IN_LLAMA;
    });
    if (!args.empty()) args.erase(args.begin());
    auto own = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--stand-in-", 0) == 0; });
    args.erase(own, args.end());  // the launcher's options, not the application's
    return args;
  }
  static std::string environment_value(std::uint32_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(in, entry, '\0');)
      if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return "";
  }
  bool engine_published() const { return brain_server::brain_endpoint().has_value(); }

 private:
  // Kept apart from the data folder, where the application would also look for an engine of this name.
  std::filesystem::path launcher() const { return dir.path() / "stand-in" / "llama-server"; }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  std::unique_ptr<ScopedEnv> engine_env_;
};

}  // namespace test_support
