// The quick-add window in the GTK shell on a private X server, with the real pages and commands: the toggle maps
// an undecorated window that stays on top on every workspace, and Escape in its page hides it again. The tray
// menu's task lines follow the tasks switch, and a replaced submenu takes its old entries with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/assets.hpp"
#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "app/shell_plugins.hpp"
#include "app/tray_menu.hpp"
#include "common/runtime.hpp"
#include "platform/data_folder.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/window_stack.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

#include <gdk/gdk.h>
#include "tasks/task_add_window.hpp"
#include "tasks/tray_tasks.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

// Bounds that only catch a hang: a page loads and answers in its own time on a busy machine.
constexpr auto kPageLimit = std::chrono::seconds(60);

// The one viewable top-level window that is not override-redirect, or 0.
::Window mapped_toplevel(Display* display) {
  ::Window root_back = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ::Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        !attributes.override_redirect)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

std::vector<unsigned long> property(Display* display, ::Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType, &type,
                         &format, &items, &after, &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + items);
  }
  if (data) XFree(data);
  return out;
}

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// The application's pages, with a hidden main window.
gtk_shell::Options app_options() {
  gtk_shell::Options options;
  options.asset = [](std::string_view path) { return assets::lookup(path); };
  options.mime_type = [](std::string_view path) { return assets::mime_type(path); };
  options.policy = [hashes = assets::script_hashes()] { return app_context::policy_header(hashes); };
  options.main_window.label = "main";
  options.main_window.page = "index.html";
  options.main_window.size = {300, 200};
  options.main_window.visible = false;
  return options;
}

// The toolkit connects to one display per process, so the tests of this program share one private X server,
// which goes when the program ends; each test has its data folder in a temporary folder.
const std::string& shared_display() {
  static test_support::Xvfb server;
  return server.display();
}

class OnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shared_display().empty()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", shared_display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    if (!gtk_shell::display_available()) GTEST_SKIP() << "the toolkit could not open the display";
    data_folder::set_data_dir_override(dir.path());
    opened = true;
  }
  void TearDown() override {
    if (!opened) return;
    window_stack::set_window_stack(std::make_shared<window_stack::MemoryWindowStack>());
    data_folder::set_data_dir_override({});
  }

  test_support::TempDir dir;
  bool opened = false;
};
using QuickAddOnX = OnX;
using TrayOnX = OnX;

TEST_F(QuickAddOnX, TheToggleMapsAFloatingWindowThatEscapeHides) {
  task_add_window::reset();
  ::Window window = 0;
  std::vector<unsigned long> hints, state, desktop;
  bool hidden = false;
  {

  gtk_shell::GtkShell shell(app_options());
  vx::Runtime runtime{2};
  app_handle::AppHandle app(shell, runtime);
  command_table::CommandTable table;
  command_bodies::install_all(table);
  command_dispatch::Dispatcher dispatcher(table, app);
  // The page reports its size once it has read the open and listens for its keys; the window may be mapped
  // before that (it is shown after a short wait whether or not the page has answered).
  std::atomic<bool> page_started{false};
  shell.set_command_handler([&](window_shell::Call& call) {
    if (call.name == "task_add_ready") page_started = true;
    return shell_plugins::handle(app, call) || dispatcher.handle(call);
  });

  Display* display = XOpenDisplay(shared_display().c_str());
  ASSERT_NE(display, nullptr);
  std::thread test([&] {
    task_add_window::toggle_task_add(shell);
    if (eventually([&] { return (window = mapped_toplevel(display)) != 0; }, kPageLimit) &&
        eventually([&] { return page_started.load(); }, kPageLimit)) {
      hints = property(display, window, "_MOTIF_WM_HINTS");
      state = property(display, window, "_NET_WM_STATE");
      desktop = property(display, window, "_NET_WM_DESKTOP");
      // Escape in the page closes the window. The key reaches the page only once the toolkit has handed it the
      // focus, a moment that no event here tells, so the key is pressed again until the window goes.
      const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
      hidden = eventually(
          [&] {
            if (mapped_toplevel(display) == 0) return true;  // focusing a window that went is an X error
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XTestFakeKeyEvent(display, escape, True, CurrentTime);
            XTestFakeKeyEvent(display, escape, False, CurrentTime);
            XSync(display, False);
            return eventually([&] { return mapped_toplevel(display) == 0; }, 1s);
          },
          kPageLimit);
    }
    shell.exit(0);
  });
  shell.run([] {}, {});
  test.join();
  XCloseDisplay(display);
  runtime.shutdown();
  std::this_thread::sleep_for(2s);  // the window's own short-lived threads have ended
  }

  ASSERT_NE(window, 0u) << "the quick-add window was never mapped";
  ASSERT_GE(hints.size(), 3u);
  EXPECT_TRUE(hints[0] & 2) << "decorations are set";
  EXPECT_EQ(hints[2], 0u) << "no decorations";
  Display* names = XOpenDisplay(nullptr);
  bool above = false;
  if (names) {
    const Atom above_atom = XInternAtom(names, "_NET_WM_STATE_ABOVE", False);
    for (unsigned long atom : state) above = above || atom == above_atom;
    XCloseDisplay(names);
  }
  EXPECT_TRUE(above) << "kept above other windows";
  ASSERT_EQ(desktop.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(desktop[0]), 0xFFFFFFFFu) << "on every workspace";
  EXPECT_TRUE(hidden) << "Escape in the page hid the window";
}

// The real tray menu: the switch turned off hides the four task lines, turned on again shows them, still just
// above the menu's last two entries.
TEST_F(TrayOnX, TheTaskLinesFollowTheTasksSwitch) {
  using Entries = std::vector<std::pair<std::string, bool>>;
  Entries built, off, on;
  {
    gtk_shell::GtkShell shell(app_options());
    std::promise<void> ready;
    const auto switch_to = [&](bool enabled) {
      EXPECT_EQ(settings::update([enabled](settings::AppSettings& s) { s.tasks_enabled = enabled; }), std::nullopt);
      tray_tasks::sync(shell);
      std::promise<Entries> read;
      shell.post_main([&] { read.set_value(shell.tray_entries_shown()); });  // after the refresh's changes
      return read.get_future().get();
    };
    std::thread test([&] {
      ready.get_future().wait();
      off = switch_to(false);
      on = switch_to(true);
      shell.exit(0);
    });
    shell.run(
        [&] {
          setup::StartupSettings start;
          start.tasks_enabled = true;
          EXPECT_EQ(tray_menu::build_tray(shell, [start] { return start; }), std::nullopt);
          built = shell.tray_entries_shown();
          ready.set_value();
        },
        {});
    test.join();
  }

  const auto shown = [](const Entries& entries, const std::string& id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == id; });
    return it == entries.end() ? std::optional<bool>() : std::optional<bool>(it->second);
  };
  const char* lines[] = {"task-separator", "task-add-new", "task-add-list", "task-next"};
  for (const char* id : lines) {
    EXPECT_EQ(shown(built, id), true) << id;
    EXPECT_EQ(shown(off, id), false) << id;
    EXPECT_EQ(shown(on, id), true) << id;
  }
  EXPECT_EQ(shown(off, "show"), true) << "the rest of the menu stays";
  EXPECT_EQ(shown(off, "quit"), true);
  ASSERT_GE(on.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(on[on.size() - 6 + i].first, lines[i]);
  EXPECT_EQ(on[on.size() - 2].first, "quit-separator");
  EXPECT_EQ(on.back().first, "quit");
}

// A replaced submenu lets its old entries go: neither the replace nor a change to a gone id touches a freed
// widget (the toolkit complains of none) and finds nothing, while an id the new submenu takes again reaches the new entry.
TEST_F(TrayOnX, AReplacedSubmenuForgetsItsOldEntries) {
  using window_shell::MenuItem;
  std::optional<bool> old_before, old_after, reused, fresh;
  int complaints = 0;
  {
    gtk_shell::GtkShell shell(app_options());
    shell.run(
        [&] {
          window_shell::TrayIcon icon{.id = "voxmere-menu-test", .tooltip = "Voxmere", .width = 1, .height = 1,
                                      .rgba = vx::Bytes(4, 0xff)};
          MenuItem mic{.kind = MenuItem::Kind::Submenu, .id = "mic", .text = "Microphone"};
          mic.items = {{.kind = MenuItem::Kind::Check, .id = "mic-old", .text = "Old"}, {.id = "mic-both", .text = "Both"}};
          icon.menu = {mic, {.id = "quit", .text = "Quit"}};
          EXPECT_EQ(shell.set_tray(std::move(icon)), std::nullopt);
          old_before = shell.menu_entry_shown("mic-old");
          // The replace itself once destroyed a submenu the toolkit had already let go ("GTK_IS_WIDGET" failed).
          // Only warnings and criticals count: the session bus's own debug lines may arrive from another thread.
          const GLogFunc previous = g_log_set_default_handler(
              [](const gchar*, GLogLevelFlags level, const gchar*, gpointer count) {
                if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++*static_cast<int*>(count);
              },
              &complaints);
          shell.replace_submenu("mic", {{.id = "mic-both", .text = "Both"}, {.id = "mic-new", .text = "New"}});
          shell.change_menu_item("mic-old", {.text = "Gone", .checked = true, .visible = false});
          shell.change_menu_item("mic-both", {.visible = false});
          g_log_set_default_handler(previous, nullptr);
          old_after = shell.menu_entry_shown("mic-old");
          reused = shell.menu_entry_shown("mic-both");
          fresh = shell.menu_entry_shown("mic-new");
          shell.exit(0);
        },
        {});
  }
  EXPECT_EQ(old_before, true);
  EXPECT_EQ(old_after, std::nullopt) << "the replaced entry's id is gone";
  EXPECT_EQ(reused, false) << "the change reached the new entry that took the id";
  EXPECT_EQ(fresh, true);
  EXPECT_EQ(complaints, 0);
}

}  // namespace
