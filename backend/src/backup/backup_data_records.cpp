// The JSON payloads of the record stream: writers in key order, strict readers, and the tally rules.
#include <array>
#include <cstring>
#include <set>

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
  const char* key;
  std::uint64_t Counts::*member;
};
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

std::optional<Marks> opt_marks(const vx::json& o, const char* key) {
  auto found = find(o, key);
  if (!found || found->is_null()) return std::nullopt;
  return marks_from(*found);
}

TaskRepeatRow repeat_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_int(o, "id"),          req_text(o, "kind"), req_int(o, "every"), opt_text(o, "byDay"),
          opt_int(o, "monthDay"),    opt_int(o, "nth"),   req_text(o, "anchor"), opt_text(o, "untilDate")};
}
TaskReminderRow reminder_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_int(o, "id"),          opt_int(o, "offsetMin"),      req_text(o, "fireAt"),
          opt_text(o, "firedAt"),    opt_text(o, "acknowledgedAt"), opt_int(o, "snoozeOf"),
          req_text(o, "createdAt"), opt_text(o, "base")};
}
TaskEventRow event_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "at"),        req_text(o, "kind"),   opt_text(o, "field"),
          opt_text(o, "fromValue"), opt_text(o, "toValue"), req_text(o, "actor")};
}
TaskCompletionRow completion_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "note"), req_bool(o, "said"), req_text(o, "createdAt")};
}
TaskAttachmentRow attachment_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "kind"), req_text(o, "name"), req_text(o, "storedPath"), req_int(o, "size"),
          req_text(o, "createdAt")};
}
TaskGoalRow goal_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "kind"), req_int(o, "target"), req_bool(o, "active"), req_text(o, "updatedAt")};
}
TaskPlanRow plan_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "kind"),       req_text(o, "startsOn"),   opt_text(o, "top1"),
          opt_text(o, "top2"),       opt_text(o, "top3"),       req_text(o, "ifthenWhen"),
          req_text(o, "ifthenThen"), req_text(o, "createdAt"), req_text(o, "updatedAt")};
}
TaskProfileRow profile_from(const vx::json& v) {
  const auto& o = object(v);
  return {req_text(o, "key"), req_text(o, "value")};
}

ordered_json repeat_json(const std::optional<TaskRepeatRow>& repeat) {
  return repeat ? to_json(*repeat) : ordered_json(nullptr);
}

template <typename T, typename Write>
ordered_json array_of(const std::vector<T>& rows, Write write) {
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back(write(row));
  return out;
}

}  // namespace

namespace json_in {
vx::json parse_payload(std::span<const std::uint8_t> payload) {
  // The parser's own events show a key given twice, which the parsed value can no longer show. (To move onto
  // the shared strict parse of common/json_read once every branch has it.)
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto watch = [&](int, vx::json::parse_event_t event, vx::json& parsed) {
    switch (event) {
      case vx::json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case vx::json::parse_event_t::object_end: open_objects.pop_back(); break;
      case vx::json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      default: break;
    }
    return true;
  };
  vx::json value;
  try {
    value = vx::json::parse(as_text(payload), watch);
  } catch (const std::exception&) {
    bad();
  }
  if (repeated) bad();
  return value;
}
}  // namespace json_in

// ---- counts, marks, manifest ----

ordered_json counts_json(const Counts& counts) {
  ordered_json out = ordered_json::object();
  for (const auto& [key, member] : kCounterKeys) out[key] = counts.*member;
  return out;
}

Counts counts_from(const vx::json& value) {
  Counts counts;
  const auto& o = object(value);
  for (const auto& [key, member] : kCounterKeys)
    if (auto found = find(o, key)) counts.*member = unsigned_integer(*found);
  return counts;
}

ordered_json marks_json(const Marks& marks) {
  return {{"historyId", marks.history_id}, {"archiveRowid", marks.archive_rowid}, {"notesId", marks.notes_id}};
}

Marks marks_from(const vx::json& value) {
  const auto& o = object(value);
  Marks marks;
  if (auto f = find(o, "historyId")) marks.history_id = integer(*f);
  if (auto f = find(o, "archiveRowid")) marks.archive_rowid = integer(*f);
  if (auto f = find(o, "notesId")) marks.notes_id = integer(*f);
  return marks;
}

ordered_json manifest_json(const Manifest& m) {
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

void bump(Counts& counts, std::string_view table, bool with_recording, std::uint64_t recording_bytes) {
  std::uint64_t Counts::*rows = &Counts::notes;
  std::uint64_t Counts::*audio = &Counts::notes_audio;
  if (table == "history") rows = &Counts::history, audio = &Counts::history_audio;
  if (table == "archive") rows = &Counts::archive, audio = &Counts::archive_audio;
  counts.*rows += 1;
  if (with_recording) {
    counts.*audio += 1;
    counts.audio_bytes += recording_bytes;
  }
}

void count_task_record(Counts& counts, const std::optional<std::string>& kind) {
  if (kind && utf8::trim_white_space(*kind) == "reminder")
    counts.reminders += 1;
  else
    counts.tasks += 1;
}

// ---- row writers ----

ordered_json to_json(const HistoryRow& r) {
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
  return {{"id", r.id},       {"createdAt", r.created_at}, {"updatedAt", r.updated_at},
          {"title", or_null(r.title)}, {"body", r.body},   {"hasAudio", r.has_audio}};
}

ordered_json to_json(const SnippetRow& r) { return {{"trigger", r.trigger}, {"expansion", r.expansion}}; }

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
  out["paused"] = t.paused;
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
  out["attachments"] = array_of(t.attachments, [](const TaskAttachmentRow& a) {
    return ordered_json{{"kind", a.kind},
                        {"name", a.name},
                        {"storedPath", a.stored_path},
                        {"size", a.size},
                        {"createdAt", a.created_at}};
  });
  return out;
}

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
  auto value = parse_payload(payload);
  const auto& o = object(value);
  Manifest m;
  m.format = u32(require(o, "format"));
  m.kind = req_text(o, "kind");
  m.created_unix = req_int(o, "createdUnix");
  m.app_version = req_text(o, "appVersion");
  m.library_id = req_text(o, "libraryId");
  m.includes_audio = req_bool(o, "includesAudio");
  m.approx = counts_from(require(o, "approx"));
  if (auto f = find(o, "seq")) m.seq = u32(*f);
  m.since = opt_marks(o, "since");
  m.upto = opt_marks(o, "upto");
  return m;
}

template <>
Trailer parse<Trailer>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {counts_from(require(o, "counts")), req_text(o, "sha256")};
}

template <>
HistoryRow parse<HistoryRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {req_int(o, "id"),          req_text(o, "timestamp"), opt_text(o, "asrText"),
          opt_text(o, "formattedText"), opt_text(o, "app"),    opt_int(o, "numWords"),
          opt_real(o, "duration"),   opt_text(o, "importedFrom"), req_bool(o, "hasAudio")};
}

template <>
ArchiveRow parse<ArchiveRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {req_text(o, "entityId"),   req_text(o, "timestamp"),   opt_text(o, "asrText"),
          opt_text(o, "formattedText"), opt_text(o, "editedText"), opt_text(o, "app"),
          opt_int(o, "numWords"),    opt_real(o, "duration"),    opt_text(o, "sourceApp"),
          opt_text(o, "sourceRowId"), req_bool(o, "hasAudio")};
}

template <>
NoteRow parse<NoteRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {req_int(o, "id"),      req_text(o, "createdAt"), req_text(o, "updatedAt"),
          opt_text(o, "title"),  req_text(o, "body"),      req_bool(o, "hasAudio")};
}

template <>
prompts::Prompt parse<prompts::Prompt>(std::span<const std::uint8_t> payload) {
  try {
    return prompts::prompt_from_text(as_text(payload));
  } catch (const std::exception&) {
    bad();
  }
}

SnippetRow snippet_from(const vx::json& value) {
  if (value.is_array()) {
    if (value.size() != 2) bad();
    return {text(value[0]), text(value[1])};
  }
  const auto& o = object(value);
  return {req_text(o, "trigger"), req_text(o, "expansion")};
}

template <>
std::vector<SnippetRow> parse<std::vector<SnippetRow>>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  std::vector<SnippetRow> rows;
  for (const auto& element : array(value)) rows.push_back(snippet_from(element));
  return rows;
}

template <>
std::vector<std::string> parse<std::vector<std::string>>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  std::vector<std::string> terms;
  for (const auto& element : array(value)) terms.push_back(text(element));
  return terms;
}

template <>
TaskCategoryRow parse<TaskCategoryRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {req_int(o, "id"), req_text(o, "name"), req_text(o, "colour"), req_int(o, "sort")};
}

template <>
TaskRow parse<TaskRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  TaskRow t;
  t.id = req_int(o, "id");
  t.uid = req_text(o, "uid");
  t.parent_uid = opt_text(o, "parentUid");
  t.title = req_text(o, "title");
  t.notes = req_text(o, "notes");
  t.status = req_text(o, "status");
  t.priority = opt_text(o, "priority");
  t.category_id = opt_int(o, "categoryId");
  t.starred = req_bool(o, "starred");
  t.evening = req_bool(o, "evening");
  t.due_date = opt_text(o, "dueDate");
  t.due_time = opt_text(o, "dueTime");
  t.timebox_start = opt_text(o, "timeboxStart");
  t.timebox_min = opt_int(o, "timeboxMin");
  t.repeat = optional(o, "repeat", repeat_from);
  t.source = req_text(o, "source");
  t.source_text = req_text(o, "sourceText");
  t.sort = req_int(o, "sort");
  t.created_at = req_text(o, "createdAt");
  t.updated_at = req_text(o, "updatedAt");
  t.done_at = opt_text(o, "doneAt");
  t.removed_at = opt_text(o, "removedAt");
  t.follower = opt_text(o, "follower");
  t.goal_uid = opt_text(o, "goalUid");
  t.goal_scope = opt_text(o, "goalScope");
  t.began = opt_text(o, "began");
  t.deadline_date = opt_text(o, "deadlineDate");
  t.deadline_time = opt_text(o, "deadlineTime");
  t.end_checkin = opt_bool(o, "endCheckin");
  t.kind = opt_text(o, "kind");
  t.paused = opt_bool(o, "paused").value_or(false);
  t.reminders = list(o, "reminders", reminder_from);
  t.events = list(o, "events", event_from);
  t.completions = list(o, "completions", completion_from);
  t.attachments = list(o, "attachments", attachment_from);
  return t;
}

template <>
TaskPlanning parse<TaskPlanning>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {list(o, "goals", goal_from), list(o, "plans", plan_from), list(o, "profile", profile_from)};
}

template <>
TaskGoalTagRow parse<TaskGoalTagRow>(std::span<const std::uint8_t> payload) {
  auto value = parse_payload(payload);
  const auto& o = object(value);
  return {req_text(o, "uid"),      req_text(o, "name"),      req_text(o, "colour"),
          opt_text(o, "finishBy"), opt_text(o, "note"),      req_text(o, "status"),
          req_text(o, "createdAt"), req_text(o, "updatedAt"), opt_text(o, "finishedAt")};
}

// ---- small checks ----

Tagged split_audio(std::span<const std::uint8_t> payload) {
  if (payload.size() < 2) bad();
  const std::size_t length = (std::size_t(payload[0]) << 8) | payload[1];
  if (2 + length > payload.size()) bad();
  std::string tag(reinterpret_cast<const char*>(payload.data() + 2), length);
  if (utf8::first_invalid(tag)) bad();
  return {std::move(tag), payload.subspan(2 + length)};
}

bool valid_uid(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::optional<std::string> goal_tag_problem(const TaskGoalTagRow& row) {
  if (!valid_uid(row.uid)) return "the uid is not well formed";
  const auto name = utf8::length(utf8::trim_white_space(row.name));
  if (name < 1 || name > 80) return "the name is empty or longer than 80 characters";
  const bool done_ok = row.status == "done" && row.finished_at.has_value();
  const bool open_ok = (row.status == "active" || row.status == "paused") && !row.finished_at.has_value();
  if (!done_ok && !open_ok) return "the status and the finishing date do not agree";
  return std::nullopt;
}

}  // namespace backup_data
