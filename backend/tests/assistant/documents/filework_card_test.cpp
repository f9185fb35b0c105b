// The prepared-text cache, the consent card built for files, and the counted-result payload.
#include <gtest/gtest.h>

#include "assistant/documents/assistant_filework.hpp"

namespace assistant_filework {
namespace {

using namespace std::chrono;

// Runs the cache on a clock that moves only when a test adds to it, so a day's expiry can be
// checked without waiting.
class PreparedCache : public ::testing::Test {
 protected:
  void SetUp() override { set_prepared_clock([this] { return now; }); }
  // The clock set for the test points into this fixture, so the real one must be back before the
  // fixture is destroyed; a later call would otherwise read freed memory.
  void TearDown() override { set_prepared_clock([] { return steady_clock::now(); }); }
  steady_clock::time_point now = steady_clock::time_point{} + hours(100);
};

TEST_F(PreparedCache, KeysDigestsTheSixNewestAndADayOfLife) {
  const std::string digest = digest_of("abc");
  // These are the first 24 hex digits of the SHA-256 of "abc", so both the hash and the length it
  // is cut to are fixed here.
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de");
  std::vector<Kept> kept;
  // Seven entries for six places: the first one put in is the one that must be gone.
  for (int i = 0; i < 7; ++i) kept.push_back(prepared_put("text " + std::to_string(i), {{"n", i}}));
  for (const auto& k : kept) {
    EXPECT_EQ(k.digest.size(), 24u);
    EXPECT_TRUE(k.key.starts_with("send-"));
    EXPECT_TRUE(k.key.ends_with("-" + k.digest.substr(0, 8)));
  }
  EXPECT_FALSE(prepared_get(kept[0].key, kept[0].digest));
  const auto got = prepared_get(kept[6].key, kept[6].digest);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->material, "text 6");
  EXPECT_EQ(got->chip["n"], 6);
  // A key alone is not enough: with the digest of another text the lookup finds nothing, although
  // the entry is still there.
  EXPECT_FALSE(prepared_get(kept[6].key, kept[5].digest));

  now += seconds(86'399);
  EXPECT_TRUE(prepared_get(kept[6].key, kept[6].digest));
  // 86,399 + 1 seconds is exactly one day, and the entry is already gone at that moment. The
  // successful read one second earlier did not extend its life.
  now += seconds(1);
  EXPECT_FALSE(prepared_get(kept[6].key, kept[6].digest));

  const Kept fresh = prepared_put("fresh", nullptr);
  prepared_drop(fresh.key);
  EXPECT_FALSE(prepared_get(fresh.key, fresh.digest));
}

// Builds a plan with only the fields the card's words need. A document not taken whole always
// reads "pages 1 to 3 of 9".
assistant_filecount::Plan plan_of(std::vector<std::pair<std::string, bool>> docs) {
  assistant_filecount::Plan plan;
  for (auto& [name, all] : docs) {
    assistant_filecount::Picked p;
    p.name = name;
    p.parts = all ? "the whole file" : "pages 1 to 3 of 9";
    p.all = all;
    plan.picked.push_back(p);
  }
  return plan;
}

TEST(FileCard, LinesWarningsAndValuesOverTheConsentCard) {
  assistant_resolver::Draft draft;
  draft.user_message_id = 41;
  draft.created_at = "2026-12-27 10:00:00";
  draft.length = 2;
  const auto plan = plan_of({{"notes.txt", true}, {"report.pdf", false}});
  EXPECT_EQ(what_words(plan), "the text of notes.txt (the whole file) and report.pdf (pages 1 to 3 of 9)");
  // The key and digest are made up, and no text was put in the cache for them: building the card
  // must only copy them into its values.
  const auto card = file_card(plan, "OpenAI", {"send-3-abcdef12", "abcdef12abcdef12abcdef12"}, 1234, draft,
                              "What do these say?", "2026-12-27 10:00:00");
  EXPECT_EQ(card.text, "This would send the text of notes.txt (the whole file) and report.pdf (pages 1 to 3 of 9) to OpenAI. Send this once?");
  const auto& p = card.payload;
  EXPECT_EQ(p["action"], "send_once");
  EXPECT_EQ(p["expiresAt"], "2026-12-28 10:00:00");
  // The word count is grouped for the reader here, while the values below carry it as the plain
  // number 1234.
  EXPECT_EQ(p["lines"][1]["value"], "Your message and " + what_words(plan) + ", about 1,234 words");
  EXPECT_EQ(p["lines"][1]["note"], "The file itself is not sent, only this text, and only once.");
  // One partial document is enough for the warning, which then lists the parts of every document,
  // whole ones included.
  EXPECT_EQ(p["warnings"], vx::json::array({"Only part of the file is sent: the whole file; pages 1 to 3 of 9."}));
  // Pins the exact values, with keys in alphabetical order and the history card's "entries"
  // present but empty.
  EXPECT_EQ(p["values"].dump(),
            R"({"count":2,"digest":"abcdef12abcdef12abcdef12","entries":[],"key":"send-3-abcdef12","kind":"file",)"
            R"("provider":"OpenAI","what":")" + what_words(plan) + R"(","words":1234})");
  EXPECT_EQ(p["draft"]["userMessageId"], 41);
  EXPECT_TRUE(is_file_card(p));

  const auto whole = file_card(plan_of({{"a.md", true}}), "Claude", {"k", "d"}, 3, draft, "x", "not a stamp");
  EXPECT_EQ(whole.payload["warnings"], vx::json::array());
  // A creation time that cannot be read counts as the start of 1970, and the day of life is added
  // to that, so such a card is long expired.
  EXPECT_EQ(whole.payload["expiresAt"], "1970-01-02 00:00:00");

  vx::json other = p;
  // The kind inside the values decides: another kind, missing values or a payload that is not an
  // object must all give false rather than throw.
  other["values"]["kind"] = "prompt";
  EXPECT_FALSE(is_file_card(other));
  other.erase("values");
  EXPECT_FALSE(is_file_card(other));
  EXPECT_FALSE(is_file_card(vx::json::array()));
}

TEST(FileCard, TheConsentCardKeepsItsKeysInAlphabeticalOrderAndCutsTheWords) {
  assistant_resolver::Draft draft;
  const auto card = assistant_history::send_card("history", "two dictations", "Groq",
                                                 {{"Today", "Mail", "first words..."}, {"Yesterday", std::nullopt, "second"}},
                                                 2, draft, std::string(2100, 'w'), "2026-12-27 10:00:00");
  std::vector<std::string> keys;
  // Walks the payload in its stored order, which is the order it would be written out in.
  for (auto it = card.payload.begin(); it != card.payload.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The message had 2,100 characters, so the last 100 are dropped.
  EXPECT_EQ(card.payload["words"].get<std::string>().size(), 2000u);
  EXPECT_EQ(card.payload["warnings"], vx::json::array({"Long dictations are cut to fit."}));
  // An entry without an app keeps the key with a null, so readers need not check whether it is
  // there.
  EXPECT_EQ(card.payload["values"]["entries"][1]["app"], nullptr);
}

TEST(FileCard, CountedResultPayload) {
  const vx::json chip = {{"line", "I read: t.csv, all 2 rows"}};
  const auto payload = counts_payload({"No rows have Status x. There are 2 rows in all."}, chip);
  EXPECT_EQ(payload["tool"], "read_file");
  EXPECT_EQ(payload["heading"], "What I counted");
  EXPECT_EQ(payload["empty"], false);
  EXPECT_EQ(payload["counts"]["lines"][0], "No rows have Status x. There are 2 rows in all.");
  EXPECT_EQ(payload["read"], chip);
  // The payload is const, so this lookup cannot add a missing key: each name has to be present
  // already, holding null.
  for (const char* key : {"goals", "goal", "reminders", "slots", "week", "info", "query"}) EXPECT_TRUE(payload[key].is_null()) << key;
}

}  // namespace
}  // namespace assistant_filework
