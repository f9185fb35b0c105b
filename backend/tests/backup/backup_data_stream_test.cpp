// The record stream and its verification, over crafted streams written with RecordWriter into memory: every
// rule that makes a stream Damaged, Truncated or of an unsupported format, and the streams that must pass.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "backup/backup_data.hpp"
#include "library/prompts_pictures.hpp"

namespace {

using backup_crypto::BackupError;
using backup_data::Counts;
using backup_data::RecordWriter;
using Kind = BackupError::Kind;

using Body = std::function<void(backup_crypto::BackupWriter&, RecordWriter&)>;

// Crafts unlocked record streams in memory and checks what verify and RecordReader make of them.
// stream_of lets a body write records, then closes the container with its final chunk, and
// reader_of opens the bytes again. The row builders return JSON that is accepted as it stands, so
// that a case can spoil one detail. A record is a kind byte, a 4-byte big-endian length and a
// payload; RecordWriter's finish ends the stream with a trailer of counts and a SHA-256 digest.
// Bodies can also write raw bytes past the RecordWriter to break the framing itself.
vx::Bytes stream_of(const Body& body) {
  auto writer = backup_crypto::BackupWriter::create(std::make_unique<backup_crypto::MemorySink>(), std::nullopt,
                                                    backup_crypto::kWriterSettings);
  {
    // The record writer is gone before the final chunk is written. A body that never calls finish
    // on it leaves a complete container with no trailer, so a Truncated result then comes from the
    // record layer and not from the chunks.
    RecordWriter records(writer);
    body(writer, records);
  }
  writer.write_chunk(true);
  // The cast holds because the sink given to create above is a MemorySink. The bytes are copied
  // out before the writer is destroyed.
  return static_cast<backup_crypto::MemorySink&>(writer.sink()).bytes;
}

// The source is given a bare pointer and a size, so callers keep the bytes in a variable that
// outlives the reader.
backup_crypto::BackupReader reader_of(const vx::Bytes& bytes) {
  return backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(bytes.data(), bytes.size()))
      .unlock(std::nullopt);
}

// The extra text goes right before the closing brace and must start with a comma. Passing a second
// \"kind\" member this way makes the duplicate key case. Format 5 is the highest that the cases
// below expect to pass.
std::string manifest(int format = 5, const std::string& extra = "") {
  return R"({"format":)" + std::to_string(format) +
         R"(,"kind":"base","createdUnix":1700000000,"appVersion":"1.0.4","libraryId":"00112233445566778899aabbccddeeff","includesAudio":true,"approx":{})" +
         extra + "}";
}

// A row with hasAudio true is a promise: the next record must be its recording, of kind 3 and
// tagged \"h:\" plus this id.
std::string history_row(int id, bool audio) {
  return R"({"id":)" + std::to_string(id) + R"(,"timestamp":"t","hasAudio":)" + (audio ? "true" : "false") + "}";
}
std::string note_row(int id, bool audio) {
  return R"({"id":)" + std::to_string(id) + R"(,"createdAt":"c","updatedAt":"u","body":"b","hasAudio":)" +
         (audio ? "true" : "false") + "}";
}
// Two bytes of tag length, high byte first, then the tag and the content with nothing between
// them. The tag \"h:1\" with content \"x\" gives 0, 3, h, :, 1, x.
std::string tagged(const std::string& tag, const std::string& content) {
  std::string out{char(tag.size() >> 8), char(tag.size() & 0xFF)};
  return out + tag + content;
}
// Each required field is present, and extra, if given, must start with a comma. The row id is 1 in
// each task, so tasks are told apart by uid alone.
std::string task(const std::string& uid, const std::string& extra = "") {
  return R"({"id":1,"uid":")" + uid +
         R"(","title":"t","notes":"","status":"todo","starred":false,"evening":false,"source":"typed","sourceText":"","sort":0,"createdAt":"c","updatedAt":"u")" +
         extra + "}";
}
// finishedAt is controlled separately from the status, because the two must agree: the cases
// refuse a done tag without it and a paused tag with it.
std::string goal_tag(const std::string& uid, const std::string& name, const std::string& status,
                     bool finished) {
  return R"({"uid":")" + uid + R"(","name":")" + name + R"(","colour":"","status":")" + status +
         R"(","createdAt":"c","updatedAt":"u")" + (finished ? R"(,"finishedAt":"f")" : "") + "}";
}

// The creation time is a parameter so that a case can put in text that is no timestamp. The
// message uid is m1 in each conversation, so the passing case with two of them also shows that
// message uids may repeat across conversations.
std::string conversation(const std::string& uid, const std::string& created = "2026-01-01 10:00:00") {
  return R"({"uid":")" + uid + R"(","person":"plain","title":"Plans","createdAt":")" + created +
         R"(","updatedAt":"2026-01-01 10:00:00","messages":[{"uid":"m1","role":"user","text":"hi","kind":"chat","status":"complete","inContext":true,"createdAt":"2026-01-01 10:00:00","updatedAt":"2026-01-01 10:00:00"}]})";
}
std::string profile_entry(const std::string& key, std::size_t value_length) {
  return R"({"key":")" + key + R"(","value":")" + std::string(value_length, 'v') + R"("})";
}

// A picture of a real PNG signature and the name its content gives.
std::pair<std::string, std::string> png_picture() {
  // The signature at the front is what makes this a PNG; the rest is filler. The name is computed
  // from the same bytes, so the two must be kept together.
  std::string bytes = "\x89PNG\r\n\x1a\n some pixels";
  return {prompts::image_name(bytes, prompts::ImageKind::Png), bytes};
}

// An empty expected kind, written {} in the list, means that the stream must verify. Otherwise the
// exact kind matters, not just that it failed.
struct Case {
  const char* name;
  Body body;
  std::optional<Kind> expected;  // none: verifies
};

// Counts for a trailer with just these changes.
Counts with(std::function<void(Counts&)> change) {
  Counts c;
  change(c);
  return c;
}

TEST(BackupVerify, CraftedStreams) {
  auto [picture_name, picture] = png_picture();
  // Only the three letters of the extension change, so the rest of the name still fits the
  // content.
  const std::string jpg_name = picture_name.substr(0, picture_name.size() - 3) + "jpg";
  // Many failing cases still give the trailer the counts that their records would add up to. This
  // keeps the count check from being the reason for the failure, so keep the counts in step when
  // changing a case.
  const std::vector<Case> cases = {
      {"manifest and trailer alone", [](auto&, RecordWriter& w) { w.put(1, manifest()); w.finish({}); }, {}},
      {"no trailer after the final chunk", [](auto&, RecordWriter& w) { w.put(1, manifest()); }, Kind::Truncated},
      {"nothing but a trailer", [](auto&, RecordWriter& w) { w.finish({}); }, Kind::Damaged},
      {"first record not a manifest",
       [](auto&, RecordWriter& w) { w.put(2, history_row(1, false)); w.finish({}); }, Kind::Damaged},
      {"format 6", [](auto&, RecordWriter& w) { w.put(1, manifest(6)); w.finish({}); }, Kind::UnsupportedVersion},
      {"format 0", [](auto&, RecordWriter& w) { w.put(1, manifest(0)); w.finish({}); }, Kind::UnsupportedVersion},
      {"format as a string",
       [](auto&, RecordWriter& w) {
         // The other members have acceptable types, and only the format is a string. That is
         // damage and not an unsupported version, even though the text inside the string is a
         // known number.
         w.put(1, R"({"format":"5","kind":"base","createdUnix":1,"appVersion":"v","libraryId":"x","includesAudio":true,"approx":{}})");
         w.finish({});
       },
       Kind::Damaged},
      {"manifest key given twice",
       [](auto&, RecordWriter& w) { w.put(1, manifest(5, R"(,"kind":"update")")); w.finish({}); }, Kind::Damaged},
      {"manifest followed by spaces and a line end",
       [](auto&, RecordWriter& w) { w.put(1, manifest() + " \n"); w.finish({}); }, {}},
      {"manifest followed by a letter",
       [](auto&, RecordWriter& w) { w.put(1, manifest() + "x"); w.finish({}); }, Kind::Damaged},
      {"a record after the trailer",
       [](backup_crypto::BackupWriter& raw, RecordWriter& w) {
         w.put(1, manifest());
         w.finish({});
         // A record of kind 10 with length 0, written raw because the trailer has already been put
         // out. An empty payload is allowed for this kind, so its place after the trailer is what
         // is wrong.
         const std::uint8_t extra[5] = {10, 0, 0, 0, 0};
         raw.write(extra, 5);
       },
       Kind::Damaged},
      {"a length past 512 MiB",
       [](backup_crypto::BackupWriter& raw, RecordWriter& w) {
         w.put(1, manifest());
         // The length is 0x20000001, one more than 512 MiB. No payload follows, yet the result is
         // Damaged and not Truncated, so the length is judged before the payload is read.
         const std::uint8_t header[5] = {2, 0x20, 0, 0, 1};
         raw.write(header, 5);
       },
       Kind::Damaged},
      {"an empty payload of an unknown kind", [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(18, ""); w.finish({}); },
       Kind::Damaged},
      {"a second manifest", [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(1, manifest()); w.finish({}); },
       Kind::Damaged},
      {"row with audio, then the trailer",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(2, history_row(1, true)); w.finish(with([](Counts& c) { c.history = 1; })); },
       Kind::Damaged},
      {"row with audio, then another row",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // The recording must come directly after its row. A second row in between is refused even
         // though that row has no audio of its own.
         w.put(2, history_row(1, true));
         w.put(2, history_row(2, false));
         w.finish(with([](Counts& c) { c.history = 2; }));
       },
       Kind::Damaged},
      {"row with an empty recording",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(2, history_row(1, true));
         w.put(3, tagged("h:1", ""));
         // A recording of no bytes still counts as one recording, while audio_bytes stays 0.
         w.finish(with([](Counts& c) { c.history = 1, c.history_audio = 1; }));
       },
       {}},
      {"a note followed by a history recording",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(6, note_row(1, true));
         // The tag names the right note, but kind 3 belongs to history rows, so the kind of the
         // record has to match the pending row as well.
         w.put(3, tagged("n:1", "x"));
         w.finish(with([](Counts& c) { c.notes = 1, c.notes_audio = 1, c.audio_bytes = 1; }));
       },
       Kind::Damaged},
      {"a recording naming another row",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(2, history_row(1, true));
         w.put(3, tagged("h:2", "x"));
         w.finish(with([](Counts& c) { c.history = 1, c.history_audio = 1, c.audio_bytes = 1; }));
       },
       Kind::Damaged},
      {"a recording with nothing pending",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(2, history_row(1, false));
         // The tag matches the row before it, but that row said it had no audio, so there is
         // nothing for the recording to belong to.
         w.put(3, tagged("h:1", "x"));
         w.finish(with([](Counts& c) { c.history = 1; }));
       },
       Kind::Damaged},
      {"a recording whose tag runs past its payload",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(2, history_row(1, true));
         // The tag length says 9 while only the 3 bytes of \"h:1\" follow. The explicit size of 5
         // is needed because the literal starts with a zero byte, which would otherwise end the
         // string at once.
         w.put(3, std::string("\x00\x09h:1", 5));
         w.finish({});
       },
       Kind::Damaged},
      {"two tasks with one uid",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(13, task("a"));
         w.put(13, task("a"));
         w.finish(with([](Counts& c) { c.tasks = 2; }));
       },
       Kind::Damaged},
      {"a task and a goal tag sharing a uid",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // Uids must be unique within one kind of record, not across kinds, so a task may share
         // \"a\" with a goal tag.
         w.put(15, goal_tag("a", "Run", "active", false));
         w.put(13, task("a"));
         w.finish(with([](Counts& c) { c.tasks = 1, c.goals = 1; }));
       },
       {}},
      {"a task uid of 65 characters",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(13, task(std::string(65, 'a'))); w.finish(with([](Counts& c) { c.tasks = 1; })); },
       Kind::Damaged},
      {"a task uid with a dot",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(13, task("a.b")); w.finish(with([](Counts& c) { c.tasks = 1; })); },
       Kind::Damaged},
      {"a task with a null parent, kind \" reminder \"",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // A null parent is taken as no parent, and the kind is trimmed before it is compared. The
         // record is therefore counted under reminders and not under tasks.
         w.put(13, task("a", R"(,"parentUid":null,"kind":" reminder ")"));
         w.finish(with([](Counts& c) { c.reminders = 1; }));
       },
       {}},
      {"a task without sourceText",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // The same fields as in task but for sourceText. It may be empty, as task shows, but it
         // may not be absent.
         w.put(13, R"({"id":1,"uid":"a","title":"t","notes":"","status":"todo","starred":false,"evening":false,"source":"typed","sort":0,"createdAt":"c","updatedAt":"u"})");
         w.finish(with([](Counts& c) { c.tasks = 1; }));
       },
       Kind::Damaged},
      {"a task in a format 2 file",
       [](auto&, RecordWriter& w) { w.put(1, manifest(2)); w.put(13, task("a")); w.finish(with([](Counts& c) { c.tasks = 1; })); },
       Kind::Damaged},
      {"a goal tag in a format 3 file",
       [](auto&, RecordWriter& w) {
         // Record kinds are tied to the format in the manifest. Goal tags are refused in format 3,
         // just as tasks are in format 2 and conversations in format 4, so a new kind needs a
         // higher format number.
         w.put(1, manifest(3));
         w.put(15, goal_tag("g", "Run", "active", false));
         w.finish(with([](Counts& c) { c.goals = 1; }));
       },
       Kind::Damaged},
      {"a conversation in a format 4 file",
       [](auto&, RecordWriter& w) { w.put(1, manifest(4)); w.put(16, "{}"); w.finish({}); }, Kind::Damaged},
      {"a goal tag done without finishedAt",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(15, goal_tag("g", "Run", "done", false));
         w.finish(with([](Counts& c) { c.goals = 1; }));
       },
       Kind::Damaged},
      {"a goal tag paused with finishedAt",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(15, goal_tag("g", "Run", "paused", true));
         w.finish(with([](Counts& c) { c.goals = 1; }));
       },
       Kind::Damaged},
      {"a goal tag name of 80 characters in spaces",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // The name is 84 characters as stored. It passes, so the spaces around it don't count
         // towards the length.
         w.put(15, goal_tag("g", "  " + std::string(80, 'n') + "  ", "active", false));
         w.finish(with([](Counts& c) { c.goals = 1; }));
       },
       {}},
      {"a goal tag name of only spaces",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(15, goal_tag("g", "   ", "active", false));
         w.finish(with([](Counts& c) { c.goals = 1; }));
       },
       Kind::Damaged},
      {"two planning records",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(14, "{}"); w.put(14, "{}"); w.finish({}); },
       Kind::Damaged},
      {"a plan top that is no uid",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // top1 has to follow the rule for uids, and the space in \"a b\" breaks it. The other
         // fields are acceptable.
         w.put(14, R"({"plans":[{"kind":"week","startsOn":"2026-01-05","top1":"a b","ifthenWhen":"","ifthenThen":"","createdAt":"c","updatedAt":"u"}]})");
         w.finish({});
       },
       Kind::Damaged},
      {"two snippets records, both counted",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(9, R"([{"trigger":"a","expansion":"b","note":"x"}])");
         // Snippets come in two forms, a list of objects and a list of pairs, and both are
         // accepted. The record may also appear more than once, unlike planning and profile, and
         // the counts add up: 1 + 1 = 2.
         w.put(9, R"([["hi","hello"]])");
         w.finish(with([](Counts& c) { c.snippets = 2; }));
       },
       {}},
      {"a picture under its own name",
       [picture_name, picture](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(11, tagged(picture_name, picture));
         w.finish(with([](Counts& c) { c.images = 1; }));
       },
       {}},
      {"a PNG picture named .jpg",
       [jpg_name, picture](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // The bytes are the same as in the case above. The extension has to agree with what the
         // content is, and not merely be one for pictures.
         w.put(11, tagged(jpg_name, picture));
         w.finish(with([](Counts& c) { c.images = 1; }));
       },
       Kind::Damaged},
      {"trailer counts off by one audio byte",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(2, history_row(1, true));
         // Two bytes are written and the trailer claims one. Rows and recordings agree, so only
         // the byte total is wrong.
         w.put(3, tagged("h:1", "ab"));
         w.finish(with([](Counts& c) { c.history = 1, c.history_audio = 1, c.audio_bytes = 1; }));
       },
       Kind::Damaged},
      {"a manifest right before the end", [](auto&, RecordWriter& w) { w.put(1, manifest()); }, Kind::Truncated},
      {"two conversations and a profile",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(16, conversation("c-1"));
         w.put(16, conversation("c-2"));
         // 307200 characters is the longest picture_data accepted; one more is refused below.
         // Other keys are held to a much lower limit, as the 2001-character \"about\" shows.
         w.put(17, "[" + profile_entry("name", 4) + "," + profile_entry("picture_data", 307200) + "]");
         w.finish(with([](Counts& c) { c.conversations = 2; }));
       },
       {}},
      {"two conversations with one uid",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(16, conversation("c-1"));
         w.put(16, conversation("c-1"));
         w.finish(with([](Counts& c) { c.conversations = 2; }));
       },
       Kind::Damaged},
      {"a conversation the store would refuse (no stamp)",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         w.put(16, conversation("c-1", "yesterday"));
         w.finish(with([](Counts& c) { c.conversations = 1; }));
       },
       Kind::Damaged},
      {"a conversation left out of the trailer's count",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(16, conversation("c-1")); w.finish({}); },
       Kind::Damaged},
      {"two profile records",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(17, "[]"); w.put(17, "[]"); w.finish({}); },
       Kind::Damaged},
      {"a profile picture of 307,201 characters",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(17, "[" + profile_entry("picture_data", 307201) + "]"); w.finish({}); },
       Kind::Damaged},
      {"a profile value of 2,001 characters",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(17, "[" + profile_entry("about", 2001) + "]"); w.finish({}); },
       Kind::Damaged},
      {"a profile key with a capital",
       [](auto&, RecordWriter& w) {
         w.put(1, manifest());
         // Keys are compared by exact case: a capital is refused and not folded to the known key.
         w.put(17, "[" + profile_entry("Picture_data", 3) + "]");
         w.finish({});
       },
       Kind::Damaged},
      {"a profile key with a hyphen",
       [](auto&, RecordWriter& w) { w.put(1, manifest()); w.put(17, "[" + profile_entry("how-i-work", 3) + "]"); w.finish({}); },
       Kind::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is built outside the try block, so a failure while writing it can't pass for the
    // verdict that a case expects.
    auto bytes = stream_of(c.body);
    try {
      auto verified = backup_data::verify(reader_of(bytes));
      EXPECT_FALSE(c.expected.has_value()) << "verified, expected a failure";
    } catch (const BackupError& e) {
      // This must stop the test, because the next line reads the expected kind, which is empty for
      // a stream that should have passed.
      ASSERT_TRUE(c.expected.has_value()) << e.sentence();
      EXPECT_EQ(e.kind(), *c.expected) << e.sentence();
    }
  }
}

TEST(BackupVerify, FormatAbove65535IsReportedAs65535) {
  // 70000 doesn't fit in 16 bits, and simply cutting it down would give 4464. The reported version
  // has to stop at 65535, so that it still reads as a later format.
  auto bytes = stream_of([](auto&, RecordWriter& w) { w.put(1, manifest(70000)); w.finish({}); });
  try {
    backup_data::verify(reader_of(bytes));
    FAIL() << "verified";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), Kind::UnsupportedVersion);
    EXPECT_EQ(e.version(), 65535);
  }
}

// The stream's framing seen through the record reader: the digest in upper case, a changed kind byte, an empty
// payload, and none again after the end.
TEST(BackupRecords, TrailerAndDigestRules) {
  auto good = stream_of([](auto&, RecordWriter& w) {
    w.put(1, manifest());
    // An empty payload is allowed for kind 10, while the crafted streams above show it refused for
    // an unknown kind.
    w.put(10, "");
    w.finish({});
  });
  {
    backup_data::RecordReader reader(reader_of(good));
    auto first = reader.next();
    ASSERT_TRUE(first);
    auto empty = reader.next();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind, 10);
    EXPECT_TRUE(empty->payload.empty());
    // The trailer is never handed out as a record. Reaching it makes next return none, and only
    // then is trailer() looked at.
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.next());
    ASSERT_TRUE(reader.trailer());
    // A SHA-256 digest is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(reader.trailer()->sha256.size(), 64u);
  }
  // The plaintext of an unlocked stream sits in the clear after the header and a 4-byte chunk length; change a
  // byte and mend the chunk's tag, as someone editing the file by hand would: the digest catches it.
  auto tamper = [](vx::Bytes bytes, std::function<void(vx::Bytes& plain)> change) {
    const std::size_t start = backup_crypto::kHeaderSize + 4;
    // This takes everything between the first length and the last tag as content, so it holds only
    // for a stream that fits in a single chunk, as this one does.
    const std::size_t plain_size = bytes.size() - start - backup_crypto::kPlainTag;
    vx::Bytes plain(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + plain_size));
    change(plain);
    // Writing the changed content anew gives it a valid header, length and tag. The container then
    // has no complaint, and a refusal must come from the records.
    auto rewritten = backup_crypto::BackupWriter::create(std::make_unique<backup_crypto::MemorySink>(), std::nullopt,
                                                         backup_crypto::kWriterSettings);
    rewritten.write(plain.data(), plain.size());
    rewritten.write_chunk(true);
    return static_cast<backup_crypto::MemorySink&>(rewritten.sink()).bytes;
  };
  auto changed_kind = tamper(good, [](vx::Bytes& plain) {
    // The manifest record takes one kind byte, four length bytes and its payload, so this is the
    // offset of the next record's kind byte.
    const std::size_t second = 5 + manifest().size();
    plain[second] = 9;  // the vocabulary record becomes a snippets record
  });
  auto upper = tamper(good, [](vx::Bytes& plain) {
    std::string text(plain.begin(), plain.end());
    auto at = text.find("\"sha256\":\"");
    // The searched text is 10 characters long, so the 64 digits run from at + 10 up to at + 74.
    // The value of the digest is unchanged; it is refused because only lower case is accepted.
    for (std::size_t i = at + 10; i < at + 74; ++i) text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
    plain.assign(text.begin(), text.end());
  });
  for (const auto* bytes : {&changed_kind, &upper}) {
    backup_data::RecordReader reader(reader_of(*bytes));
    ASSERT_TRUE(reader.next());
    ASSERT_TRUE(reader.next());  // the record layer judges no kinds: only the trailer's digest tells
    try {
      // The third call reaches the trailer, and the digest is compared there. Code that acts on
      // records before this point is using content that has not been verified yet.
      reader.next();
      ADD_FAILURE() << "the trailer was accepted";
    } catch (const BackupError& e) {
      EXPECT_EQ(e.kind(), Kind::Damaged);
    }
  }
}

TEST(BackupRecords, PayloadSizeLimitOfPut) {
  auto writer = backup_crypto::BackupWriter::create(std::make_unique<backup_crypto::MemorySink>(), std::nullopt,
                                                    backup_crypto::kWriterSettings);
  RecordWriter records(writer);
  std::vector<std::uint8_t> half(backup_data::kMaxPayload / 2);
  try {
    std::vector<std::uint8_t> one{1};
    // put adds the pieces together before it checks the size. Two halves fit, and the single extra
    // byte takes the payload past kMaxPayload even though no piece is too large alone.
    records.put(3, {half, half, one});
    FAIL() << "written";
  } catch (const BackupError& e) {
    EXPECT_EQ(e.kind(), Kind::InvalidInput);
    EXPECT_EQ(e.sentence(), "One recording is too large to put in a backup.");
  }
  // The same writer is used again, so a refused put must leave it fit for the next record, and a
  // payload made of just the two halves must be accepted.
  EXPECT_NO_THROW(records.put(3, {half, half}));
}

// A length field that promises 512 MiB in a file of a few hundred bytes must not make the reader allocate it.
TEST(BackupRecords, ALyingLengthCostsNoMoreThanTheBytesThatFollow) {
  auto bytes = stream_of([](backup_crypto::BackupWriter& raw, RecordWriter& w) {
    w.put(1, manifest());
    const std::uint8_t header[5] = {2, 0x20, 0, 0, 0};  // exactly 512 MiB
    raw.write(header, 5);
    raw.write("only a few bytes");
  });
  // In a child whose address space leaves no room for 512 MiB more: a reader that allocates the stated length
  // dies of it, one that grows the payload as bytes arrive reports the cut-off stream.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The first number in statm is the size of the address space in pages. If it can't be read it
    // counts as 0, which makes the limit tighter.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    // What the process uses now plus 256 MiB. That is room enough for ordinary work but only half
    // of what the length promises.
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (256ull << 20);
    struct rlimit limit {room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    // The exit code carries the verdict to the parent: 0 for Truncated, 3 if nothing was thrown, 4
    // for another kind of backup error, and 5 for another exception, such as a failed allocation.
    // _exit ends the child without running the exit handlers and static destructors copied from
    // the parent.
    try {
      backup_data::RecordReader reader(reader_of(bytes));
      reader.next();
      // The first call takes the manifest, and this one meets the false length.
      reader.next();
      ::_exit(3);
    } catch (const BackupError& e) {
      ::_exit(e.kind() == Kind::Truncated ? 0 : 4);
    } catch (...) {
      ::_exit(5);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code, so this has to be checked before the code is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
