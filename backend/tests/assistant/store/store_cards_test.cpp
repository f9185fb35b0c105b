// Card payloads and draft versions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;
using store_fixture::kNow;

// Gives each test one conversation and one assistant message in it to act on. The message starts
// without a payload and is not a draft.
class Cards : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
    c = conversation();
    card = say(c.id, "Card", "assistant");
  }
  // Reads the column as raw text and not through get_message, so the tests can check the exact
  // bytes stored, with the word NULL for no payload.
  std::string stored() { return scalar("SELECT COALESCE(payload, 'NULL') FROM message WHERE id = " + std::to_string(card)); }
  as::Conversation c;
  std::int64_t card = 0;
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, Cards, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(Cards, PayloadsAreStoredCompactAndBounded) {
  // Both levels of keys are expected sorted and the text without spaces, whatever order the caller
  // used.
  as::set_payload(db.get(), card, vx::json::parse(R"({"z":1,"a":{"y":2,"b":3}})"), false, kNow);
  EXPECT_EQ(stored(), R"({"a":{"b":3,"y":2},"z":1})");
  // The wrapping {"t":""} takes 8 characters, so 64000 means 63992 letters and a stored text of
  // exactly 64000.
  const auto exactly = [](std::size_t characters) { return vx::json{{"t", std::string(characters - 8, 'x')}}; };
  as::set_payload(db.get(), card, exactly(64000), false, kNow);
  EXPECT_EQ(stored().size(), 64000u);
  EXPECT_EQ(failure_of([&] { as::set_payload(db.get(), card, exactly(64001), false, kNow); }),
            "That is too much for one message.");
  // The refused payload, one character over the limit, must leave the earlier one in place.
  EXPECT_EQ(stored().size(), 64000u);
  as::set_payload(db.get(), card, std::nullopt, true, kNow);
  EXPECT_EQ(stored(), "NULL");
  EXPECT_EQ(as::get_message(db.get(), card).payload, std::nullopt);
}

TEST_P(Cards, SwapOnlyFromTheExpectedPayload) {
  EXPECT_FALSE(as::swap_payload(db.get(), card, vx::json::object(), vx::json{{"a", 1}}, kNow));  // no payload yet
  // A missing message is an error, unlike a payload that does not match, which only returns false.
  EXPECT_EQ(failure_of([&] { as::swap_payload(db.get(), 99, vx::json::object(), std::nullopt, kNow); }),
            "That message is not here any more.");
  as::set_payload(db.get(), card, vx::json::parse(R"({"status":"pending","n":2})"), false, kNow);
  // The numbers 2 and 2.0 are equal in value but count as different payloads here. Key order makes
  // no difference, as the next swap shows.
  EXPECT_FALSE(as::swap_payload(db.get(), card, vx::json::parse(R"({"status":"pending","n":2.0})"),
                                vx::json{{"status", "done"}}, kNow));
  EXPECT_TRUE(as::swap_payload(db.get(), card, vx::json::parse(R"({"n":2,"status":"pending"})"),
                               vx::json{{"status", "applied"}}, kNow));
  // The same expectation worked a moment ago but is now out of date, so the second change is
  // refused and applied stays.
  EXPECT_FALSE(as::swap_payload(db.get(), card, vx::json::parse(R"({"n":2,"status":"pending"})"),
                                vx::json{{"status", "cancelled"}}, kNow));
  EXPECT_EQ(stored(), R"({"status":"applied"})");
  exec("UPDATE message SET payload = 'not json' WHERE id = " + std::to_string(card));
  // Text that is not JSON matches no expected value, not even a JSON string made of the same
  // words.
  EXPECT_FALSE(as::swap_payload(db.get(), card, vx::json("not json"), std::nullopt, kNow));
}

// Two threads act on one card from the payload both read: exactly one wins every round.
TEST_P(Cards, TwoSwapsFromOnePayloadHaveOneWinner) {
  // The rival thread has its own connection to the same file, so the two swaps meet in the
  // database and not in one shared handle.
  auto second = as::open(path());
  for (int round = 0; round < 1000; ++round) {
    const vx::json read{{"round", round}, {"status", "pending"}};
    // Each round starts from a fresh pending payload, which both threads then expect to find.
    as::set_payload(db.get(), card, read, false, kNow);
    std::atomic<int> wins{0};
    std::thread other([&] {
      if (as::swap_payload(second.get(), card, read, vx::json{{"by", "other"}}, kNow)) ++wins;
    });
    if (as::swap_payload(db.get(), card, read, vx::json{{"by", "this"}}, kNow)) ++wins;
    // Joining comes before the assertion: a failed ASSERT returns from the test at once, and
    // destroying a thread that is still joinable ends the program.
    other.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
  }
}

TEST_P(Cards, RecentProposalsNewestFirst) {
  // The card made in SetUp is an assistant message but not a proposal, so it must not be listed.
  EXPECT_TRUE(as::recent_proposals(db.get(), c.id, 5).empty());
  std::vector<std::int64_t> proposals;
  for (int i = 0; i < 7; ++i) {
    const auto id = say(c.id, "p" + std::to_string(i), "assistant");
    // The message starts as an ordinary reply and becomes a proposal only through this call.
    as::finish_tool_reply(db.get(), id, "proposal", "Do it?", vx::json{{"i", i}}, kNow);
    proposals.push_back(id);
  }
  std::vector<std::int64_t> got;
  for (const auto& m : as::recent_proposals(db.get(), c.id, 5)) got.push_back(m.id);
  // Seven proposals with a limit of five leave p6 down to p2, taken here by walking the list from
  // its end.
  EXPECT_EQ(got, std::vector<std::int64_t>(proposals.rbegin(), proposals.rbegin() + 5));
}

// Works on plain strings and needs no database, so it is not run per storage mode. Unfinished jobs
// become stopped, which also drops results, sets canContinue to false and marks an applied object
// as not undoable. A job that is done, or whose status is not a string, keeps its status. Text
// that cannot be parsed comes back untouched.
TEST(JobMarks, AreRemovedFromRestoredPayloads) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"results":[1],"canContinue":true,"job":{"status":"running"},"applied":{"n":1}})",
       R"({"applied":{"canUndo":false,"n":1},"canContinue":false,"job":{"status":"stopped"}})"},
      {R"({"job":{"status":"waiting_you"}})", R"({"job":{"status":"stopped"}})"},
      {R"({"job":{"status":"done"}, "x" : 1})", R"({"job":{"status":"done"},"x":1})"},
      {R"({"job":{"status":3},"applied":[1]})", R"({"applied":[1],"job":{"status":3}})"},
      {R"(["job"])", R"(["job"])"},
      {R"({"plain": true ,"b":1})", R"({"plain": true ,"b":1})"},  // no mark: byte for byte
      {R"(not json at all)", R"(not json at all)"},
      {R"({"job": broken)", R"({"job": broken)"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(as::without_job_marks(given), expected) << given;
}

// Reuses the conversation and card of Cards under a suite name of its own, which therefore needs
// its own instantiation.
class Drafts : public Cards {};
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, Drafts, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(Drafts, VersionsAreNumberedShownAndListed) {
  // Marking alone creates no version, so both the shown number and the count start at 0.
  as::mark_draft(db.get(), card, "", "email");
  EXPECT_EQ(as::to_json(*as::get_message(db.get(), card).draft).dump(),
            R"({"title":"","draftKind":"email","version":0,"versions":0})");
  EXPECT_EQ(as::to_json(as::versions(db.get(), card)).dump(), R"({"messageId":1,"shown":0,"versions":[]})");
  EXPECT_EQ(as::add_version(db.get(), card, std::nullopt, "", "First", kNow), 1);
  as::finish_reply(db.get(), card, {"First", "complete", std::nullopt, std::nullopt}, kNow);
  // The rating is set only so that adding the next version can be seen to clear it: it was given
  // to the text that is now replaced.
  as::rate_message(db.get(), card, std::string("up"));
  EXPECT_EQ(as::add_version(db.get(), card, std::string("warm"), "shorter", "Second", kNow), 2);
  auto m = as::get_message(db.get(), card);
  EXPECT_EQ(m.text, "Second");
  EXPECT_EQ(m.rating, std::nullopt);
  EXPECT_EQ(m.draft->version, 2);
  EXPECT_EQ(m.draft->versions, 2);

  // Going back changes which version is shown and the message text, but deletes nothing: the count
  // stays at 2.
  m = as::set_version(db.get(), card, 1, kNow);
  EXPECT_EQ(m.text + " " + std::to_string(m.draft->version) + "/" + std::to_string(m.draft->versions), "First 1/2");
  EXPECT_EQ(as::to_json(as::versions(db.get(), card)).dump(),
            R"({"messageId":1,"shown":1,"versions":[{"n":1,"tone":null,"instruction":"","text":"First",)"
            R"("createdAt":"2024-05-06 14:02:30"},{"n":2,"tone":"warm","instruction":"shorter","text":"Second",)"
            R"("createdAt":"2024-05-06 14:02:30"}]})");
  // Only versions 1 and 2 exist, so 3 is refused and the text shown stays as it was.
  EXPECT_EQ(failure_of([&] { as::set_version(db.get(), card, 3, kNow); }), "That version is not here.");
  EXPECT_EQ(as::get_message(db.get(), card).text, "First");
  EXPECT_EQ(failure_of([&] { as::versions(db.get(), 99); }), "That message is not here any more.");
  // The stamp is checked as well: a word where a time belongs is refused.
  EXPECT_EQ(failure_of([&] { as::add_version(db.get(), card, std::nullopt, "", "x", "soon"); }),
            "The computer's clock gave a time the app cannot read.");
}

TEST_P(Drafts, VersionsOfAMessageThatIsNotADraftShowNone) {
  // The card was never marked as a draft. The version is kept and listed all the same, but none
  // counts as shown.
  as::add_version(db.get(), card, std::nullopt, "", "Text", kNow);
  const auto v = as::versions(db.get(), card);
  EXPECT_EQ(v.shown, 0);
  EXPECT_EQ(v.versions.size(), 1u);
}

// No version outlives its message: one added after the conversation was erased is refused, never orphaned.
TEST_P(Drafts, NoVersionForAnErasedMessage) {
  // Erasing the conversation takes the card with it, so the id kept in the fixture now points at
  // nothing.
  as::erase_ids(db.get(), {c.id});
  EXPECT_EQ(failure_of([&] { as::add_version(db.get(), card, std::nullopt, "", "Late", kNow); }),
            "That message is not here any more.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM draft_version"), "0");
}

}  // namespace
