// The GTK shell's page channel on a private X server: a page from the asset scheme under the policy header
// calls commands through window.__voxmereShell (JSON, raw bytes both ways, failures), listens to an event, and
// a message that does not carry the run's invoke key is dropped with one line.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/gtk_shell.hpp"
#include "support/xvfb.hpp"

namespace {

const char* const kPage =
    "<!doctype html><html><head><script src=\"/probe.js\"></script>"
    "<script>window.inlineRan = true;</script></head><body>probe</body></html>";

// Runs in the page: every answer goes back in one "report" call.
const char* const kProbe = R"JS(
(async function () {
  const shell = window.__voxmereShell;
  const report = { label: shell.label, inline: !!window.inlineRan };
  report.json = await shell.invoke("echo", { text: "h\u00e9 \u2028 \"quoted\"" });
  try { await shell.invoke("fail", {}); } catch (sentence) { report.failure = sentence; }
  const back = await shell.invoke("reverse", null, new Uint8Array([1, 2, 250]).buffer);
  report.bytes = Array.from(new Uint8Array(back));
  try { await shell.invoke("missing", {}); } catch (sentence) { report.missing = sentence; }
  window.webkit.messageHandlers.voxmere.postMessage(
      JSON.stringify({ key: "not-the-key", id: 999, name: "echo", args: { text: "forged" } }));
  const event = await new Promise(function (resolve) {
    shell.listen("ping", resolve).then(function () { shell.invoke("ping_me", {}); });
  });
  report.event = event;
  await shell.invoke("report", report);
})();
)JS";

TEST(GtkShell, PagesReachTheBackendOnlyThroughTheKeyedChannel) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_TRUE(gtk_shell::display_available());

  gtk_shell::Options options;
  options.asset = [](std::string_view path) -> std::optional<vx::Bytes> {
    std::string_view text = path == "/index.html" ? kPage : path == "/probe.js" ? kProbe : "";
    if (text.empty()) return std::nullopt;
    return vx::Bytes(text.begin(), text.end());
  };
  options.mime_type = [](std::string_view path) {
    return std::string(path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8");
  };
  options.policy = [] { return std::string("default-src 'self'; script-src 'self'"); };
  options.main_window.label = "main";
  options.main_window.page = "index.html";
  options.main_window.size = {400, 300};
  gtk_shell::GtkShell shell(options);

  std::vector<std::string> seen;
  vx::json report;
  shell.set_command_handler([&](window_shell::Call& call) {
    seen.push_back(call.name + (call.payload.is_object() && call.payload.contains("text")
                                    ? " " + call.payload["text"].get<std::string>()
                                    : ""));
    EXPECT_TRUE(call.local_page);
    EXPECT_EQ(call.window, "main");
    if (call.name == "echo") {
      call.respond(window_shell::Answer::of_json(call.payload));
    } else if (call.name == "fail") {
      call.respond(window_shell::Answer::of_failure("That did not work."));
    } else if (call.name == "reverse") {
      vx::Bytes bytes = call.bytes.value_or(vx::Bytes{});
      std::reverse(bytes.begin(), bytes.end());
      // Answered from another thread, as asynchronous commands are.
      std::thread([respond = call.respond, bytes] { respond(window_shell::Answer::of_bytes(bytes)); }).join();
    } else if (call.name == "plugin:event|listen") {
      call.respond(window_shell::Answer::of_json(7));
    } else if (call.name == "ping_me") {
      call.respond(window_shell::Answer::of_json(nullptr));
      shell.emit("ping", {{"n", 1}});
    } else if (call.name == "report") {
      report = call.payload;
      call.respond(window_shell::Answer::of_json(nullptr));
      shell.exit(0);
    } else {
      return false;
    }
    return true;
  });

  // A page that never reports must not hang the test.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) shell.exit(1);
  });
  testing::internal::CaptureStderr();
  int code = shell.run({}, {});
  std::string log = testing::internal::GetCapturedStderr();
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  guard.join();

  ASSERT_EQ(code, 0) << "the page did not report; calls seen: " << seen.size();
  EXPECT_EQ(report["label"], "main");
  EXPECT_EQ(report["inline"], false);  // the policy header forbids inline scripts
  EXPECT_EQ(report["json"], (vx::json{{"text", "h\u00e9 \u2028 \"quoted\""}}));
  EXPECT_EQ(report["failure"], "That did not work.");
  EXPECT_EQ(report["bytes"], (vx::json{250, 2, 1}));
  EXPECT_EQ(report["missing"], "Command missing not found");
  EXPECT_EQ(report["event"], (vx::json{{"event", "ping"}, {"payload", {{"n", 1}}}}));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo forged"), 0);
  EXPECT_EQ(log.find("[shell] dropped a call from the window main that did not carry this run's key\n") !=
                std::string::npos,
            true)
      << log;
}

}  // namespace
