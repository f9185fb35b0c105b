// The GTK shell's page channel on a private X server: a page from the asset scheme under the policy header
// calls commands through window.__voxmereShell (JSON, raw bytes both ways, failures), listens to an event, and
// a message that does not carry the run's invoke key is dropped with one line.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gtk_shell.hpp"
#include "support/xvfb.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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
  report.theme = await shell.setTheme("dark");
  await shell.invoke("report", report);
})();
)JS";

// One X server for the suite: the toolkit connects to its display once per process.
class GtkShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x = new test_support::Xvfb;
    if (x->display().empty()) return;
    setenv("DISPLAY", x->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ready = gtk_shell::display_available();
  }
  static void TearDownTestSuite() {
    delete x;
    x = nullptr;
  }
  void SetUp() override {
    if (!ready) GTEST_SKIP() << "no X server could be started";
  }

  // Runs the shell's loop until the test's own exit, or gives up after a minute.
  static int run_with_guard(gtk_shell::GtkShell& shell, std::function<void()> setup) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread guard([&] {
      std::unique_lock lock(mutex);
      if (!done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) shell.exit(1);
    });
    int code = shell.run(std::move(setup), {});
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_all();
    guard.join();
    return code;
  }

  static inline test_support::Xvfb* x = nullptr;
  static inline bool ready = false;
};

gtk_shell::Options blank_options() {
  gtk_shell::Options options;
  options.asset = [](std::string_view) { return std::optional<vx::Bytes>(); };
  options.mime_type = [](std::string_view) { return std::string("text/html"); };
  options.policy = [] { return std::string("default-src 'self'"); };
  options.main_window.label = "main";
  options.main_window.page = "index.html";
  options.main_window.size = {200, 100};
  options.main_window.visible = false;
  return options;
}

// Two windows, the second created as a related view of the first (they share one web process): each page has
// its own label, channel and listeners.
TEST_F(GtkShellTest, PagesReachTheBackendOnlyThroughTheKeyedChannel) {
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
  std::map<std::string, vx::json> reports;  // by the window that sent it
  shell.set_command_handler([&](window_shell::Call& call) {
    seen.push_back(call.name + (call.payload.is_object() && call.payload.contains("text")
                                    ? " " + call.payload["text"].get<std::string>()
                                    : ""));
    EXPECT_TRUE(call.local_page);
    EXPECT_TRUE(call.window == "main" || call.window == "second") << call.window;
    if (call.name == "echo") {
      call.respond(window_shell::Answer::of_json(call.payload));
    } else if (call.name == "fail") {
      call.respond(window_shell::Answer::of_failure("That did not work."));
    } else if (call.name == "reverse") {
      vx::Bytes bytes = call.bytes.value_or(vx::Bytes{});
      std::reverse(bytes.begin(), bytes.end());
      // Answered from another thread, as asynchronous commands are.
      std::thread([respond = call.respond, bytes] { respond(window_shell::Answer::of_bytes(bytes)); }).join();
    } else if (call.name == "plugin:window|set_theme") {
      call.respond(window_shell::Answer::of_json(call.payload["theme"]));
    } else if (call.name == "plugin:event|listen") {
      call.respond(window_shell::Answer::of_json(7));
    } else if (call.name == "ping_me") {
      call.respond(window_shell::Answer::of_json(nullptr));
      shell.emit("ping", {{"n", 1}});
    } else if (call.name == "report") {
      reports[call.window] = call.payload;
      call.respond(window_shell::Answer::of_json(nullptr));
      if (reports.size() == 2) shell.exit(0);
    } else {
      return false;
    }
    return true;
  });

  testing::internal::CaptureStderr();
  int code = run_with_guard(shell, [&] {
    window_shell::WindowOptions second = options.main_window;
    second.label = "second";
    second.size = {300, 200};
    EXPECT_EQ(shell.create_window(second), std::nullopt);
  });
  std::string log = testing::internal::GetCapturedStderr();

  ASSERT_EQ(code, 0) << "the pages did not both report; calls seen: " << seen.size();
  for (const auto& [window, report] : reports) {
    SCOPED_TRACE(window);
    EXPECT_EQ(report["label"], window);
    EXPECT_EQ(report["inline"], false);  // the policy header forbids inline scripts
    EXPECT_EQ(report["json"], (vx::json{{"text", "h\u00e9 \u2028 \"quoted\""}}));
    EXPECT_EQ(report["failure"], "That did not work.");
    EXPECT_EQ(report["bytes"], (vx::json{250, 2, 1}));
    EXPECT_EQ(report["missing"], "Command missing not found");
    EXPECT_EQ(report["event"], (vx::json{{"event", "ping"}, {"payload", {{"n", 1}}}}));
    EXPECT_EQ(report["theme"], "dark");
    EXPECT_NE(log.find("[shell] dropped a call from the window " + window + " that did not carry this run's key\n"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo forged"), 0);
}

// Stored prompt pictures come through the "asset" scheme by name, with their content type; any other name, a
// path that climbs out of the folder included, fails to load.
TEST_F(GtkShellTest, ThePictureSchemeServesOnlyStoredPictureNames) {
  static const std::string kPng(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
      "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\xfc\xcf\xc0\x50\x0f\x00\x04\x85\x01\x80"
      "\x84\xa9\x8c\x21\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      70);
  static const char* const kPicturePage = "<!doctype html><html><head><script src=\"/pictures.js\"></script></head></html>";
  static const char* const kPictureProbe = R"JS(
(async function () {
  const load = (src) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth);
    img.onerror = () => resolve("error");
    img.src = src;
  });
  const report = {
    stored: await load("asset://localhost/prompt-images/p-0123456789abcdef.png"),
    unknown: await load("asset://localhost/prompt-images/notes.txt"),
    climbing: await load("asset://localhost/prompt-images/..%2Fsecret.png"),
    outside: await load("asset://localhost/elsewhere/p-0123456789abcdef.png"),
  };
  await window.__voxmereShell.invoke("report", report);
})();
)JS";
  gtk_shell::Options options = blank_options();
  options.asset = [](std::string_view path) -> std::optional<vx::Bytes> {
    std::string_view text = path == "/index.html" ? kPicturePage : path == "/pictures.js" ? kPictureProbe : "";
    if (text.empty()) return std::nullopt;
    return vx::Bytes(text.begin(), text.end());
  };
  options.mime_type = [](std::string_view path) {
    return std::string(path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8");
  };
  options.policy = [] { return std::string("default-src 'self'; script-src 'self'; img-src asset:"); };
  std::vector<std::string> asked;
  options.prompt_image = [&](std::string_view name) -> std::optional<std::pair<vx::Bytes, std::string>> {
    asked.emplace_back(name);
    if (name != "p-0123456789abcdef.png") return std::nullopt;
    return std::pair{vx::Bytes(kPng.begin(), kPng.end()), std::string("image/png")};
  };
  gtk_shell::GtkShell shell(options);
  vx::json report;
  shell.set_command_handler([&](window_shell::Call& call) {
    if (call.name != "report") return false;
    report = call.payload;
    call.respond(window_shell::Answer::of_json(nullptr));
    shell.exit(0);
    return true;
  });
  ASSERT_EQ(run_with_guard(shell, [] {}), 0);
  EXPECT_EQ(report, (vx::json{{"stored", 1}, {"unknown", "error"}, {"climbing", "error"}, {"outside", "error"}}));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "p-0123456789abcdef.png"), 1);
}

// Global shortcuts are key grabs on the root window: a press and a release of a registered combination reach
// the handler; a combination another program already holds is refused with a sentence.
TEST_F(GtkShellTest, ShortcutsArriveAsPressAndReleaseAndATakenOneIsRefused) {
  gtk_shell::GtkShell shell(blank_options());
  using namespace window_shell::modifiers;
  const auto alt_p = window_shell::make_shortcut(kAlt, 'p');
  const auto taken = window_shell::make_shortcut(kSuper | kShift, 'd');

  // Another program holds Super+Shift+D.
  Display* other = XOpenDisplay(x->display().c_str());
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_d), Mod4Mask | ShiftMask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  std::vector<std::string> events;
  std::optional<std::string> refused, accepted;
  std::thread typist;
  int code = run_with_guard(shell, [&] {
    shell.set_shortcut_handler([&](const window_shell::Shortcut& s, window_shell::ShortcutState state) {
      events.push_back(std::to_string(s.id) + " " + window_shell::state_name(state));
      if (state == window_shell::ShortcutState::Released) shell.exit(0);
    });
    refused = shell.register_shortcut(taken);
    accepted = shell.register_shortcut(alt_p);
    typist = std::thread([&] {
      Display* keyboard = XOpenDisplay(x->display().c_str());
      KeyCode alt = XKeysymToKeycode(keyboard, XK_Alt_L), p = XKeysymToKeycode(keyboard, XK_p);
      XTestFakeKeyEvent(keyboard, alt, True, 0);
      XTestFakeKeyEvent(keyboard, p, True, 0);
      XTestFakeKeyEvent(keyboard, p, False, 0);
      XTestFakeKeyEvent(keyboard, alt, False, 0);
      XSync(keyboard, False);
      XCloseDisplay(keyboard);
    });
  });
  typist.join();
  XCloseDisplay(other);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(refused, "Super+Shift+D is already taken by another program.");
  EXPECT_EQ(accepted, std::nullopt);
  std::string id = std::to_string(alt_p.id);
  EXPECT_EQ(events, (std::vector<std::string>{id + " Pressed", id + " Released"}));
}

}  // namespace

namespace {

// A drop's URI list becomes local paths (escapes decoded); links and other schemes are left out.
TEST(GtkDrops, OnlyLocalFilesOfADropBecomePaths) {
  EXPECT_EQ(gtk_shell::dropped_paths({"file:///home/ann/Voice%20memo%20%231.m4a", "https://example.com/a.mp3",
                                      "file:///tmp/caf%C3%A9.wav", "not a uri", "file://remote-host/share/x.wav"}),
            (std::vector<std::string>{"/home/ann/Voice memo #1.m4a", "/tmp/caf\u00e9.wav"}));
  EXPECT_TRUE(gtk_shell::dropped_paths({}).empty());
}

}  // namespace
