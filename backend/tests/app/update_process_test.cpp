// The real executable, copied into a folder of the test's own, installs a signed update from a loopback stand-in
// and re-executes itself: the new file (a script that writes down how it was started) runs in its place.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/update_signing.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "support/temp_dir.hpp"

namespace {

// The test plays both sides. A server thread offers a manifest signed with the test's key, and a
// forked child runs the copied executable with that server and key in its environment. The child's
// first output line gives the port and token for the install request. The outcome is read from
// disk, so the checks wait until the child has ended.
TEST(UpdateProcess, InstallReExecutesTheNewFileWithTheSameArguments) {
  test_support::TempDir root;
  const std::filesystem::path bin = root / "bin", data = root / "data";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(data);
  const std::filesystem::path executable = bin / "voxmere";
  std::filesystem::copy_file(VX_BINARY, executable);
  const std::string marker = (root / "started-with").string();
  // "$@" leaves out the script's own path, so the marker begins with --bridge. The first printf
  // creates the file and the second appends the address to it.
  const std::string script =
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker + "'\nprintf '%s\\n' \"$VOXMERE_UPDATE_URL\" >> '" + marker + "'\n";

  test_support::UpdateKey key;
  httplib::Server server;
  // Binding before the fork fixes the port, so the child's environment can already carry the full
  // address.
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    vx::json manifest = {{"version", "9.0.0"},
                         {"platforms",
                          {{"linux-x86_64", {{"url", base + "/file"}, {"signature", key.signature_text(script)}}}}}};
    r.set_content(manifest.dump(), "application/json");
  });
  server.Get("/file", [&](const httplib::Request&, httplib::Response& r) { r.set_content(script, "text/plain"); });
  std::thread serving([&] { server.listen_after_bind(); });

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  // execl returns only on failure, and _exit then ends the child without running the exit handlers
  // and stream flushes inherited from the test process.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("VOXMERE_UPDATE_URL", (base + "/latest.json").c_str(), 1);
    ::setenv("VOXMERE_UPDATE_PUBKEY", key.public_text().c_str(), 1);
    ::execl(executable.c_str(), executable.c_str(), "--bridge", "--data-dir", data.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* first = ::fdopen(out[0], "r");
  char line[512] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, first));
  std::cmatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(url=http://127\.0\.0\.1:(\d+) token=(\S+))"))) << line;
  httplib::Client client("127.0.0.1", std::stoi(m[1].str()));
  client.set_read_timeout(30, 0);
  // No answer comes back on success: the process has become the new file.
  client.Post("/invoke/install_update", {{"Authorization", "Bearer " + m[2].str()}}, "{}", "application/json");

  int status = -1;
  // Waits up to 300 times 100 ms, about 30 seconds. Once this loop has reaped the child, the next
  // waitpid gives -1 and not 0, so the kill below is reached only by a child that is still
  // running.
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::fclose(first);
  server.stop();
  serving.join();

  EXPECT_EQ(vx::read_text_file(executable), script);
  struct stat info {};
  ::stat(executable.c_str(), &info);
  // All three execute bits must be set, or the kernel would refuse to start the script.
  EXPECT_EQ(info.st_mode & 0111, 0111u) << "the old file's mode";
  EXPECT_EQ(vx::read_text_file(marker), "--bridge\n--data-dir\n" + data.string() + "\n" + base + "/latest.json\n")
      << "the same arguments and environment";
  for (const auto& entry : std::filesystem::directory_iterator(bin))
    EXPECT_EQ(entry.path().filename(), "voxmere") << "no download left beside it";
}

}  // namespace
