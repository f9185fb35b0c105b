// The whole-store export and the merge of a restored store.
#include <gtest/gtest.h>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;
using store_fixture::kNow;

// Each case of this fixture runs once per bool parameter from the instantiation below. SetUp lets
// the base prepare first and only then opens the store, so a test body starts with a usable db.
class StoreBackup : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
  }
  // Goes through as::add_message with the status given as is, so a test can leave rows in the
  // middle of streaming. The returned value is the row id, which the raw SQL below uses to wire up
  // references.
  std::int64_t add(std::int64_t conversation, const char* role, const char* kind, const char* status,
                   const std::string& text, std::optional<std::int64_t> reply_to = std::nullopt) {
    as::NewMessage m;
    m.role = role;
    m.kind = kind;
    m.status = status;
    m.text = text;
    m.reply_to = reply_to;
    return as::add_message(db.get(), conversation, m, kNow);
  }
  // Builds a record in memory only and touches no database. The text is derived from the uid, and
  // rating, payload, reply_to and versions keep their defaults until a test sets them.
  static as::MessageRecord message(const std::string& uid, const char* role = "assistant", const char* kind = "chat") {
    as::MessageRecord m;
    m.uid = uid;
    m.role = role;
    m.kind = kind;
    m.status = "complete";
    m.text = "text of " + uid;
    m.created_at = m.updated_at = kNow;
    return m;
  }
  static as::ConversationRecord record(const std::string& uid, std::vector<as::MessageRecord> messages = {}) {
    as::ConversationRecord c;
    c.uid = uid;
    c.person = "plain";
    c.created_at = c.updated_at = kNow;
    c.messages = std::move(messages);
    return c;
  }
  // COALESCE turns an SQL NULL into the word NULL, so a dropped payload can be told from an empty
  // one. The uid is pasted into the statement and must hold no quote.
  std::string payload_of(const std::string& uid) {
    return scalar("SELECT COALESCE(payload, 'NULL') FROM message WHERE uid = '" + uid + "'");
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, StoreBackup, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Encrypted" : "Plain"; });

TEST_P(StoreBackup, ExportCarriesLiveConversationsWithUidsForReferences) {
  EXPECT_TRUE(as::read_all(db.get()).conversations.empty());
  const auto a = conversation(), removed = conversation(), other = conversation();
  as::set_archived(db.get(), a.id, true);
  const auto first = add(a.id, "user", "chat", "complete", "Hello");
  // Text of nothing but spaces in a streaming message stands for a reply that was cut off before
  // it said anything; the next one was cut off halfway through.
  const auto blank = add(a.id, "assistant", "chat", "streaming", "  ", first);
  const auto partial = add(a.id, "assistant", "chat", "streaming", "Half");
  const auto self = add(a.id, "assistant", "chat", "complete", "Me");
  const auto elsewhere = add(other.id, "user", "chat", "complete", "There");
  // Raw SQL plants references that the export has to judge. In the first conversation, self
  // replies to itself, partial replies to the later self, and first replies to a message of the
  // other conversation. The first summary ends at its own partial message, while the other
  // conversation's summary points at a message of the first.
  exec("UPDATE message SET reply_to = " + std::to_string(self) + " WHERE id IN (" + std::to_string(self) + ", " +
       std::to_string(partial) + "); UPDATE message SET reply_to = " + std::to_string(elsewhere) + " WHERE id = " +
       std::to_string(first) + "; UPDATE conversation SET summary = 'S', summary_upto = " + std::to_string(partial) +
       " WHERE id = " + std::to_string(a.id) + "; UPDATE conversation SET summary_upto = " + std::to_string(first) +
       " WHERE id = " + std::to_string(other.id));
  // Gives the last message one draft version, so the export has something to nest under
  // messages[3].
  as::mark_draft(db.get(), self, "T", "email");
  as::add_version(db.get(), self, std::string("warm"), "", "Me", kNow);
  // A removed conversation must stay out of the export along with its messages, which is why two
  // conversations and not three are expected.
  add(removed.id, "user", "chat", "complete", "Bye");
  as::remove_conversation(db.get(), removed.id, kNow);
  for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
           {"tips_used", "3"}, {"name", "Ada"}, {"first_run_done", "1"}, {"about", "Me"}})
    as::set_value(db.get(), key, value);

  const auto store = as::read_all(db.get());
  ASSERT_EQ(store.conversations.size(), 2u);
  // The messages come in the order they were added: 0 is first, 1 is blank, 2 is partial, 3 is
  // self.
  const auto& c = store.conversations[0];
  EXPECT_EQ(c.uid, a.uid);
  EXPECT_TRUE(c.archived);
  // References leave the store as uids and not as row ids, because row ids mean nothing in another
  // database.
  EXPECT_EQ(c.summary_upto, c.messages[2].uid);
  ASSERT_EQ(c.messages.size(), 4u);
  EXPECT_EQ(c.messages[0].reply_to, std::nullopt);  // another conversation's message
  // A reply reference survives when its target is in the same conversation and is not later than
  // the message itself. Pointing at itself, as messages[3] does, still counts.
  EXPECT_EQ(c.messages[1].reply_to, c.messages[0].uid);
  EXPECT_EQ(c.messages[2].reply_to, std::nullopt);  // a later message
  EXPECT_EQ(c.messages[3].reply_to, c.messages[3].uid);
  // No exported message is left streaming: with blank text it becomes cancelled, and with some
  // text, here "Half", it becomes partial.
  EXPECT_EQ(c.messages[1].status + " " + c.messages[2].status, "cancelled partial");
  ASSERT_EQ(c.messages[3].versions.size(), 1u);
  EXPECT_EQ(c.messages[3].versions[0].tone, "warm");
  EXPECT_EQ(store.conversations[1].summary_upto, std::nullopt);  // names another conversation's message
  std::vector<std::string> keys;
  for (const auto& e : store.profile) keys.push_back(e.key);
  // The keys come out sorted although they were set in another order, and tips_used is left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"about", "first_run_done", "name"}));
  // Whatever the export writes must also pass the record check, even after the odd references
  // planted above.
  for (const auto& record : store.conversations) EXPECT_TRUE(as::record_ok(record));
  (void)blank;
}

TEST_P(StoreBackup, MergeAddsOnlyWhatIsMissing) {
  // The three counts are conversations added, conversations skipped and profile entries added.
  EXPECT_EQ(as::merge(db.get(), {}), (as::MergeCounts{0, 0, 0}));
  const auto here = conversation();
  const auto here_message = say(here.id, "mine");
  // This uid already belongs to a stored message, so a restored message that carries it collides
  // and is skipped.
  const std::string taken_uid = scalar("SELECT uid FROM message WHERE id = " + std::to_string(here_message));
  const auto removed = conversation();
  as::remove_conversation(db.get(), removed.id, kNow);

  // Matching is by conversation uid, and a match skips the whole record: neither the new title nor
  // the extra message may reach the stored conversation.
  auto known = record(here.uid, {message("extra")});
  known.title = "Changed";
  // Five messages go in and the second has the taken uid, so four rows are expected for new-1.
  // Indexes below count within this list: 2 is b, 3 is c, 4 is d.
  auto restored = record("new-1", {message("a", "user"), message(taken_uid), message("b"), message("c"), message("d")});
  restored.person = "friend_90s";
  restored.summary_upto = "c";
  restored.messages[2].reply_to = taken_uid;  // its target was skipped
  restored.messages[3].reply_to = "a";
  // No message in the record has this uid, so the reference has to be dropped.
  restored.messages[4].reply_to = "zz-later";
  restored.messages[1].rating = "up";
  restored.messages[3].versions = {{1, std::nullopt, "v1", "", kNow}, {2, std::string("calm"), "v2", "redo", kNow}};
  // A person the store does not know falls back to plain, whereas the older-looking friend_90s
  // above is stored as friend_90s_en.
  auto odd_person = record("new-2");
  odd_person.person = "pirate";
  // The only message is skipped, so the summary has no message of its own conversation to end at,
  // and the mark must become NULL even though the uid exists elsewhere.
  auto summary_lost = record("new-3", {message(taken_uid)});
  summary_lost.summary_upto = taken_uid;

  const as::AssistantStore store{{known, record(removed.uid), restored, odd_person, summary_lost}, {}};
  // new-1, new-2 and new-3 are added; the known and the removed conversation are skipped.
  EXPECT_EQ(as::merge(db.get(), store), (as::MergeCounts{3, 2, 0}));
  EXPECT_EQ(as::get_conversation(db.get(), here.id).title, "");
  EXPECT_EQ(as::get_conversation(db.get(), here.id).message_count, 1);
  // A conversation that is removed but not yet erased still owns its uid, so the merge neither
  // duplicates nor revives it.
  EXPECT_TRUE(as::conversation_any(db.get(), removed.id)->removed_at);

  // Yields a subquery that turns a uid into the row id given by the merge, so the checks below
  // need no fixed ids.
  const auto row = [&](const std::string& uid) { return "(SELECT id FROM message WHERE uid = '" + uid + "')"; };
  EXPECT_EQ(scalar("SELECT person || ' ' || (summary_upto = " + row("c") + ") FROM conversation WHERE uid = 'new-1'"),
            "friend_90s_en 1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM message WHERE conversation_id = (SELECT id FROM conversation WHERE uid = "
                   "'new-1')"),
            "4");
  // Comparing a NULL reply_to gives NULL and not 0, so COALESCE shows dropped references as NULL.
  // Only c, which replies to a, gives 1.
  EXPECT_EQ(column("SELECT COALESCE(reply_to = " + row("a") + ", 'NULL') FROM message WHERE uid IN ('b', 'c', 'd') "
                   "ORDER BY uid"),
            (std::vector<std::string>{"NULL", "1", "NULL"}));
  EXPECT_EQ(column("SELECT n || ':' || COALESCE(tone, '-') || ':' || instruction FROM draft_version WHERE "
                   "message_id = " + row("c") + " ORDER BY n"),
            (std::vector<std::string>{"1:-:", "2:calm:redo"}));
  EXPECT_EQ(scalar("SELECT person FROM conversation WHERE uid = 'new-2'"), "plain");
  EXPECT_EQ(scalar("SELECT summary_upto IS NULL FROM conversation WHERE uid = 'new-3'"), "1");

  // The same backup again adds nothing.
  EXPECT_EQ(as::merge(db.get(), store), (as::MergeCounts{0, 5, 0}));
  // Erased for good, a conversation comes back.
  as::erase_ids(db.get(), {removed.id});
  // Only the erased uid is free again; the other four records are still matched and skipped.
  EXPECT_EQ(as::merge(db.get(), store).added, 1u);
}

// A backup can hold cards whose work was still under way. After a merge nothing may look pending,
// running or undoable, so payloads are rewritten according to the message kind.
TEST_P(StoreBackup, RestoredCardsAreSettled) {
  const auto with = [](as::MessageRecord m, const char* payload) {
    m.payload = payload;
    return m;
  };
  // Proposals lose their undo data, get canUndo false, and expire unless they were applied; one
  // that cannot be parsed becomes NULL. An open question is cancelled, while an answered one keeps
  // even its running job. A chat loses its results and its job is stopped. The expected strings
  // are exact, so sorted keys and compact form matter too.
  const std::vector<std::tuple<as::MessageRecord, std::string>> cases = {
      {with(message("p1", "assistant", "proposal"), R"({"status":"pending","undo":{"x":1},"b":1})"),
       R"({"b":1,"canUndo":false,"status":"expired"})"},
      {with(message("p2", "assistant", "proposal"), R"({"status":"failed"})"), R"({"canUndo":false,"status":"expired"})"},
      {with(message("p3", "assistant", "proposal"), R"({"status":"applied","undo":[],"job":{"status":"running"}})"),
       R"({"canUndo":false,"job":{"status":"stopped"},"status":"applied"})"},
      {with(message("p4", "assistant", "proposal"), "not json"), "NULL"},
      {with(message("q1", "assistant", "question"), R"({"status":"open","choices":[1]})"),
       std::string(R"({"answeredAt":")") + kNow + R"(","choices":[1],"status":"cancelled"})"},
      {with(message("q2", "assistant", "question"), R"({"status":"answered", "job":{"status":"running"}})"),
       R"({"job":{"status":"running"},"status":"answered"})"},
      {with(message("q3", "assistant", "question"), R"([1, 2])"), R"([1, 2])"},
      {with(message("r1", "assistant", "chat"), R"({"results":[1],"job":{"status":"running"}})"),
       R"({"job":{"status":"stopped"}})"},
  };
  auto c = record("cards");
  for (const auto& [m, expected] : cases) c.messages.push_back(m);
  // All five messages below carry the same rating, so role and kind alone decide whether it is
  // kept: only an assistant's chat or draft keeps it.
  const auto rated = [&](const char* uid, const char* role, const char* kind) {
    auto m = message(uid, role, kind);
    m.rating = "up";
    return m;
  };
  for (const auto& m : {rated("up-chat", "assistant", "chat"), rated("up-draft", "assistant", "draft"),
                        rated("up-user", "user", "chat"), rated("up-card", "card", "safety"),
                        rated("up-proposal", "assistant", "proposal")})
    c.messages.push_back(m);
  // The merge is given no time of its own, so the answeredAt expected for q1 equals the stamp that
  // the records themselves carry.
  as::merge(db.get(), {{c}, {}});
  for (const auto& [m, expected] : cases) EXPECT_EQ(payload_of(m.uid), expected) << m.uid;
  EXPECT_EQ(column("SELECT uid || ' ' || COALESCE(rating, '-') FROM message WHERE uid LIKE 'up-%' ORDER BY id"),
            (std::vector<std::string>{"up-chat up", "up-draft up", "up-user -", "up-card -", "up-proposal -"}));
}

TEST_P(StoreBackup, ProfileEntriesNeverOverwrite) {
  const std::string png = "data:image/png;base64,iVBORw0KGgoAAAAA";
  // The name already stored must win over the one in the backup.
  as::set_value(db.get(), "name", "Kept");
  const as::AssistantStore store{{},
                                 {{"name", "Other"}, {"about", "Me"}, {"tips_used", "2"}, {"picture_data", png},
                                  {"picture", "custom"}}};
  // Three are added: about, picture_data and picture. The name is already there and tips_used is
  // not taken over.
  EXPECT_EQ(as::merge(db.get(), store), (as::MergeCounts{0, 0, 3}));
  // Ten characters are enough to recognise the picture data, and shorter values such as Kept are
  // shown whole.
  EXPECT_EQ(column("SELECT key || '=' || substr(value, 1, 10) FROM profile ORDER BY key"),
            (std::vector<std::string>{"about=Me", "name=Kept", "picture=custom", "picture_data=data:image"}));
  // With a picture already chosen, the backup's choice is not taken, and image data that belongs
  // to that choice must not come in alone.
  exec("DELETE FROM profile; INSERT INTO profile VALUES ('picture', 'lotus')");
  EXPECT_EQ(as::merge(db.get(), store).profile_added, 2u);  // name and about; the picture data stays out
  EXPECT_EQ(as::profile_value(db.get(), "picture_data"), std::nullopt);
}

TEST_P(StoreBackup, AFailingMergeLeavesNothing) {
  // The first conversation and the message "ok" are valid, so they would remain if the merge saved
  // its work step by step.
  auto second = record("second", {message("ok"), message("bad")});
  second.messages[1].role = "robot";  // the table's check refuses it
  const auto text = failure_of([&] { as::merge(db.get(), {{record("first", {message("f")}), second}, {}}); });
  EXPECT_EQ(text, "That could not be saved because it clashes with what is already stored.");
  // Zero rows show that the valid first conversation was rolled back together with the failing
  // second one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conversation"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM message"), "0");
}

TEST_P(StoreBackup, ExportThenMergeIntoAFreshStoreGivesTheSameExport) {
  const auto c = conversation("boss");
  const auto asked = say(c.id, "Write an email");
  const auto draft = add(c.id, "assistant", "chat", "complete", "Dear", asked);
  as::mark_draft(db.get(), draft, "Email", "email");
  as::add_version(db.get(), draft, std::nullopt, "", "Dear", kNow);
  // The summary mark and the reply both point at the same message, so the round trip has to carry
  // two kinds of reference.
  as::set_summary(db.get(), c.id, "Asked for an email", asked);
  as::set_value(db.get(), "name", "Ada");
  const auto exported = as::read_all(db.get());
  // The connection is let go before its file is deleted; open() then starts a new, empty store at
  // the same path.
  db.reset();
  std::filesystem::remove(path());
  open();
  EXPECT_EQ(as::merge(db.get(), exported), (as::MergeCounts{1, 0, 1}));
  const auto again = as::read_all(db.get());
  // Equality can hold between two databases because the exported records refer to each other by
  // uid.
  EXPECT_EQ(again.conversations, exported.conversations);
  EXPECT_EQ(again.profile, exported.profile);
}

}  // namespace
