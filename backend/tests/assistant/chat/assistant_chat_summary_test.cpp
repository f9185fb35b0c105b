// The rolling summary: which messages are folded, the request kept in its budget, the answer read back, and a
// series of summary jobs run by hand in place of the delayed thread, against the real store.
#include <gtest/gtest.h>

#include <deque>

#include "assistant/chat/assistant_chat.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace assistant_chat {
namespace {

using assistant_context::Item;

// A flat count of one token per code point lets each test work out a budget directly from the
// lengths of its texts.
std::uint32_t per_character(const std::string& text) { return static_cast<std::uint32_t>(utf8::length(text)); }

// Ids run from 1 to n and odd ids are the person's, so an expected id such as 1 or 3 can be read
// as a place in the list, oldest first.
std::vector<Item> items(int n, std::size_t length = 10) {
  std::vector<Item> out;
  for (int i = 1; i <= n; ++i) out.push_back({i % 2 ? "user" : "assistant", std::string(length, 'a'), i});
  return out;
}

std::vector<std::int64_t> ids(const std::vector<Item>& list) {
  std::vector<std::int64_t> out;
  for (const auto& item : list) out.push_back(item.id);
  return out;
}

TEST(SummaryFold, ChoosesWhatLeavesTheContext) {
  // Two candidates are never folded; three whose newest two fill the window fold the oldest.
  EXPECT_TRUE(assistant_context::to_fold(items(2, 5000), std::nullopt, per_character).empty());
  // The newest two stay in spite of their 1400 characters; item 1 is what no longer fits beside
  // them.
  EXPECT_EQ(ids(assistant_context::to_fold(items(3, 700), std::nullopt, per_character)), std::vector<std::int64_t>{1});
  // Ten items of 10 characters fit the window together, so a high count alone does not cause
  // folding here.
  EXPECT_TRUE(assistant_context::to_fold(items(10, 10), std::nullopt, per_character).empty());
  // Above the floor only.
  EXPECT_EQ(ids(assistant_context::to_fold(items(6, 500), 2, per_character)), (std::vector<std::int64_t>{3, 4}));

  // The keep variant goes by count and not by size: 13 items less the newest 12 leaves item 1, and
  // exactly 12 leaves nothing.
  EXPECT_EQ(ids(assistant_context::to_fold_keep(items(13), std::nullopt, 12)), std::vector<std::int64_t>{1});
  EXPECT_TRUE(assistant_context::to_fold_keep(items(12), std::nullopt, 12).empty());
}

TEST(SummaryFold, KeepsTheRequestInItsBudgetAndCutsALongFirstItem) {
  // The item's text is trimmed, an empty earlier summary is written as "None.", and a "card" item
  // is labelled as the assistant's.
  const auto request = assistant_context::summary_request("", {{"user", " Plan the trip ", 4}, {"card", "Done", 5}}, per_character);
  ASSERT_TRUE(request);
  // upto is the id of the last item that went into the request, here 5. It marks how far the new
  // summary will reach.
  EXPECT_EQ(request->upto, 5);
  ASSERT_EQ(request->messages.size(), 2u);
  EXPECT_EQ(request->messages[1].content,
            "Summary so far:\nNone.\n\nNew messages:\nPerson: Plan the trip\nAssistant: Done\n\nWrite the updated summary.");

  // One item of 9000 characters is over the request's budget. It is shortened instead of refused,
  // as a series that could not get past it would stop there.
  const auto cut = assistant_context::summary_request("", {{"user", std::string(9000, 'x'), 7}, {"user", "later", 8}}, per_character);
  ASSERT_TRUE(cut);
  // upto stays at 7 because item 8 was not sent; a higher value would mark "later" as covered
  // although no summary had seen it.
  EXPECT_EQ(cut->upto, 7);
  EXPECT_LT(per_character(cut->messages[1].content), 9000u);
  EXPECT_NE(cut->messages[1].content.find("Person: xxx"), std::string::npos);
  EXPECT_EQ(cut->messages[1].content.find("later"), std::string::npos);

  // The memory request adds a facts section between the summary and the new messages, and an empty
  // list of facts also reads "None.".
  const auto memory = assistant_context::memory_request(" so far ", {}, true, {{"user", "hi", 1}}, per_character);
  EXPECT_NE(memory->messages[1].content.find("Summary so far:\nso far\n\nFacts so far:\nNone.\n\nNew messages:\n"), std::string::npos);
  // Without new items there is no request, even when an earlier summary exists.
  EXPECT_FALSE(assistant_context::summary_request("x", {}, per_character));
}

TEST(SummaryFold, ReadsTheAnswer) {
  // Long and short dashes both become plain hyphens, and the outer spaces go.
  EXPECT_EQ(assistant_context::summary_from({{"summary", " - a \u2014 b \u2013 c "}}), "- a - b - c");
  // A blank summary and one of the wrong type both give no value, which keeps them apart from a
  // usable answer.
  EXPECT_EQ(assistant_context::summary_from({{"summary", "  "}}), std::nullopt);
  EXPECT_EQ(assistant_context::summary_from({{"summary", 3}}), std::nullopt);
  // 1300 characters are cut to the limit of 1200.
  EXPECT_EQ(utf8::length(*assistant_context::summary_from({{"summary", std::string(1300, 'y')}})), 1200u);
  // Unusable entries are dropped one by one: the number and the empty text go, the other two stay
  // in order. Only a "facts" value that is no list rejects the whole answer, as the next check
  // shows.
  EXPECT_EQ(assistant_context::facts_from({{"facts", {" works at 9 ", 3, "", "client: Ana"}}}),
            (std::vector<std::string>{"works at 9", "client: Ana"}));
  EXPECT_EQ(assistant_context::facts_from({{"facts", "no"}}), std::nullopt);
}

// The service with a lane that answers as told and a `later` that queues the jobs for the test to run.
class SummarySeries : public ::testing::Test {
 protected:
  // The data folder is redirected before the service and the store are opened, so both work in the
  // temporary folder.
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // The lane accepts each request and only records it. No answer comes by itself; a test plays
    // the lane's part by calling on_lane_event with the recorded chat id.
    LaneCalls lane{[this](const std::string& chat_id, std::vector<assistant_engine::ChatMessage> messages,
                          assistant_engine::ChatParams params) {
                     asked.push_back({chat_id, std::move(messages), std::move(params)});
                     assistant_lane::StartReply reply;
                     reply.accepted = true;
                     return reply;
                   },
                   [](const std::string&) { return true; }, [this] { return idle; }};
    service = std::make_shared<Chats>(AppBackend(shell), Timings{}, lane);
    // Jobs are kept with the delay they asked for, so a test can check the wait without sleeping
    // through it.
    service->set_later([this](std::chrono::nanoseconds delay, Job job) { jobs.push_back({delay, std::move(job)}); });
    db = service->backend().open_store();
    conversation = assistant_store::create_conversation(db.get(), "plain", retention::now_utc()).id;
  }
  // Roles alternate from "user" on each call, so a second call may put two messages of the person
  // side by side.
  void fill(int n, std::size_t length) {
    for (int i = 0; i < n; ++i) {
      assistant_store::NewMessage m;
      m.role = i % 2 ? "assistant" : "user";
      m.text = std::string(length, 'w');
      assistant_store::add_message(db.get(), conversation, m, retention::now_utc());
    }
  }
  // The job is moved out and its entry removed before it runs, because a running job may queue the
  // next one in this same deque.
  void run_next() {
    ASSERT_FALSE(jobs.empty());
    auto job = std::move(jobs.front().second);
    jobs.pop_front();
    job();
  }
  void set_runtime(bool on) {
    ASSERT_FALSE(settings::update([on](settings::AppSettings& s) {
      s.assistant_runtime = on;
      s.assistant_runtime_chosen = true;
    }));
  }

  struct Asked {
    std::string chat_id;
    std::vector<assistant_engine::ChatMessage> messages;
    assistant_engine::ChatParams params;
  };
  // Members are destroyed in reverse order, so the connection and the fixture's hold on the
  // service go before the shell and the temporary folder.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  std::shared_ptr<Chats> service;
  data_lock::Connection db;
  std::int64_t conversation = 0;
  std::vector<Asked> asked;
  std::deque<std::pair<std::chrono::nanoseconds, Job>> jobs;
  bool idle = true;
};

TEST_F(SummarySeries, ABusyLaneIsTriedAgainEvery20SecondsAndGivenUpAtTheTenth) {
  set_runtime(false);
  fill(30, 200);
  service->memory_check(conversation);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.front().first, std::chrono::seconds(3));
  // The lane turns busy after the check has queued its job, so the job must ask for idleness when
  // it runs, not when it is queued.
  idle = false;
  int tries = 0;
  while (!jobs.empty()) {
    // The first job carries the 3 second delay checked above; only the ones queued by a failed try
    // wait 20 seconds. Ten tries thus mean one short wait and nine long ones.
    if (tries) EXPECT_EQ(jobs.front().first, std::chrono::seconds(20));
    run_next();
    ++tries;
  }
  EXPECT_EQ(tries, 10);
  EXPECT_TRUE(asked.empty());
}

TEST_F(SummarySeries, AChatModeSeriesStoresTheSummaryAndLooksAgain) {
  set_runtime(false);
  fill(30, 200);
  service->memory_check(conversation);
  run_next();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params.max_tokens, 400u);
  EXPECT_EQ(asked[0].params.schema, assistant_context::summary_schema());
  // rfind with position 0 is a test for the beginning: the id must start with this conversation's
  // number, and more follows after the last hyphen.
  EXPECT_EQ(asked[0].chat_id.rfind("conversations-summary-" + std::to_string(conversation) + "-", 0), 0u);
  // The service counts as busy while the answer is awaited, though no job is queued.
  EXPECT_FALSE(service->is_quiet());

  // An answer cut by its length is tried again later.
  service->on_lane_event("assistant-done", {{"chatId", asked[0].chat_id}, {"reason", "length"}});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.front().first, std::chrono::seconds(20));
  run_next();
  ASSERT_EQ(asked.size(), 2u);
  // The answer must carry the chat id of the second request, the one now awaited.
  service->on_lane_event("assistant-done",
                         {{"chatId", asked[1].chat_id}, {"reason", "stop"}, {"json", {{"summary", "- They planned a trip"}}}});
  const auto stored = assistant_store::get_conversation(db.get(), conversation);
  EXPECT_EQ(stored.summary, "- They planned a trip");
  // The summary is stored together with its floor, so a later fold starts above the messages it
  // covers.
  ASSERT_TRUE(stored.summary_upto);
  // Success queues another look after the short delay, in case more messages are waiting than one
  // request could hold.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs.front().first, std::chrono::seconds(3));
}

TEST_F(SummarySeries, RuntimeModeWaitsFor20UncoveredMessagesAndKeepsTheNewest12) {
  set_runtime(true);
  fill(19, 20);
  service->memory_check(conversation);
  EXPECT_TRUE(jobs.empty());
  // The 20th message tips the count; at 19 the check queued nothing at all.
  fill(1, 20);
  service->memory_check(conversation);
  ASSERT_EQ(jobs.size(), 1u);
  run_next();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params.schema, assistant_context::memory_schema(true));
  const std::string& person = asked[0].messages[1].content;
  std::size_t lines = 0;
  // The newline in the search text ties each match to the start of a line. Both roles are counted:
  // messages 1 to 8 give four lines of each.
  for (std::size_t at = person.find("\nPerson: "); at != std::string::npos; at = person.find("\nPerson: ", at + 1)) ++lines;
  for (std::size_t at = person.find("\nAssistant: "); at != std::string::npos; at = person.find("\nAssistant: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 8u);  // 20 less the newest 12

  // Empty facts keep the ones remembered.
  assistant_store::set_facts(db.get(), conversation, {"works at 9"});
  // The answer's summary is accepted, but its empty list must not wipe the fact set just before.
  service->on_lane_event("assistant-done",
                         {{"chatId", asked[0].chat_id}, {"reason", "stop"}, {"json", {{"summary", "- s"}, {"facts", vx::json::array()}}}});
  EXPECT_EQ(assistant_store::get_facts(db.get(), conversation), std::vector<std::string>{"works at 9"});
}

TEST_F(SummarySeries, ACloudEngineWithoutSharingAsksNoFacts) {
  set_runtime(true);
  // Both settings matter here: a cloud engine is chosen and sharing the profile with it is off.
  ASSERT_FALSE(settings::update([](settings::AppSettings& s) {
    s.assistant_engine = "cloud:openai";
    s.assistant_cloud_share_profile = false;
  }));
  fill(20, 20);
  service->memory_check(conversation);
  run_next();
  ASSERT_EQ(asked.size(), 1u);
  // Facts are missing from the answer's schema and, as the next line checks, from the request's
  // text, so known facts are not sent out either.
  EXPECT_EQ(asked[0].params.schema, assistant_context::memory_schema(false));
  EXPECT_EQ(asked[0].messages[1].content.find("Facts so far"), std::string::npos);
}

}  // namespace
}  // namespace assistant_chat
