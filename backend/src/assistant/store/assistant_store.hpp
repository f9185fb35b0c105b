#pragma once
// The assistant database ("voxmere-assistant.sqlite"): conversations, their messages and reply states, card
// payloads, draft versions, the person's assistant profile, and the records that carry all of it through backups.
//
// Every operation takes an open connection first (from `open`, which also brings older files up to date and
// repairs what a crash left behind) and answers its result or throws vx::Failure with one sentence; a refused
// operation writes nothing. Multi-statement changes run in one BEGIN IMMEDIATE transaction, and a read that
// decides a write is made again inside it. Stamps are UTC text "YYYY-MM-DD HH:MM:SS"; callers pass the current
// one (retention::now_utc) and every operation that writes a stamp reads it first.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace assistant_store {

inline constexpr const char* kFileName = "voxmere-assistant.sqlite";
inline constexpr std::int64_t kSchemaVersion = 7;
inline constexpr std::int64_t kUndoSeconds = 120;
inline constexpr std::int64_t kPurgeEverySeconds = 30;
inline constexpr std::size_t kPayloadMost = 64000;  // characters of a stored JSON text
inline constexpr std::int64_t kPageMost = 200;

inline constexpr const char* kClockSentence = "The computer's clock gave a time the app cannot read.";
inline constexpr const char* kConversationGone = "That conversation is not here any more.";
inline constexpr const char* kMessageGone = "That message is not here any more.";
inline constexpr const char* kTooMuch = "That is too much for one message.";
inline constexpr const char* kCannotUndo = "That can no longer be undone.";
inline constexpr const char* kReplyStopped = "The reply stopped before it finished.";
inline constexpr const char* kDamagedBackup = "This backup is damaged or has been changed, so it cannot be used.";

// ---- Opening ------------------------------------------------------------------------------------------------

// Set by the first opening in the process, which resets cut-off replies and sweeps old jobs; tests may clear it.
extern std::atomic<bool> SWEPT;
// Unix seconds of the last purge of removed conversations at opening (at most one every 30 s); tests may clear it.
extern std::atomic<std::int64_t> LAST_PURGE;

// Opens (creating when missing) the store at `path` and brings it up to date: schema, column migrations, the
// message-table rebuild, the picture repairs, the job tables, the schema version, the crash reset once per
// process, and the purge of conversations whose undo time ran out.
data_lock::Connection open(const std::filesystem::path& path);
// One profile row, inserted or replaced.
void set_value(sqlite3* db, std::string_view key, std::string_view value);
// The two one-shot picture repairs (each writes its meta marker once, re-tested inside its transaction).
void ensure_picture_back(sqlite3* db);
void ensure_picture_choice(sqlite3* db);
// Rebuilds a message table whose kind check lacks 'proposal', keeping ids and the AUTOINCREMENT counter.
void swap_message_table(sqlite3* db);

// ---- Error text, stamps and stored JSON ---------------------------------------------------------------------

// The sentence of the last database failure of `db` (sql::error_text).
std::string sql(sqlite3* db);
// Seconds since 1970-01-01 00:00:00 UTC of a stored stamp, or none unless it is exactly one.
std::optional<std::int64_t> stamp_secs(std::string_view stamp);
std::string stamp_of(std::int64_t seconds);
// The seconds of the caller's current stamp, or vx::Failure(kClockSentence) before anything is touched.
std::int64_t now_seconds(std::string_view now);
// The stored text of a JSON value: compact, keys in byte order, at most 64,000 characters (else kTooMuch).
std::optional<std::string> payload_text(const std::optional<vx::json>& value);
// JSON equality in which the integer 1 and the fraction 1.0 differ.
bool same_json(const vx::json& a, const vx::json& b);

// ---- Conversations ------------------------------------------------------------------------------------------

struct LastMessage {
  std::string role, kind, text, created_at;  // text: at most its first 140 characters
};

struct Conversation {
  std::int64_t id = 0;
  std::string uid, person, title;
  bool title_set = false;
  std::string created_at, updated_at, summary;
  std::optional<std::int64_t> summary_upto, context_from;
  bool archived = false;
  std::int64_t message_count = 0;
  std::optional<LastMessage> last_message;
  std::optional<std::string> removed_at;  // not sent
};

vx::ordered_json to_json(const LastMessage& last);
vx::ordered_json to_json(const Conversation& conversation);
vx::ordered_json to_json(const std::vector<Conversation>& conversations);

// Any stored chat style as one of the seven known ones ("plain" for an unknown one).
std::string canonical_person(std::string_view name);
// A style accepted for writing, canonical; else "That follow-up style is not one the Assistant knows.".
std::string person_for_write(std::string_view name);

std::optional<Conversation> conversation_any(sqlite3* db, std::int64_t id);
Conversation get_conversation(sqlite3* db, std::int64_t id);  // live only
std::vector<Conversation> list_conversations(sqlite3* db, bool include_archived);
std::optional<LastMessage> preview(sqlite3* db, std::int64_t conversation_id);
std::int64_t conversation_count(sqlite3* db);  // live conversations; 0 when it cannot be read
std::vector<std::string> get_facts(sqlite3* db, std::int64_t id);
std::optional<vx::json> get_pending(sqlite3* db, std::int64_t id);

Conversation create_conversation(sqlite3* db, std::string_view person, std::string_view now);
Conversation rename_conversation(sqlite3* db, std::int64_t id, std::string_view name);
Conversation set_person(sqlite3* db, std::int64_t id, std::string_view style);
Conversation set_archived(sqlite3* db, std::int64_t id, bool archived);
// Hides the conversation; answers the stamp at which its undo time ends.
std::string remove_conversation(sqlite3* db, std::int64_t id, std::string_view now);
Conversation restore_conversation(sqlite3* db, std::int64_t id, std::string_view now);
void erase_conversation(sqlite3* db, std::int64_t id);
// Erases the conversations with everything that belongs to them, in one transaction; answers ids.size().
std::size_t erase_ids(sqlite3* db, const std::vector<std::int64_t>& ids);
// Erases the conversations removed at least 120 seconds before `now`; answers how many.
std::size_t purge_removed(sqlite3* db, std::string_view now);
bool set_auto_title(sqlite3* db, std::int64_t id, std::string_view title);
Conversation set_summary(sqlite3* db, std::int64_t id, std::string_view summary, std::optional<std::int64_t> upto);
std::vector<std::string> set_facts(sqlite3* db, std::int64_t id, const std::vector<std::string>& facts);
void set_pending(sqlite3* db, std::int64_t id, const std::optional<vx::json>& pending);

// ---- Messages and replies -----------------------------------------------------------------------------------

struct NewMessage {
  std::optional<std::int64_t> reply_to;
  std::string role, kind = "chat", status = "complete", text;
  std::optional<std::string> source, engine, error, error_code, title, draft_kind;
  bool in_context = true;
};

struct DraftInfo {
  std::string title, draft_kind;
  std::int64_t version = 0, versions = 0;
};

struct Message {
  std::int64_t id = 0;
  std::string uid;
  std::int64_t conversation_id = 0;
  std::string role, kind, status, text;
  std::optional<std::string> source, engine, error, error_code;
  std::optional<std::int64_t> reply_to;
  std::optional<DraftInfo> draft;
  std::optional<vx::json> card;  // never filled by the store
  bool in_memory = false, in_summary = false;
  std::string created_at, updated_at;
  std::optional<vx::json> payload;
  std::optional<std::string> rating;
  bool in_context = false;  // not sent; feeds in_memory
};

vx::ordered_json to_json(const DraftInfo& draft);
vx::ordered_json to_json(const Message& message);
vx::ordered_json to_json(const std::vector<Message>& messages);

struct Page {
  std::vector<Message> messages;  // oldest first
  bool more = false;              // older messages exist
};

// The 21 columns every read of whole messages selects, followed by " FROM message m ...".
inline constexpr const char* kMessageColumns =
    "m.id, m.uid, m.conversation_id, m.role, m.kind, m.status, m.text, m.source, m.engine, m.error, m.error_code, "
    "m.reply_to, m.title, m.draft_kind, m.version, m.in_context, m.created_at, m.updated_at, (SELECT COUNT(*) FROM "
    "draft_version v WHERE v.message_id = m.id), m.payload, m.rating";
Message message_from(const sql::Statement& row);

std::int64_t add_message(sqlite3* db, std::int64_t conversation_id, const NewMessage& message, std::string_view now);
Message get_message(sqlite3* db, std::int64_t id);
Page page(sqlite3* db, const Conversation& conversation, std::optional<std::int64_t> before, std::int64_t limit);
std::vector<Message> context_messages(sqlite3* db, std::int64_t conversation_id, std::optional<std::int64_t> upto);

struct ReplyEnd {
  std::string text, status;
  std::optional<std::string> error, error_code;
};

void begin_reply(sqlite3* db, std::int64_t id, std::string_view engine, std::string_view now);
void continue_reply(sqlite3* db, std::int64_t id, std::string_view engine, std::string_view now);
bool finish_reply(sqlite3* db, std::int64_t id, const ReplyEnd& end, std::string_view now);
void back_to_partial(sqlite3* db, std::int64_t id, std::string_view error, const std::optional<std::string>& code,
                     std::string_view now);
void set_error(sqlite3* db, std::int64_t id, const std::optional<std::string>& error,
               const std::optional<std::string>& code);
bool finish_tool_reply(sqlite3* db, std::int64_t id, std::string_view kind, std::string_view text,
                       const std::optional<vx::json>& payload, std::string_view now);
// Ends a tool reply without an answer; an error keeps the code of its way on in the same write, so no reader sees
// the failure without it.
bool fail_tool_reply(sqlite3* db, std::int64_t id, std::string_view status, const std::optional<std::string>& error,
                     std::string_view now, const std::optional<std::string>& code = std::nullopt);
Message rate_message(sqlite3* db, std::int64_t id, const std::optional<std::string>& rating);
std::optional<std::int64_t> reply_of(sqlite3* db, std::int64_t id);

// ---- Payloads and proposal cards ----------------------------------------------------------------------------

void set_payload(sqlite3* db, std::int64_t id, const std::optional<vx::json>& payload, bool in_context,
                 std::string_view now);
// Replaces the payload only while it still equals `expected`; false (nothing written) when it changed.
bool swap_payload(sqlite3* db, std::int64_t id, const vx::json& expected, const std::optional<vx::json>& next,
                  std::string_view now);
std::vector<Message> recent_proposals(sqlite3* db, std::int64_t conversation_id, std::int64_t limit);
// The ids of proposal cards whose payload object has the key, oldest first.
std::vector<std::int64_t> proposals_with_key(sqlite3* db, std::string_view key);
// A restored payload without the marks of runtime jobs that ran in another database.
std::string without_job_marks(std::string_view text);

// ---- Draft versions -----------------------------------------------------------------------------------------

struct Version {
  std::int64_t n = 0;
  std::optional<std::string> tone;
  std::string instruction, text, created_at;
};

struct Versions {
  std::int64_t message_id = 0, shown = 0;
  std::vector<Version> versions;
};

vx::ordered_json to_json(const Version& version);
vx::ordered_json to_json(const Versions& versions);

void mark_draft(sqlite3* db, std::int64_t id, std::string_view title, std::string_view draft_kind);
std::int64_t add_version(sqlite3* db, std::int64_t id, const std::optional<std::string>& tone,
                         std::string_view instruction, std::string_view text, std::string_view now);
Message set_version(sqlite3* db, std::int64_t id, std::int64_t n, std::string_view now);
Versions versions(sqlite3* db, std::int64_t id);

// ---- Profile ------------------------------------------------------------------------------------------------

struct RoleOption {
  const char* id;
  const char* label;
};
inline constexpr RoleOption kRoles[] = {{"student", "Studying"},
                                        {"employee", "Working for an employer"},
                                        {"founder", "Running my own business"},
                                        {"retired", "Retired"},
                                        {"other", "Something else"}};

struct Limits {
  static constexpr std::size_t name = 24, about = 280, how_i_work = 140;
};

struct Profile {
  std::string name, picture;
  std::optional<std::string> picture_data, role;
  std::string about, how_i_work;
  bool first_run_done = false;
  std::optional<std::string> person_name;  // filled by the chat service
};

// For name, picture, picture data, about and how I work none leaves the value; role: none leaves it, a null
// (an empty inner optional) removes it.
struct ProfilePatch {
  std::optional<std::string> name, picture, picture_data;
  std::optional<std::optional<std::string>> role;
  std::optional<std::string> about, how_i_work;
};

vx::ordered_json to_json(const Profile& profile);
// Reads a patch given as an object (unknown keys ignored) or an array of the six values; a value of another type
// throws json_read::Error.
ProfilePatch profile_patch_from(const vx::json& value);

Profile get_profile(sqlite3* db);
Profile set_profile(sqlite3* db, const ProfilePatch& patch);
std::optional<std::string> profile_value(sqlite3* db, std::string_view key);
// Nothing for a usable picture data address, else throws the refusal sentence.
void check_picture_data(std::string_view text);

// ---- Backup records -----------------------------------------------------------------------------------------

struct VersionRecord {
  std::int64_t n = 0;
  std::optional<std::string> tone;
  std::string text, instruction, created_at;
  friend bool operator==(const VersionRecord&, const VersionRecord&) = default;
};

struct MessageRecord {
  std::string uid, role, text;
  std::optional<std::string> source, engine;
  std::string kind, status;
  std::optional<std::string> error, error_code, title, draft_kind;
  std::optional<std::int64_t> version;
  std::optional<std::string> reply_to;
  bool in_context = true;
  std::string created_at, updated_at;
  std::vector<VersionRecord> versions;
  std::optional<std::string> payload, rating;
  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

struct ConversationRecord {
  std::string uid, person, title;
  bool title_set = false;
  std::string created_at, updated_at, summary;
  std::optional<std::string> summary_upto;
  bool archived = false;
  std::vector<MessageRecord> messages;
  friend bool operator==(const ConversationRecord&, const ConversationRecord&) = default;
};

struct ProfileEntry {
  std::string key, value;
  friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

// Everything of the store that a backup carries.
struct AssistantStore {
  std::vector<ConversationRecord> conversations;
  std::vector<ProfileEntry> profile;
};

inline constexpr int kConversationRecordKind = 16;
inline constexpr int kProfileRecordKind = 17;
inline constexpr std::int64_t kRecordsFormat = 5;  // the first backup format that carries them

// Record texts as written into a backup: compact, keys in their fixed order.
std::string record_text(const ConversationRecord& record);
std::string profile_text(const std::vector<ProfileEntry>& entries);
// Strict readers; throw json_read::Error for anything but one value of the record's shape.
ConversationRecord conversation_record(std::string_view text);
std::vector<ProfileEntry> profile_record(std::string_view text);

bool uid_ok(std::string_view uid);
bool record_ok(const ConversationRecord& record);
// A profile entry a backup file may hold: a key of 1 to 64 bytes "a" to "z" or "_", a value of at most 2,000
// characters (307,200 for "picture_data").
bool entry_form_ok(const ProfileEntry& entry);
// A restored profile entry that the merge may keep.
bool profile_entry_ok(const ProfileEntry& entry);

// Reads the kind-16 and kind-17 records of one backup file in file order, holding them to the file's rules;
// every breach throws vx::Failure(kDamagedBackup).
class BackupRecords {
 public:
  explicit BackupRecords(std::int64_t format) : format_(format) {}
  // True when the kind is one of the assistant's (and the record was taken); false for another kind.
  bool read(int kind, std::string_view content);
  const AssistantStore& store() const { return store_; }
  AssistantStore take() { return std::move(store_); }

 private:
  std::int64_t format_;
  bool profile_seen_ = false;
  std::unordered_set<std::string> uids_;
  AssistantStore store_;
};

// ---- Export and merge ---------------------------------------------------------------------------------------

// Every live conversation with its messages and versions, and the seven known profile entries.
AssistantStore read_all(sqlite3* db);

struct MergeCounts {
  std::uint64_t added = 0, already_here = 0, profile_added = 0;
  friend bool operator==(const MergeCounts&, const MergeCounts&) = default;
};
// Adds what the store lacks, in one transaction: all of it or nothing.
MergeCounts merge(sqlite3* db, const AssistantStore& store);

}  // namespace assistant_store
