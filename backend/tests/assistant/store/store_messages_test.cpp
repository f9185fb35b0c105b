/*
 * Runs the message calls of the store against a real database file, once plain and once encrypted.
 * The set-up opens the file and creates one conversation, and the tests then add rows through the
 * store, bend some of them with raw SQL, and read them back as records or as single SQL values. A
 * reply is followed along its life: a streaming placeholder is finished, begun again, continued,
 * or ended as a tool's card or a failure. Ids and counts in the expectations rely on the file
 * being new for the test, so the first message has id 1.
 */
#include <gtest/gtest.h>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;
using store_fixture::kNow;

// Two and a half minutes after kNow, so a row stamped kLater was moved by the call under test and
// does not merely carry its creation time.
constexpr const char* kLater = "2024-05-06 14:05:00";

class Messages : public store_fixture::StoreDb {
 protected:
  // The base comes first because it sets the lock state, with the key for the encrypted run, that
  // opening the file depends on.
  void SetUp() override {
    StoreDb::SetUp();
    open();
    c = conversation();
  }
  // Adds an assistant row without text in status 'streaming', tied to its question by reply_to.
  // This is the state from which the finish and fail calls below start.
  std::int64_t placeholder(std::int64_t reply_to) {
    as::NewMessage m;
    m.role = "assistant";
    m.status = "streaming";
    m.reply_to = reply_to;
    return as::add_message(db.get(), c.id, m, kNow);
  }
  std::vector<std::int64_t> ids(const std::vector<as::Message>& list) {
    std::vector<std::int64_t> out;
    for (const auto& m : list) out.push_back(m.id);
    return out;
  }
  // A copy taken at creation. SQL run later does not change it, so a test that moves the context
  // point or the summary must read the conversation again.
  as::Conversation c;
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, Messages, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(Messages, AddingMovesTheConversationAndReadsInTheKeyOrder) {
  as::NewMessage n;
  n.role = "user";
  n.text = "Plan my week";
  n.source = "dictated";
  const auto id = as::add_message(db.get(), c.id, n, kLater);
  EXPECT_EQ(as::get_conversation(db.get(), c.id).updated_at, kLater);
  // The uid is made by the store, so it is replaced by a fixed one before the texts are compared.
  // The comparison covers the order of the keys as well as their values.
  vx::ordered_json json = as::to_json(as::get_message(db.get(), id));
  json["uid"] = "u";
  EXPECT_EQ(json.dump(),
            R"({"id":1,"uid":"u","conversationId":1,"role":"user","kind":"chat","status":"complete",)"
            R"("text":"Plan my week","source":"dictated","engine":null,"error":null,"errorCode":null,"replyTo":null,)"
            R"("draft":null,"card":null,"inMemory":true,"inSummary":false,"createdAt":"2024-05-06 14:05:00",)"
            R"("updatedAt":"2024-05-06 14:05:00","payload":null,"rating":null})");
  EXPECT_EQ(failure_of([&] { as::get_message(db.get(), 99); }), "That message is not here any more.");
  EXPECT_EQ(failure_of([&] { as::add_message(db.get(), c.id, n, "now"); }),
            "The computer's clock gave a time the app cannot read.");
  // A removed conversation takes nothing and keeps its stamp.
  as::remove_conversation(db.get(), c.id, kNow);
  EXPECT_EQ(failure_of([&] { as::add_message(db.get(), c.id, n, "2024-05-06 15:00:00"); }),
            "That conversation is not here any more.");
  // Three adds were tried and one row is there: the unreadable time and the removed conversation
  // wrote nothing. updated_at still holds kLater, so neither the removal nor the refused 15:00
  // message moved it.
  EXPECT_EQ(scalar("SELECT COUNT(*) || ' ' || (SELECT updated_at FROM conversation) FROM message"),
            std::string("1 ") + kLater);
}

TEST_P(Messages, PagesRunOldestFirstWithinTheirLimits) {
  // 205 messages are five more than the largest page of 200, so even a limit of 500 leaves older
  // ones behind.
  std::vector<std::int64_t> all;
  for (int i = 0; i < 205; ++i) all.push_back(say(c.id, "m" + std::to_string(i)));
  const auto tail = [&](std::size_t n, std::size_t from_end = 0) {
    return std::vector<std::int64_t>(all.end() - from_end - n, all.end() - from_end);
  };
  struct Case {
    std::optional<std::int64_t> before;
    std::int64_t limit;
    std::vector<std::int64_t> expected;
    bool more;
  };
  // A limit of 0 is raised to 1 and 500 is cut to 200. `before` is exclusive: all[40] has exactly
  // 40 older messages, so the page is full and `more` is still false, while all[41] has 41 older
  // ones, so the oldest is left out and `more` is true.
  const std::vector<Case> cases = {
      {std::nullopt, 0, tail(1), true},
      {std::nullopt, 500, tail(200), true},
      {std::nullopt, 40, tail(40), true},
      {all[40], 40, std::vector<std::int64_t>(all.begin(), all.begin() + 40), false},  // exactly limit older
      {all[41], 40, std::vector<std::int64_t>(all.begin() + 1, all.begin() + 41), true},
      {all[0], 40, {}, false},
  };
  for (const auto& k : cases) {
    const auto p = as::page(db.get(), c, k.before, k.limit);
    EXPECT_EQ(ids(p.messages), k.expected) << k.limit;
    EXPECT_EQ(p.more, k.more) << k.limit;
  }
}

TEST_P(Messages, DerivedFlagsFollowTheContextPointAndTheSummary) {
  // The third text is a space, a no-break space and a space. It must count as blank, so it stays
  // out of memory although it comes after the context point.
  const auto a = say(c.id, "one"), b = say(c.id, "two"), blank = say(c.id, " \u00a0 ");
  // With context_from at b, message a drops out of memory and b itself stays in. With summary_upto
  // at a, message a is covered by the summary and b is not.
  exec("UPDATE conversation SET context_from = " + std::to_string(b) + ", summary = 'Said hello', summary_upto = " +
       std::to_string(a));
  const auto p = as::page(db.get(), as::get_conversation(db.get(), c.id), std::nullopt, 40);
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ((std::vector<bool>{p.messages[0].in_memory, p.messages[1].in_memory, p.messages[2].in_memory}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ((std::vector<bool>{p.messages[0].in_summary, p.messages[1].in_summary}), (std::vector<bool>{true, false}));
  // summary_upto still points at a, but a summary of spaces counts as none, so the flag goes off.
  exec("UPDATE conversation SET summary = '   '");
  EXPECT_FALSE(as::get_message(db.get(), a).in_summary);
  (void)blank;
}

TEST_P(Messages, StoredOddsReadSafely) {
  const auto id = say(c.id, "x");
  // The check constraints are suspended so that a rating outside the allowed words can be stored,
  // then switched on again. The row also becomes a draft without any draft version.
  exec("PRAGMA ignore_check_constraints = ON; UPDATE message SET kind = 'draft', payload = '{broken', rating = "
       "'sideways' WHERE id = " + std::to_string(id) + "; PRAGMA ignore_check_constraints = OFF");
  const auto m = as::get_message(db.get(), id);
  ASSERT_TRUE(m.draft);
  // A draft without versions reads with an empty title, kind 'text' and zero counts. Broken JSON
  // and an unknown rating read as absent, so one bad field does not make the message unreadable.
  EXPECT_EQ(as::to_json(*m.draft).dump(), R"({"title":"","draftKind":"text","version":0,"versions":0})");
  EXPECT_EQ(m.payload, std::nullopt);
  EXPECT_EQ(m.rating, std::nullopt);
  // A blob in the text column is not smoothed over: the read fails and names the type, the
  // column's index and its name.
  exec("UPDATE message SET text = x'00' WHERE id = " + std::to_string(id));
  EXPECT_EQ(failure_of([&] { as::get_message(db.get(), id); }), "Invalid column type Blob at index: 6, name: text");
}

TEST_P(Messages, ReplyStatesAndTheModelsContext) {
  const auto asked = say(c.id, "Question");
  const auto reply = placeholder(asked);
  // The lookup runs from a question to its answer; asked about the answer itself it finds nothing.
  EXPECT_EQ(as::reply_of(db.get(), asked), reply);
  EXPECT_EQ(as::reply_of(db.get(), reply), std::nullopt);
  EXPECT_EQ(ids(as::context_messages(db.get(), c.id, std::nullopt)), (std::vector<std::int64_t>{asked}));

  // Whitespace alone is no answer: the call succeeds with status 'complete', yet the row leaves
  // the context. begin_reply then reuses the same row and brings it back in.
  EXPECT_TRUE(as::finish_reply(db.get(), reply, {" \n ", "complete", std::nullopt, std::nullopt}, kLater));
  EXPECT_EQ(scalar("SELECT in_context FROM message WHERE id = " + std::to_string(reply)), "0");
  as::begin_reply(db.get(), reply, "local", kLater);
  EXPECT_EQ(scalar("SELECT status || in_context || engine FROM message WHERE id = " + std::to_string(reply)),
            "streaming1local");
  EXPECT_TRUE(as::finish_reply(db.get(), reply, {"An answer", "complete", std::nullopt, std::nullopt}, kLater));
  EXPECT_EQ(ids(as::context_messages(db.get(), c.id, std::nullopt)), (std::vector<std::int64_t>{asked, reply}));
  // The last argument bounds the context, and the message it names is still included.
  EXPECT_EQ(ids(as::context_messages(db.get(), c.id, asked)), (std::vector<std::int64_t>{asked}));

  // Going back to partial keeps the text and stores an error. Continuing keeps the text too but
  // clears the error, which the '-' in the expected value shows.
  as::back_to_partial(db.get(), reply, "Stopped for a new question.", std::string("superseded"), kLater);
  as::continue_reply(db.get(), reply, "cloud", kLater);
  EXPECT_EQ(scalar("SELECT status || '|' || text || '|' || COALESCE(error, '-') FROM message WHERE id = " +
                   std::to_string(reply)),
            "streaming|An answer|-");
  as::set_error(db.get(), reply, std::string("Oops."), std::string("e1"));
  EXPECT_EQ(as::get_message(db.get(), reply).error_code, "e1");

  // A private payload keeps a finished reply out of the context whatever its text.
  exec(R"(UPDATE message SET payload = '{"x":{"private":true}}' WHERE id = )" + std::to_string(reply));
  EXPECT_TRUE(as::finish_reply(db.get(), reply, {"Secret", "complete", std::nullopt, std::nullopt}, kLater));
  EXPECT_EQ(scalar("SELECT in_context FROM message WHERE id = " + std::to_string(reply)), "0");

  // An id that does not exist gives false from these three calls, not an exception.
  EXPECT_FALSE(as::finish_reply(db.get(), 99, {"x", "complete", std::nullopt, std::nullopt}, kLater));
  EXPECT_FALSE(as::finish_tool_reply(db.get(), 99, "notice", "x", std::nullopt, kLater));
  EXPECT_FALSE(as::fail_tool_reply(db.get(), 99, "error", std::nullopt, kLater));
}

TEST_P(Messages, ToolTurnsEndAsCardsOrAsEmptyChat) {
  const auto turn = placeholder(say(c.id, "Move my dentist"));
  EXPECT_TRUE(as::finish_tool_reply(db.get(), turn, "proposal", "Move it?", vx::json{{"status", "pending"}}, kLater));
  auto m = as::get_message(db.get(), turn);
  EXPECT_EQ(m.kind, "proposal");
  EXPECT_EQ(m.payload, (vx::json{{"status", "pending"}}));
  EXPECT_FALSE(m.in_context);
  // Serialised, this payload is 64,008 characters: 64,000 letters and 8 for the JSON around them.
  // The refusal must come before any write, so the row is still the proposal from above.
  const vx::json huge{{"t", std::string(64000, 'x')}};
  EXPECT_EQ(failure_of([&] { as::finish_tool_reply(db.get(), turn, "notice", "x", huge, kLater); }),
            "That is too much for one message.");
  EXPECT_EQ(as::get_message(db.get(), turn).kind, "proposal");
  // Failing works on a row already finished as a proposal: it goes back to kind 'chat' and loses
  // its text and payload.
  EXPECT_TRUE(as::fail_tool_reply(db.get(), turn, "cancelled", std::nullopt, kLater));
  m = as::get_message(db.get(), turn);
  EXPECT_EQ(m.kind + "|" + m.status + "|" + m.text, "chat|cancelled|");
  EXPECT_EQ(m.payload, std::nullopt);
}

TEST_P(Messages, RatingOnlyFinishedAnswersAndTheSameRatingAgainKeepsIt) {
  const auto asked = say(c.id, "Hi");
  const auto reply = placeholder(asked);
  as::finish_reply(db.get(), reply, {"Hello", "complete", std::nullopt, std::nullopt}, kNow);
  // Puts the finished answer back to streaming, since a rating must be refused while the text is
  // still being written.
  as::continue_reply(db.get(), reply, "local", kNow);
  EXPECT_EQ(failure_of([&] { as::rate_message(db.get(), reply, std::string("up")); }),
            "Wait until the answer is written, then rate it.");
  as::finish_reply(db.get(), reply, {"Hello there", "complete", std::nullopt, std::nullopt}, kNow);
  struct Step {
    std::optional<std::string> given, stored;
  };
  // The steps run in order on one row. A second "up" keeps "up" and does not switch it off;
  // clearing takes an explicit null.
  for (const auto& step : std::vector<Step>{{"up", "up"}, {"up", "up"}, {"down", "down"}, {"down", "down"},
                                            {std::nullopt, std::nullopt}})
    EXPECT_EQ(as::rate_message(db.get(), reply, step.given).rating, step.stored);
  EXPECT_EQ(failure_of([&] { as::rate_message(db.get(), reply, std::string("Up")); }), "That is not a rating.");
  // A cancelled reply without text is refused with the same sentence as the user's own question.
  const auto empty = placeholder(asked);
  as::fail_tool_reply(db.get(), empty, "cancelled", std::nullopt, kNow);
  for (auto id : {asked, empty})
    EXPECT_EQ(failure_of([&] { as::rate_message(db.get(), id, std::string("up")); }),
              "Only an answer or a draft from the Assistant can be rated.");
  as::remove_conversation(db.get(), c.id, kNow);
  EXPECT_EQ(failure_of([&] { as::rate_message(db.get(), reply, std::string("up")); }),
            "That message is not here any more.");
  // The last step cleared the rating, so a null here shows that the refused calls after it stored
  // nothing.
  EXPECT_EQ(scalar("SELECT rating IS NULL FROM message WHERE id = " + std::to_string(reply)), "1");
}

}  // namespace
