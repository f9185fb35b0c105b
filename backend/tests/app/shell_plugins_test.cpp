// The windows' access list and the shell operations the pages use, in the memory shell and in the real
// executable's bridge shell.
#include <gtest/gtest.h>

#include <limits>

#include "app/capabilities.hpp"
#include "app/shell_plugins.hpp"
#include "platform/memory_shell.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using window_shell::Answer;

// Checks which shell operations the pages may call and what those operations do. First the
// resolved access list itself is counted; then calls go through a memory shell whose handler tries
// shell_plugins::handle before the application's own commands. A call is judged by its operation,
// by the window it comes from and by whether the page is the application's own, and a refusal must
// leave the window or the opened addresses untouched. The last test sends a few of the same calls
// through the bridge process and expects matching answers.
TEST(Capabilities, TheResolvedListHasItsHundredOperations) {
  const auto& ops = capabilities::allowed_operations();
  EXPECT_EQ(ops.size(), 100u);
  // One operation, outer_position, is granted twice; the rest have a single grant.
  for (const auto& op : ops) EXPECT_EQ(op.grants, op.key == "plugin:window|outer_position" ? 2 : 1) << op.key;
  std::map<std::string, int> per_plugin;
  // Cuts out the plugin's name between "plugin:", which is 7 characters long, and the bar. In
  // plugin:window|hide the bar is at index 13, so 13 - 7 = 6 characters are taken, giving window.
  for (const auto& op : ops) ++per_plugin[op.key.substr(7, op.key.find('|') - 7)];
  // These counts add up to the hundred operations checked above, so a change to the list needs
  // both numbers updated.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8}, {"dialog", 3}, {"event", 4}, {"image", 5},
                                                    {"menu", 22}, {"opener", 2}, {"path", 8}, {"resources", 1},
                                                    {"tray", 12}, {"webview", 4}, {"window", 31}}));
}

// Wires a memory shell to the plugin handler and opens four windows, one of which, stranger, has
// no place on the access list. Tests go through call() and then inspect the shell for the effect.
class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returning true means that the call has been dealt with. Plugin operations are tried first;
    // get_platform stands for the application's own commands, and any other name is left
    // unhandled.
    shell.set_command_handler([this](window_shell::Call& call) {
      if (shell_plugins::handle(app, call)) return true;
      if (call.name != "get_platform") return false;
      call.respond(Answer::of_json("linux"));
      return true;
    });
    shell.start([this] {
      for (const char* label : {"main", "overlay", "task-add", "stranger"}) {
        window_shell::WindowOptions o;
        o.label = label;
        shell.create_window(o);
      }
    });
  }
  // Waits for the answer, so the effects can be checked at once. Setting local to false marks the
  // calling page as not being the application's own.
  Answer call(const std::string& name, vx::json args = nullptr, const std::string& window = "overlay",
              bool local = true) {
    return shell.invoke(name, std::move(args), std::nullopt, window, local).get();
  }
  static std::string refusal(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

  memory_shell::MemoryShell shell;
  vx::Runtime runtime{1};
  // Built from the shell and the runtime, so it is declared after them; members are destroyed in
  // reverse order, which lets it go first.
  app_handle::AppHandle app{shell, runtime};
};

TEST_F(Plugins, TheFloatingIconMovesItselfAndReadsItsPlace) {
  Answer moved = call("plugin:window|set_position", {{"x", 320}, {"y", 48}});
  ASSERT_EQ(moved.kind, Answer::Kind::Json) << moved.failure;
  EXPECT_EQ(call("plugin:window|outer_position").value, (vx::json{{"x", 320}, {"y", 48}}));
  // Read from the shell as well, so the set and get operations cannot merely agree with each
  // other.
  EXPECT_EQ(shell.window("overlay")->position, (window_shell::Point{320, 48}));
  EXPECT_EQ(call("plugin:window|inner_size").kind, Answer::Kind::Json);
  // With y missing the call fails with a message; the coordinate is not filled in with a default.
  EXPECT_EQ(call("plugin:window|set_position", {{"x", 1}}).failure, "A window position needs x and y.");
  // A position far beyond any screen saturates instead of wrapping round.
  ASSERT_EQ(call("plugin:window|set_position", {{"x", 1e12}, {"y", -1e12}}).kind, Answer::Kind::Json);
  // 1e12 does not fit in an int, so x ends at the largest int and y at the smallest.
  EXPECT_EQ(shell.window("overlay")->position,
            (window_shell::Point{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}));
}

TEST_F(Plugins, WindowChangesOutsideTheListAreRefused) {
  // The names mix unlisted operations of plugins that are otherwise granted, such as window and
  // opener, with plugins that have no entry at all, such as notification and updater.
  for (const char* name : {"plugin:window|set_size", "plugin:window|hide", "plugin:window|show", "plugin:window|close",
                           "plugin:window|set_focus", "plugin:window|create", "plugin:webview|create_webview_window",
                           "plugin:notification|notify", "plugin:global-shortcut|register", "plugin:updater|check",
                           "plugin:opener|open_path"}) {
    EXPECT_EQ(call(name).failure, refusal(name));
  }
  // The size is still that of a window created without one, so the refused set_size had no effect.
  EXPECT_EQ(shell.window("overlay")->size, (window_shell::Size{0, 0}));
}

TEST_F(Plugins, OnlyTheFiveWindowsAndTheApplicationsOwnPagesAreGranted) {
  // The same operation succeeds from task-add below, so it is the calling window that is refused
  // here and not the operation.
  EXPECT_EQ(call("plugin:window|start_dragging", nullptr, "stranger").failure,
            refusal("plugin:window|start_dragging"));
  // Here the window is a granted one, but the page is not local, and that alone is enough for a
  // refusal.
  EXPECT_EQ(call("plugin:event|listen", {{"event", "x"}}, "main", false).failure, refusal("plugin:event|listen"));
  // The application's own commands are not looked up in the list.
  EXPECT_EQ(call("get_platform", nullptr, "stranger").value, "linux");
  EXPECT_EQ(call("get_platform", nullptr, "main", false).value, "linux");
  EXPECT_EQ(call("plugin:window|start_dragging", nullptr, "task-add").kind, Answer::Kind::Json);
  EXPECT_EQ(shell.window("task-add")->drags, 1);
}

TEST_F(Plugins, ThemeListenAndDialogs) {
  EXPECT_EQ(call("plugin:window|set_theme", {{"theme", "dark"}}, "main").kind, Answer::Kind::Json);
  EXPECT_EQ(shell.window("main")->theme, "dark");
  // A null theme is a valid argument: it clears the earlier choice, leaving no theme set.
  call("plugin:window|set_theme", {{"theme", nullptr}}, "main");
  EXPECT_EQ(shell.window("main")->theme, std::nullopt);

  auto first = call("plugin:event|listen", {{"event", "tasks-enabled"}}, "main").value;
  auto second = call("plugin:event|listen", {{"event", "tasks-enabled"}}, "main").value;
  ASSERT_TRUE(first.is_number_integer());
  // Two listeners for the same event get different ids, so that unlisten can remove one without
  // the other.
  EXPECT_NE(first, second);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "tasks-enabled"}, {"id", first}}, "main").kind,
            Answer::Kind::Json);

  // The prepared answer holds two files. A call with multiple set gets them as an array; without
  // it, only the first comes back, as a plain string.
  shell.answer_file_dialogs(std::vector<std::string>{"/tmp/a.wav", "/tmp/b.wav"});
  EXPECT_EQ(call("plugin:dialog|open", {{"multiple", true}}, "main").value,
            (vx::json{"/tmp/a.wav", "/tmp/b.wav"}));
  EXPECT_EQ(call("plugin:dialog|open", vx::json::object(), "main").value, "/tmp/a.wav");
  // No value stands for a dialog closed without a choice, which the page receives as null.
  shell.answer_file_dialogs(std::nullopt);
  EXPECT_EQ(call("plugin:dialog|save", vx::json::object(), "main").value, nullptr);
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "Sure?"}, {"cancelLabel", "No"}}, "main").value, true);
}

TEST_F(Plugins, TheOpenerOpensOnlyItsSchemes) {
  for (const char* url : {"mailto:help@voxmere.app", "tel:+4412345", "http://example.org/", "https://example.org/x"})
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}, "main").kind, Answer::Kind::Json) << url;
  // The scheme must match as a whole: HTTPS-ish merely begins like a permitted one and is refused.
  for (const char* url : {"file:///etc/passwd", "ftp://example.org/", "javascript:alert(1)", "HTTPS-ish:x", ""})
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", url}}, "main").failure,
              "That address is not one the app may open.")
        << url;
  // Four addresses were accepted above, so this count shows that none of the refused ones reached
  // the shell.
  EXPECT_EQ(shell.opened_urls().size(), 4u);
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/notes/a.txt"}}, "main").kind,
            Answer::Kind::Json);
  // Revealing a file opens the folder that holds it, as a file address without the file's own
  // name.
  EXPECT_EQ(shell.opened_urls().back(), "file:///tmp/notes");
  // Names that mean something in an address stay part of the folder's name.
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/My Notes #2/100%?/a.txt"}}, "main").kind,
            Answer::Kind::Json);
  // A space becomes %20, # becomes %23, % becomes %25 and ? becomes %3F, while the slashes between
  // folders stay. Left as they are, # and ? would end the path part of the address.
  EXPECT_EQ(shell.opened_urls().back(), "file:///tmp/My%20Notes%20%232/100%25%3F");
}

TEST(BridgePlugins, TheBridgeServesTheSameOperationsUnderTheSameList) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  auto moved = bridge.invoke("plugin:window|set_position", R"({"x":40,"y":60})", "overlay");
  EXPECT_EQ(moved.status, 200) << moved.body;
  // A separate request to the same process, so the position must be kept between calls.
  auto at = bridge.invoke("plugin:window|outer_position", "{}", "overlay");
  EXPECT_EQ(at.status, 200);
  EXPECT_EQ(vx::json::parse(at.body), (vx::json{{"x", 40}, {"y", 60}}));
  auto refused = bridge.invoke("plugin:window|set_size", R"({"width":10,"height":10})", "overlay");
  EXPECT_EQ(refused.status, 400);
  // The wording is the one refusal() expects from the memory shell, here wrapped in an error
  // object and sent with status 400.
  EXPECT_EQ(refused.body, R"({"error":"Command plugin:window|set_size not allowed by ACL"})");
  // No window is named in these two calls, so they run as the helper's default window, which must
  // be a granted one.
  EXPECT_EQ(bridge.invoke("plugin:event|listen", R"({"event":"tasks-enabled"})").status, 200);
  EXPECT_EQ(bridge.invoke("plugin:window|set_theme", R"({"theme":"dark"})").status, 200);
}

}  // namespace
