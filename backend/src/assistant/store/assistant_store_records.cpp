// Backup records of conversations and the profile: their JSON text (written compact in a fixed key order, read
// strictly), the checks a record passes before anything of it is restored, and the reader of one file's records.
#include <algorithm>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"

namespace assistant_store {

namespace {

// Records are turned into JSON text by one set of functions and read back by a matching set, so a
// key changed on one side must change on the other. Reading has two stages: the JSON must have the
// right shape, then the values must pass the form checks. BackupRecords::read runs both on each
// record and keeps it in memory only when it passes. Any fault in a conversation or profile record
// ends as the one damaged-backup failure.
constexpr std::size_t kTitleMost = 80;
constexpr std::size_t kSummaryMost = 1200;
constexpr std::size_t kEntryValueMost = 2000;
constexpr std::size_t kPictureValueMost = 307200;

// Compact, and every character but the quotation mark, the reverse solidus and the controls written as it is.
std::string compact(const vx::ordered_json& value) {
  // Invalid UTF-8 is written as the replacement character; without this handler dump would throw
  // on it.
  return value.dump(-1, ' ', false, vx::ordered_json::error_handler_t::replace);
}

vx::ordered_json version_json(const VersionRecord& v) {
  return {{"n", v.n},
          {"tone", vx::or_null(v.tone)},
          {"text", v.text},
          {"instruction", v.instruction},
          {"createdAt", v.created_at}};
}

vx::ordered_json message_json(const MessageRecord& m) {
  vx::ordered_json versions = vx::ordered_json::array();
  for (const VersionRecord& v : m.versions) versions.push_back(version_json(v));
  vx::ordered_json json{{"uid", m.uid},
                        {"role", m.role},
                        {"text", m.text},
                        {"source", vx::or_null(m.source)},
                        {"engine", vx::or_null(m.engine)},
                        {"kind", m.kind},
                        {"status", m.status},
                        {"error", vx::or_null(m.error)},
                        {"errorCode", vx::or_null(m.error_code)},
                        {"title", vx::or_null(m.title)},
                        {"draftKind", vx::or_null(m.draft_kind)},
                        {"version", vx::or_null(m.version)},
                        {"replyTo", vx::or_null(m.reply_to)},
                        {"inContext", m.in_context},
                        {"createdAt", m.created_at},
                        {"updatedAt", m.updated_at},
                        {"versions", std::move(versions)}};
  // Payload and rating are left out when absent, unlike the other optional fields, which are
  // written as null. The payload travels as a JSON string holding its own document, not as a
  // nested object.
  if (m.payload) json["payload"] = *m.payload;
  if (m.rating) json["rating"] = *m.rating;
  return json;
}

using json_read::Object;

// A version without an instruction is read as having an empty one; the number, text and creation
// stamp are required.
VersionRecord version_from(const vx::json& value) {
  const Object o(value, "struct VersionRecord");
  return {json_read::integer(o.require("n")), o.opt_text("tone"), o.text("text"), o.text_or("instruction", ""),
          o.text("createdAt")};
}

// Only the shape is checked here. Values such as an unknown role pass and are refused later by
// message_ok.
MessageRecord message_from_json(const vx::json& value) {
  const Object o(value, "struct MessageRecord");
  MessageRecord m;
  m.uid = o.text("uid");
  m.role = o.text("role");
  m.text = o.text("text");
  m.source = o.opt_text("source");
  m.engine = o.opt_text("engine");
  m.kind = o.text("kind");
  m.status = o.text("status");
  m.error = o.opt_text("error");
  m.error_code = o.opt_text("errorCode");
  m.title = o.opt_text("title");
  m.draft_kind = o.opt_text("draftKind");
  m.version = o.opt_integer("version");
  m.reply_to = o.opt_text("replyTo");
  m.in_context = json_read::boolean(o.require("inContext"));
  m.created_at = o.text("createdAt");
  m.updated_at = o.text("updatedAt");
  m.versions = o.list("versions", version_from);
  m.payload = o.opt_text("payload");
  m.rating = o.opt_text("rating");
  return m;
}

bool one_of(const std::string& value, std::initializer_list<const char*> allowed) {
  return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// Narrower than uid_ok: no capitals and no hyphen, and at most 32 bytes.
bool person_form_ok(std::string_view person) {
  return !person.empty() && person.size() <= 32 && std::all_of(person.begin(), person.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// No payload is fine. One that is present must parse to a JSON object, so an array or a bare
// number is refused; its length is counted in characters.
bool payload_ok(const std::optional<std::string>& payload) {
  if (!payload) return true;
  if (utf8::length(*payload) > kPayloadMost) return false;
  const vx::json value = vx::json::parse(*payload, nullptr, false);
  return !value.is_discarded() && value.is_object();
}

// Numbers must be 1 or more and distinct, but need not be in order or without gaps: 1, 3, 2 passes
// and 2, 2 does not.
bool versions_ok(const std::vector<VersionRecord>& versions) {
  std::vector<std::int64_t> seen;
  for (const VersionRecord& v : versions) {
    if (v.n < 1 || !stamp_secs(v.created_at) || std::find(seen.begin(), seen.end(), v.n) != seen.end()) return false;
    seen.push_back(v.n);
  }
  return true;
}

// These lists are closed. A new role, kind, status, source or rating must be added here too, or a
// backup that contains it is refused as damaged. reply_to is checked for form only, not looked up
// among the messages.
bool message_ok(const MessageRecord& m) {
  return uid_ok(m.uid) && one_of(m.role, {"user", "assistant", "card"}) &&
         one_of(m.kind, {"chat", "draft", "safety", "notice", "result", "question", "proposal"}) &&
         one_of(m.status, {"complete", "partial", "error", "cancelled"}) &&
         (!m.source || one_of(*m.source, {"typed", "dictated"})) && (!m.reply_to || uid_ok(*m.reply_to)) &&
         stamp_secs(m.created_at) && stamp_secs(m.updated_at) && versions_ok(m.versions) && payload_ok(m.payload) &&
         (!m.rating || one_of(*m.rating, {"up", "down"}));
}

}  // namespace

// Checks form only and is looser than profile_entry_ok: an unknown key passes if it is lower-case
// letters and underscores, and values may be longer.
bool entry_form_ok(const ProfileEntry& entry) {
  const bool key_ok = !entry.key.empty() && entry.key.size() <= 64 &&
                      std::all_of(entry.key.begin(), entry.key.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  const std::size_t most = entry.key == "picture_data" ? kPictureValueMost : kEntryValueMost;
  return key_ok && utf8::length(entry.value) <= most;
}

std::string record_text(const ConversationRecord& c) {
  vx::ordered_json messages = vx::ordered_json::array();
  for (const MessageRecord& m : c.messages) messages.push_back(message_json(m));
  return compact({{"uid", c.uid},
                  {"person", c.person},
                  {"title", c.title},
                  {"titleSet", c.title_set},
                  {"createdAt", c.created_at},
                  {"updatedAt", c.updated_at},
                  {"summary", c.summary},
                  {"summaryUpto", vx::or_null(c.summary_upto)},
                  {"archived", c.archived},
                  {"messages", std::move(messages)}});
}

std::string profile_text(const std::vector<ProfileEntry>& entries) {
  vx::ordered_json list = vx::ordered_json::array();
  for (const ProfileEntry& e : entries) list.push_back({{"key", e.key}, {"value", e.value}});
  return compact(list);
}

// Throws json_read::Error on a wrong shape. titleSet, summary and archived have defaults, so a
// record without them still reads.
ConversationRecord conversation_record(std::string_view text) {
  const vx::json value = json_read::parse_strict(text);
  const Object o(value, "struct ConversationRecord");
  ConversationRecord c;
  c.uid = o.text("uid");
  c.person = o.text("person");
  c.title = o.text("title");
  c.title_set = o.boolean_or("titleSet", false);
  c.created_at = o.text("createdAt");
  c.updated_at = o.text("updatedAt");
  c.summary = o.text_or("summary", "");
  c.summary_upto = o.opt_text("summaryUpto");
  c.archived = o.boolean_or("archived", false);
  c.messages = o.list("messages", message_from_json);
  return c;
}

// Order and repeated profile keys are kept as they stand in the list.
std::vector<ProfileEntry> profile_record(std::string_view text) {
  const vx::json value = json_read::parse_strict(text);
  if (!value.is_array()) throw json_read::Error(json_read::invalid_type(value, "a sequence"));
  std::vector<ProfileEntry> entries;
  for (const vx::json& item : value) {
    const Object o(item, "struct ProfileEntry");
    entries.push_back({o.text("key"), o.text("value")});
  }
  return entries;
}

bool uid_ok(std::string_view uid) {
  return !uid.empty() && uid.size() <= 64 && std::all_of(uid.begin(), uid.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Title and summary limits count characters, not bytes. One bad message refuses the whole
// conversation.
bool record_ok(const ConversationRecord& c) {
  if (!person_form_ok(c.person) || !uid_ok(c.uid) || !stamp_secs(c.created_at) || !stamp_secs(c.updated_at) ||
      utf8::length(c.title) > kTitleMost || utf8::length(c.summary) > kSummaryMost ||
      (c.summary_upto && !uid_ok(*c.summary_upto)))
    return false;
  std::unordered_set<std::string> uids;
  // insert reports false for a uid already seen, so two messages of one conversation cannot share
  // a uid.
  for (const MessageRecord& m : c.messages)
    if (!message_ok(m) || !uids.insert(m.uid).second) return false;
  return true;
}

// Returns false for a kind that belongs to someone else, true once the record is kept, and throws
// when it is damaged.
bool BackupRecords::read(int kind, std::string_view content) {
  if (kind != kConversationRecordKind && kind != kProfileRecordKind) return false;
  // Tested after the kind, so an older format fails only if it actually holds one of these two
  // records.
  if (format_ < kRecordsFormat) throw vx::Failure(kDamagedBackup);
  try {
    if (kind == kConversationRecordKind) {
      ConversationRecord record = conversation_record(content);
      // uids_ outlives the call, so the same conversation appearing twice in one file is caught as
      // well.
      if (!record_ok(record) || !uids_.insert(record.uid).second) throw vx::Failure(kDamagedBackup);
      store_.conversations.push_back(std::move(record));
    } else {
      // A file may hold one profile record at most; a second is refused even if it is identical.
      if (profile_seen_) throw vx::Failure(kDamagedBackup);
      profile_seen_ = true;
      std::vector<ProfileEntry> entries = profile_record(content);
      if (!std::all_of(entries.begin(), entries.end(), entry_form_ok)) throw vx::Failure(kDamagedBackup);
      store_.profile = std::move(entries);
    }
  } catch (const json_read::Error&) {
    // Reader errors are replaced, so their wording does not reach the caller.
    throw vx::Failure(kDamagedBackup);
  }
  return true;
}

}  // namespace assistant_store
