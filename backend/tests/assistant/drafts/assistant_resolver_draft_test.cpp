// The Draft record: its JSON both ways, the job positions and the question payload.
#include <gtest/gtest.h>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/json_read.hpp"

namespace {

using assistant_resolver::Draft;

// Checks how a Draft is read from JSON, written back and matched to a job number, and how a
// question is turned into its payload. Reading and writing are held against each other: an empty
// object gives the starting values, and a written draft reads back equal. Unknown keys are passed
// over, but a wrong type in a known key gives no draft at all. Nothing here needs a database or a
// clock.
TEST(DraftRecord, EmptyObjectReadsAsTheStartValues) {
  const auto draft = assistant_resolver::read_draft(vx::json::object());
  ASSERT_TRUE(draft);
  EXPECT_EQ(*draft, Draft{});
  EXPECT_EQ(draft->tool_position(), assistant_resolver::kNoTool);
  const vx::ordered_json written = assistant_resolver::to_json(*draft);
  // Empty and null fields are written too, so a draft has 40 keys whatever it holds. A new field
  // in the record changes this count and the one in the next test.
  EXPECT_EQ(written.size(), 40u);
  EXPECT_EQ(written["ladder"].dump(), R"({"asked":0,"shown":0,"ended":false,"relented":false,"said":null})");
  EXPECT_TRUE(written["questionId"].is_null());
  EXPECT_EQ(written["asked"].dump(), "[]");
}

TEST(DraftRecord, ExtraKeyIsDroppedOnRewriteAndValuesSurvive) {
  const auto draft = assistant_resolver::read_draft_text(
      R"({"tool":"create_task","extra":1,"title":"Call the bank","tries":2,"asked":["length"],
          "repeat":{"kind":"weekly","every":1,"byDay":"mon","monthDay":null,"nth":null,"anchor":"fixed","untilDate":null},
          "steps":[{"title":"Draft"}],"choices":[{"id":4,"label":"Work"}],"ladder":{"asked":3,"said":"later"}})");
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->title, "Call the bank");
  EXPECT_EQ(draft->tries, 2u);
  ASSERT_TRUE(draft->repeat);
  EXPECT_EQ(draft->repeat->kind, "weekly");
  ASSERT_EQ(draft->steps.size(), 1u);
  EXPECT_FALSE(draft->steps[0].included);  // only steps the dialogue makes start ticked
  EXPECT_EQ(draft->ladder.asked, 3u);
  const vx::ordered_json written = assistant_resolver::to_json(*draft);
  EXPECT_EQ(written.size(), 40u);
  EXPECT_FALSE(written.contains("extra"));
  EXPECT_EQ(assistant_resolver::read_draft(vx::json::parse(written.dump())), draft);
}

TEST(DraftRecord, ToolPositions) {
  // Spaces around the name are ignored but case counts. Zero is a real position, that of
  // list_tasks, so it cannot be used to mean no match; 255 does that.
  const std::vector<std::pair<std::string, int>> rows = {
      {" create_task ", 8}, {"Create_task", 255}, {"", 255}, {"list_tasks", 0}, {"create_snippet", 24}, {"x", 255}};
  for (const auto& [tool, position] : rows) {
    Draft draft;
    draft.tool = tool;
    EXPECT_EQ(draft.tool_position(), position) << tool;
  }
}

TEST(DraftRecord, StrictnessMakesTheWholeDraftUnreadable) {
  // Counts must be whole and not negative, repeated keys are refused even inside ladder, and a bad
  // value deep in a list spoils the whole draft. There is no partial result.
  const std::vector<std::string> unreadable = {
      R"({"tool":null})",
      R"({"tool":5})",
      R"({"tries":-1})",
      R"({"tries":1.5})",
      R"({"ladder":{"asked":1,"asked":2}})",
      R"({"title":"a","title":"b"})",
      R"({"ladder":"x"})",
      R"({"ladder":{"asked":-1}})",
      R"({"steps":[{"included":"yes"}]})",
      R"({"choices":[{"id":"4"}]})",
      R"({"asked":"length"})",
      R"({"startHalf":null})",
      R"([])",
  };
  for (const auto& text : unreadable) EXPECT_FALSE(assistant_resolver::read_draft_text(text)) << text;
  // Null is fine for fields that may be empty, unlike tool or startHalf above. The ladder may also
  // be an array in written key order, here asked, shown and ended, with the rest left at their
  // start values.
  EXPECT_TRUE(assistant_resolver::read_draft_text(R"({"field":null,"targetId":null,"ladder":[1,2,true]})"));
}

TEST(QuestionPayload, EightKeysWithNullsAndTheChoiceChips) {
  const auto ask = assistant_resolver::choice_ask("category", "Which category is it?",
                                                  {{3, "Work"}, {9, "Home"}}, "No category");
  // Compares the text, so the order of keys counts as well. The refusing chip comes after the
  // choices and has the plain id none, while the others carry their number behind id:.
  EXPECT_EQ(ask.payload("create_task").dump(),
            R"({"tool":"create_task","field":"category","chips":[{"id":"id:3","label":"Work"},)"
            R"({"id":"id:9","label":"Home"},{"id":"none","label":"No category"}],"freeText":false,)"
            R"("placeholder":null,"status":"open","answer":null,"answeredAt":null})");
}

}  // namespace
