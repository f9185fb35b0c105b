// The JSON payloads of the record stream: writers in key order, strict readers, and the tally rules.
#include <array>
#include <cstring>

#include "backup/backup_data.hpp"
#include "backup/backup_data_json.hpp"
#include "common/utf8.hpp"

namespace backup_data {
namespace {

using namespace json_in;
using vx::or_null;
using vx::ordered_json;

// The sixteen counters by key, in their written order.
struct CounterKey {
  // The key as it stands in the JSON, which both the manifest and the trailer use.
  const char* key;
  std::uint64_t Counts::*member;
};
// counts_json and counts_from both walk this table, so a counter added here is written and read
// alike. The size must grow with it: too many lines do not compile, while too few leave an entry
// with a null key.
constexpr std::array<CounterKey, 16> kCounterKeys{{
    {"history", &Counts::history},
    {"historyAudio", &Counts::history_audio},
    {"archive", &Counts::archive},
    {"archiveAudio", &Counts::archive_audio},
    {"notes", &Counts::notes},
    {"notesAudio", &Counts::notes_audio},
    {"audioBytes", &Counts::audio_bytes},
    {"prompts", &Counts::prompts},
    {"snippets", &Counts::snippets},
    {"vocabulary", &Counts::vocabulary},
    {"images", &Counts::images},
    {"tasks", &Counts::tasks},
    {"taskCategories", &Counts::task_categories},
    {"goals", &Counts::goals},
    {"reminders", &Counts::reminders},
    {"conversations", &Counts::conversations},
}};

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One payload read as a record object through the shared strict reader; any mismatch is Damaged.
template <typename Read>
auto record_of(std::span<const std::uint8_t> payload, const char* name, Read read) {
  // Parsing and field reading share one guard, so broken JSON and a wrong field both end as
  // Damaged. Readers that call bad() themselves, such as u32 and counts_from, throw a BackupError,
  // which passes through unchanged. The parsed value lives only inside this lambda, so read must
  // return a result that does not point into it.
  return damaged_unless([&] {
    const vx::json value = json_read::parse_strict(as_text(payload));
    return read(json_read::Object(value, name));
  });
}

// The values are given by position, so their order must follow the members of the struct. Two
// neighbours of the same type could be swapped without a word from the compiler. The same holds
// for the other row readers that return a braced list.
TaskRepeatRow repeat_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskRepeatRow");
  return {o.integer("id"),           o.text("kind"),       o.integer("every"), o.opt_text("byDay"),
          o.opt_integer("monthDay"), o.opt_integer("nth"), o.text("anchor"),   o.opt_text("untilDate")};
}
TaskReminderRow reminder_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskReminderRow");
  // The times are taken as text and not parsed, so a value that is not a time passes this reader.
  // Only the type and the presence of each field are checked.
  return {o.integer("id"),
          o.opt_integer("offsetMin"),
          o.text("fireAt"),
          o.opt_text("firedAt"),
          o.opt_text("acknowledgedAt"),
          o.opt_integer("snoozeOf"),
          o.text("createdAt"),
          o.opt_text("base")};
}
TaskEventRow event_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskEventRow");
  return {o.text("at"),          o.text("kind"), o.opt_text("field"), o.opt_text("fromValue"),
          o.opt_text("toValue"), o.text("actor")};
}
TaskCompletionRow completion_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskCompletionRow");
  return {o.text("note"), o.boolean("said"), o.text("createdAt")};
}
TaskAttachmentRow attachment_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskAttachmentRow");
  return {o.text("kind"), o.text("name"), o.text("storedPath"), o.integer("size"), o.text("createdAt")};
}
TaskGoalRow goal_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskGoalRow");
  return {o.text("kind"), o.integer("target"), o.boolean("active"), o.text("updatedAt")};
}
TaskPlanRow plan_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskPlanRow");
  // The three top entries may each be missing, but both halves of the if-then pair must be there
  // as text, even when they are empty.
  return {o.text("kind"),       o.text("startsOn"),   o.opt_text("top1"),  o.opt_text("top2"), o.opt_text("top3"),
          o.text("ifthenWhen"), o.text("ifthenThen"), o.text("createdAt"), o.text("updatedAt")};
}
TaskProfileRow profile_from(const vx::json& v) {
  const json_read::Object o(v, "struct TaskProfileRow");
  return {o.text("key"), o.text("value")};
}

// A task that does not repeat still gets the key, with null as its value.
ordered_json repeat_json(const std::optional<TaskRepeatRow>& repeat) {
  return repeat ? to_json(*repeat) : ordered_json(nullptr);
}

template <typename T, typename Write>
ordered_json array_of(const std::vector<T>& rows, Write write) {
  // Starting from an explicit array makes an empty list come out as [], where a default value
  // would come out as null.
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back(write(row));
  return out;
}

}  // namespace


// ---- counts, marks, manifest ----

ordered_json counts_json(const Counts& counts) {
  ordered_json out = ordered_json::object();
  // The order of the table is the order of the keys, so equal counts always give the same text.
  for (const auto& [key, member] : kCounterKeys) out[key] = counts.*member;
  return out;
}

Counts counts_from(const vx::json& value) {
  Counts counts;
  const auto& o = object(value);
  // A counter that is absent keeps its default, and keys the table does not know are passed over.
  // One that is present must be a whole number of zero or more: "notes": -1 is Damaged.
  for (const auto& [key, member] : kCounterKeys)
    if (auto found = find(o, key)) counts.*member = unsigned_integer(*found);
  return counts;
}

ordered_json marks_json(const Marks& marks) {
  return {{"historyId", marks.history_id}, {"archiveRowid", marks.archive_rowid}, {"notesId", marks.notes_id}};
}

// A mark that is absent keeps its default; one that is present must be an integer.
Marks marks_from(const vx::json& value) {
  const auto& o = object(value);
  Marks marks;
  if (auto f = find(o, "historyId")) marks.history_id = integer(*f);
  if (auto f = find(o, "archiveRowid")) marks.archive_rowid = integer(*f);
  if (auto f = find(o, "notesId")) marks.notes_id = integer(*f);
  return marks;
}

ordered_json manifest_json(const Manifest& m) {
  // Each inner pair starts with a string, which is what makes the JSON library build an object
  // from the outer list and not an array.
  return {{"format", m.format},
          {"kind", m.kind},
          {"createdUnix", m.created_unix},
          {"appVersion", m.app_version},
          {"libraryId", m.library_id},
          {"includesAudio", m.includes_audio},
          {"approx", counts_json(m.approx)},
          {"seq", m.seq},
          {"since", m.since ? marks_json(*m.since) : ordered_json(nullptr)},
          {"upto", m.upto ? marks_json(*m.upto) : ordered_json(nullptr)}};
}

// Adds one row to the counters of its table. With "archive", a recording and 2048 bytes, archive
// and archive_audio each grow by 1 and audio_bytes by 2048.
void bump(Counts& counts, std::string_view table, bool with_recording, std::uint64_t recording_bytes) {
  // Notes are the starting choice, so every table name other than history and archive is counted
  // as a note.
  std::uint64_t Counts::*rows = &Counts::notes;
  std::uint64_t Counts::*audio = &Counts::notes_audio;
  // The comma joins both assignments under the one condition; a semicolon in its place would make
  // the second unconditional.
  if (table == "history") rows = &Counts::history, audio = &Counts::history_audio;
  if (table == "archive") rows = &Counts::archive, audio = &Counts::archive_audio;
  counts.*rows += 1;
  // Without a recording the byte count passed in is ignored.
  if (with_recording) {
    counts.*audio += 1;
    counts.audio_bytes += recording_bytes;
  }
}

// A record raises exactly one of the two counters, so reminders are not part of tasks. White space
// around the kind does not matter, so " reminder " is a reminder, but case does: "Reminder" and a
// missing kind both count as a task.
void count_task_record(Counts& counts, const std::optional<std::string>& kind) {
  if (kind && utf8::trim_white_space(*kind) == "reminder")
    counts.reminders += 1;
  else
    counts.tasks += 1;
}

// ---- row writers ----

ordered_json to_json(const HistoryRow& r) {
  // Missing values are written as null and not dropped, so every row has the same keys in the same
  // order. row_fingerprint hashes this text, so renaming, adding or moving a key changes the
  // fingerprint of rows that have not changed. The archive and note writers are bound in the same
  // way.
  return {{"id", r.id},
          {"timestamp", r.timestamp},
          {"asrText", or_null(r.asr_text)},
          {"formattedText", or_null(r.formatted_text)},
          {"app", or_null(r.app)},
          {"numWords", or_null(r.num_words)},
          {"duration", or_null(r.duration)},
          {"importedFrom", or_null(r.imported_from)},
          {"hasAudio", r.has_audio}};
}

// The store's rowid is not part of the payload; entityId is what names the row, and it is also
// what the tag of its recording is built from.
ordered_json to_json(const ArchiveRow& r) {
  return {{"entityId", r.entity_id},
          {"timestamp", r.timestamp},
          {"asrText", or_null(r.asr_text)},
          {"formattedText", or_null(r.formatted_text)},
          {"editedText", or_null(r.edited_text)},
          {"app", or_null(r.app)},
          {"numWords", or_null(r.num_words)},
          {"duration", or_null(r.duration)},
          {"sourceApp", or_null(r.source_app)},
          {"sourceRowId", or_null(r.source_row_id)},
          {"hasAudio", r.has_audio}};
}

ordered_json to_json(const NoteRow& r) {
  // Only the title may be null; a note without text has an empty body.
  return {{"id", r.id},       {"createdAt", r.created_at}, {"updatedAt", r.updated_at},
          {"title", or_null(r.title)}, {"body", r.body},   {"hasAudio", r.has_audio}};
}

// Snippets are written in the object form, while snippet_from also accepts a pair.
ordered_json to_json(const SnippetRow& r) { return {{"trigger", r.trigger}, {"expansion", r.expansion}}; }

// The numeric id goes along because tasks refer to their category by it, through categoryId.
ordered_json to_json(const TaskCategoryRow& r) {
  return {{"id", r.id}, {"name", r.name}, {"colour", r.colour}, {"sort", r.sort}};
}

ordered_json to_json(const TaskRepeatRow& r) {
  return {{"id", r.id},
          {"kind", r.kind},
          {"every", r.every},
          {"byDay", or_null(r.by_day)},
          {"monthDay", or_null(r.month_day)},
          {"nth", or_null(r.nth)},
          {"anchor", r.anchor},
          {"untilDate", or_null(r.until_date)}};
}

// One record holds the whole task: its repeat rule, reminders, events, completions and attachments
// are nested in it, so the reader needs no other record to put them back. The parent and the goal
// are only named by uid.
ordered_json to_json(const TaskRow& t) {
  ordered_json out = ordered_json::object();
  out["id"] = t.id;
  out["uid"] = t.uid;
  out["parentUid"] = or_null(t.parent_uid);
  out["title"] = t.title;
  out["notes"] = t.notes;
  out["status"] = t.status;
  out["priority"] = or_null(t.priority);
  out["categoryId"] = or_null(t.category_id);
  out["starred"] = t.starred;
  out["evening"] = t.evening;
  out["dueDate"] = or_null(t.due_date);
  out["dueTime"] = or_null(t.due_time);
  out["timeboxStart"] = or_null(t.timebox_start);
  out["timeboxMin"] = or_null(t.timebox_min);
  out["repeat"] = repeat_json(t.repeat);
  out["source"] = t.source;
  out["sourceText"] = t.source_text;
  out["sort"] = t.sort;
  out["createdAt"] = t.created_at;
  out["updatedAt"] = t.updated_at;
  out["doneAt"] = or_null(t.done_at);
  out["removedAt"] = or_null(t.removed_at);
  out["follower"] = or_null(t.follower);
  out["goalUid"] = or_null(t.goal_uid);
  out["goalScope"] = or_null(t.goal_scope);
  out["began"] = or_null(t.began);
  out["deadlineDate"] = or_null(t.deadline_date);
  out["deadlineTime"] = or_null(t.deadline_time);
  out["endCheckin"] = or_null(t.end_checkin);
  out["kind"] = or_null(t.kind);
  // This is written as a plain flag, though the reader also takes a task without it.
  out["paused"] = t.paused;
  // The list is written even when it is empty, as are the three after it.
  out["reminders"] = array_of(t.reminders, [](const TaskReminderRow& r) {
    return ordered_json{{"id", r.id},
                        {"offsetMin", or_null(r.offset_min)},
                        {"fireAt", r.fire_at},
                        {"firedAt", or_null(r.fired_at)},
                        {"acknowledgedAt", or_null(r.acknowledged_at)},
                        {"snoozeOf", or_null(r.snooze_of)},
                        {"createdAt", r.created_at},
                        {"base", or_null(r.base)}};
  });
  out["events"] = array_of(t.events, [](const TaskEventRow& e) {
    return ordered_json{{"at", e.at},
                        {"kind", e.kind},
                        {"field", or_null(e.field)},
                        {"fromValue", or_null(e.from_value)},
                        {"toValue", or_null(e.to_value)},
                        {"actor", e.actor}};
  });
  out["completions"] = array_of(t.completions, [](const TaskCompletionRow& c) {
    return ordered_json{{"note", c.note}, {"said", c.said}, {"createdAt", c.created_at}};
  });
  // Only the description of a file is written, with its stored path and size; its content is not
  // in this record.
  out["attachments"] = array_of(t.attachments, [](const TaskAttachmentRow& a) {
    return ordered_json{{"kind", a.kind},
                        {"name", a.name},
                        {"storedPath", a.stored_path},
                        {"size", a.size},
                        {"createdAt", a.created_at}};
  });
  return out;
}

// All planning rows travel in one object with three lists. task_store writes it only when there is
// something in it.
ordered_json to_json(const TaskPlanning& p) {
  ordered_json out = ordered_json::object();
  out["goals"] = array_of(p.goals, [](const TaskGoalRow& g) {
    return ordered_json{{"kind", g.kind}, {"target", g.target}, {"active", g.active}, {"updatedAt", g.updated_at}};
  });
  out["plans"] = array_of(p.plans, [](const TaskPlanRow& r) {
    return ordered_json{{"kind", r.kind},
                        {"startsOn", r.starts_on},
                        {"top1", or_null(r.top1)},
                        {"top2", or_null(r.top2)},
                        {"top3", or_null(r.top3)},
                        {"ifthenWhen", r.ifthen_when},
                        {"ifthenThen", r.ifthen_then},
                        {"createdAt", r.created_at},
                        {"updatedAt", r.updated_at}};
  });
  out["profile"] = array_of(p.profile, [](const TaskProfileRow& r) {
    return ordered_json{{"key", r.key}, {"value", r.value}};
  });
  return out;
}

// Goal tags are known by uid and not by a number, which is why goal_tag_problem checks the uid
// before one is written.
ordered_json to_json(const TaskGoalTagRow& r) {
  return {{"uid", r.uid},
          {"name", r.name},
          {"colour", r.colour},
          {"finishBy", or_null(r.finish_by)},
          {"note", or_null(r.note)},
          {"status", r.status},
          {"createdAt", r.created_at},
          {"updatedAt", r.updated_at},
          {"finishedAt", or_null(r.finished_at)}};
}

// ---- readers ----

template <>
Manifest parse<Manifest>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct Manifest", [](const json_read::Object& o) -> Manifest {
    Manifest m;
    // Only the type and the 32-bit range are checked here; which format numbers are acceptable is
    // not decided by this reader.
    m.format = u32(o.require("format"));
    m.kind = o.text("kind");
    m.created_unix = o.integer("createdUnix");
    m.app_version = o.text("appVersion");
    m.library_id = o.text("libraryId");
    m.includes_audio = o.boolean("includesAudio");
    // This goes through counts_from, so an approximate counter that is absent does not refuse the
    // manifest, but approx itself must be there.
    m.approx = counts_from(o.require("approx"));
    // A manifest without seq keeps the default; a seq that is present must fit 32 bits.
    if (auto f = o.find("seq")) m.seq = u32(*f);
    // manifest_json writes null for the since of a base, so both sets of marks are read as
    // optional.
    m.since = o.optional("since", marks_from);
    m.upto = o.optional("upto", marks_from);
    return m;
  });
}

template <>
Trailer parse<Trailer>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct Trailer", [](const json_read::Object& o) -> Trailer {
    // The counts and the hash are only read here; comparing them with the records is left to the
    // caller.
    return {counts_from(o.require("counts")), o.text("sha256")};
  });
}

template <>
HistoryRow parse<HistoryRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct HistoryRow", [](const json_read::Object& o) -> HistoryRow {
    // The values fill the struct by position and must stay in the order of its members. The text
    // fields in a row would swap unnoticed.
    return {o.integer("id"),      o.text("timestamp"),       o.opt_text("asrText"),  o.opt_text("formattedText"),
            o.opt_text("app"),    o.opt_integer("numWords"), o.opt_real("duration"), o.opt_text("importedFrom"),
            o.boolean("hasAudio")};
  });
}

template <>
ArchiveRow parse<ArchiveRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct ArchiveRow", [](const json_read::Object& o) -> ArchiveRow {
    // Five optional texts stand close together here, so a member moved in the struct has to be
    // moved in this list too.
    return {o.text("entityId"),       o.text("timestamp"),       o.opt_text("asrText"),     o.opt_text("formattedText"),
            o.opt_text("editedText"), o.opt_text("app"),         o.opt_integer("numWords"), o.opt_real("duration"),
            o.opt_text("sourceApp"),  o.opt_text("sourceRowId"), o.boolean("hasAudio")};
  });
}

template <>
NoteRow parse<NoteRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct NoteRow", [](const json_read::Object& o) -> NoteRow {
    return {o.integer("id"),     o.text("createdAt"), o.text("updatedAt"),
            o.opt_text("title"), o.text("body"),      o.boolean("hasAudio")};
  });
}

template <>
prompts::Prompt parse<prompts::Prompt>(std::span<const std::uint8_t> payload) {
  // Prompts have a reader of their own, which may fail with other exceptions than the shared one.
  // Every standard exception is therefore turned into Damaged, and its message is dropped.
  try {
    return prompts::prompt_from_text(as_text(payload));
  } catch (const std::exception&) {
    bad();
  }
}

// Takes a snippet in either of two forms: the pair ["brb", "be right back"] or an object with
// trigger and expansion. Both give the same row.
SnippetRow snippet_from(const vx::json& value) {
  if (value.is_array()) {
    // A pair has exactly two elements; checking this first keeps the two index reads below inside
    // the array.
    if (value.size() != 2) bad();
    return {text(value[0]), text(value[1])};
  }
  return damaged_unless([&] {
    const json_read::Object o(value, "struct SnippetRow");
    return SnippetRow{o.text("trigger"), o.text("expansion")};
  });
}

template <>
std::vector<SnippetRow> parse<std::vector<SnippetRow>>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  std::vector<SnippetRow> rows;
  // One bad element refuses the whole record, so a list is never taken in half.
  for (const auto& element : array(value)) rows.push_back(snippet_from(element));
  return rows;
}

template <>
std::vector<std::string> parse<std::vector<std::string>>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  std::vector<std::string> terms;
  // Every term must be a JSON string; an empty array gives an empty list and is no error.
  for (const auto& element : array(value)) terms.push_back(text(element));
  return terms;
}

template <>
TaskCategoryRow parse<TaskCategoryRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct TaskCategoryRow", [](const json_read::Object& o) -> TaskCategoryRow {
    return {o.integer("id"), o.text("name"), o.text("colour"), o.integer("sort")};
  });
}

template <>
TaskRow parse<TaskRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct TaskRow", [](const json_read::Object& o) -> TaskRow {
    // The members are set by name, so their order in the struct does not matter here, unlike in
    // the shorter readers. A new member needs a line both here and in to_json, or it is lost
    // between backup and restore.
    TaskRow t;
    t.id = o.integer("id");
    t.uid = o.text("uid");
    t.parent_uid = o.opt_text("parentUid");
    t.title = o.text("title");
    t.notes = o.text("notes");
    t.status = o.text("status");
    t.priority = o.opt_text("priority");
    t.category_id = o.opt_integer("categoryId");
    t.starred = o.boolean("starred");
    t.evening = o.boolean("evening");
    t.due_date = o.opt_text("dueDate");
    t.due_time = o.opt_text("dueTime");
    t.timebox_start = o.opt_text("timeboxStart");
    t.timebox_min = o.opt_integer("timeboxMin");
    // A null from repeat_json comes back as no repeat rule.
    t.repeat = o.optional("repeat", repeat_from);
    t.source = o.text("source");
    t.source_text = o.text("sourceText");
    t.sort = o.integer("sort");
    t.created_at = o.text("createdAt");
    t.updated_at = o.text("updatedAt");
    t.done_at = o.opt_text("doneAt");
    t.removed_at = o.opt_text("removedAt");
    t.follower = o.opt_text("follower");
    t.goal_uid = o.opt_text("goalUid");
    t.goal_scope = o.opt_text("goalScope");
    t.began = o.opt_text("began");
    t.deadline_date = o.opt_text("deadlineDate");
    t.deadline_time = o.opt_text("deadlineTime");
    t.end_checkin = o.opt_boolean("endCheckin");
    t.kind = o.opt_text("kind");
    // A task record without this key is read as not paused, and so is not refused.
    t.paused = o.opt_boolean("paused").value_or(false);
    t.reminders = o.list("reminders", reminder_from, true);
    t.events = o.list("events", event_from, true);
    t.completions = o.list("completions", completion_from, true);
    t.attachments = o.list("attachments", attachment_from, true);
    return t;
  });
}

template <>
TaskPlanning parse<TaskPlanning>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct TaskPlanning", [](const json_read::Object& o) -> TaskPlanning {
    // The three lists fill the struct by position: goals, plans, profile.
    return {o.list("goals", goal_from, true), o.list("plans", plan_from, true), o.list("profile", profile_from, true)};
  });
}

template <>
TaskGoalTagRow parse<TaskGoalTagRow>(std::span<const std::uint8_t> payload) {
  return record_of(payload, "struct TaskGoalTagRow", [](const json_read::Object& o) -> TaskGoalTagRow {
    // This reader checks types only. The rules on uid, name and status are in goal_tag_problem,
    // which has to be asked separately.
    return {o.text("uid"),    o.text("name"),      o.text("colour"),    o.opt_text("finishBy"),  o.opt_text("note"),
            o.text("status"), o.text("createdAt"), o.text("updatedAt"), o.opt_text("finishedAt")};
  });
}

template <>
assistant_store::ConversationRecord parse<assistant_store::ConversationRecord>(std::span<const std::uint8_t> payload) {
  // The assistant's store knows its own record form and does the reading; a strict reader's error
  // from it becomes Damaged here.
  return damaged_unless([&] { return assistant_store::conversation_record(as_text(payload)); });
}

template <>
std::vector<assistant_store::ProfileEntry> parse<std::vector<assistant_store::ProfileEntry>>(
    std::span<const std::uint8_t> payload) {
  return damaged_unless([&] { return assistant_store::profile_record(as_text(payload)); });
}

// ---- small checks ----

Tagged split_audio(std::span<const std::uint8_t> payload) {
  // Both length bytes must be there before they are read.
  if (payload.size() < 2) bad();
  // The high byte comes first, the reverse of tag_prefix. The payload 00 04 "h:42" followed by
  // sound gives length 4, the tag "h:42" and a recording that starts at byte 6.
  const std::size_t length = (std::size_t(payload[0]) << 8) | payload[1];
  // The stated length must lie inside the payload. A tag that ends exactly at the end is allowed
  // and leaves zero bytes of recording.
  if (2 + length > payload.size()) bad();
  std::string tag(reinterpret_cast<const char*>(payload.data() + 2), length);
  // The tag comes from raw bytes and not from checked JSON, so it must be proved valid UTF-8 here.
  if (utf8::first_invalid(tag)) bad();
  return {std::move(tag), payload.subspan(2 + length)};
}

// Accepts 1 to 64 characters out of ASCII letters, digits, hyphen and underscore. An accented
// letter is refused, since its UTF-8 bytes lie outside these ranges.
bool valid_uid(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// Gives the first rule the tag breaks, or nothing when it keeps them all. The export logs the text
// and leaves such a tag out.
std::optional<std::string> goal_tag_problem(const TaskGoalTagRow& row) {
  if (!valid_uid(row.uid)) return "the uid is not well formed";
  // Length is counted in characters after trimming: 80 letters with a space on each side pass, and
  // a name of spaces only counts as empty.
  const auto name = utf8::length(utf8::trim_white_space(row.name));
  if (name < 1 || name > 80) return "the name is empty or longer than 80 characters";
  // A finished goal must have its finishing date, and an active or paused one must have none.
  // "done" without a date fails, "active" with one fails, and so does any other status.
  const bool done_ok = row.status == "done" && row.finished_at.has_value();
  const bool open_ok = (row.status == "active" || row.status == "paused") && !row.finished_at.has_value();
  if (!done_ok && !open_ok) return "the status and the finishing date do not agree";
  return std::nullopt;
}

}  // namespace backup_data
