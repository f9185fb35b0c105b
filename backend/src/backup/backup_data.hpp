#pragma once
// What a backup file carries inside its container: the record stream and the records of every store.
//
// The plaintext of a backup is a run of records, each a kind byte, a u32 big-endian length and the payload; a
// running SHA-256 covers every record's header and payload in order, and one trailer record (kind 255) closes the
// stream with the counts of what was written and that digest. The first record is the manifest. JSON payloads are
// compact with their keys in a fixed order; readers take keys in any order, skip unknown ones and refuse a key
// given twice, and every fault of a payload is `Damaged` (the JSON reader's own message is never shown).
// Recordings and pictures travel as tagged binary: a u16 big-endian tag length, the tag, then the bytes.
//
// Writing (export_set) and reading (read_items_upto, shared by verification and the restore) count the same
// items by the same rules, so a file is proven by comparing the two tallies with the trailer's.
// docs/formats.md describes the stream byte by byte.
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <openssl/evp.h>

#include "assistant/store/assistant_store.hpp"
#include "backup/base/backup_crypto.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "library/prompts.hpp"
#include "protection/data_lock.hpp"

namespace backup_data {

using backup_crypto::BackupError;
using vx::Bytes;

inline constexpr std::uint32_t kMaxPayload = 536'870'912;  // 512 MiB
inline constexpr std::uint32_t kFormat = 5;
inline constexpr std::int64_t kBatch = 200;

enum Kind : std::uint8_t {
  kManifest = 1,
  kHistoryRow = 2,
  kHistoryAudio = 3,
  kArchiveRow = 4,
  kArchiveAudio = 5,
  kNote = 6,
  kNoteAudio = 7,
  kPrompt = 8,
  kSnippets = 9,
  kVocabulary = 10,
  kPicture = 11,
  kTaskCategory = 12,
  kTask = 13,
  kPlanning = 14,
  kGoalTag = 15,
  kConversation = 16,
  kProfile = 17,
  kTrailer = 255,
};

// ---- Counts, marks, manifest ----

struct Counts {
  std::uint64_t history = 0, history_audio = 0, archive = 0, archive_audio = 0, notes = 0, notes_audio = 0,
                audio_bytes = 0, prompts = 0, snippets = 0, vocabulary = 0, images = 0, tasks = 0,
                task_categories = 0, goals = 0, reminders = 0, conversations = 0;
  bool operator==(const Counts&) const = default;
};

struct Marks {
  std::int64_t history_id = 0, archive_rowid = 0, notes_id = 0;
  bool operator==(const Marks&) const = default;
};

struct Manifest {
  std::uint32_t format = kFormat;
  std::string kind;  // "base" or "update"
  std::int64_t created_unix = 0;
  std::string app_version;
  std::string library_id;  // 32 lower-case hexadecimal digits
  bool includes_audio = false;
  Counts approx;
  std::uint32_t seq = 0;
  std::optional<Marks> since, upto;
  bool is_update() const { return kind == "update"; }
};

struct Trailer {
  Counts counts;
  std::string sha256;
};

vx::ordered_json counts_json(const Counts& counts);
vx::ordered_json marks_json(const Marks& marks);
vx::ordered_json manifest_json(const Manifest& manifest);
Counts counts_from(const vx::json& value);  // throws Damaged
Marks marks_from(const vx::json& value);    // throws Damaged

// One history, archive ("history", "archive") or note (any other name) row read back, with its recording if any.
void bump(Counts& counts, std::string_view table, bool with_recording, std::uint64_t recording_bytes);
// A task record counts in "reminders" when its kind, trimmed, is exactly "reminder"; else in "tasks".
void count_task_record(Counts& counts, const std::optional<std::string>& kind);

// ---- Store rows ----

struct HistoryRow {
  std::int64_t id = 0;
  std::string timestamp;
  std::optional<std::string> asr_text, formatted_text, app;
  std::optional<std::int64_t> num_words;
  std::optional<double> duration;
  std::optional<std::string> imported_from;
  bool has_audio = false;
  bool operator==(const HistoryRow&) const = default;
};

struct ArchiveRow {
  std::string entity_id, timestamp;
  std::optional<std::string> asr_text, formatted_text, edited_text, app;
  std::optional<std::int64_t> num_words;
  std::optional<double> duration;
  std::optional<std::string> source_app, source_row_id;
  bool has_audio = false;
  bool operator==(const ArchiveRow&) const = default;
};

struct NoteRow {
  std::int64_t id = 0;
  std::string created_at, updated_at;
  std::optional<std::string> title;
  std::string body;
  bool has_audio = false;
  bool operator==(const NoteRow&) const = default;
};

struct SnippetRow {
  std::string trigger, expansion;
  bool operator==(const SnippetRow&) const = default;
};

// ---- The task store ----

struct TaskCategoryRow {
  std::int64_t id = 0;
  std::string name, colour;
  std::int64_t sort = 0;
  bool operator==(const TaskCategoryRow&) const = default;
};
struct TaskRepeatRow {
  std::int64_t id = 0;
  std::string kind;
  std::int64_t every = 1;
  std::optional<std::string> by_day;
  std::optional<std::int64_t> month_day, nth;
  std::string anchor;
  std::optional<std::string> until_date;
  bool operator==(const TaskRepeatRow&) const = default;
};
struct TaskReminderRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> offset_min;
  std::string fire_at;
  std::optional<std::string> fired_at, acknowledged_at;
  std::optional<std::int64_t> snooze_of;
  std::string created_at;
  std::optional<std::string> base;
  bool operator==(const TaskReminderRow&) const = default;
};
struct TaskEventRow {
  std::string at, kind;
  std::optional<std::string> field, from_value, to_value;
  std::string actor;
  bool operator==(const TaskEventRow&) const = default;
};
struct TaskCompletionRow {
  std::string note;
  bool said = false;
  std::string created_at;
  bool operator==(const TaskCompletionRow&) const = default;
};
struct TaskAttachmentRow {
  std::string kind, name, stored_path;
  std::int64_t size = 0;
  std::string created_at;
  bool operator==(const TaskAttachmentRow&) const = default;
};
struct TaskRow {
  std::int64_t id = 0;
  std::string uid;
  std::optional<std::string> parent_uid;
  std::string title, notes, status;
  std::optional<std::string> priority;
  std::optional<std::int64_t> category_id;
  bool starred = false, evening = false;
  std::optional<std::string> due_date, due_time, timebox_start;
  std::optional<std::int64_t> timebox_min;
  std::optional<TaskRepeatRow> repeat;
  std::string source, source_text;
  std::int64_t sort = 0;
  std::string created_at, updated_at;
  std::optional<std::string> done_at, removed_at, follower, goal_uid, goal_scope, began, deadline_date,
      deadline_time;
  std::optional<bool> end_checkin;
  std::optional<std::string> kind;
  bool paused = false;
  std::vector<TaskReminderRow> reminders;
  std::vector<TaskEventRow> events;
  std::vector<TaskCompletionRow> completions;
  std::vector<TaskAttachmentRow> attachments;
  bool operator==(const TaskRow&) const = default;
};
struct TaskGoalRow {
  std::string kind;
  std::int64_t target = 0;
  bool active = false;
  std::string updated_at;
  bool operator==(const TaskGoalRow&) const = default;
};
struct TaskPlanRow {
  std::string kind, starts_on;
  std::optional<std::string> top1, top2, top3;
  std::string ifthen_when, ifthen_then, created_at, updated_at;
  bool operator==(const TaskPlanRow&) const = default;
};
struct TaskProfileRow {
  std::string key, value;
  bool operator==(const TaskProfileRow&) const = default;
};
struct TaskPlanning {
  std::vector<TaskGoalRow> goals;
  std::vector<TaskPlanRow> plans;
  std::vector<TaskProfileRow> profile;
  bool empty() const { return goals.empty() && plans.empty() && profile.empty(); }
  bool operator==(const TaskPlanning&) const = default;
};
struct TaskGoalTagRow {
  std::string uid, name, colour;
  std::optional<std::string> finish_by, note;
  std::string status, created_at, updated_at;
  std::optional<std::string> finished_at;
  bool operator==(const TaskGoalTagRow&) const = default;
};
struct TaskStore {
  std::vector<TaskCategoryRow> categories;
  std::vector<TaskRow> tasks;
  std::vector<TaskGoalTagRow> goal_tags;
  TaskPlanning planning;
};

// The compact payloads, keys in their written order.
vx::ordered_json to_json(const HistoryRow& row);
vx::ordered_json to_json(const ArchiveRow& row);
vx::ordered_json to_json(const NoteRow& row);
vx::ordered_json to_json(const SnippetRow& row);
vx::ordered_json to_json(const TaskCategoryRow& row);
vx::ordered_json to_json(const TaskRepeatRow& row);
vx::ordered_json to_json(const TaskRow& row);
vx::ordered_json to_json(const TaskPlanning& planning);
vx::ordered_json to_json(const TaskGoalTagRow& row);

// ---- Parsing payloads ----
// One JSON value of the type followed by nothing but white space; anything else is Damaged.

template <typename T>
T parse(std::span<const std::uint8_t> payload);
template <> Manifest parse<Manifest>(std::span<const std::uint8_t> payload);
template <> Trailer parse<Trailer>(std::span<const std::uint8_t> payload);
template <> HistoryRow parse<HistoryRow>(std::span<const std::uint8_t> payload);
template <> ArchiveRow parse<ArchiveRow>(std::span<const std::uint8_t> payload);
template <> NoteRow parse<NoteRow>(std::span<const std::uint8_t> payload);
template <> prompts::Prompt parse<prompts::Prompt>(std::span<const std::uint8_t> payload);
template <> std::vector<SnippetRow> parse<std::vector<SnippetRow>>(std::span<const std::uint8_t> payload);
template <> std::vector<std::string> parse<std::vector<std::string>>(std::span<const std::uint8_t> payload);
template <> TaskCategoryRow parse<TaskCategoryRow>(std::span<const std::uint8_t> payload);
template <> TaskRow parse<TaskRow>(std::span<const std::uint8_t> payload);
template <> TaskPlanning parse<TaskPlanning>(std::span<const std::uint8_t> payload);
template <> TaskGoalTagRow parse<TaskGoalTagRow>(std::span<const std::uint8_t> payload);
template <>
assistant_store::ConversationRecord parse<assistant_store::ConversationRecord>(std::span<const std::uint8_t> payload);
template <>
std::vector<assistant_store::ProfileEntry> parse<std::vector<assistant_store::ProfileEntry>>(
    std::span<const std::uint8_t> payload);

// A snippet as the file and kind 9 hold it: {"trigger", "expansion"} in any order, or ["trigger", "expansion"].
SnippetRow snippet_from(const vx::json& value);  // throws Damaged

struct Tagged {
  std::string tag;
  std::span<const std::uint8_t> bytes;
};
// The tag and content of a recording or picture payload; Damaged when it is short or the tag is not UTF-8.
Tagged split_audio(std::span<const std::uint8_t> payload);
// 1 to 64 bytes of ASCII letters, digits, "-" and "_".
bool valid_uid(std::string_view text);
// The checks verification makes of one goal tag, beyond parsing: nothing, or the rule it breaks.
std::optional<std::string> goal_tag_problem(const TaskGoalTagRow& row);

// ---- The record stream ----

class RecordWriter {
 public:
  explicit RecordWriter(backup_crypto::BackupWriter& writer);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void put(std::uint8_t kind, std::initializer_list<std::span<const std::uint8_t>> parts);
  void put(std::uint8_t kind, std::string_view payload);
  // A compact-JSON record of the value's own kind.
  template <typename T>
  void json(const T& value);
  void json(std::uint8_t kind, const vx::ordered_json& value);
  // The trailer; the owner of the BackupWriter seals the final chunk afterwards.
  void finish(const Counts& counts);

 private:
  backup_crypto::BackupWriter& writer_;
  EVP_MD_CTX* digest_;
};

template <> void RecordWriter::json(const std::vector<SnippetRow>& value);
template <> void RecordWriter::json(const std::vector<std::string>& value);
template <> void RecordWriter::json(const TaskPlanning& value);
template <> void RecordWriter::json(const TaskGoalTagRow& value);
template <> void RecordWriter::json(const TaskCategoryRow& value);
template <> void RecordWriter::json(const TaskRow& value);
template <> void RecordWriter::json(const prompts::Prompt& value);
template <> void RecordWriter::json(const assistant_store::ConversationRecord& value);
template <> void RecordWriter::json(const std::vector<assistant_store::ProfileEntry>& value);

struct Record {
  std::uint8_t kind = 0;
  Bytes payload;
};

class RecordReader {
 public:
  explicit RecordReader(backup_crypto::BackupReader reader);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Fills the buffer completely; Truncated when the stream ends first.
  void fill(std::uint8_t* out, std::size_t size);
  // The next record, or nothing once the trailer has been read and proven.
  std::optional<Record> next();
  const std::optional<Trailer>& trailer() const { return trailer_; }

 private:
  backup_crypto::BackupReader reader_;
  EVP_MD_CTX* digest_;
  bool finished_ = false;
  std::optional<Trailer> trailer_;
};

// ---- Reading items back (verification and the restore) ----

struct HistoryItem {
  HistoryRow row;
  std::optional<Bytes> recording;
};
struct ArchiveItem {
  ArchiveRow row;
  std::optional<Bytes> recording;
};
struct NoteItem {
  NoteRow row;
  std::optional<Bytes> recording;
};
struct PictureItem {
  std::string name;
  Bytes bytes;
};
struct SnippetsItem {
  std::vector<SnippetRow> rows;
};
struct VocabularyItem {
  std::vector<std::string> terms;
};
struct ProfileItem {
  std::vector<assistant_store::ProfileEntry> entries;
};
using Item = std::variant<HistoryItem, ArchiveItem, NoteItem, prompts::Prompt, PictureItem, SnippetsItem,
                          VocabularyItem, TaskCategoryRow, TaskRow, TaskPlanning, TaskGoalTagRow,
                          assistant_store::ConversationRecord, ProfileItem>;
using ItemSink = std::function<void(Item&&)>;

struct Verified {
  Manifest manifest;
  Counts counts;
};

// Reads every record to the trailer, checks it and hands each accepted item to the sink; the first fault ends it.
Verified read_items_upto(backup_crypto::BackupReader reader, const ItemSink& sink);
// The same with a sink that keeps nothing.
Verified verify(backup_crypto::BackupReader reader);
// The first record only, read as the manifest.
Manifest inspect(backup_crypto::BackupReader reader);
// The manifest checks of every reader: first record of kind 1, parses, format 1 to 5.
Manifest first_manifest(RecordReader& records);

// ---- Stores and the estimate ----

struct Estimate {
  std::uint64_t history_rows = 0, archive_rows = 0, notes = 0, prompts = 0;
  std::optional<std::uint64_t> audio_bytes;
  std::uint64_t tasks = 0, conversations = 0;
};
vx::ordered_json estimate_json(const Estimate& estimate);

using LibraryId = std::array<std::uint8_t, 16>;
std::string hex(std::span<const std::uint8_t> bytes);

// The connections the export and the estimate read; borrowed from BackupStores.
struct ExportSources {
  sqlite3* history = nullptr;
  sqlite3* archive = nullptr;
  sqlite3* prompts = nullptr;
  sqlite3* tasks = nullptr;
  sqlite3* assistant = nullptr;
  std::optional<std::filesystem::path> data_dir;
  LibraryId library_id{};
  std::string version;
};

// The open stores of one backup, restore or estimate; dropping it closes every connection.
struct BackupStores {
  std::filesystem::path data_dir;
  data_lock::Connection history, archive, prompts, tasks, assistant;
  LibraryId library_id{};
  ExportSources sources(std::string version) const;
};

inline constexpr const char* kTasksFile = "voxmere-tasks.sqlite";
inline constexpr const char* kAssistantFile = "voxmere-assistant.sqlite";
inline constexpr const char* kLibraryIdFile = "library-id";

// Opens every store through its own opener. For a backup or an estimate (restore false) a prompt, task or
// assistant store whose file does not exist is left out; a restore creates them.
BackupStores open_backup_stores(const std::filesystem::path& data_dir, bool restore);
LibraryId library_id(const std::filesystem::path& data_dir);
Estimate estimate_between(const ExportSources& sources, const Marks& since, const Marks& upto);
Estimate estimate_all(const ExportSources& sources);

// Small store queries that never fail: a count that cannot be read is 0.
Marks current_marks(sqlite3* history, sqlite3* archive);
std::int64_t max_id(sqlite3* db, std::string_view table);
std::uint64_t count(sqlite3* db, std::string_view query);
std::uint64_t count_between(sqlite3* db, std::string_view query, std::int64_t since, std::int64_t upto);
struct AudioSum {
  bool read = false;
  std::uint64_t bytes = 0;
};
AudioSum audio_bytes_of(sqlite3* db, std::int64_t since, std::int64_t upto);
// Database with the store error's text.
BackupError db(const std::exception& error);
BackupError db(sqlite3* connection);

// ---- Store records ----

// Lenient column readers: a value of an unexpected type is converted or absent, never an error.
std::optional<std::string> lenient_text(sqlite3_stmt* row, int column);
std::optional<double> lenient_real(sqlite3_stmt* row, int column);
std::optional<std::int64_t> lenient_int(sqlite3_stmt* row, int column);
std::optional<Bytes> lenient_blob(sqlite3_stmt* row);
// A real as its shortest decimal text without exponent ("12", "0.0000001"), "NaN", "inf", "-inf".
std::string real_text(double value);

// One batch of rows above `last` and not above `upto`, in id (rowid) order.
std::vector<HistoryRow> history_batch(sqlite3* db, std::int64_t last, std::int64_t upto);
std::vector<std::pair<std::int64_t, ArchiveRow>> archive_batch(sqlite3* db, std::int64_t last, std::int64_t upto);
std::vector<NoteRow> notes_batch(sqlite3* db, std::int64_t last, std::int64_t upto);
// The recording of one row, or nothing; "History" by id, "Archive" by rowid, "Notes" by id.
std::optional<Bytes> recording_of(sqlite3* db, std::string_view query, std::int64_t id);
inline constexpr const char* kHistoryAudioSql = "SELECT audio FROM History WHERE id = ?1";
inline constexpr const char* kArchiveAudioSql = "SELECT audio FROM History WHERE rowid = ?1";
inline constexpr const char* kNoteAudioSql = "SELECT audio FROM Notes WHERE id = ?1";

std::vector<prompts::Prompt> personal_prompts(sqlite3* db);
// A missing file is an empty list; a file that exists but cannot be read or is not a list fails with Database
// (a restore must not write over it; a backup goes on without the list).
std::vector<SnippetRow> read_snippets(const std::filesystem::path& data_dir);
std::vector<std::string> read_vocabulary(const std::filesystem::path& data_dir);
// A picture whose bytes are a PNG, JPEG or WebP under exactly the name its content gives; nothing otherwise.
std::optional<Bytes> picture_for(const std::filesystem::path& data_dir, const std::string& name);

TaskStore read_task_store(sqlite3* db);
TaskStore read_task_store_in(sqlite3* db);

// ---- Export ----

using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct Exported {
  Counts counts;
  Marks upto;
  std::vector<std::string> notices;  // a list left out because its file could not be read, one sentence each
  std::uint64_t carried = 0;         // the fingerprint of the history rows, archive rows and notes written
};

// What the files of a set carry of the rows with marks, as one number: the sum (modulo 2^64) of a hash of every
// carried history row, archive row and note, each as its record reads without its recording. An update adds the
// hashes of the rows it writes; an edit, a scrub or a deletion of a row an earlier file carries changes the sum,
// which is how a run sees that an update would leave the old text or the scrubbed words in the set.
std::uint64_t row_fingerprint(std::uint8_t kind, const vx::ordered_json& record);
// The same sum over the live rows of the stores now, from the first row up to the marks.
std::uint64_t carried_fingerprint(const ExportSources& sources, const Marks& upto);

Exported export_set(backup_crypto::BackupWriter& writer, const ExportSources& sources,
                    const std::optional<Marks>& since, std::uint32_t seq, bool includes_audio,
                    const std::atomic<std::uint8_t>& cancel, const ProgressFn& progress);

}  // namespace backup_data
