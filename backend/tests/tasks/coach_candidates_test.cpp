// What the coach may say now: candidates, the cheer, the push-back ladder, the calm rule and the why rows.
#include "tasks/coach_candidates.hpp"

#include <gtest/gtest.h>

#include "tasks/task_safety.hpp"

namespace {

using coach::Character;
using coach::Kind;

// Counted in days from 1 January 1970, itself a Thursday: 19782 is 7 × 2826, so this day is a
// Thursday too, as the "Today" rows below expect.
constexpr std::int64_t kToday = 19782;  // Thursday 29 February 2024

coach::TaskFacts task(std::int64_t id, std::string title) {
  coach::TaskFacts t;
  t.id = id;
  t.title = std::move(title);
  return t;
}

// Both moments are set at once, with the ids and titles of the two tasks, so one call can show
// their order. The remaining facts keep their defaults, which must hold nothing back, or the first
// expectation below would find an empty list.
coach::Facts facts_with_moments() {
  coach::Facts f;
  f.day = kToday;
  f.character = Character::Boss;
  f.tasks = {task(1, "Pay rent"), task(2, "Book flights")};
  f.remind_moment = coach::Moment{1, "Pay rent", "9:00 AM"};
  f.checkin_moment = coach::Moment{2, "Book flights", "10:00 AM"};
  return f;
}

// Folds each candidate into "key:task id", so one comparison covers kind, task and order. A
// candidate without a task gets 0, as in "stress:0".
std::vector<std::string> kinds(const std::vector<coach::Candidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(coach::situation_key(c.situation) + ":" + std::to_string(c.task_id.value_or(0)));
  return out;
}

// The steps change one shared set of facts and build on each other: the 5 seconds since dictation
// and the 10 minutes since the last completion stay in force for the steps after them.
TEST(CoachCandidates, BusyMomentsSayNothingAndTheOrderIsStressDoneCheckinRemind) {
  auto f = facts_with_moments();
  EXPECT_EQ(kinds(coach::candidates(f)), (std::vector<std::string>{"checkin:2", "remind:1"}));
  const auto list = coach::candidates(f);
  const auto& remind = list[1];
  EXPECT_EQ(remind.time, "9:00 AM");
  // The reminder's own title is in this list too. Slots::allowed takes it out again later, so a
  // line may still name its own task.
  EXPECT_EQ(remind.others, (std::vector<std::string>{"Pay rent", "Book flights"}));

  // The silence after dictation ends at exactly 5 seconds: 4 still gives an empty list, 5 gives
  // both candidates.
  f.since_dictation_secs = 4;
  EXPECT_TRUE(coach::candidates(f).empty());
  f.since_dictation_secs = 5;
  EXPECT_EQ(coach::candidates(f).size(), 2u);
  // Each flag is raised alone on a fresh copy, so it must empty the list by itself and cannot lean
  // on the flag before it.
  for (bool coach::Facts::*flag : {&coach::Facts::dictation_live, &coach::Facts::quiet_now, &coach::Facts::paused,
                                   &coach::Facts::crisis, &coach::Facts::full_screen}) {
    auto busy = f;
    busy.*flag = true;
    EXPECT_TRUE(coach::candidates(busy).empty());
  }

  f.since_done_min = 9;
  EXPECT_TRUE(coach::candidates(f).empty());
  f.since_done_min = 10;
  EXPECT_EQ(coach::candidates(f).size(), 2u);

  // A finished task whose moved is 2 adds no cheer. With 3 below it does, and that number comes
  // back as the candidate's count.
  f.just_done = coach::JustDone{2, "Book flights", 2};
  EXPECT_EQ(kinds(coach::candidates(f)), (std::vector<std::string>{"checkin:2", "remind:1"}));
  f.just_done->moved = 3;
  f.since_done_min = 0;  // the completion just now quiets the others
  const auto cheered = coach::candidates(f);
  EXPECT_EQ(kinds(cheered), std::vector<std::string>{"done:2"});
  EXPECT_EQ(cheered[0].count, 3u);

  // Stress displaces even a cheer that is due: moved is 5, yet the list holds a lone entry without
  // a task, and cheer itself returns nothing. The completion 0 minutes ago does not hold the
  // stress entry back.
  f.stress = true;
  f.just_done->moved = 5;
  EXPECT_EQ(kinds(coach::candidates(f)), std::vector<std::string>{"stress:0"});
  EXPECT_EQ(coach::cheer(f, 1), std::nullopt);
}

TEST(CoachCandidates, ImportantTasksComeFirstInTheirOwnOrder) {
  coach::Facts f;
  f.day = kToday;
  // Tasks 2, 3 and 4 each count as important for a different reason: high, a title in the plan,
  // due today. They keep their list order among themselves, and task 1, with no mark, drops from
  // first to last.
  f.plan_titles = {"C"};
  f.tasks = {task(1, "A"), task(2, "B"), task(3, "C"), task(4, "D")};
  f.tasks[1].high = true;
  f.tasks[3].due_today = true;
  std::vector<std::int64_t> order;
  for (const auto* t : coach::candidate_order(f)) order.push_back(t->id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 4, 1}));
  f.plan_titles.clear();
  f.tasks[1].high = f.tasks[3].due_today = false;
  order.clear();
  for (const auto* t : coach::candidate_order(f)) order.push_back(t->id);
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(CoachCheer, OncePerTaskPerDayAndNeverInThePlainVoice) {
  coach::Facts f;
  f.day = kToday;
  f.character = Character::FriendEveryday;
  f.tasks = {task(2, "Book flights")};
  f.just_done = coach::JustDone{2, "Book flights", 4};
  const auto first = coach::cheer(f, 9);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->situation.kind, Kind::Done);
  EXPECT_EQ(first->task_id, 2);
  coach::History history;
  history.record(*first, kToday);
  // cheer learns what was said from the facts alone, so the history has to be copied into them
  // before the second call can see the first cheer.
  f.shown = history.shown;
  EXPECT_EQ(coach::cheer(f, 9), std::nullopt);
  // The recorded cheer stays in f.shown; moving the day on by one is enough to allow another. The
  // plain voice is then tried on this same new day, so its silence cannot come from the record.
  f.day = kToday + 1;
  EXPECT_TRUE(coach::cheer(f, 9));
  f.character = Character::Plain;
  EXPECT_EQ(coach::cheer(f, 9), std::nullopt);
}

class CoachPostpone : public ::testing::Test {
 protected:
  void SetUp() override {
    task_safety::Hooks hooks;
    // Reports stress for text that contains "too much" in exactly these lower-case letters and no
    // concern for anything else, so a test decides through its wording what the screening finds.
    hooks.assess = [](std::string_view text) {
      return task_safety::Screened{text.find("too much") != std::string_view::npos ? task_safety::Concern::Stress
                                                                                   : task_safety::Concern::None};
    };
    task_safety::install(hooks);
    f.day = kToday;
    f.character = Character::Boss;
    f.tasks = {task(1, "Pay rent"), task(2, "Book flights")};
    f.tasks[0].high = true;
  }
  // The installed hooks live outside the fixture object. Without this reset, later tests in the
  // same process would still be screened by the lambda above.
  void TearDown() override { task_safety::install({}); }

  // Adds entries that differ in nothing but task and situation; the line id is the same "x"
  // throughout, so whatever the ladder counts, it does not tell entries apart by line.
  void say(std::int64_t task_id, coach::Situation situation, int times = 1) {
    for (int i = 0; i < times; ++i) f.shown.push_back({task_id, "x", kToday, situation, Character::Boss});
  }
  // The id must belong to a task in f.tasks, because the result of the lookup is dereferenced
  // straight away.
  std::string step(std::int64_t id, std::string_view reason = "") {
    return coach::situation_key(coach::postpone_step(f, *f.task(id), reason));
  }

  coach::Facts f;
};

TEST_F(CoachPostpone, TheLadderClimbsToTheVoicesMostThenAccepts) {
  for (const char* expected : {"push1", "push2", "push3", "accept"}) {
    EXPECT_EQ(step(1), expected);
    // Recording the step just given is what moves the ladder on: the next call finds one more push
    // in f.shown. For the important task under the boss this yields three pushes, then acceptance.
    say(1, coach::situation_of(step(1)).value_or(coach::push(1)));
    if (std::string(expected) == "accept") break;
  }
  // Not important: one fewer.
  EXPECT_EQ(coach::ladder_max(f, f.tasks[1]), 2u);
  // A first week caps the ladder at 1 for the important task as well (3 before), and so do three
  // dismissals in a row below.
  f.first_week = true;
  EXPECT_EQ(coach::ladder_max(f, f.tasks[1]), 1u);
  EXPECT_EQ(coach::ladder_max(f, f.tasks[0]), 1u);
  f.first_week = false;
  f.dismissals_in_row = 3;
  EXPECT_EQ(coach::ladder_max(f, f.tasks[0]), 1u);
  f.dismissals_in_row = 0;
  // A task's own voice outranks the general one: f.character is still Boss, but the plain voice on
  // this task accepts at once.
  f.tasks[1].voice = Character::Plain;
  EXPECT_EQ(step(2), "accept");
  f.tasks[1].voice = Character::Mother;
  EXPECT_EQ(coach::ladder_max(f, f.tasks[1]), 1u);
}

TEST_F(CoachPostpone, RelentsForDistressAndSensitiveTitles) {
  EXPECT_EQ(step(2, "it is all too much today"), "relent");
  EXPECT_EQ(step(2, "busy"), "push1");
  // The hook finds no "too much" in these titles, so the title match alone brings the relenting.
  // It ignores case and takes a full stop between the words, while the next list shows that a
  // hyphen or no gap at all breaks "blood test".
  for (const char* title : {"Book BLOOD TEST", "blood.test results", "Get x-ray"}) {
    f.tasks[1].title = title;
    EXPECT_EQ(step(2), "relent") << title;
  }
  for (const char* title : {"bloodtest", "blood-test", "Scanner repair"}) {
    f.tasks[1].title = title;
    EXPECT_EQ(step(2), "push1") << title;
  }
  // The task is still titled "Scanner repair", which has just given push1, so each relent here
  // comes from the one flag raised.
  for (bool coach::Facts::*flag : {&coach::Facts::stress, &coach::Facts::personal, &coach::Facts::crisis,
                                   &coach::Facts::paused, &coach::Facts::sensitive}) {
    auto heavy = f;
    heavy.*flag = true;
    EXPECT_EQ(coach::situation_key(coach::postpone_step(heavy, heavy.tasks[1], "")), "relent");
  }
}

TEST_F(CoachPostpone, TooManyNudgesTodayAccept) {
  // Two limits meet here. Three nudges about task 1 close that task while task 2 may still be
  // pushed; three more about task 3 bring the day to six, and then task 2 is closed without one
  // nudge of its own.
  say(1, {Kind::Slip}, 3);
  EXPECT_EQ(step(1), "accept");  // three about this task
  EXPECT_EQ(step(2), "push1");
  say(3, {Kind::Due}, 3);  // six today in all
  EXPECT_EQ(step(2), "accept");
  f.shown.clear();
  say(1, {Kind::Remind}, 5);  // reminders do not count
  EXPECT_EQ(step(1), "push1");
  // The day stored with the task is the first on which it may be pushed again: tomorrow's date
  // still accepts, today's no longer holds anything back.
  f.not_now = {{1, kToday + 1}};
  EXPECT_EQ(step(1), "accept");
  f.not_now = {{1, kToday}};
  EXPECT_EQ(step(1), "push1");
  // Quiet hours accept, unlike the heavier flags in the test above, which relent.
  f.quiet_now = true;
  EXPECT_EQ(step(1), "accept");
}

TEST_F(CoachPostpone, ReplyWordsTheStepWithItsWhyRows) {
  const auto push = coach::postpone_reply(f, 1, "", "tomorrow", 5);
  ASSERT_TRUE(push);
  EXPECT_EQ(push->situation, coach::push(1));
  EXPECT_EQ(push->character, Character::Boss);
  // Stops the test here if there are no rows, since front() and back() on an empty vector are
  // undefined.
  ASSERT_FALSE(push->why.empty());
  EXPECT_EQ(push->why.front(), (std::pair<std::string, std::string>{"Today", "Thursday"}));
  // The second number is the ladder's height for this task: important and under the boss, hence 3.
  // An acceptance closes with the "Follow-up style" row instead, as the end of this test shows.
  EXPECT_EQ(push->why.back(), (std::pair<std::string, std::string>{"Push-back", "1 of 3"}));
  EXPECT_EQ(coach::postpone_reply(f, 99, "", "tomorrow", 5), std::nullopt);

  f.tasks[1].voice = Character::Plain;
  const auto accept = coach::postpone_reply(f, 2, "", "tomorrow at 9:00 AM", 5);
  EXPECT_EQ(accept->situation.kind, Kind::Accept);
  EXPECT_NE(accept->text.find("tomorrow at 9:00 AM"), std::string::npos) << accept->text;
  EXPECT_EQ(accept->why.back().first, "Follow-up style");
}

TEST(CoachCalm, SensitiveBossSpeaksSoftlyMotherAndPlainNever) {
  coach::Facts f;
  f.day = kToday;
  f.sensitive = true;
  coach::Slots slots;
  slots.task_id = 1;
  slots.task = "Pay rent";
  slots.time = "9:00 AM";
  slots.situation = {Kind::Remind};
  slots.character = Character::Boss;
  const auto boss = coach::speak(f, slots, 4);
  EXPECT_TRUE(boss.calm);
  // rfind with position 0 matches at the very start or not at all, so this tests the prefix: the
  // boss borrows a line from the friend's voice.
  EXPECT_EQ(boss.line_id.rfind("friend-remind-", 0), 0u) << boss.line_id;
  EXPECT_EQ(boss.why.back(), (std::pair<std::string, std::string>{"Softer today", "This task sounds sensitive"}));
  for (Character c : {Character::Mother, Character::Plain}) {
    slots.character = c;
    const auto said = coach::speak(f, slots, 4);
    EXPECT_FALSE(said.calm);
    EXPECT_EQ(said.why.back().first, "Follow-up style");
  }
  // Without the flag: the boss softens for a heavy day, a first week or three dismissals; a friend only for the day.
  f.sensitive = false;
  slots.character = Character::Boss;
  EXPECT_FALSE(coach::calm_for(f, slots));
  f.first_week = true;
  EXPECT_TRUE(coach::calm_for(f, slots));
  EXPECT_EQ(coach::speak(f, slots, 4).why.back().second, "It is your first week");
  // first_week stays set from the step before, which shows that it softens the boss but not a
  // friend.
  slots.character = Character::FriendGenz;
  EXPECT_FALSE(coach::calm_for(f, slots));
  f.stress = true;
  EXPECT_TRUE(coach::calm_for(f, slots));
  slots.task = "Dentist at noon";
  // Fresh facts wipe the stress and first-week flags, so the title "Dentist at noon" alone must
  // bring the calm, here for a friend's voice.
  f = coach::Facts{};
  EXPECT_TRUE(coach::calm_for(f, slots));
}

TEST(CoachWhy, RowsFollowTheSlotsPresent) {
  coach::Facts f;
  f.day = 0;  // a Thursday
  coach::Slots slots;
  slots.done = 2;
  slots.goal = 5;
  slots.days = 1;
  slots.open = 4;
  slots.time = "9:00 AM";
  const auto rows = coach::why(f, {Kind::Quiet}, slots, false, Character::Father);
  const coach::WhyRows expected = {{"Today", "Thursday"},       {"Last week's goal", "5"}, {"Done last week", "2"},
                                   {"Working days left", "1 day"}, {"Due", "9:00 AM"},     {"Open tasks", "4"},
                                   {"Follow-up style", "Steady"}};
  EXPECT_EQ(rows, expected);
  // The situation picks the label for the same slot: done reads "Done last week" for Quiet and
  // "Done today" for Eod, in the same third row.
  EXPECT_EQ(coach::why(f, {Kind::Eod}, slots, false, Character::Father)[2].first, "Done today");
  // time is still "9:00 AM", so both could fill the "Due" row; due wins, and the row keeps its
  // place at index 4.
  slots.due = "Friday";
  EXPECT_EQ(coach::why(f, {Kind::Ontrack}, slots, false, Character::Father)[4],
            (std::pair<std::string, std::string>{"Due", "Friday"}));
}

}  // namespace
