// The word functions every assistant mode shares: normal form, phrase tests, words and key words, the said-test,
// name scores and matching, and the one wording of days, times and lengths.
#include <gtest/gtest.h>

#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tools.hpp"
#include "tasks/tasks_days.hpp"

namespace {

using namespace assistant_tools;
using assistant_router::has;
using assistant_router::normalise;

// Only for dates known to be valid: the result is dereferenced without a test.
std::int64_t day(const char* date) { return *tasks::day_number(date); }

// The stamp is fixed at 10:00 with no offset, so UTC and local day agree; the default minute, 600,
// is that same 10:00.
reminders::Ctx ctx_on(const char* date, std::int64_t minute = 600) {
  reminders::Ctx ctx = reminders::Ctx::create(std::string(date) + " 10:00:00", 0);
  ctx.minute = minute;
  return ctx;
}

TEST(MessageWords, NormaliseKeepsOneFormOfTheMessage) {
  // A single name before a comma is taken as an address and dropped, while "Tamsin and Oskar," is
  // more than one word and loses only its comma. Other punctuation becomes a space, so 5:30 turns
  // into "5 30", but an apostrophe stays and its curly form is made straight. "Okay" alone is
  // kept, so a bare answer does not become an empty message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tamsin and Oskar, lunch", "tamsin and oskar lunch"},
      {"Tamsin, what's due today?", "what's due today"},
      {"ok, add milk", "add milk"},  // "ok" stays at the name step; the fillers take it
      {"I\u2019ll do it now", "i'll do it now"},
      {"!!! ... ???", ""},
      {"", ""},
      {"Hey, can you please remind me to call Oskar at 5:30", "remind me to call oskar at 5 30"},
      {"Okay", "okay"},
      {"ok ok add milk", "add milk"},
      {"hey: add milk", "hey add milk"},
      {"CANCEL!", "cancel"},
  };
  for (const auto& [message, normal] : cases) EXPECT_EQ(normalise(message), normal) << message;
}

TEST(MessageWords, PhraseTestsMatchWholeWords) {
  EXPECT_TRUE(has("please add milk", {"add"}));
  EXPECT_FALSE(has("added milk", {"add"}));
  EXPECT_FALSE(has("see you later", {"late"}));
  // The spaces in " late " ask for word edges, and the end of the message counts as one, so the
  // phrase is found although no space follows it.
  EXPECT_TRUE(has("running late", {" late "}));
  EXPECT_TRUE(assistant_router::starts("move the call", {"move "}));
  // The same holds for starts: a message that is only "move" fits "move ", but "movement" does
  // not, because a letter follows.
  EXPECT_TRUE(assistant_router::starts("move", {"move "}));
  EXPECT_FALSE(assistant_router::starts("movement", {"move "}));
  // Takes the message as typed and needs the whole of it to be the cancel word; "cancel the
  // dentist" is a request about something else.
  EXPECT_TRUE(assistant_router::is_cancel("CANCEL!"));
  EXPECT_FALSE(assistant_router::is_cancel("cancel the dentist"));
  EXPECT_EQ(assistant_router::period_of("this weekend"), "this week");
  EXPECT_EQ(assistant_router::period_of("what did i do in march"), "in march");
  // Without words after the question there is no subject, which gives an empty string. In the next
  // case both the question's opening and the closing "last week" are cut from the subject.
  EXPECT_EQ(assistant_router::words_after("what did i do"), "");
  EXPECT_EQ(assistant_router::words_after("how much time did i spend on the kitchen redesign last week"),
            "the kitchen redesign");
  const std::vector<Candidate> categories = {{1, "Work"}, {2, "Home Office"}};
  EXPECT_EQ(assistant_router::named_in("add it to home office please", categories), "Home Office");
  // Both words of the name are there, but not side by side in the name's order, so the category is
  // not taken as named.
  EXPECT_EQ(assistant_router::named_in("office at home", {{2, "Home Office"}}), "");
  EXPECT_TRUE(assistant_router::is_task_info_question("how many times was the report postponed"));
  EXPECT_FALSE(assistant_router::is_task_info_question("how is the report"));
}

TEST(NameWords, TokensAndKeyWords) {
  // Any punctuation splits, the apostrophe too, which leaves a lone "s" from "Mom's". A plural s
  // is taken off, so "rays" becomes "ray".
  EXPECT_EQ(tokens("Call Mom's DENTIST re: X-rays!!"),
            (std::vector<std::string>{"call", "mom", "s", "dentist", "re", "x", "ray"}));
  // The plural rule is about spelling, not meaning: "news" loses its s as well, while "class" and
  // "bus" keep theirs.
  EXPECT_EQ(tokens("news class bus"), (std::vector<std::string>{"new", "class", "bus"}));
  EXPECT_EQ(key_tokens("please add a new task to call the bank"), (std::vector<std::string>{"call", "bank"}));
  // When nothing but request words is left the result is empty, so callers have to expect no key
  // words from a message that is not blank.
  EXPECT_TRUE(key_tokens("Please add the tasks for me").empty());
}

TEST(NameWords, SaidAndQueryFitKeepTheirByteBoundaries) {
  struct Case {
    const char* text;
    const char* heard;
    bool said;
  };
  // Each key word of the text has to be heard: "oat" is missing, so "buy oat milk" fails. "the"
  // has no key word, so it passes even against an empty message. "dentist" is accepted as the
  // beginning of "dentistry", but the short "meet" is not accepted for "meeting".
  const std::vector<Case> said_cases = {
      {"buy milk", "I need to buy some milk", true}, {"buy oat milk", "I need to buy some milk", false},
      {"the", "", true},                             {"milk", "", false},
      {"meet", "meeting at noon", false},            {"meeting", "meetings today", true},
      {"dentist", "the dentistry visit", true},
  };
  for (const Case& c : said_cases) EXPECT_EQ(said(c.text, c.heard), c.said) << c.text << " / " << c.heard;
  // The name comes first and the query second. Here a beginning is enough, so "gym" fits
  // "Gymnastics", but every query word needs a place and "bag" has none.
  EXPECT_TRUE(words_fit("Gymnastics class", "gym"));
  EXPECT_FALSE(words_fit("Gymnastics class", "gym bag"));
}

TEST(NameWords, NameScores) {
  struct Case {
    const char* spoken;
    const char* name;
    int score;
  };
  // 3 means the same name once case, spaces and punctuation are ignored, 2 the same words in
  // another order or a close beginning, 1 a weaker likeness such as one changed letter, and 0 no
  // match. "gym" gets 0 for "Gymnastics" although words_fit accepts that pair, and spoken text
  // without any letters matches nothing.
  const std::vector<Case> cases = {
      {"home", "Home", 3},          {"work stuff", "Stuff for work", 2}, {"dentis", "Dentist", 2},
      {"grocery ru", "Grocery run", 1}, {"bobbi", "bobby", 1},          {"dentsit", "dentist", 0},
      {"gym", "Gymnastics", 0},     {"bob", "bobby", 0},                {"", "Home", 0},
      {"?!", "Home", 0},            {"Dentist Appt.", "dentistappt", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(name_score(c.spoken, c.name), c.score) << c.spoken << " / " << c.name;
}

TEST(NameWords, EditDistanceCountsCharacters) {
  EXPECT_EQ(edit_distance("café", "cafe"), 1u);  // two bytes, one character
  // Two swapped letters count as two changes, not one, which fits the score of 0 that "dentsit"
  // gets above.
  EXPECT_EQ(edit_distance("dentsit", "dentist"), 2u);
  EXPECT_EQ(edit_distance("", "abc"), 3u);
}

TEST(NameWords, MatchNamePrefersTheBestScoreAndKeepsTies) {
  // Only candidates with the best score are kept: "Work" is exact, so the weaker "Work trip" does
  // not make the answer ambiguous.
  Match one = match_name("work", {{1, "Work"}, {2, "Work trip"}});
  EXPECT_EQ(one.kind, Match::Kind::One);
  EXPECT_EQ(one.found, (std::vector<Candidate>{{1, "Work"}}));
  Match tie = match_name("GYM", {{1, "Gym"}, {2, "gym"}});
  EXPECT_EQ(tie.kind, Match::Kind::Several);
  EXPECT_EQ(tie.found, (std::vector<Candidate>{{1, "Gym"}, {2, "gym"}}));
  // Where match_name reports a tie, filter_id settles it by taking the first candidate in the
  // given order.
  EXPECT_EQ(filter_id("GYM", {{1, "Gym"}, {2, "gym"}}), (Candidate{1, "Gym"}));
  EXPECT_EQ(match_name("", {{1, "Gym"}}).kind, Match::Kind::None);
  EXPECT_FALSE(filter_id("  ", {{1, "Gym"}}));
}

TEST(DateWords, ClockAndLengths) {
  // Minutes outside one day wrap around: -60 is 23:00 of the day before, and 1445 is 5 minutes
  // past midnight.
  const std::vector<std::pair<std::int64_t, std::string>> clocks = {
      {0, "12:00 AM"}, {720, "12:00 PM"}, {-60, "11:00 PM"}, {1445, "12:05 AM"}, {545, "9:05 AM"}};
  for (const auto& [minute, text] : clocks) EXPECT_EQ(clock(minute), text) << minute;
  EXPECT_EQ(clock_hm(1445), "00:05");
  // The half of the day is written once when both ends share it: 540 + 90 = 630 is still morning.
  // 660 + 120 = 780 crosses noon and 1380 + 90 = 1470 crosses midnight, so those name both halves.
  EXPECT_EQ(clock_range(540, 90), "9:00 to 10:30 AM");
  EXPECT_EQ(clock_range(660, 120), "11:00 AM to 1:00 PM");
  EXPECT_EQ(clock_range(1380, 90), "11:00 PM to 12:30 AM");
  const std::vector<std::pair<std::int64_t, std::string>> lengths = {
      {0, ""}, {60, "1 hour"}, {90, "1 hour 30 minutes"}, {120, "2 hours"}, {45, "45 minutes"}, {121, "2 hours 1 minute"}};
  for (const auto& [minutes, text] : lengths) EXPECT_EQ(length_words(minutes), text) << minutes;
}

TEST(DateWords, DaysAndWhenWords) {
  const std::int64_t today = day("2026-12-15");
  EXPECT_EQ(short_date(today, today), "Tue 15 Dec");
  // The year is added only when it is not the year of today.
  EXPECT_EQ(short_date(day("2027-01-01"), today), "Fri 1 Jan 2027");
  EXPECT_EQ(long_date(today), "Tuesday 15 December");
  EXPECT_EQ(day_words(today + 1, today), "Tomorrow, Wed 16 Dec");
  EXPECT_EQ(day_words(today - 1, today), "Yesterday");
  EXPECT_EQ(day_words(today + 2, today), "Thu 17 Dec");
  EXPECT_EQ(when_words("2026-12-15", "09:00", 60, today), "Today, 9:00 to 10:00 AM");
  {  // on the computer's clock: an hour from 01:30 on the night the clocks skip 02:00 to 03:00
    // Copied into a string because the pointer from getenv need not survive the setenv below. An
    // unset TZ is kept as empty, and the end of the block unsets it again.
    const std::string before = getenv("TZ") ? getenv("TZ") : "";
    // This rule starts summer time on 30 December at 02:00 and ends it a day later. 01:30 plus 60
    // real minutes is therefore 03:30, and 02:30 does not exist that night, so it is worded as
    // 3:00.
    ASSERT_EQ(setenv("TZ", "EST5EDT,J364/2,J365/2", 1), 0);
    EXPECT_EQ(when_words("2026-12-30", "01:30", 60, today), "Wed 30 Dec, 1:30 to 3:30 AM");
    EXPECT_EQ(when_words("2026-12-30", "02:30", std::nullopt, today), "Wed 30 Dec, 3:00 AM");
    if (before.empty()) unsetenv("TZ"); else setenv("TZ", before.c_str(), 1);
  }
  // "9:00" without its leading zero is not read as a clock time, nor is "24:00" below; the day
  // and, when given, the length are still worded.
  EXPECT_EQ(when_words("2026-12-15", "9:00", 30, today), "Today, 30 minutes");
  EXPECT_EQ(when_words("2026-12-15", "24:00", std::nullopt, today), "Today");
  EXPECT_FALSE(when_words("not a date", "09:00", 30, today));

  tasks::Task task;
  task.status = "todo";
  task.due_date = "2026-12-14";
  task.deadline_date = "2026-12-18";
  EXPECT_EQ(task_when(task, today), "Was due Mon 14 Dec");
  // "Was due" is for open tasks only. Once the task is done, the same past day is worded plainly.
  task.status = "done";
  task.due_time = "09:00";
  EXPECT_EQ(task_when(task, today), "Yesterday, 9:00 AM");
  // The due time is still set but has no day to belong to, so the wording moves on to the deadline
  // with its own time.
  task.due_date.reset();
  task.deadline_time = "17:00";
  EXPECT_EQ(task_when(task, today), "Deadline Fri 18 Dec, 5:00 PM");
  task.status = "todo";
  task.deadline_date = "2026-12-14";
  task.deadline_time.reset();
  EXPECT_EQ(task_when(task, today), "Deadline was Mon 14 Dec");
  task.deadline_date.reset();
  EXPECT_EQ(task_when(task, today), "No date");
}

TEST(DateWords, PeriodsNamedByThePerson) {
  const reminders::Ctx march = ctx_on("2026-03-18");
  EXPECT_EQ(read_period("march", march), (Period{day("2026-03-01"), day("2026-03-31"), "in March"}));
  // A month's name means its latest occurrence, not a coming one: asked in March 2026, December is
  // that of 2025. The current month runs to its last day, past today.
  EXPECT_EQ(read_period("december", march), (Period{day("2025-12-01"), day("2025-12-31"), "in December"}));
  EXPECT_EQ(read_period("last month", ctx_on("2027-01-10")),
            (Period{day("2026-12-01"), day("2026-12-31"), "in December"}));
  EXPECT_EQ(read_period("what may I have missed", march)->label, "in May");
  // Of two named periods, last week wins over this week, though it is said second.
  EXPECT_EQ(read_period("this week and last week", march)->label, "last week");
  // "weekend" is read as the week, which starts on Monday the 16th and ends with today, the 18th.
  EXPECT_EQ(read_period("this weekend", march), (Period{day("2026-03-16"), day("2026-03-18"), "this week"}));
  EXPECT_FALSE(read_period("   ", march));
  EXPECT_FALSE(read_period("sept", march));
}

TEST(Catalogue, NamesAndIntents) {
  // Blanks and line ends around a name are taken off, but case and underscores have to match
  // exactly.
  EXPECT_EQ(from_name(" list_tasks\n"), Tool::list_tasks);
  EXPECT_FALSE(from_name("List_tasks"));
  EXPECT_FALSE(from_name("list tasks"));
  EXPECT_FALSE(from_name(""));
  EXPECT_EQ(name(Tool::create_snippet), "create_snippet");
  // The number itself is held fixed, so a change to the list that shifts this tool's value fails
  // here.
  EXPECT_EQ(static_cast<int>(Tool::use_prompt), 22);
  EXPECT_EQ(Intent::from_name(" draft ")->kind, Intent::Kind::Draft);
  EXPECT_FALSE(Intent::from_name("Chat"));
  EXPECT_EQ(Intent::from_name("create_task")->name(), "create_task");

  // The second value says whether the router was sure. A missing confidence counts as sure, and
  // only the exact word "low" makes it unsure, so "Low" does not.
  const auto sure = check_router({{"intent", "create_task"}});
  ASSERT_TRUE(sure);
  EXPECT_TRUE(sure->second);
  EXPECT_FALSE(check_router({{"intent", "create_task"}, {"confidence", "low"}})->second);
  EXPECT_TRUE(check_router({{"intent", "create_task"}, {"confidence", "Low"}})->second);
  // An intent that is not text, is missing or is unknown gives no result at all, which differs
  // from a result that is unsure.
  EXPECT_FALSE(check_router({{"intent", 8}}));
  EXPECT_FALSE(check_router({{"confidence", "low"}}));
  EXPECT_FALSE(check_router({{"intent", "dance"}}));
  EXPECT_TRUE(Form{}.week.empty());
  EXPECT_EQ(plural(1, "day", "days"), "1 day");
  EXPECT_EQ(plural(2, "day", "days"), "2 days");
}

}  // namespace
