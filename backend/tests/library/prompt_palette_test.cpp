// The palette shortcut: what is registered, recorded and reported when a choice binds and when the system
// refuses it.
#include <gtest/gtest.h>

#include "library/prompt_palette.hpp"
#include "platform/memory_shell.hpp"

namespace {

bool recorded() {
  auto& record = prompt_palette::palette_shortcut_key();
  std::lock_guard lock(record.mutex);
  return record.shortcut.has_value();
}

TEST(PromptPaletteShortcut, ARefusedChoiceLeavesNothingBoundAndReportsItUnregistered) {
  memory_shell::MemoryShell shell;
  shell.refuse_shortcut(*prompt_palette::shortcut_of("alt+p"));

  ASSERT_TRUE(prompt_palette::apply_palette_hotkey(shell, "ctrl+space"));
  EXPECT_EQ(prompt_palette::palette_shortcut_state().label, "\u2303 Space");
  EXPECT_TRUE(prompt_palette::palette_shortcut_state().registered);
  EXPECT_EQ(shell.shortcuts().size(), 1u);

  // The old shortcut is let go before the new one is tried, so a refusal leaves none at all.
  EXPECT_FALSE(prompt_palette::apply_palette_hotkey(shell, "alt+p"));
  EXPECT_TRUE(shell.shortcuts().empty());
  EXPECT_FALSE(recorded());
  EXPECT_EQ(prompt_palette::palette_shortcut_state().label, "\u2325 P");
  EXPECT_FALSE(prompt_palette::palette_shortcut_state().registered);

  EXPECT_FALSE(prompt_palette::apply_palette_hotkey(shell, "off"));
  EXPECT_EQ(prompt_palette::palette_shortcut_state().label, "Off");
  EXPECT_FALSE(recorded());
}

}  // namespace
