// The in-place correction plan: what stays, which word-level edits turn the live text into the final text, and
// when a plan is refused so that the caller falls back to a rewrite.
#include <gtest/gtest.h>

#include "dictation/correction_plan.hpp"

namespace {

using correction_plan::apply_edits;
using correction_plan::PatchEdit;
using correction_plan::plan_patch;
using correction_plan::reconcile_split;

TEST(ReconcileSplit, KeepsTheWordsThatAreTheSameOnScreen) {
  struct Case {
    const char* live;
    const char* final_text;
    std::vector<std::string> vocabulary;
    std::size_t keep, skip;
  } cases[] = {
      {"hello world foo", "hello world bar", {}, 11, 11},
      {"Github is here", "github is there", {}, 9, 9},           // case alone stays as typed
      {"Github is here", "GitHub is there", {"GitHub"}, 0, 0},   // a vocabulary spelling does not
      {"   ", "anything", {}, 0, 0},
      {"abc", "", {}, 0, 0},
      {"naïve café", "naïve cafés", {}, 5, 5},                   // character positions, not bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reconcile_split(c.live, c.final_text, c.vocabulary), std::make_pair(c.keep, c.skip)) << c.live;
  }
}

TEST(PlanPatch, ReplacesOnlyTheStretchesThatChangeWords) {
  auto plan = plan_patch("see you tomorrow", "see you tomorrow.", {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->edits, (std::vector<PatchEdit>{{" tomorrow.", 7, 16}}));
  EXPECT_EQ(plan->text, "see you tomorrow.");

  plan = plan_patch("hello world", "hello\nworld", {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->edits, (std::vector<PatchEdit>{{"\n", 5, 6}}));
  EXPECT_EQ(plan->arrows, 10u);  // five left to the space, five right back to the end

  // Two words in the middle change; spacing and case elsewhere stay as typed.
  plan = plan_patch("the quick brown fox jumps over it", "The quick red fox leaps over it", {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->edits, (std::vector<PatchEdit>{{" red ", 9, 16}, {" leaps ", 19, 26}}));
  EXPECT_EQ(plan->text, "the quick red fox leaps over it");
  EXPECT_EQ(plan->deleted, 14u);
  EXPECT_EQ(plan->typed, 12u);

  // Equal texts: nothing to do.
  plan = plan_patch("one two three", "one two three", {});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->edits.empty());
  EXPECT_EQ(plan->text, "one two three");
  EXPECT_EQ(plan->arrows + plan->deleted + plan->typed, 0u);

  // A vocabulary spelling of a word before the last is corrected; without it the case change stays.
  plan = plan_patch("ask github today", "ask GitHub today", {"GitHub"});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->text, "ask GitHub today");
  plan = plan_patch("ask github today", "ask GitHub today", {});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->edits.empty());
}

TEST(PlanPatch, ALineBreakBeforeAChangedWordTakesThatWordAlong) {
  auto plan = plan_patch("first line next", "first line\nNext.", {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->text, "first line\nNext.");
}

TEST(PlanPatch, RefusesWhatKeyPressesCannotCarryOut) {
  std::string many_live, many_final;
  for (int i = 0; i < 25; ++i) {
    many_live += "keep" + std::to_string(i) + " old ";
    many_final += "keep" + std::to_string(i) + " new ";
  }
  std::string long_tail(2001, 'x');  // walking there and back: 4002 arrow presses
  struct Case {
    std::string live, final_text, why;
  } cases[] = {
      {"hi there 😀", "hi there", "emoji"},
      {"cafe\u0301 ok", "cafe ok", "combining mark"},
      {"a\u200Db c", "ab c", "zero width joiner"},
      {"snow \u2744\uFE0F x", "snow y", "variation selector"},
      {"   ", "words", "no live words"},
      {"words", "", "no final words"},
      {many_live, many_final, "25 edits"},
      {"change " + long_tail, "changed " + long_tail, "over 4000 arrow presses"},
  };
  for (const auto& c : cases) EXPECT_FALSE(plan_patch(c.live, c.final_text, {})) << c.why;

  // 4000 arrow presses and 24 edits are allowed.
  EXPECT_TRUE(plan_patch("change " + std::string(2000, 'x'), "changed " + std::string(2000, 'x'), {}));
  std::string live24, final24;
  for (int i = 0; i < 24; ++i) {
    live24 += "keep" + std::to_string(i) + " old ";
    final24 += "keep" + std::to_string(i) + " new ";
  }
  live24 += "end";
  final24 += "end";
  auto plan = plan_patch(live24, final24, {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->edits.size(), 24u);
  EXPECT_EQ(plan->text, final24);
}

TEST(PlanPatch, RefusesTablesOverFourMillionCells) {
  auto words = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "w" + std::to_string(i) + " ";
    return text;
  };
  EXPECT_FALSE(plan_patch(words(2001), words(2000), {}));
  EXPECT_TRUE(plan_patch(words(2000), words(2000), {}));
}

TEST(ApplyEdits, ReplacesByCharacterPositions) {
  EXPECT_EQ(apply_edits("größer als", {{"kleiner", 0, 6}}), "kleiner als");
  EXPECT_EQ(apply_edits("abc", {{"X", 1, 1}, {"", 2, 3}}), "aXb");
  EXPECT_EQ(apply_edits("abc", {}), "abc");
}

}  // namespace
