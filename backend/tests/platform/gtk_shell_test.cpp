// The GTK shell's page channel on a private X server: a page from the asset scheme under the policy header
// calls commands through window.__voxmereShell (JSON, raw bytes both ways, failures), listens to an event, and
// a message that does not carry the run's invoke key is dropped with one line. The floating icon window stands
// above a normal window and lets clicks through away from its hit area.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "library/floating_icon.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/input_state.hpp"
#include "support/xvfb.hpp"

#include <gtk/gtk.h>

// X11 last: it defines macros that C++ headers must not see.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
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
  let deep = 1;
  for (let i = 0; i < 1000; i++) deep = [deep];
  try { await shell.invoke("echo", { text: "deep", more: deep }); } catch (sentence) { report.deep = sentence; }
  window.webkit.messageHandlers.voxmere.postMessage(
      JSON.stringify({ key: "not-the-key", id: 999, name: "echo", args: { text: "forged" } }));
  const event = await new Promise(function (resolve) {
    shell.listen("ping", resolve).then(function () { shell.invoke("ping_me", {}); });
  });
  report.event = event;
  report.eventKeys = Object.keys(event.payload);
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
      shell.emit("ping", vx::ordered_json{{"n", 1}, {"b", 2}, {"a", 3}});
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
    // Arguments nested beyond any record are refused before a command sees them.
    EXPECT_EQ(report["deep"], "The arguments of echo are not valid JSON.");
    EXPECT_EQ(report["event"], (vx::json{{"event", "ping"}, {"payload", {{"n", 1}, {"b", 2}, {"a", 3}}}}));
    EXPECT_EQ(report["eventKeys"], (vx::json{"n", "b", "a"}));  // the payload's keys in the order built
    EXPECT_EQ(report["theme"], "dark");
    EXPECT_NE(log.find("[shell] dropped a call from the window " + window + " that did not carry this run's key\n"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo forged"), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo deep"), 0);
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

// The floating icon window: elevated, it stands above a normal window made before it; the pointer poll reads the
// real pointer, and away from the icon's hit area a click passes through the icon window (its empty input shape)
// to the window below, while near the icon the icon takes it.
// Steps run one after another on the main loop, each a little after the one before (the server and the
// toolkit settle in between).
struct Steps {
  std::vector<std::function<void()>> list;
  std::size_t next = 0;
  static gboolean run(gpointer data) {
    auto* steps = static_cast<Steps*>(data);
    if (steps->next >= steps->list.size()) return G_SOURCE_REMOVE;
    steps->list[steps->next++]();
    return steps->next < steps->list.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

// Where a top-level window stands in the root's stacking order (bottom first): the first child of the root with
// this frame, or with this X window; -1 when none.
int stacking_index(Display* display, std::function<bool(::Window)> wanted) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
  int found = -1;
  for (unsigned i = 0; i < count && found < 0; ++i)
    if (wanted(children[i])) found = int(i);
  if (children) XFree(children);
  return found;
}

bool has_frame(Display* display, ::Window w, int x, int y, unsigned width, unsigned height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, w, &a)) return false;
  return a.map_state == IsViewable && a.x == x && a.y == y && unsigned(a.width) == width && unsigned(a.height) == height;
}

TEST_F(GtkShellTest, TheIconStaysAboveAndClicksAwayFromItReachTheWindowBelow) {
  gtk_shell::GtkShell shell(blank_options());
  // Press counts stay in memory: the X listener's own connection would outlive this test's server.
  input_state::set_input_state(std::make_shared<input_state::MemoryInputState>());

  GtkWidget* below = nullptr;
  int presses_below = 0;
  floating_icon::PollCells cells;
  Steps steps;
  Display* display = nullptr;
  int stack_below = -1, stack_icon = -1;
  bool passthrough_far = false, passthrough_near = true;
  int far_presses = -1, near_presses = -1;

  auto point_at = [&](int px, int py) {
    XTestFakeMotionEvent(display, -1, px, py, CurrentTime);
    XSync(display, False);
  };
  auto poll = [&] { floating_icon::poll_step(shell, cells, 0); };
  auto press = [&] {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  };

  steps.list = {
      [&] {
        display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        ::Window mine = gdk_x11_window_get_xid(gtk_widget_get_window(below));
        stack_below = stacking_index(display, [&](::Window w) { return w == mine; });
        stack_icon = stacking_index(display, [&](::Window w) { return has_frame(display, w, 150, 150, 100, 80); });
      },
      [&] {
        // The icon's hit area: 10 × 10 points at the window's top-left corner (150..160 on screen).
        floating_icon::set_overlay_hit_area(0, 0, 10, 10);
        point_at(235, 215);  // inside the icon window, far from its hit area
      },
      [&] {
        poll();
        passthrough_far = !cells.clickable.load();
        press();
      },
      [&] {
        far_presses = presses_below;
        point_at(152, 152);  // on the icon
      },
      [&] {
        poll();
        passthrough_near = !cells.clickable.load();
        press();
      },
      [&] {
        near_presses = presses_below;
        gtk_widget_destroy(below);
        shell.exit(0);
      },
  };

  int code = run_with_guard(shell, 
      [&] {
        // A normal window of another kind first, then the icon window over it.
        below = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(below), FALSE);
        gtk_window_move(GTK_WINDOW(below), 100, 100);
        gtk_window_set_default_size(GTK_WINDOW(below), 300, 200);
        gtk_widget_add_events(below, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(below, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer data) {
                           if (event->type == GDK_BUTTON_PRESS) ++*static_cast<int*>(data);
                           return FALSE;
                         }),
                         &presses_below);
        gtk_widget_show_all(below);

        window_shell::WindowOptions icon;
        icon.label = floating_icon::kLabel;
        icon.page = "index.html";
        icon.size = {100, 80};
        icon.x = 150;
        icon.y = 150;
        icon.visible = false;
        icon.decorations = false;
        icon.resizable = false;
        icon.focused = false;
        ASSERT_EQ(shell.create_window(icon), std::nullopt);
        floating_icon::elevate_overlay_window(shell);
        g_timeout_add(400, Steps::run, &steps);
      });
  ASSERT_EQ(code, 0);

  // The icon window stands above the normal window made before it: later in the stacking order.
  ASSERT_GE(stack_below, 0);
  EXPECT_GT(stack_icon, stack_below);
  EXPECT_EQ(shell.window_level(floating_icon::kLabel), floating_icon::kOverlayLevel);
  EXPECT_TRUE(passthrough_far);
  EXPECT_GT(far_presses, 0) << "a click away from the icon did not reach the window below";
  EXPECT_FALSE(passthrough_near);
  EXPECT_EQ(near_presses, far_presses) << "a click on the icon reached the window below";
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

namespace {

const char* const kDropPage =
    "<!doctype html><html><head><script src=\"/drop.js\"></script></head><body>drop here</body></html>";
const char* const kDropProbe = R"JS(
const shell = window.__voxmereShell;
shell.listen("window-drop", function (e) { shell.invoke("report", e.payload); })
  .then(function () { shell.invoke("ready", {}); });
)JS";

// A real drag from another window of the process (the pointer driven through XTest) onto the main window's page:
// the page gets "window-drop" with the local paths only.
TEST_F(GtkShellTest, FilesDraggedOntoAWindowReachItsPageAsPaths) {
  gtk_shell::Options options = blank_options();
  options.asset = [](std::string_view path) -> std::optional<vx::Bytes> {
    std::string_view text = path == "/index.html" ? kDropPage : path == "/drop.js" ? kDropProbe : "";
    if (text.empty()) return std::nullopt;
    return vx::Bytes(text.begin(), text.end());
  };
  options.mime_type = [](std::string_view path) {
    return std::string(path.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8");
  };
  options.policy = [] { return std::string("default-src 'self'; script-src 'self'"); };
  options.main_window.visible = true;
  options.main_window.x = 200;
  options.main_window.y = 0;
  options.main_window.size = {200, 150};
  gtk_shell::GtkShell shell(options);

  std::optional<vx::json> dropped;
  std::thread hand;
  shell.set_command_handler([&](window_shell::Call& call) {
    if (call.name == "plugin:event|listen") {
      call.respond(window_shell::Answer::of_json(1));
    } else if (call.name == "ready") {
      call.respond(window_shell::Answer::of_json(nullptr));
      hand = std::thread([&] {
        Display* d = XOpenDisplay(x->display().c_str());
        auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        XTestFakeMotionEvent(d, -1, 50, 50, 0);
        XSync(d, False);
        pause(300);
        XTestFakeButtonEvent(d, 1, True, 0);
        XSync(d, False);
        for (int step = 1; step <= 25; ++step) {
          XTestFakeMotionEvent(d, -1, 50 + step * 10, 50, 0);
          XSync(d, False);
          pause(30);
        }
        pause(300);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        XCloseDisplay(d);
      });
    } else if (call.name == "report") {
      dropped = call.payload;
      call.respond(window_shell::Answer::of_json(nullptr));
      shell.exit(0);
    } else {
      return false;
    }
    return true;
  });

  int code = run_with_guard(shell, [&] {
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(source), 150, 150);
    gtk_window_move(GTK_WINDOW(source), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), area);
    static GtkTargetEntry files{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &files, 1, GDK_ACTION_COPY);
    void (*give)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer) =
        [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
          const gchar* uris[] = {"file:///tmp/voice%20memo.m4a", "https://example.com/x.mp3", nullptr};
          gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
        };
    g_signal_connect(area, "drag-data-get", G_CALLBACK(give), nullptr);
    gtk_widget_show_all(source);
  });
  if (hand.joinable()) hand.join();
  ASSERT_EQ(code, 0) << "no drop reached the page";
  EXPECT_EQ(dropped, (vx::json{{"paths", {"/tmp/voice memo.m4a"}}}));
}

}  // namespace
