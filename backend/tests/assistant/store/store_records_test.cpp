// Backup records: their bytes as written, the strict reader, the checks before a restore, and one file's rules.
#include <gtest/gtest.h>

#include "assistant/store/assistant_store.hpp"
#include "store_fixture.hpp"

namespace {

namespace as = assistant_store;
using store_fixture::failure_of;

constexpr const char* kStamp = "2024-05-06 14:02:30";

// Passes record_ok as it stands, so a test can change one thing and put the result down to that
// change. It is returned by value, so no change reaches another caller.
as::ConversationRecord sample() {
  as::ConversationRecord c;
  c.uid = "conv-1";
  c.person = "plain";
  c.title = "Trip";
  c.created_at = c.updated_at = kStamp;
  as::MessageRecord m;
  m.uid = "m-1";
  m.role = "user";
  m.text = "Hi";
  m.kind = "chat";
  m.status = "complete";
  m.created_at = m.updated_at = kStamp;
  c.messages.push_back(m);
  return c;
}

TEST(StoreRecords, AreWrittenCompactInTheirKeyOrderWithOnlyTheNeededEscapes) {
  as::ConversationRecord c = sample();
  c.title = "a/b \u00e9\x1f\t\"\\";
  c.summary_upto = "m-1";
  as::MessageRecord& m = c.messages[0];
  m.versions.push_back({1, std::nullopt, "v1", "", kStamp});
  EXPECT_EQ(as::record_text(c),
            R"({"uid":"conv-1","person":"plain","title":"a/b )" "\u00e9" R"(\u001f\t\"\\","titleSet":false,)"
            R"("createdAt":"2024-05-06 14:02:30","updatedAt":"2024-05-06 14:02:30","summary":"","summaryUpto":"m-1",)"
            R"("archived":false,"messages":[{"uid":"m-1","role":"user","text":"Hi","source":null,"engine":null,)"
            R"("kind":"chat","status":"complete","error":null,"errorCode":null,"title":null,"draftKind":null,)"
            R"("version":null,"replyTo":null,"inContext":true,"createdAt":"2024-05-06 14:02:30",)"
            R"("updatedAt":"2024-05-06 14:02:30","versions":[{"n":1,"tone":null,"text":"v1","instruction":"",)"
            R"("createdAt":"2024-05-06 14:02:30"}]}]})");
  // m still refers to the message inside c, so this changes the record written next. The payload
  // is JSON held as text and comes out as an escaped string, not as a nested object.
  m.payload = R"({"a":1})";
  m.rating = "up";
  const std::string text = as::record_text(c);
  EXPECT_NE(text.find(R"("versions":[{"n":1,"tone":null,"text":"v1","instruction":"","createdAt":"2024-05-06 14:02:30"}],"payload":"{\"a\":1}","rating":"up"})"),
            std::string::npos);
  EXPECT_EQ(as::conversation_record(text), c);
  // A record of defaults must survive the round trip too, so the writer has to put out required
  // keys even when their values are empty.
  EXPECT_EQ(as::conversation_record(as::record_text(as::ConversationRecord{})), as::ConversationRecord{});
  EXPECT_EQ(as::profile_text({{"name", "Ada"}}), R"([{"key":"name","value":"Ada"}])");
}

TEST(StoreRecords, ReadStrictlyWithTheirDefaults) {
  const std::string base = R"("uid":"c","person":"plain","title":"","createdAt":"2024-05-06 14:02:30",)"
                           R"("updatedAt":"2024-05-06 14:02:30")";
  const auto read = [&](const std::string& extra) { return as::conversation_record("{" + base + extra + "}"); };
  const auto c = read(R"(,"facts":["ignored"])");
  EXPECT_FALSE(c.title_set);
  EXPECT_EQ(c.summary, "");
  EXPECT_FALSE(c.archived);
  EXPECT_TRUE(c.messages.empty());
  EXPECT_EQ(as::conversation_record(" \n\t{" + base + "}\r\n ").uid, "c");

  // Left without its closing brace so that each case can add keys before closing it.
  const std::string message = R"({"uid":"m","role":"user","text":"","kind":"chat","status":"complete",)"
                              R"("createdAt":"2024-05-06 14:02:30","updatedAt":"2024-05-06 14:02:30")";
  EXPECT_EQ(read(R"(,"messages":[)" + message + R"(,"inContext":false,"payload":null}])").messages[0].payload,
            std::nullopt);
  // Each entry breaks one rule: a repeated key, null for text, text for a boolean, a missing
  // required key, a fraction for an integer even though its value is whole, an integer one above
  // the largest signed 64-bit value, and a version entry with too few keys.
  const std::vector<std::string> unreadable = {
      R"(,"uid":"again")",
      R"(,"summary":null)",
      R"(,"titleSet":"yes")",
      R"(,"messages":[)" + message + "}]",  // no inContext
      R"(,"messages":[)" + message + R"(,"inContext":true,"version":1.0}])",
      R"(,"messages":[)" + message + R"(,"inContext":true,"version":9223372036854775808}])",
      R"(,"messages":[)" + message + R"(,"inContext":true,"versions":[{"n":1,"text":""}]}])",
  };
  for (const auto& extra : unreadable) EXPECT_NE(failure_of([&] { read(extra); }), "") << extra;
  EXPECT_NE(failure_of([&] { as::conversation_record("{" + base + "} x"); }), "");
  EXPECT_NE(failure_of([&] { as::conversation_record("[]"); }), "");
  // The range is not symmetric: this lowest 64-bit value fits, while the same digits without the
  // minus sign overflow and are refused above.
  EXPECT_EQ(read(R"(,"messages":[)" + message + R"(,"inContext":true,"version":-9223372036854775808}])")
                .messages[0]
                .version,
            std::numeric_limits<std::int64_t>::min());
}

TEST(StoreRecords, UidAndRecordChecks) {
  EXPECT_TRUE(as::uid_ok(std::string(64, 'a')));
  EXPECT_TRUE(as::uid_ok("Ab-9_z"));
  for (const std::string uid : {std::string(65, 'a'), std::string(), std::string("a.b")})
    EXPECT_FALSE(as::uid_ok(uid)) << uid;

  using Change = std::function<void(as::ConversationRecord&)>;
  // Values on the allowed side of each rule. Title length counts characters, not bytes, so 80
  // two-byte letters pass at 160 bytes. The payload has 8 characters around its filler, and 8 +
  // 63992 = 64000. A reply may name a uid that the conversation does not hold.
  const std::vector<std::pair<const char*, Change>> passing = {
      {"style of known form", [](auto& c) { c.person = "friend_90s_en"; }},
      {"title of 80 two-byte letters", [](auto& c) { c.title = [] { std::string t; for (int i = 0; i < 80; ++i) t += "\u00e9"; return t; }(); }},
      {"summary of 1200", [](auto& c) { c.summary = std::string(1200, 's'); }},
      {"cancelled", [](auto& c) { c.messages[0].status = "cancelled"; }},
      {"reply to an unknown uid", [](auto& c) { c.messages[0].reply_to = "elsewhere"; }},
      {"versions 1 2 3", [](auto& c) { c.messages[0].versions = {{1, {}, "", "", kStamp}, {2, {}, "", "", kStamp}, {3, {}, "", "", kStamp}}; }},
      {"payload of 64000", [](auto& c) { c.messages[0].payload = "{\"t\":\"" + std::string(63992, 'x') + "\"}"; }},
  };
  // Several of these are one step over an edge, such as 8 + 63993 = 64001 for the payload. A
  // payload must be a JSON object, so a list or null is refused although both parse. A version
  // number may be neither 0 nor repeated.
  const std::vector<std::pair<const char*, Change>> failing = {
      {"capital in style", [](auto& c) { c.person = "Boss"; }},
      {"hyphen in style", [](auto& c) { c.person = "friend-90s"; }},
      {"style of 33", [](auto& c) { c.person = std::string(33, 'a'); }},
      {"title of 81 two-byte letters", [](auto& c) { c.title = [] { std::string t; for (int i = 0; i < 81; ++i) t += "\u00e9"; return t; }(); }},
      {"summary of 1201", [](auto& c) { c.summary = std::string(1201, 's'); }},
      {"created with a T", [](auto& c) { c.messages[0].created_at = "2024-05-06T14:02:30"; }},
      {"streaming", [](auto& c) { c.messages[0].status = "streaming"; }},
      {"payload []", [](auto& c) { c.messages[0].payload = "[]"; }},
      {"payload null", [](auto& c) { c.messages[0].payload = "null"; }},
      {"payload of 64001", [](auto& c) { c.messages[0].payload = "{\"t\":\"" + std::string(63993, 'x') + "\"}"; }},
      {"versions 1 1", [](auto& c) { c.messages[0].versions = {{1, {}, "", "", kStamp}, {1, {}, "", "", kStamp}}; }},
      {"version 0", [](auto& c) { c.messages[0].versions = {{0, {}, "", "", kStamp}}; }},
      {"same message uid twice", [](auto& c) { c.messages.push_back(c.messages[0]); }},
      {"rating Up", [](auto& c) { c.messages[0].rating = "Up"; }},
      {"source spoken", [](auto& c) { c.messages[0].source = "spoken"; }},
      {"role bot", [](auto& c) { c.messages[0].role = "bot"; }},
      {"summary point with a dot", [](auto& c) { c.summary_upto = "m.1"; }},
  };
  for (const auto& [name, change] : passing) {
    auto c = sample();
    change(c);
    EXPECT_TRUE(as::record_ok(c)) << name;
  }
  for (const auto& [name, change] : failing) {
    auto c = sample();
    change(c);
    EXPECT_FALSE(as::record_ok(c)) << name;
  }
}

TEST(StoreRecords, OneFilesRulesMakeItDamaged) {
  const std::string record = as::record_text(sample());
  const std::string damaged = as::kDamagedBackup;
  {
    as::BackupRecords file(5);
    // This reader does not take number 3, so it answers false and does not fail on text that is no
    // JSON. 16 carries a conversation and 17 the profile.
    EXPECT_FALSE(file.read(3, "anything"));
    auto other = sample();
    other.uid = "conv-2";  // the same message uid in another record is fine
    EXPECT_TRUE(file.read(16, record));
    EXPECT_TRUE(file.read(16, as::record_text(other)));
    EXPECT_TRUE(file.read(17, "[]"));
    EXPECT_EQ(file.store().conversations.size(), 2u);
    // A file may hold one 17 record, even an empty one, and each conversation uid once; a second
    // of either makes it damaged.
    EXPECT_EQ(failure_of([&] { file.read(17, "[]"); }), damaged);
    EXPECT_EQ(failure_of([&] { file.read(16, record); }), damaged);
  }
  EXPECT_EQ(failure_of([&] { as::BackupRecords(4).read(16, record); }), damaged);
  // This text can be read but fails the record checks, while the lone brace below cannot be read
  // at all; both give the same sentence.
  auto streaming = sample();
  streaming.messages[0].status = "streaming";
  EXPECT_EQ(failure_of([&] { as::BackupRecords(5).read(16, as::record_text(streaming)); }), damaged);
  EXPECT_EQ(failure_of([&] { as::BackupRecords(5).read(16, "{"); }), damaged);
  const auto profile = [](const std::string& key, std::size_t length) {
    // Each probe uses a new reader, because a second 17 record would be refused whatever its
    // value.
    return failure_of([&] { as::BackupRecords(5).read(17, as::profile_text({{key, std::string(length, 'v')}})); });
  };
  // The length limit depends on the key, 307200 for picture_data and 2000 for about. The key's own
  // form counts too: a capital or 65 letters is refused even with a one-letter value.
  EXPECT_EQ(profile("picture_data", 307200), "");
  EXPECT_EQ(profile("picture_data", 307201), damaged);
  EXPECT_EQ(profile("about", 2000), "");
  EXPECT_EQ(profile("about", 2001), damaged);
  EXPECT_EQ(profile("About", 1), damaged);
  EXPECT_EQ(profile(std::string(65, 'k'), 1), damaged);
}

}  // namespace
