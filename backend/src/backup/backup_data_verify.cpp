// Reading a backup's records back: every record parses into its type, the records stand in a legal arrangement
// (the manifest first, each recording right after its row, one planning record and one profile at most), uids
// are well formed and unique, every picture is what its name says, each kind is allowed by the file's format,
// and the items read add up to the trailer's counts. Verification and the restore share this one reading; they
// differ only in what their sink keeps.
#include <set>

#include "backup/backup_data.hpp"
#include "backup/backup_data_json.hpp"
#include "common/failure.hpp"
#include "library/prompts_pictures.hpp"

namespace backup_data {
namespace {

using json_in::bad;

// The row whose recording record is announced and not yet read.
using Pending = std::variant<std::monostate, HistoryRow, ArchiveRow, NoteRow>;

std::string tag_of(const Pending& row) {
  if (auto h = std::get_if<HistoryRow>(&row)) return "h:" + std::to_string(h->id);
  if (auto a = std::get_if<ArchiveRow>(&row)) return "a:" + a->entity_id;
  return "n:" + std::to_string(std::get<NoteRow>(row).id);
}

std::uint8_t kind_of(const Pending& row) {
  if (std::holds_alternative<HistoryRow>(row)) return kHistoryRow;
  if (std::holds_alternative<ArchiveRow>(row)) return kArchiveRow;
  return kNote;
}

class Reading {
 public:
  Reading(RecordReader& records, const ItemSink& sink) : records_(records), sink_(sink) {}

  Verified run() {
    manifest_ = first_manifest(records_);
    while (auto record = records_.next()) take(*record);
    if (!std::holds_alternative<std::monostate>(pending_)) bad();
    if (!records_.trailer()) throw BackupError::truncated();
    if (records_.trailer()->counts != counts_) bad();
    return {manifest_, counts_};
  }

 private:
  void deliver(Pending row, std::optional<Bytes> recording) {
    const bool with = recording.has_value();
    const std::uint64_t size = with ? recording->size() : 0;
    if (auto h = std::get_if<HistoryRow>(&row)) {
      bump(counts_, "history", with, size);
      sink_(HistoryItem{std::move(*h), std::move(recording)});
    } else if (auto a = std::get_if<ArchiveRow>(&row)) {
      bump(counts_, "archive", with, size);
      sink_(ArchiveItem{std::move(*a), std::move(recording)});
    } else {
      bump(counts_, "notes", with, size);
      sink_(NoteItem{std::move(std::get<NoteRow>(row)), std::move(recording)});
    }
  }

  template <typename Row>
  void row(const Bytes& payload) {
    if (!std::holds_alternative<std::monostate>(pending_)) bad();
    Row row = parse<Row>(payload);
    if (row.has_audio)
      pending_ = std::move(row);
    else
      deliver(std::move(row), std::nullopt);
  }

  void recording(std::uint8_t kind, const Bytes& payload) {
    if (std::holds_alternative<std::monostate>(pending_)) bad();
    if (kind != kind_of(pending_) + 1) bad();
    Tagged tagged = split_audio(payload);
    if (tagged.tag != tag_of(pending_)) bad();
    Pending row = std::exchange(pending_, std::monostate{});
    deliver(std::move(row), Bytes(tagged.bytes.begin(), tagged.bytes.end()));
  }

  void picture(const Bytes& payload) {
    Tagged tagged = split_audio(payload);
    std::string_view bytes(reinterpret_cast<const char*>(tagged.bytes.data()), tagged.bytes.size());
    auto kind = prompts::sniff_image(bytes);
    if (!kind || !prompts::is_image_name(tagged.tag) || prompts::image_name(bytes, *kind) != tagged.tag) bad();
    counts_.images += 1;
    sink_(PictureItem{tagged.tag, Bytes(tagged.bytes.begin(), tagged.bytes.end())});
  }

  void task(const Bytes& payload) {
    TaskRow task = parse<TaskRow>(payload);
    if (!valid_uid(task.uid)) bad();
    if (task.parent_uid && !valid_uid(*task.parent_uid)) bad();
    if (task.goal_uid && !valid_uid(*task.goal_uid)) bad();
    if (!task_uids_.insert(task.uid).second) bad();
    count_task_record(counts_, task.kind);
    sink_(std::move(task));
  }

  void planning(const Bytes& payload) {
    TaskPlanning planning = parse<TaskPlanning>(payload);
    if (seen_planning_) bad();
    seen_planning_ = true;
    for (const auto& plan : planning.plans)
      for (const auto* top : {&plan.top1, &plan.top2, &plan.top3})
        if (*top && !valid_uid(**top)) bad();
    sink_(std::move(planning));
  }

  void goal_tag(const Bytes& payload) {
    TaskGoalTagRow tag = parse<TaskGoalTagRow>(payload);
    if (goal_tag_problem(tag) || !goal_uids_.insert(tag.uid).second) bad();
    counts_.goals += 1;
    sink_(std::move(tag));
  }

  // Conversations and the profile are held to the assistant store's own rules for one file's records; what the
  // reader took is handed on at once, so nothing of them accumulates.
  void assistant(const Record& record) {
    if (!assistant_) assistant_.emplace(manifest_.format);
    std::string_view text(reinterpret_cast<const char*>(record.payload.data()), record.payload.size());
    try {
      assistant_->read(record.kind, text);
    } catch (const vx::Failure&) {
      bad();
    }
    assistant_store::AssistantStore taken = assistant_->take();
    if (record.kind == kConversation) {
      counts_.conversations += 1;
      return sink_(std::move(taken.conversations.front()));
    }
    sink_(ProfileItem{std::move(taken.profile)});
  }

  void take(const Record& record) {
    const std::uint8_t kind = record.kind;
    const auto& payload = record.payload;
    const bool row_pending = !std::holds_alternative<std::monostate>(pending_);
    if (kind >= kPrompt && kind <= kProfile && row_pending) bad();
    if ((kind == kTaskCategory || kind == kTask || kind == kPlanning) && manifest_.format < 3) bad();
    if (kind == kGoalTag && manifest_.format < 4) bad();
    if ((kind == kConversation || kind == kProfile) && manifest_.format < 5) bad();
    switch (kind) {
      case kHistoryRow: return row<HistoryRow>(payload);
      case kArchiveRow: return row<ArchiveRow>(payload);
      case kNote: return row<NoteRow>(payload);
      case kHistoryAudio:
      case kArchiveAudio:
      case kNoteAudio: return recording(kind, payload);
      case kPrompt:
        counts_.prompts += 1;
        return sink_(parse<prompts::Prompt>(payload));
      case kSnippets: {
        auto rows = parse<std::vector<SnippetRow>>(payload);
        counts_.snippets += rows.size();
        return sink_(SnippetsItem{std::move(rows)});
      }
      case kVocabulary: {
        auto terms = parse<std::vector<std::string>>(payload);
        counts_.vocabulary += terms.size();
        return sink_(VocabularyItem{std::move(terms)});
      }
      case kPicture: return picture(payload);
      case kTaskCategory:
        counts_.task_categories += 1;
        return sink_(parse<TaskCategoryRow>(payload));
      case kTask: return task(payload);
      case kPlanning: return planning(payload);
      case kGoalTag: return goal_tag(payload);
      case kConversation:
      case kProfile: return assistant(record);
      default: bad();
    }
  }

  RecordReader& records_;
  const ItemSink& sink_;
  Manifest manifest_;
  Counts counts_;
  Pending pending_;
  std::set<std::string> task_uids_, goal_uids_;
  std::optional<assistant_store::BackupRecords> assistant_;
  bool seen_planning_ = false;
};

}  // namespace

Manifest first_manifest(RecordReader& records) {
  auto first = records.next();
  if (!first || first->kind != kManifest) bad();
  Manifest manifest = parse<Manifest>(first->payload);
  if (manifest.format < 1 || manifest.format > 5)
    throw BackupError::unsupported_version(std::uint16_t(std::min<std::uint32_t>(manifest.format, 65535)));
  return manifest;
}

Verified read_items_upto(backup_crypto::BackupReader reader, const ItemSink& sink) {
  RecordReader records(std::move(reader));
  return Reading(records, sink).run();
}

Verified verify(backup_crypto::BackupReader reader) {
  return read_items_upto(std::move(reader), [](Item&&) {});
}

Manifest inspect(backup_crypto::BackupReader reader) {
  RecordReader records(std::move(reader));
  return first_manifest(records);
}

}  // namespace backup_data
