/*
 * Follows conversations through the store from creation, naming and listing to removal, undo and
 * final erasure, and checks the summary, facts and pending data kept with them. The calls that
 * depend on time are handed a stamp, so the tests reach both edges of the 120 second undo window
 * by shifting kNow and need no waiting. Raw SQL steps around the store's own functions to plant
 * values they would refuse and to read columns directly. Each case runs for both storage modes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;
using store_fixture::kNow;

class Conversations : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
  }
  // Converts kNow to seconds, adds the offset and formats it again. With kNow at 14:02:30, at(120)
  // is 14:04:30 and at(-1) is 14:02:29 on the same day.
  std::string at(std::int64_t offset) { return as::stamp_of(*as::stamp_secs(kNow) + offset); }
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, Conversations, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(Conversations, NewConversationReadsEmptyInTheKeyOrder) {
  const auto c = as::create_conversation(db.get(), "friend_90s", kNow);
  EXPECT_EQ(c.uid.size(), 32u);
  // The ordered type keeps keys in the order they were written, so the dump below checks that
  // order too. The uid differs from run to run and is replaced first.
  vx::ordered_json json = as::to_json(c);
  json["uid"] = "u";
  EXPECT_EQ(json.dump(),
            R"({"id":1,"uid":"u","person":"friend_90s_en","title":"","titleSet":false,"createdAt":"2024-05-06 14:02:30",)"
            R"("updatedAt":"2024-05-06 14:02:30","summary":"","summaryUpto":null,"contextFrom":null,"archived":false,)"
            R"("messageCount":0,"lastMessage":null})");
  // Creating refuses an unknown person, and the capital letter is enough to make this one unknown.
  EXPECT_EQ(failure_of([&] { as::create_conversation(db.get(), "Boss", kNow); }),
            "That follow-up style is not one the Assistant knows.");
  EXPECT_EQ(failure_of([&] { as::create_conversation(db.get(), "plain", "2024-05-06T14:02:30"); }),
            "The computer's clock gave a time the app cannot read.");
  // Reading is more lenient than creating: a stored person that is not known comes back as plain
  // and raises no error.
  exec("UPDATE conversation SET person = 'Boss'");
  EXPECT_EQ(as::get_conversation(db.get(), c.id).person, "plain");
}

TEST_P(Conversations, NamesAreCleanedAndBounded) {
  const auto c = conversation();
  // Runs of white space shrink to one space and the ends are trimmed before the name is stored.
  EXPECT_EQ(as::rename_conversation(db.get(), c.id, "  Weekly   plan \n").title, "Weekly plan");
  EXPECT_TRUE(as::get_conversation(db.get(), c.id).title_set);
  EXPECT_EQ(as::rename_conversation(db.get(), c.id, std::string(80, 'n')).title.size(), 80u);
  EXPECT_EQ(failure_of([&] { as::rename_conversation(db.get(), c.id, std::string(81, 'n')); }),
            "A name can be at most 80 characters.");
  // A name that is empty after cleaning is refused, so it cannot be used to clear the title.
  EXPECT_EQ(failure_of([&] { as::rename_conversation(db.get(), c.id, " \t "); }), "Give the conversation a name.");
  // Arguments are checked before liveness.
  as::remove_conversation(db.get(), c.id, kNow);
  EXPECT_EQ(failure_of([&] { as::rename_conversation(db.get(), c.id, std::string(81, 'n')); }),
            "A name can be at most 80 characters.");
  EXPECT_EQ(failure_of([&] { as::rename_conversation(db.get(), c.id, "Fine"); }),
            "That conversation is not here any more.");
}

TEST_P(Conversations, AutomaticTitleOnlyOnceAndNeverOverTheirName) {
  const auto c = conversation();
  EXPECT_TRUE(as::set_auto_title(db.get(), c.id, std::string(79, 'a') + " tail of the title"));
  EXPECT_EQ(as::get_conversation(db.get(), c.id).title, std::string(79, 'a'));  // 80 characters, then trimmed
  EXPECT_FALSE(as::set_auto_title(db.get(), c.id, "Second"));
  const auto d = conversation();
  as::rename_conversation(db.get(), d.id, "Mine");
  // Blanks the title behind the store's back while title_set stays on. The refusal that follows
  // shows that the user's choice counts, and not merely whether a title is present.
  exec("UPDATE conversation SET title = '' WHERE id = " + std::to_string(d.id));
  EXPECT_FALSE(as::set_auto_title(db.get(), d.id, "Auto"));
  // A title of only spaces sets nothing and reports false.
  EXPECT_FALSE(as::set_auto_title(db.get(), conversation().id, "   "));
}

TEST_P(Conversations, ListOrderArchivedAndPreview) {
  const auto a = conversation(), b = conversation(), archived = conversation();
  as::set_archived(db.get(), archived.id, true);
  const auto ids = [&](bool all) {
    std::vector<std::int64_t> out;
    for (const auto& c : as::list_conversations(db.get(), all)) out.push_back(c.id);
    return out;
  };
  EXPECT_EQ(ids(false), (std::vector<std::int64_t>{b.id, a.id}));  // same updatedAt: higher id first
  EXPECT_EQ(ids(true), (std::vector<std::int64_t>{archived.id, b.id, a.id}));
  // A later message moves its conversation ahead of b, which had led only by its higher id.
  say(a.id, "Hi", "user", "2024-05-06 15:00:00");
  say(a.id, std::string(150, 'x'), "assistant", "2024-05-06 15:00:01");
  // The empty card counts towards the three messages but gives no preview, so the preview falls
  // back to the reply before it, cut from 150 to 140 characters.
  say(a.id, "", "card", "2024-05-06 15:00:02");
  const auto listed = as::list_conversations(db.get(), false);
  ASSERT_EQ(listed.front().id, a.id);
  EXPECT_EQ(listed.front().message_count, 3);
  ASSERT_TRUE(listed.front().last_message);
  EXPECT_EQ(listed.front().last_message->role, "assistant");
  EXPECT_EQ(listed.front().last_message->text, std::string(140, 'x'));
  // Archived conversations are included in this count.
  EXPECT_EQ(as::conversation_count(db.get()), 3);
}

TEST_P(Conversations, RemoveRestoreAndTheUndoWindow) {
  const auto c = conversation();
  // Removing returns the last moment at which it can still be undone.
  EXPECT_EQ(as::remove_conversation(db.get(), c.id, kNow), at(120));
  // Asking for all includes archived conversations but not removed ones.
  EXPECT_TRUE(as::list_conversations(db.get(), true).empty());
  EXPECT_EQ(as::conversation_count(db.get()), 0);
  EXPECT_EQ(failure_of([&] { as::restore_conversation(db.get(), c.id, at(121)); }), "That can no longer be undone.");
  // A time before the removal is refused as well, so the window has a limit on both sides.
  EXPECT_EQ(failure_of([&] { as::restore_conversation(db.get(), c.id, at(-1)); }), "That can no longer be undone.");
  EXPECT_FALSE(as::restore_conversation(db.get(), c.id, at(120)).removed_at);
  // Restoring a live one changes nothing; a missing one cannot be undone.
  EXPECT_EQ(as::to_json(as::restore_conversation(db.get(), c.id, at(500))), as::to_json(c));
  EXPECT_EQ(failure_of([&] { as::restore_conversation(db.get(), 99, kNow); }), "That can no longer be undone.");
}

TEST_P(Conversations, PurgeErasesAtTheLimitWithEverythingThatBelongs) {
  const auto old = conversation(), recent = conversation(), live = conversation();
  const auto m = say(old.id, "bye");
  // Plants one row in each table that hangs off a conversation. All of them belong to old, so any
  // row left after the purge is an orphan.
  exec("INSERT INTO draft_version (message_id, n, text, created_at) VALUES (" + std::to_string(m) + ", 1, 'v', 'x');"
       "INSERT INTO job (conversation_id, user_message_id, created_at, updated_at) VALUES (" + std::to_string(old.id) +
       ", 1, 'x', 'x'); INSERT INTO card_note (conversation_id, task_id, status, created_at) VALUES (" +
       std::to_string(old.id) + ", 1, 'open', 'x')");
  // At 120 seconds the conversation is due for the purge; the next one, at 119, is a second short
  // and has to stay.
  as::remove_conversation(db.get(), old.id, at(-120));
  as::remove_conversation(db.get(), recent.id, at(-119));
  EXPECT_EQ(as::purge_removed(db.get(), kNow), 1u);
  EXPECT_EQ(column("SELECT id FROM conversation ORDER BY id"),
            (std::vector<std::string>{std::to_string(recent.id), std::to_string(live.id)}));
  for (const char* table : {"message", "draft_version", "job", "card_note"})
    EXPECT_EQ(scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  EXPECT_EQ(as::erase_ids(db.get(), {}), 0u);
  // The result counts the ids asked for, including 999, which has no conversation.
  EXPECT_EQ(as::erase_ids(db.get(), {live.id, 999}), 2u);
  // This lookup also finds removed conversations, so an empty result means the row itself is gone.
  EXPECT_FALSE(as::conversation_any(db.get(), live.id));
  EXPECT_EQ(failure_of([&] { as::erase_conversation(db.get(), live.id); }), "That conversation is not here any more.");
}

// The purge chooses and erases in one transaction: a restore that reported success is never undone by a purge
// running at the same moment.
TEST_P(Conversations, PurgeRacingARestoreNeverErasesTheRestored) {
  auto other = as::open(path());
  for (int round = 0; round < 60; ++round) {
    const auto c = conversation();
    say(c.id, "keep me");
    // Removed exactly at the limit, so the purge may take it unless the restorer gets there first.
    as::remove_conversation(db.get(), c.id, at(-120));
    int restored = 0;
    std::thread restorer([&] {
      // The number of changed rows tells who came first: 1 means the row was still there and is
      // now restored, 0 means the purge had already erased it.
      restored = sql::Statement(other.get(), "UPDATE conversation SET removed_at = NULL WHERE id = ?1 AND removed_at "
                                             "IS NOT NULL")
                     .bind_all(c.id)
                     .run();
    });
    as::purge_removed(db.get(), kNow);
    restorer.join();
    const auto after = as::conversation_any(db.get(), c.id);
    if (restored == 1) {
      ASSERT_TRUE(after) << "round " << round;
      // The message must have survived too, not just the conversation row.
      EXPECT_EQ(after->message_count, 1);
    } else {
      EXPECT_FALSE(after);
    }
  }
}

TEST_P(Conversations, SummaryFactsAndPending) {
  const auto c = conversation();
  // The mark is stored as given, although this conversation has no message 5.
  EXPECT_EQ(as::set_summary(db.get(), c.id, "  Talked  ", 5).summary_upto, 5);
  EXPECT_EQ(as::get_conversation(db.get(), c.id).summary, "Talked");
  // A blank summary also clears the mark, since there is no text left for it to belong to.
  const auto empty = as::set_summary(db.get(), c.id, "   ", 5);
  EXPECT_EQ(empty.summary, "");
  EXPECT_EQ(empty.summary_upto, std::nullopt);
  EXPECT_EQ(failure_of([&] { as::set_summary(db.get(), c.id, std::string(1201, 's'), 1); }),
            "Keep the summary to 1,200 characters.");

  // Leading dashes and stars are stripped, blanks go, and repeats are dropped whatever their case.
  // The 150 letters become 97 plus three dots, 100 in all, and a star inside a fact stays.
  EXPECT_EQ(as::set_facts(db.get(), c.id,
                          {"\u2013 Likes tea", "likes TEA", "", "** Walks daily", std::string(150, 'x'), "a *b"}),
            (std::vector<std::string>{"Likes tea", "Walks daily", std::string(97, 'x') + "...", "a *b"}));
  std::vector<std::string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("fact " + std::to_string(i));
  // Twelve different facts go in and eight are kept.
  EXPECT_EQ(as::set_facts(db.get(), c.id, twelve).size(), 8u);
  // Facts are kept one per line, and reading trims each line and passes over empty ones.
  exec("UPDATE conversation SET facts = 'a\n\n  b  \n'");
  EXPECT_EQ(as::get_facts(db.get(), c.id), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(failure_of([&] { as::get_facts(db.get(), 99); }), "That conversation is not here any more.");

  as::set_pending(db.get(), c.id, vx::json{{"b", 1}, {"a", 2}});
  EXPECT_EQ(scalar("SELECT pending FROM conversation"), R"({"a":2,"b":1})");
  EXPECT_EQ(as::get_pending(db.get(), c.id), (vx::json{{"a", 2}, {"b", 1}}));
  exec("UPDATE conversation SET pending = 'not json'");
  // Pending data that cannot be parsed reads as none and raises no error.
  EXPECT_EQ(as::get_pending(db.get(), c.id), std::nullopt);
  as::set_pending(db.get(), c.id, std::nullopt);
  EXPECT_EQ(scalar("SELECT pending IS NULL FROM conversation"), "1");
}

}  // namespace
