// The palette's commands through the real command table: the shortcut choices with a combination the system
// refuses, the Prompts page opened from the palette, and the height.
#include <gtest/gtest.h>

#include "library/prompt_palette.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"

namespace {

using window_shell::Answer;

class PaletteCommands : public test_support::CommandHarnessWithData {
 protected:
  // The palette window has to exist under kLabel, because the height test looks it up by that
  // label to read its size. It starts hidden.
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    window_shell::WindowOptions palette;
    palette.label = prompt_palette::kLabel;
    palette.visible = false;
    shell.on_main([&] { shell.create_window(palette); });
  }
  // Choosing "off" releases whatever combination a test left bound, and must happen while the
  // shell is still usable, hence before the base teardown.
  void TearDown() override {
    prompt_palette::apply_palette_hotkey(shell, "off");
    CommandHarnessWithData::TearDown();
  }
  // Folds both outcomes into one string: the sentence of a failure, or the dumped JSON of a
  // success. A command that succeeds without a value therefore compares equal to "null".
  std::string answer_of(const std::string& name, vx::json args = nullptr) {
    Answer a = call(name, std::move(args));
    return a.kind == Answer::Kind::Failure ? a.failure : a.value.dump();
  }
};

TEST_F(PaletteCommands, TheShortcutChoices) {
  shell.refuse_shortcut(*prompt_palette::shortcut_of("alt+space"));
  const vx::json choices = vx::json::parse(
      R"([{"id":"alt+p","label":"Alt+P"},{"id":"alt+space","label":"Alt+Space"},{"id":"ctrl+space","label":"Ctrl+Space"},)"
      R"({"id":"off","label":"Off"}])");
  // The rows run in order against one shell and one settings store, so each starts from what the
  // row before left. After ctrl+space is bound, the two unknown ids change nothing and the count
  // stays 1. The refused alt+space is still stored, but the earlier binding is gone, so the count
  // falls to 0 until alt+p brings it back to 1.
  struct Case {
    const char* hotkey;
    std::string answer;
    const char* stored;  // the setting afterwards
    const char* label;
    bool registered;
    std::size_t bound;  // shortcuts registered with the shell
  } cases[] = {
      {"ctrl+space", "null", "ctrl+space", "Ctrl+Space", true, 1},
      {"ctrl+grave", "Unknown shortcut ctrl+grave.", "ctrl+space", "Ctrl+Space", true, 1},
      {"cmd+p", "Unknown shortcut cmd+p.", "ctrl+space", "Ctrl+Space", true, 1},
      {"alt+space",
       "Alt+Space is already taken by another program, so it could not be bound. Pick another one.",
       "alt+space", "Alt+Space", false, 0},
      {"alt+p", "null", "alt+p", "Alt+P", true, 1},
      {"off", "null", "off", "Off", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotkey);
    EXPECT_EQ(answer_of("set_palette_hotkey", {{"hotkey", c.hotkey}}), c.answer);
    vx::json got = call("get_palette_hotkey").value;
    EXPECT_EQ(got["id"], c.stored);
    EXPECT_EQ(got["label"], c.label);
    EXPECT_EQ(got["registered"], c.registered);
    EXPECT_EQ(got["choices"], choices);
    EXPECT_EQ(shell.shortcuts().size(), c.bound);
  }

  // A settings file holding an id that is no choice: bound to nothing at start-up, and reported as it stands.
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.palette_hotkey = "hyper+q"; }), std::nullopt);
  // Applying an unknown id returns true although nothing gets bound. The getter keeps the stored
  // id but falls back to the label "Off".
  EXPECT_TRUE(prompt_palette::apply_palette_hotkey(shell, "hyper+q"));
  vx::json got = call("get_palette_hotkey").value;
  EXPECT_EQ(got["id"], "hyper+q");
  EXPECT_EQ(got["label"], "Off");
  EXPECT_EQ(got["registered"], false);
}

TEST_F(PaletteCommands, ThePromptsPageOpensWithTheTrimmedSearchOrByItself) {
  EXPECT_EQ(answer_of("open_prompts_page", {{"query", "deck"}}), "null");
  shell.on_main([] {});
  EXPECT_TRUE(shell.events().empty()) << "no main window: nothing is emitted";

  window_shell::WindowOptions main;
  main.label = "main";
  main.visible = false;
  shell.on_main([&] { shell.create_window(main); });
  // Set by hand so that the check for false at the end proves that opening the page cleared it.
  prompt_palette::PALETTE_VISIBLE = true;
  EXPECT_EQ(answer_of("open_prompts_page", {{"query", "  deck \n"}}), "null");
  // Blanks trim down to an empty search, which is treated like a missing one: both give a plain
  // "navigate" event instead of "prompts-search".
  EXPECT_EQ(answer_of("open_prompts_page", {{"query", "   "}}), "null");
  EXPECT_EQ(answer_of("open_prompts_page"), "null");
  shell.on_main([] {});
  std::vector<std::pair<std::string, vx::json>> events;
  for (const auto& e : shell.events()) events.emplace_back(e.name, e.payload);
  EXPECT_EQ(events, (std::vector<std::pair<std::string, vx::json>>{
                        {"prompts-search", "deck"}, {"navigate", "prompts"}, {"navigate", "prompts"}}));
  EXPECT_FALSE(prompt_palette::PALETTE_VISIBLE);
  EXPECT_TRUE(shell.window("main")->visible) << "the application came to the front";
}

TEST_F(PaletteCommands, TheHeightIsClampedAndAValueThatIsNoNumberIsRefusedByKind) {
  EXPECT_EQ(answer_of("set_palette_height", {{"height", 1000}}), "null");
  shell.on_main([] {});
  // The requested 1000 is cut to 430, while the width is 680.
  EXPECT_EQ(shell.window(prompt_palette::kLabel)->size, (window_shell::Size{680, 430}));
  EXPECT_NE(answer_of("set_palette_height", {{"height", "tall"}}), "null");
  EXPECT_EQ(answer_of("hide_prompt_palette"), "null");
}

}  // namespace
