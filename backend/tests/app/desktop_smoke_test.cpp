// The real application on a private X server: it starts with a temporary data folder, its main window is
// mapped and painted, and SIGTERM (the exit path that "Quit Voxmere" takes) ends it with status 0 and no child
// process left. Without a display it says so in one sentence. The palette shortcut, pressed while a text field
// of another program has the keyboard, opens the palette, and the prompt chosen there lands in that field.
// The sound libraries' own chatter (ALSA's card probing, JACK's server attempts) stays out of the debug log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "common/files.hpp"
#include "common/log.hpp"
#include "library/prompts.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "support/field_window.hpp"
#include "support/reporting_child.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include "platform/x11_support.hpp"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) { return test_support::run_shell(command).output; }

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return condition();
}

// Starts the executable with the given environment (names to set, names to remove); stderr to `err`.
pid_t launch(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
             const std::vector<std::string>& unset, const std::filesystem::path& err) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : unset) unsetenv(k.c_str());
    int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<std::string> all = {VX_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

std::string program_of(pid_t pid) {
  std::string command = vx::read_text_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  return std::filesystem::path(command.substr(0, command.find('\0'))).filename().string();
}

// The web processes below the application (the sandbox may sit between them).
int web_processes_of(pid_t app) {
  int count = 0;
  std::vector<pid_t> todo = {app};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t child : children_of(pid)) {
      if (program_of(child) == "WebKitWebProcess") ++count;
      todo.push_back(child);
    }
  }
  return count;
}

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) != "Z";
}

TEST(DesktopSmoke, StartsPaintsTheMainWindowAndQuitsCleanly) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir;
  for (const char* pid_file : {"brain.pid", "assistant-brain.pid"}) vx::write_file_atomic(dir / pid_file, "999999\n");
  // A critical of the toolkit ends the process (a destroyed menu once logged one at every start).
  pid_t app = launch({"--data-dir", dir.path().string()}, {{"DISPLAY", x.display()}, {"G_DEBUG", "fatal-criticals"}},
                     {"WAYLAND_DISPLAY"}, dir / "launch.err");
  ASSERT_GT(app, 0);

  const std::string d = " -display " + x.display();
  bool mapped = eventually([&] {
    return output_of("xwininfo" + d + " -name Voxmere 2>/dev/null").find("Map State: IsViewable") !=
           std::string::npos;
  });
  ASSERT_TRUE(mapped) << vx::read_text_file(dir / "launch.err").value_or("") << "\n"
                      << vx::read_text_file(dir / "debug.log").value_or("");

  // Painted: the screen holds the page's text on its background, not one flat colour.
  const std::string shot = (dir / "screen.png").string();
  bool painted = eventually([&] {
    output_of("import" + d + " -window root " + shot + " 2>/dev/null");
    std::string colours = output_of("identify -format %k " + shot + " 2>/dev/null");
    return !colours.empty() && std::stoi(colours) > 8;
  });
  EXPECT_TRUE(painted) << "the screen stayed blank";

  std::vector<pid_t> children = children_of(app);
  EXPECT_FALSE(children.empty()) << "the web views run in processes of their own";

  // The main window and the floating ones (icon, card, palette) share one web process: each used to start its
  // own. The count is read once it has held for a few seconds, so that a late process is not missed.
  int web = 0, steady = 0;
  eventually([&] {
    int now = web_processes_of(app);
    steady = now == web ? steady + 1 : 0;
    web = now;
    return steady >= 10;
  });
  EXPECT_EQ(web, 1);

  ASSERT_EQ(kill(app, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t child : children) EXPECT_TRUE(eventually([&] { return !running(child); }, 10s)) << child;

  std::string log = vx::read_text_file(dir / "debug.log").value_or("");
  EXPECT_EQ(log.rfind("--- log started (" + (dir / "debug.log").string() + ") ---\n", 0), 0u) << log;
  EXPECT_NE(log.find("[app] stopping on signal 15"), std::string::npos) << log;
  // This machine has no sound card and no JACK server: at most one "[audio]" line tells of that.
  std::istringstream lines(log);
  int audio_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(line.rfind("ALSA lib", 0), 0u) << line;
    EXPECT_EQ(lower.find("jack"), std::string::npos) << line;
    audio_lines += line.rfind("[audio] ", 0) == 0;
  }
  EXPECT_LE(audio_lines, 1) << log;
  EXPECT_FALSE(std::filesystem::exists(dir / "brain.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "assistant-brain.pid"));
}

// The id of the top-level window named "Voxmere", as xwininfo gives it; 0 when there is none.
unsigned long main_window_id(const std::string& display) {
  const std::string info = output_of("xwininfo -display " + display + " -name Voxmere 2>/dev/null");
  const auto at = info.find("Window id: ");
  return at == std::string::npos ? 0 : std::stoul(info.substr(at + 11), nullptr, 16);
}

bool main_window_viewable(const std::string& display) {
  return output_of("xwininfo -display " + display + " -name Voxmere 2>/dev/null").find("Map State: IsViewable") !=
         std::string::npos;
}

TEST(DesktopSmoke, ASecondStartOnTheFolderBringsTheRunningWindowForwardAndEnds) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", x.display()}};
  pid_t first = launch({"--data-dir", dir.path().string()}, env, {"WAYLAND_DISPLAY"}, dir / "first.err");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(eventually([&] { return main_window_viewable(x.display()); }))
      << vx::read_text_file(dir / "debug.log").value_or("");

  // Put away, as closing it does; the second start must bring it back.
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  XUnmapWindow(display, main_window_id(x.display()));
  XSync(display, False);
  XCloseDisplay(display);
  ASSERT_TRUE(eventually([&] { return !main_window_viewable(x.display()); }, 10s));

  pid_t second = launch({"--data-dir", dir.path().string()}, env, {"WAYLAND_DISPLAY"}, dir / "second.err");
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(vx::read_text_file(dir / "second.err").value_or(""),
            "[reopen] Voxmere is already running on this data folder: its window was brought forward\n");
  EXPECT_TRUE(eventually([&] { return main_window_viewable(x.display()); }, 10s)) << "the window stayed hidden";
  const std::string log = vx::read_text_file(dir / "debug.log").value_or("");
  EXPECT_NE(log.find("[reopen] started again while running: showing the window"), std::string::npos) << log;
  EXPECT_TRUE(running(first));

  ASSERT_EQ(kill(first, SIGTERM), 0);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DesktopSmoke, WithoutADisplayItSaysSoInOneSentence) {
  test_support::TempDir dir;
  pid_t app = launch({"--data-dir", dir.path().string()}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, dir / "launch.err");
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(vx::read_text_file(dir / "launch.err").value_or(""),
            "voxmere: no display was found, so the desktop windows cannot open (start it with --bridge to use it "
            "from a browser).\n");
}

// ---- The menu-bar menu as a status-notifier host reads it ----

// A session bus of the test's own, without service activation, so that nothing else starts on it.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& folder)
      : config_(write_config(folder)),
        daemon_("/usr/bin/dbus-daemon", {"--config-file=" + config_.string(), "--nofork", "--print-address={fd}"}) {
    if (daemon_.line().empty()) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        daemon_.line().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~PrivateBus() {
    if (connection_) g_object_unref(connection_);
  }
  const std::string& address() const { return daemon_.line(); }
  GDBusConnection* connection() const { return connection_; }
  mutable std::string last_error;  // of the last call that failed

  // The unique names that the process holds on this bus (its libraries may hold connections of their own).
  std::vector<std::string> names_of(pid_t pid) const {
    std::vector<std::string> found;
    GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           nullptr);
    if (!names) return found;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) {
      if (name[0] != ':') continue;
      GVariant* owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", name));
      if (!owner) continue;
      guint32 owner_pid = 0;
      g_variant_get(owner, "(u)", &owner_pid);
      if (pid_t(owner_pid) == pid) found.emplace_back(name);
      g_variant_unref(owner);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
  }

  // The reply of one method call (owned by the caller), or none when the call failed.
  GVariant* call(const std::string& to, const char* path, const char* interface, const char* method,
                 GVariant* args, int timeout_ms = 5000) const {
    if (!connection_) return nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, to.c_str(), path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &error);
    if (error) {
      last_error = error->message;
      g_error_free(error);
    }
    return reply;
  }

 private:
  static std::filesystem::path write_config(const std::filesystem::path& folder) {
    std::ofstream(folder / "bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    return folder / "bus.conf";
  }
  std::filesystem::path config_;
  test_support::ReportingChild daemon_;
  GDBusConnection* connection_ = nullptr;
};

// One entry of the exported menu (com.canonical.dbusmenu), with what a host shows of it.
struct Exported {
  int id = 0;
  std::string label, type;
  int toggle = -1;  // -1: no check mark
  std::vector<Exported> children;
};

Exported exported_entry(GVariant* node) {
  Exported entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const char* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
  gint32 toggle = -1;
  if (g_variant_lookup(properties, "toggle-state", "i", &toggle)) entry.toggle = toggle;
  gboolean visible = TRUE;
  g_variant_lookup(properties, "visible", "b", &visible);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    Exported one = exported_entry(child);
    gboolean shown = TRUE;
    GVariant* child_properties = g_variant_get_child_value(child, 1);
    g_variant_lookup(child_properties, "visible", "b", &shown);
    if (shown) entry.children.push_back(std::move(one));
    g_variant_unref(child_properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

constexpr const char* kTrayMenuPath = "/org/ayatana/NotificationItem/main_tray/Menu";

// The whole menu as the host reads it: its shown entries, submenus included.
std::optional<Exported> exported_menu(const PrivateBus& bus, const std::string& app, int timeout_ms = 5000) {
  GVariant* reply = bus.call(app, kTrayMenuPath, "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), timeout_ms);
  if (!reply) return std::nullopt;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  Exported menu = exported_entry(layout);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return menu;
}

std::vector<std::string> labels(const Exported& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu.children) out.push_back(entry.type == "separator" ? "---" : entry.label);
  return out;
}

const Exported* entry_labelled(const Exported& menu, const std::string& label) {
  for (const auto& entry : menu.children) {
    if (entry.label == label) return &entry;
    if (const auto* inner = entry_labelled(entry, label)) return inner;
  }
  return nullptr;
}

// A click of the host on an entry.
bool click(const PrivateBus& bus, const std::string& app, int id) {
  GVariant* reply = bus.call(app, kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), guint32(0)));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// The exported menu once went empty for the rest of the run about 15 s after every start: each refresh of the
// microphone list handed the indicator its own menu again, which dropped the indicator's hold on it. The menu
// keeps its entries through the task lines' refresh, a check mark's change and the microphone list's refresh.
TEST(DesktopTray, TheExportedMenuKeepsItsEntriesThroughEveryRefresh) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir, bus_folder;
  std::ofstream(dir / "settings.json") << R"({"assistant_enabled":true,"tasks_enabled":true})";
  PrivateBus bus(bus_folder.path());
  if (!bus.connection()) GTEST_SKIP() << "dbus-daemon is not available";
  // A task of today, so that the task lines' first refresh (3 s after the start) changes the last of them.
  data_folder::set_data_dir_override(dir.path());
  {
    auto db = tasks::open_tasks_db();
    tasks::NewTask task;
    task.title = "Call the bank";
    task.source = "typed";
    task.reminder = "none";
    const std::string now = retention::now_utc();
    task.due_date = now.substr(0, 10);
    tasks::create_task_with(db.get(), task, now, 0, false);
  }
  data_folder::set_data_dir_override({});
  pid_t app = launch({"--data-dir", dir.path().string()},
                     {{"DISPLAY", x.display()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"TZ", "UTC"}},
                     {"WAYLAND_DISPLAY"}, dir / "launch.err");
  ASSERT_GT(app, 0);
  auto log = [&] { return vx::read_text_file(dir / "debug.log").value_or(""); };
  // The connection that exports the menu.
  std::string name;
  ASSERT_TRUE(eventually([&] {
    for (const auto& candidate : bus.names_of(app))
      if (exported_menu(bus, candidate, 1000)) name = candidate;
    return !name.empty();
  })) << bus.last_error << log();

  auto menu_now = [&] { return exported_menu(bus, name).value_or(Exported{}); };
  auto expected = [](const std::string& task_line) {
    return std::vector<std::string>{"Open Voxmere", "Ask the Assistant...", "Copy Last Transcript", "Microphone",
                                    "Keep awake",   "Code Mode",            "Offline Lock",         "---",
                                    "Add a task...", "Today's tasks",       task_line,              "---",
                                    "Quit Voxmere"};
  };
  std::vector<std::string> seen;
  EXPECT_TRUE(eventually([&] { return (seen = labels(menu_now())) == expected("Next: Call the bank"); }))
      << "the task lines' refresh: " << ::testing::PrintToString(seen);

  const Exported before_check = menu_now();
  const Exported* code_mode = entry_labelled(before_check, "Code Mode");
  ASSERT_TRUE(code_mode);
  EXPECT_EQ(code_mode->toggle, 0);
  ASSERT_TRUE(click(bus, name, code_mode->id));
  EXPECT_TRUE(eventually([&] {
    const Exported now = menu_now();
    const Exported* entry = entry_labelled(now, "Code Mode");
    return entry && entry->toggle == 1;
  })) << "the check mark's change";
  EXPECT_EQ(labels(menu_now()), expected("Next: Call the bank"));

  // Choosing a microphone saves the choice and builds the list again: its entries are new ones.
  const Exported before_choice = menu_now();
  const Exported* follow = entry_labelled(before_choice, "Follow the system default");
  ASSERT_TRUE(follow) << "the microphone list";
  const int first_id = follow->id;
  ASSERT_TRUE(click(bus, name, first_id)) << bus.last_error;
  EXPECT_TRUE(eventually([&] {
    const Exported now = menu_now();
    const Exported* entry = entry_labelled(now, "Follow the system default");
    return entry && entry->id != first_id;
  })) << "the microphone list's refresh: " << ::testing::PrintToString(labels(menu_now()));
  EXPECT_EQ(labels(menu_now()), expected("Next: Call the bank"));

  ASSERT_EQ(kill(app, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- The prompt palette on the real desktop ----

// The process whose window holds the X input focus (the focused window or the first ancestor naming one).
std::optional<std::int32_t> focus_owner(Display* display) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus != None && focus != PointerRoot) {
    if (auto pid = x11_support::window_pid(display, focus)) return pid;
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (focus == root) break;
    focus = parent;
  }
  return std::nullopt;
}

void key(Display* display, KeySym sym, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(30ms);
}

void type(Display* display, const std::string& letters) {
  for (char c : letters) {
    KeySym sym = XStringToKeysym(std::string(1, c).c_str());
    key(display, sym, true);
    key(display, sym, false);
  }
}

TEST(DesktopSmoke, ThePaletteShortcutPutsAPromptIntoTheFieldOfAnotherProgram) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir;
  data_folder::set_data_dir_override(dir.path());
  {
    auto db = prompts::open_prompts_db();
    prompts::PromptInput zebra;
    zebra.title = "Zebra greeting";
    zebra.body = "Hello from the palette";
    prompts::save(db.get(), zebra);
  }
  pid_t app = launch({"--data-dir", dir.path().string()}, {{"DISPLAY", x.display()}, {"NO_AT_BRIDGE", "1"}},
                     {"WAYLAND_DISPLAY"}, dir / "launch.err");
  ASSERT_GT(app, 0);
  auto log = [&] { return vx::read_text_file(dir / "debug.log").value_or(""); };
  auto logged = [&](const std::string& part, std::chrono::milliseconds limit = 30s) {
    return eventually([&] { return log().find(part) != std::string::npos; }, limit);
  };
  ASSERT_TRUE(logged("[palette] shortcut bound to \"alt+p\"")) << log();
  std::this_thread::sleep_for(3s);  // the palette's page loads in its hidden window

  test_support::FieldWindow field(x.display(), {VX_TEXT_FIELD_WINDOW});
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  Display* display = XOpenDisplay(x.display().c_str());
  ASSERT_NE(display, nullptr);
  x11_support::quiet_errors_on(display);
  EXPECT_EQ(focus_owner(display), field.pid());

  // On a loaded machine the palette's page may still be loading when it first shows: then the shortcut is
  // pressed again (which opens the palette afresh), at most three times, into an empty field.
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  bool arrived = false;
  for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
    if (attempt > 0) {
      field.command("clear");
      field.wait_for_text([](const std::string& text) { return text.empty(); }, 5s);
    }
    const std::size_t shown = count(log(), "key=true");
    key(display, XK_Alt_L, true);
    type(display, "p");
    key(display, XK_Alt_L, false);
    // The palette has the keyboard once its window holds the input focus and the field has lost it.
    const bool taken = eventually(
        [&] {
          const std::string lines = field.lines();
          return count(log(), "key=true") > shown && lines.rfind("focus out") != std::string::npos &&
                 (lines.rfind("focus in") == std::string::npos || lines.rfind("focus in") < lines.rfind("focus out")) &&
                 focus_owner(display) == app;
        },
        15s);
    if (!taken) continue;
    // Enter at once, as a person who types and presses it: it acts on the answer to "zebra", whenever that comes,
    // never on the list shown before it (which starts with another prompt).
    type(display, "zebra");
    key(display, XK_Return, true);
    key(display, XK_Return, false);
    arrived = field.wait_for("text: Hello from the palette", 1, 8s);
  }
  EXPECT_TRUE(arrived) << field.lines() << log();
  EXPECT_TRUE(eventually([&] { return focus_owner(display) == field.pid(); }, 5s)) << "the field has the focus again";
  EXPECT_TRUE(eventually([&] { return field.lines().rfind("focus in") > field.lines().rfind("focus out"); }, 5s));
  EXPECT_NE(log().find(fmt::format("[palette] handed the front back to pid={}: true", field.pid())), std::string::npos)
      << log();
  EXPECT_NE(log().find("[prompts] target check: "), std::string::npos);

  XCloseDisplay(display);
  ASSERT_EQ(kill(app, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
