// Finding the task a request names, names of categories and goals, and spoken titles.
#include <gtest/gtest.h>

#include "assistant/drafts/resolver_fixture.hpp"

namespace {

using resolver_fixture::Dialogue;

// Looks up tasks from spoken words and checks the helpers that score titles, clean them and label
// choices. A search can end in one task, a short list or nothing; the fixture flattens these to
// ids for comparison. Tasks must be stored before the search that should find them. The last three
// tests work on plain values and need no database.
class FindTasks : public Dialogue {
 protected:
  // A single task and a list of one give the same result here, so a test that cares about the
  // difference must also call is_one.
  std::vector<std::int64_t> ids(const assistant_resolver::TaskMatch& match) {
    if (const auto* one = std::get_if<tasks::Task>(&match)) return {one->id};
    std::vector<std::int64_t> out;
    if (const auto* several = std::get_if<std::vector<tasks::Task>>(&match))
      for (const auto& t : *several) out.push_back(t.id);
    return out;
  }
  bool is_one(const assistant_resolver::TaskMatch& match) { return std::holds_alternative<tasks::Task>(match); }
};

TEST_F(FindTasks, ExactKeyWordsSettleATie) {
  const auto bank = task("Call the bank");
  task("Call the bank about the loan");
  // Both titles contain call and bank, but the second also has loan. The title with exactly the
  // said key words wins, so one task comes back and not a list.
  const auto found = assistant_resolver::find_tasks_in(db.get(), "call the bank", false, false);
  ASSERT_TRUE(is_one(found));
  EXPECT_EQ(ids(found), (std::vector<std::int64_t>{bank}));

  for (int i = 0; i < 5; ++i) task("Water plants");
  const auto several = assistant_resolver::find_tasks_in(db.get(), "water the plants", false, false);
  // Five tasks match equally well, and the list stops at four.
  EXPECT_EQ(ids(several).size(), 4u);
}

TEST_F(FindTasks, ShortWordsMustBeEqualAndGenericWordsDoNotCount) {
  const auto taxes = task("Taxes");
  const auto tax = task("Tax return");
  // Taxes begins with tax but is not the same word, and a word this short gets no credit for a
  // shared beginning.
  EXPECT_EQ(ids(assistant_resolver::find_tasks_in(db.get(), "tax", false, false)), (std::vector<std::int64_t>{tax}));
  (void)taxes;
  const auto statement = task("Bank statement");
  task("Call mum");
  // "Bank statement" scores 50 on a word that tells; "Call mum" only on the generic "call".
  const auto found = assistant_resolver::find_tasks_in(db.get(), "bank call", false, false);
  EXPECT_EQ(ids(found), (std::vector<std::int64_t>{statement}));
  EXPECT_EQ(assistant_resolver::title_score("bank call", "Call the bank"), 100);
  // The score is the share of said key words found in the title, rounded down: two of two gives
  // 100, two of three gives 66.
  EXPECT_EQ(assistant_resolver::title_score("bank call report", "Call the bank"), 66);
}

TEST_F(FindTasks, DoneTasksOnlyWhenAskedAndOnePerTitle) {
  task("Pay rent", "done");
  const auto open = task("Pay rent");
  task("Old report", "done");
  EXPECT_EQ(ids(assistant_resolver::find_tasks_in(db.get(), "old report", false, false)).size(), 0u);
  EXPECT_EQ(ids(assistant_resolver::find_tasks_in(db.get(), "old report", false, true)).size(), 1u);
  // The last argument lets finished tasks in. Two tasks are then called Pay rent, and the open one
  // stands for both.
  EXPECT_EQ(ids(assistant_resolver::find_tasks_in(db.get(), "pay rent", false, true)), (std::vector<std::int64_t>{open}));
  EXPECT_TRUE(assistant_resolver::names_a_finished_task(db.get(), "the old report"));
  // An article alone leaves no word to search with, so it names nothing.
  EXPECT_FALSE(assistant_resolver::names_a_finished_task(db.get(), "the"));
}

TEST_F(FindTasks, TheMostSpecificTitleInAMessage) {
  task("Bank call");
  const auto loan = task("Bank loan call");
  // The words of both titles occur in the message; the one with more of them, bank, loan and call,
  // wins.
  EXPECT_EQ(ids(assistant_resolver::find_named_in_message(db.get(), "when did I make the bank loan call")),
            (std::vector<std::int64_t>{loan}));
}

TEST_F(FindTasks, WordsAreNeverSqlText) {
  // The apostrophe would end an SQL string early if the words were pasted into the statement.
  const auto odd = task("Ask O'Brien about it");
  EXPECT_EQ(ids(assistant_resolver::find_tasks_in(db.get(), "o'brien') OR 1=1 --", false, false)),
            (std::vector<std::int64_t>{odd}));
}

TEST(LastCardTask, PassesOverCardsWithoutOneTask) {
  auto card = [](const char* payload) {
    assistant_store::Message m;
    m.kind = "proposal";
    if (payload) m.payload = vx::json::parse(payload);
    return m;
  };
  // Taken from the front: no payload, two created tasks, then an id stored as text are passed
  // over. The fourth card created exactly one task, 9, so the fifth is not reached.
  const std::vector<assistant_store::Message> cards = {
      card(nullptr), card(R"({"result":{"created":[{"id":5},{"id":6}]}})"), card(R"({"values":{"taskId":"7"}})"),
      card(R"({"result":{"created":[{"kind":"task","id":9}]}})"), card(R"({"values":{"taskId":3}})")};
  EXPECT_EQ(assistant_resolver::last_card_task(cards), 9);
  EXPECT_EQ(assistant_resolver::last_card_task({card(R"({"values":{"taskId":3}})")}), 3);
  EXPECT_EQ(assistant_resolver::last_card_task({}), std::nullopt);
}

TEST(RealTitle, SpokenWordsCleaned) {
  // Words that only ask for something, or just say tasks, leave no title. Capitals also work for
  // accented letters, and 200 characters are cut to 120.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"please remind me", std::nullopt}, {"\"buy milk.\"", "Buy milk"}, {"tasks", std::nullopt},
      {"  éclair   order ", "Éclair order"}, {std::string(200, 'x'), std::string(120, 'X').substr(0, 1) + std::string(119, 'x')},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(assistant_resolver::real_title(in), out) << in;
  // A lone article is kept, since removing it would leave nothing. The word my is dropped like an
  // article.
  EXPECT_EQ(assistant_resolver::strip_article("The"), "The");
  EXPECT_EQ(assistant_resolver::strip_article("my weekly report"), "Weekly report");
}

TEST(ChoiceWhen, TomorrowDropsItsDate) {
  tasks::Task t;
  t.status = "todo";
  const auto today = *tasks::day_number("2025-12-15");
  t.due_date = "2025-12-16";
  t.due_time = "09:00";
  // The word Tomorrow stands in for the date and the time follows only if there is one. A past day
  // is written out with its weekday.
  EXPECT_EQ(assistant_resolver::choice_when(t, today), "Tomorrow, 9:00 AM");
  t.due_time.reset();
  EXPECT_EQ(assistant_resolver::choice_when(t, today), "Tomorrow");
  t.due_date = "2025-12-14";
  EXPECT_EQ(assistant_resolver::choice_when(t, today), "Was due Sun 14 Dec");
}

}  // namespace
