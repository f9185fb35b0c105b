// Starting a draft: what each job reads from the form and the message.
#include <gtest/gtest.h>

#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using assistant_tools::Form;
using resolver_fixture::Dialogue;

// Adds nothing to Dialogue; it only gives these tests a suite name of their own. The helpers at,
// start, category and goal are inherited from it.
class StartDraft : public Dialogue {};

TEST_F(StartDraft, CreateTaskReadsStartDeadlineAndWords) {
  const auto ctx = at("10:00");
  {
    Form form;
    form.title = "file the report";
    form.when = "by Friday";
    // The message holds two moments and the reader has to keep them apart. Counted from Monday 15
    // December 2025, "tomorrow at 3pm" gives the 16th at 15:00 as the start, and "by Friday" gives
    // the 19th as the deadline.
    const auto d = start("create_task", form, "file the report tomorrow at 3pm by Friday", ctx);
    EXPECT_EQ(d.title, "File the report");
    EXPECT_EQ(d.due_date, "2025-12-16");  // the start comes from the message, not the deadline-like form `when`
    EXPECT_EQ(d.due_time, "15:00");
    EXPECT_EQ(d.deadline_date, "2025-12-19");
    EXPECT_TRUE(d.cut_off);
  }
  {
    Form form;
    form.title = "pay rent";
    form.when = "friday 5pm";
    form.deadline = "friday 5pm";
    const auto d = start("create_task", form, "pay rent friday 5pm", ctx);
    // The same words in both: the start equal to the deadline is dropped.
    EXPECT_FALSE(d.due_date);
    EXPECT_FALSE(d.due_time);
    // The dropped start must not count as something the person said either, so this flag stays
    // false along with the empty date and time.
    EXPECT_FALSE(d.when_said);
    EXPECT_EQ(d.deadline_date, "2025-12-19");
    EXPECT_EQ(d.deadline_time, "17:00");
  }
  {
    Form form;
    form.title = "call mum";
    const auto d = start("create_task", form, "I keep paying for it, call mum", ctx);
    EXPECT_FALSE(d.cut_off);  // "paying" is not the word "pay"
    EXPECT_FALSE(d.priority);
  }
}

TEST_F(StartDraft, UrgencyWordsAndTheirNegation) {
  // Each row is a message and the priority expected from it, nullopt meaning that none is set.
  // "importantly" counts although it only begins with the urgent word, while "unimportant" does
  // not, and "not", "isn't" or "no" in front cancels the word.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"add call the bank, importantly today", "high"},
      {"add call the bank, it is urgent", "high"},
      {"add call the bank, this is not important", std::nullopt},
      {"add call the bank, unimportant", std::nullopt},
      {"add call the bank, it isn't urgent", std::nullopt},
      {"add call the bank, no high priority", std::nullopt},
      {"add call the bank", std::nullopt},
  };
  for (const auto& [message, priority] : rows) {
    // The form carries no priority, so whatever the draft shows was read from the message alone.
    Form form;
    form.title = "call the bank";
    EXPECT_EQ(start("create_task", form, message, at("10:00")).priority, priority) << message;
  }
}

TEST_F(StartDraft, CategoryPhraseIsCutOnlyForTheChosenCategory) {
  Form form;
  form.title = "Plan the offsite for work.";
  // With no category chosen, "for work" is ordinary title text and stays; only the closing full
  // stop goes.
  EXPECT_EQ(start("create_task", form, "plan the offsite for work", at("10:00")).title, "Plan the offsite for work");
  const auto work = category("Work");
  // Lower case on purpose: the slot has to find the category "Work" whatever its capitals.
  form.category = "work";
  const auto d = start("create_task", form, "plan the offsite for work", at("10:00"));
  EXPECT_EQ(d.category_id, work);
  EXPECT_EQ(d.title, "Plan the offsite");
}

TEST_F(StartDraft, NamesInTheMessageAndTheSlot) {
  const auto health = goal("Health");
  category("Gym");
  Form form;
  form.title = "gym class";
  // The form names neither a goal nor a category, so both can only come from the message, where
  // "health" matches the goal despite its small letter.
  auto d = start("create_task", form, "add gym class to health", at("10:00"));
  EXPECT_EQ(d.goal_id, health);  // the category Gym is passed over: the title holds its only word
  EXPECT_FALSE(d.category_id);

  category("Home");
  // A name given in the slot that matches no stored category leaves the field empty and adds a
  // warning, instead of falling back to Gym or Home.
  form.category = "Garden";
  d = start("create_task", form, "add gym class", at("10:00"));
  EXPECT_FALSE(d.category_id);
  // Asserted rather than expected, because the next line indexes the first warning.
  ASSERT_EQ(d.warnings.size(), 1u);
  EXPECT_EQ(d.warnings[0], "There is no category called \"Garden\", so none is set.");
}

TEST_F(StartDraft, CompletionTimeOnlyWhenSureAndPast) {
  // The clock stands at 10:00 for every row: 9am has passed and is logged, 11am has not, and a
  // bare 9 does not say which half of the day it means.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"I finished the report at 9am", "09:00"},
      {"I finished the report at 9", std::nullopt},     // the half is only guessed
      {"I finished the report at 11am", std::nullopt},  // later than now
  };
  for (const auto& [message, time] : rows) {
    Form form;
    form.task = "the report";
    EXPECT_EQ(start("complete_task", form, message, at("10:00")).log_time, time) << message;
  }
}

TEST_F(StartDraft, PauseResumeAndTheTwoWeekLimit) {
  // Three weeks is 21 days, over the limit of 14, so the draft carries a sentence to stop with and
  // no date that could be used by mistake.
  auto d = start("pause_followups", {}, "pause follow-ups for 3 weeks", at("10:00"));
  EXPECT_EQ(d.stop, "I can pause follow-ups for up to 2 weeks at a time. Say a shorter time.");
  EXPECT_FALSE(d.due_date);
  d = start("pause_followups", {}, "pause follow-ups for 2 hours", at("10:00"));
  // Two hours from 10:00 is 12:00 on the same day, so a length of time is stored as the moment the
  // pause ends.
  EXPECT_EQ(d.due_date, "2025-12-15");
  EXPECT_EQ(d.due_time, "12:00");
  EXPECT_TRUE(d.when_said);
  EXPECT_TRUE(start("pause_followups", {}, "resume follow-ups", at("10:00")).resume);
}

TEST_F(StartDraft, OtherJobs) {
  Form snippet;
  snippet.title = "  my   address ";
  snippet.notes = "  1 High Street  ";
  auto d = start("create_snippet", snippet, "save a snippet", at("10:00"));
  // Runs of spaces shrink to one and the ends are trimmed, but unlike a task title the first
  // letter is not made a capital.
  EXPECT_EQ(d.title, "my address");
  EXPECT_EQ(d.notes, "1 High Street");

  d = start("plan_day", {}, "plan my day", at("10:00"));
  assistant_resolver::Draft only_tool;
  only_tool.tool = "plan_day";
  // Comparing whole drafts shows that no field besides the tool was filled, which separate checks
  // could miss.
  EXPECT_EQ(d, only_tool);

  Form reminder;
  reminder.title = "take the tablet";
  d = start("create_reminder_item", reminder, "remind me to take the tablet", at("10:00"));
  EXPECT_EQ(d.title, "Take the tablet");
  // A reminder without a stated time leaves the date empty instead of assuming today.
  EXPECT_FALSE(d.due_date);

  Form log;
  log.title = "gym session";
  log.length = "forty-five minutes";
  d = start("log_done", log, "I did a gym session", at("10:00"));
  EXPECT_EQ(d.title, "Gym session");
  // The length is held in minutes, read here from number words.
  EXPECT_EQ(d.length, 45);
}

}  // namespace
