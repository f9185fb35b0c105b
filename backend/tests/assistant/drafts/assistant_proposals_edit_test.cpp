// Edits of a pending card folded into its draft: reading the record, each key's check in its order, the lines of
// goal and day-plan cards, and the snippet card's own editor.
#include <gtest/gtest.h>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/resolver_fixture.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"

namespace {

using assistant_resolver::Draft;
using assistant_resolver::Step;

// Feeds JSON edits to a draft and checks what they change or which refusal they meet. Control runs
// in two stages: edits_from_json reads the record and throws json_read::Error when its shape is
// wrong, then edit_draft changes the draft in place and throws vx::Failure when a value is not
// allowed. The reads helper covers the first stage and the edit helper runs both, turning a
// refusal into text. Since the draft is changed in place, several tests apply edits one after
// another and each builds on the last. Only day-plan edits pass a plan.
class Editing : public resolver_fixture::Dialogue {
 protected:
  // The refusal of the edit, or "" with the draft edited.
  std::string edit(Draft& d, const vx::json& edits, const std::optional<assistant_proposals::DayPlan>& plan = {}) {
    try {
      assistant_proposals::edit_draft(db.get(), d, assistant_proposals::edits_from_json(edits), at("10:00"), plan);
    } catch (const vx::Failure& f) {
      return f.what();
    }
    return "";
  }
  static Draft task_draft() {
    Draft d;
    d.tool = "create_task";
    d.title = "Call the bank";
    d.due_date = "2025-12-16";
    d.due_time = "09:00";
    return d;
  }
  // Looks only at the shape of the record; a key with an impossible value, such as an index that
  // is not on the card, can still read.
  static bool reads(const vx::json& edits) {
    try {
      assistant_proposals::edits_from_json(edits);
      return true;
    } catch (const json_read::Error&) {
      return false;
    }
  }
};

TEST_F(Editing, RecordsThatDoNotRead) {
  // Whole numbers are strict: 1.5, "5" and even 2.0 are refused. A null for items is refused too,
  // though a null title reads.
  for (const char* text : {R"({"lengthMin": 1.5})", R"({"lengthMin": "5"})", R"({"items": null})",
                           R"({"items": [{"index": null}]})", R"({"items": [{"index": -1}]})", R"({"items": [3]})",
                           R"({"title": 5})", R"({"categoryId": 2.0})", R"([null, null, null, null, null, null, null,
                           null, null, null, null, null, null, null, [], 1])", R"("title")"})
    EXPECT_FALSE(reads(vx::json::parse(text))) << text;
  // A key that is not known is skipped, and both the record and a single line may be sent as an
  // array of values by position, cut short where the rest is not given.
  for (const char* text : {R"({})", R"({"title": null, "items": []})", R"({"unknown": [1]})", R"(["A title"])",
                           R"({"items": [[2, false]]})"})
    EXPECT_TRUE(reads(vx::json::parse(text))) << text;
  // std::in_place makes a value that was given but is empty, which means clear. A default-made one
  // would mean the key was not sent, which leaves the draft as it is.
  EXPECT_EQ(assistant_proposals::edits_from_json(vx::json::parse(R"(["A title", null, null])")).due_date,
            assistant_proposals::Clearable<std::string>(std::in_place));  // a position sent as null clears
}

TEST_F(Editing, EachKeyIsCheckedInItsOrder) {
  struct Case {
    const char* edits;
    const char* refusal;
  };
  const std::string long_notes(20001, 'a');
  // Some rows depend on more than their own key. A null dueDate takes away the draft's day, so the
  // time sent with it has none. The bogus status comes with a bad line index to show that the
  // status is checked first. Priority is matched by exact case, and "none" is not a value; null or
  // an empty string clears it.
  const std::vector<Case> refused = {
      {R"({"title": "  "})", "A task needs a title."},
      {R"({"whenText": "whenever suits"})", "That time could not be read."},
      {R"({"dueDate": "2025-02-30"})", "That date is not a real date."},
      {R"({"dueTime": "25:00"})", "That time is not a real time."},
      {R"({"dueDate": null, "dueTime": "10:00"})", "Give the task a day for that time."},
      {R"({"lengthMin": 0})", "A time box is between 1 minute and 24 hours."},
      {R"({"lengthMin": 1441})", "A time box is between 1 minute and 24 hours."},
      {R"({"deadlineText": "someday maybe"})", "That deadline could not be read."},
      {R"({"reminder": "soon"})", "That reminder choice is not one the app knows."},
      {R"({"categoryId": 999})", "That category no longer exists."},
      {R"({"goalId": 999})", "That goal no longer exists."},
      {R"({"priority": "High"})", "Choose high, medium, low or none."},
      {R"({"priority": "none"})", "Choose high, medium, low or none."},
      {R"({"status": "done"})", "Choose one of the statuses."},
      {R"({"status": "bogus", "items": [{"index": 9}]})", "Choose one of the statuses."},
      {R"({"items": [{"index": 0}]})", "That line is not on the card."},
  };
  for (const auto& c : refused) {
    // Each row starts from a new draft, so nothing a refused edit may have changed reaches the
    // next row.
    Draft d = task_draft();
    EXPECT_EQ(edit(d, vx::json::parse(c.edits)), c.refusal) << c.edits;
  }
  Draft d = task_draft();
  EXPECT_EQ(edit(d, {{"notes", long_notes}}), "That is too long to keep with one task.");
}

TEST_F(Editing, ThreeStatesOfAValue) {
  Draft d = task_draft();
  d.priority = "high";
  d.notes = "Bring the card";
  d.length = 30;
  // Null does not mean the same for each key: the title stays as it was, while the priority is
  // cleared.
  ASSERT_EQ(edit(d, vx::json::parse(R"({"title": null, "status": null, "reminder": null, "priority": null})")), "");
  EXPECT_EQ(d.title, "Call the bank");
  EXPECT_EQ(d.priority, std::nullopt);
  // Notes made only of blanks clear the notes, but the reminder's "none" is a choice of its own
  // and is stored as such.
  ASSERT_EQ(edit(d, vx::json::parse(R"({"notes": "   ", "lengthMin": null, "reminder": "none"})")), "");
  EXPECT_EQ(d.notes, std::nullopt);
  EXPECT_EQ(d.length, std::nullopt);
  EXPECT_EQ(d.reminder, "none");
  // Notes with real text keep their outer blanks, and 1440 minutes, a full day, is the longest
  // length allowed.
  ASSERT_EQ(edit(d, vx::json::parse(R"({"notes": "  keep the blanks  ", "lengthMin": 1440, "priority": ""})")), "");
  EXPECT_EQ(d.notes, "  keep the blanks  ");
  EXPECT_EQ(d.length, 1440);

  ASSERT_EQ(edit(d, {{"dueDate", nullptr}}), "");
  EXPECT_EQ(d.due_date, std::nullopt);
  EXPECT_EQ(d.due_time, std::nullopt);  // clearing the day clears the time
  EXPECT_TRUE(d.when_said);
  EXPECT_EQ(edit(d, {{"dueTime", "10:00"}}), "Give the task a day for that time.");
  // The draft has no day at this point, so this passes only because the new date is taken into
  // account before the time is checked against it.
  ASSERT_EQ(edit(d, {{"dueTime", "10:00"}, {"dueDate", "2025-12-20"}}), "");
  EXPECT_EQ(d.due_date, "2025-12-20");
  EXPECT_EQ(d.due_time, "10:00");
  ASSERT_EQ(edit(d, {{"deadlineDate", "2025-12-24"}, {"deadlineTime", "17:00"}}), "");
  // A blank string clears the deadline just as null would, and its time goes with it, so no time
  // is left without a day.
  ASSERT_EQ(edit(d, {{"deadlineDate", " "}}), "");
  EXPECT_EQ(d.deadline_date, std::nullopt);
  EXPECT_EQ(d.deadline_time, std::nullopt);
}

TEST_F(Editing, WordsForTheStartAndTheDeadline) {
  Draft d = task_draft();
  // Set beforehand to show that a new start given in words resets it.
  d.start_half = true;
  ASSERT_EQ(edit(d, {{"whenText", "tomorrow"}}), "");
  EXPECT_EQ(d.due_date, "2025-12-16");
  EXPECT_EQ(d.due_time, std::nullopt);  // a day alone clears the time
  EXPECT_FALSE(d.start_half);
  // Words can set the length as well as the start. Counted from Monday 15 December, friday is the
  // 19th.
  ASSERT_EQ(edit(d, {{"whenText", "friday at 3pm for 45 minutes"}}), "");
  EXPECT_EQ(d.due_date, "2025-12-19");
  EXPECT_EQ(d.due_time, "15:00");
  EXPECT_EQ(d.length, 45);

  // Any "by" in front is dropped before the day is read, even when it is doubled.
  for (const char* words : {"friday", "by friday", "by by friday"}) {
    Draft e = task_draft();
    ASSERT_EQ(edit(e, {{"deadlineText", words}}), "") << words;
    EXPECT_EQ(e.deadline_date, "2025-12-19") << words;
  }
}

TEST_F(Editing, LinesOfAGoalCard) {
  Draft d;
  d.tool = "create_goal";
  d.title = "Run a 10k";
  d.steps = {Step{"Buy shoes", "2025-12-16", "09:00", true, true, std::nullopt},
             Step{"First run", std::nullopt, std::nullopt, true, true, std::nullopt}};
  ASSERT_EQ(edit(d, vx::json::parse(R"({"items": [{"title": "Buy running shoes", "dueDate": null},
                                                  {"index": 1, "whenText": "saturday", "included": false}]})")),
            "");
  EXPECT_EQ(d.steps[0].title, "Buy running shoes");
  EXPECT_EQ(d.steps[0].due_date, std::nullopt);
  EXPECT_EQ(d.steps[0].due_time, "09:00");  // a line's time stays when its day is cleared
  EXPECT_EQ(d.steps[1].due_date, "2025-12-20");
  EXPECT_FALSE(d.steps[1].included);
  // The card has two lines, so index 2 is the first one past the end.
  EXPECT_EQ(edit(d, vx::json::parse(R"({"items": [{"index": 2}]})")), "That line is not on the card.");
  EXPECT_EQ(edit(d, vx::json::parse(R"({"items": [{"index": 1, "whenText": "whenever"}]})")), "That time could not be read.");
}

TEST_F(Editing, OnlyTheTimesOfTodaysThreeChange) {
  assistant_proposals::DayPlan plan;
  plan.picks = {{1, "Write", "09:00", 30, "Planned for today", true}, {2, "Read", std::nullopt, {}, {}, true}};
  plan.carry = {{3, "Late", "Fri 12 Dec", true}};
  Draft d;
  d.tool = "plan_day";
  // The steps are the two picks followed by the carried task, so index 2 below is the carried one.
  // Edits find their line by this order.
  d.steps = assistant_proposals::plan_steps(plan, tasks::day_number(resolver_fixture::kToday).value());
  // A pick's time can be set by words or cleared with null, and a carried line can still be
  // unticked.
  ASSERT_EQ(edit(d, vx::json::parse(R"({"items": [{"index": 1, "whenText": "10:30"}, {"index": 0, "dueTime": null},
                                                  {"index": 2, "included": false}]})"),
                 plan),
            "");
  EXPECT_EQ(d.steps[1].due_time, "10:30");
  EXPECT_EQ(d.steps[0].due_time, std::nullopt);
  EXPECT_FALSE(d.steps[2].included);
  // The carried line refuses a time by either key, and a pick refuses a new title or day.
  for (const char* refused : {R"({"items": [{"index": 2, "dueTime": "10:00"}]})", R"({"items": [{"title": "x"}]})",
                              R"({"items": [{"index": 0, "dueDate": "2025-12-16"}]})",
                              R"({"items": [{"index": 2, "whenText": "10:00"}]})"})
    EXPECT_EQ(edit(d, vx::json::parse(refused), plan), "Only the time of one of today's three can change.") << refused;
}

TEST_F(Editing, ASnippetCardTakesItsTriggerAndText) {
  Draft d;
  d.tool = "create_snippet";
  d.title = "my address";
  d.notes = "1 Long Road";
  // Keys other than the trigger words and the text are ignored, and so is the day check.
  ASSERT_EQ(edit(d, vx::json::parse(R"({"title": "  home \n  address ", "notes": "  2 Short Lane ", "dueTime": "10:00",
                                        "status": "bogus", "items": [{"index": 7}]})")),
            "");
  EXPECT_EQ(d.title, "home address");
  EXPECT_EQ(d.notes, "2 Short Lane");
  EXPECT_EQ(d.due_time, std::nullopt);
  // The lengths 81 and 2001 are one past the limits; the last check of this test shows that 80 and
  // 2000 pass. When both values are wrong, as in the last row, the trigger is reported first.
  const std::vector<std::pair<vx::json, std::string>> refused = {
      {{{"title", " \t "}}, "What should the trigger words be?"},
      {{{"title", std::string(81, 'w')}}, "The trigger words are too long. Use a few words."},
      {{{"notes", nullptr}}, "What should it type?"},
      {{{"notes", "   "}}, "What should it type?"},
      {{{"notes", std::string(2001, 'x')}}, "That text is too long for a snippet here. Add it on the Snippets page."},
      {{{"title", ""}, {"notes", nullptr}}, "What should the trigger words be?"},
  };
  for (const auto& [edits, refusal] : refused) EXPECT_EQ(edit(d, edits), refusal) << edits.dump();
  EXPECT_EQ(edit(d, {{"title", std::string(80, 'w')}, {"notes", std::string(2000, 'x')}}), "");
}

TEST(ShortenedText, CutAtAWordBoundary) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string out;
  };
  // The limit covers the kept text and not the dots, so 1500 letters come out as 1503 characters.
  // For "alpha beta gamma delta" at 13, the first 13 characters are "alpha beta ga"; the last
  // blank is at position 10, past half of 13, so the cut falls there. At 10, "abc defghi" has its
  // blank at position 3, short of 5, so all ten characters stay.
  const std::vector<Case> cases = {
      {"  two   words\n", 20, "two words"},
      {"exactly ten", 11, "exactly ten"},
      {"alpha beta gamma delta", 13, "alpha beta..."},       // the last blank lies past half the limit
      {"alpha, beta; gamma", 12, "alpha, beta..."},           // commas and semicolons at the end go
      {"abc defghijklmnop", 10, "abc defghi..."},             // a blank in the first half: the word is cut inside
      {std::string(1600, 'w'), 1500, std::string(1500, 'w') + "..."},
      {"é é é é é é", 7, "é é é..."},                         // counted in characters, never inside one
  };
  for (const auto& c : cases) EXPECT_EQ(assistant_history::cut(c.text, c.limit), c.out) << c.text;
}

}  // namespace
