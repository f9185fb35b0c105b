// Exporting one file of a set: the manifest, every store in a fixed order, the trailer. History, archive and
// notes are carried from the since marks up to the upto marks fixed at the start, in batches; every other store
// is carried whole. A stop is seen before the next item; progress follows every item.
#include <chrono>
#include <set>

#include "backup/backup_data.hpp"
#include <fmt/format.h>

#include "common/log.hpp"

namespace backup_data {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The u16 tag length and the tag of a recording or picture record.
Bytes tag_prefix(std::string_view tag) {
  // Two bytes can state a length of at most 65535, so a longer tag is refused here; cut to two
  // bytes, its length would make split_audio divide the record in the wrong place.
  if (tag.size() > 0xFFFF) throw BackupError::invalid_input("One entry of the archive has too long an id to put in a backup.");
  // The high byte goes first, as split_audio expects: a tag of 300 bytes starts with 0x01 0x2C.
  Bytes out{std::uint8_t(tag.size() >> 8), std::uint8_t(tag.size())};
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

// Holds the state of one export. The counts, notices, progress and fingerprint only ever grow, so
// an object serves a single run, and it keeps references to the caller's arguments, which must
// outlive that run.
class Export {
 public:
  Export(backup_crypto::BackupWriter& writer, const ExportSources& sources, const std::atomic<std::uint8_t>& cancel,
         const ProgressFn& progress, bool includes_audio)
      : records_(writer), sources_(sources), cancel_(cancel), progress_(progress), audio_(includes_audio) {}

  // The manifest has to come first and finish last, because the trailer takes the counts that
  // every step in between has added to.
  Exported run(const std::optional<Marks>& given_since, std::uint32_t seq) {
    const Marks since = given_since.value_or(Marks{});
    const Marks now = current_marks(sources_.history, sources_.archive);
    // The larger of the two marks wins, so a mark never moves backwards when the newest rows have
    // been deleted: since 120 with a current highest id of 100 gives upto 120, not 100. Rows that
    // arrive during the export lie above upto and are left for a later update.
    const Marks upto{std::max(since.history_id, now.history_id), std::max(since.archive_rowid, now.archive_rowid),
                     std::max(since.notes_id, now.notes_id)};
    // The optional itself is passed, not the filled-in since, because its absence is what makes
    // the manifest say base.
    write_manifest(given_since, upto, seq);
    rows_of_history(since.history_id, upto.history_id);
    if (sources_.archive) rows_of_archive(since.archive_rowid, upto.archive_rowid);
    rows_of_notes(since.notes_id, upto.notes_id);
    if (sources_.prompts) prompts_and_pictures();
    if (sources_.data_dir) words();
    if (sources_.tasks) task_store();
    if (sources_.assistant) conversations_and_profile();
    records_.finish(counts_);
    return {counts_, upto, notices_, carried_};
  }

 private:
  void write_manifest(const std::optional<Marks>& since, const Marks& upto, std::uint32_t seq) {
    const Estimate estimate = estimate_between(sources_, since.value_or(Marks{}), upto);
    Manifest m;
    m.kind = since ? "update" : "base";
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A system clock set before 1970 gives a negative count, which is written as 0.
    m.created_unix = seconds > 0 ? seconds : 0;
    m.app_version = sources_.version;
    m.library_id = hex(sources_.library_id);
    m.includes_audio = audio_;
    m.approx.history = estimate.history_rows;
    m.approx.archive = estimate.archive_rows;
    m.approx.notes = estimate.notes;
    // The estimate may have no figure for the recordings; the manifest then says 0.
    m.approx.audio_bytes = estimate.audio_bytes.value_or(0);
    m.approx.prompts = estimate.prompts;
    m.approx.tasks = estimate.tasks;
    m.approx.conversations = estimate.conversations;
    if (sources_.tasks) {
      m.approx.task_categories = count(sources_.tasks, "SELECT COUNT(*) FROM category");
      m.approx.goals = count(sources_.tasks, "SELECT COUNT(*) FROM goal_tag");
      m.approx.reminders = count(sources_.tasks, "SELECT COUNT(*) FROM task WHERE kind = 'reminder'");
    }
    m.seq = seq;
    m.since = since;
    m.upto = upto;
    records_.json(kManifest, manifest_json(m));
    // Only the stores whose loops call item_done are summed. Categories, goal tags, pictures,
    // snippets and vocabulary move no progress, so adding them here would leave the total out of
    // reach.
    total_ = estimate.history_rows + estimate.archive_rows + estimate.notes + estimate.prompts + estimate.tasks +
             estimate.conversations;
  }

  // A stop leaves by exception, so run never gets to finish and no trailer is written.
  void check_cancel() const {
    if (cancel_.load() != 0) throw BackupError::cancelled();
  }
  void item_done() {
    ++done_;
    // The total is an estimate and may be too low. With a total of 10, the eleventh item reports
    // 11 of 11 instead of 11 of 10.
    if (progress_) progress_(done_, std::max(total_, done_));
  }

  // A row record, then its recording record when it has one.
  template <typename Row>
  void row_with_recording(std::uint8_t kind, Row row, const std::optional<Bytes>& recording, std::string_view tag,
                          std::uint64_t Counts::*audio_counter) {
    // The fingerprint is taken with hasAudio false, as carried_fingerprint does, so a row gives
    // the same value whether or not its recording is carried. The row is a copy, so the caller's
    // own is untouched.
    row.has_audio = false;
    vx::ordered_json record = to_json(row);
    // Unsigned addition wraps and does not depend on order, so the sum needs no sorting and cannot
    // fail on overflow.
    carried_ += row_fingerprint(kind, record);
    // The flag now tells whether a recording record follows in this file, not whether the store
    // has one. It replaces the value under the existing key, so the key order stays.
    record["hasAudio"] = recording.has_value();
    records_.json(kind, record);
    if (recording) {
      // A recording's kind is its row's kind plus one. The history, archive and note kinds must
      // keep the number after them free for this.
      records_.put(std::uint8_t(kind + 1), {tag_prefix(tag), *recording});
      counts_.*audio_counter += 1;
      // Only the recording's own bytes are counted, without the tag in front of it.
      counts_.audio_bytes += recording->size();
    }
  }

  void rows_of_history(std::int64_t last, std::int64_t upto) {
    for (;;) {
      auto rows = history_batch(sources_.history, last, upto);
      if (rows.empty()) return;
      for (auto& row : rows) {
        check_cancel();
        // Moving last with every row makes the next batch start after this one. Without it the
        // same batch would be read again for ever.
        last = row.id;
        std::optional<Bytes> recording;
        // The lookup is spared for a row whose store says it has no recording. The archive and
        // notes loops ask for every row instead.
        if (audio_ && row.has_audio) recording = recording_of(sources_.history, kHistoryAudioSql, row.id);
        // The prefix keeps the stores apart, since history and notes both number their rows: row
        // 42 becomes "h:42" here and "n:42" as a note.
        row_with_recording(kHistoryRow, row, recording, "h:" + std::to_string(row.id), &Counts::history_audio);
        counts_.history += 1;
        item_done();
      }
    }
  }

  void rows_of_archive(std::int64_t last, std::int64_t upto) {
    for (;;) {
      auto rows = archive_batch(sources_.archive, last, upto);
      if (rows.empty()) return;
      for (auto& [rowid, row] : rows) {
        check_cancel();
        // The rowid moves the batches on, while the tag below uses entity_id, because the
        // archive's payload carries no rowid.
        last = rowid;
        std::optional<Bytes> recording;
        if (audio_) recording = recording_of(sources_.archive, kArchiveAudioSql, rowid);
        row_with_recording(kArchiveRow, row, recording, "a:" + row.entity_id, &Counts::archive_audio);
        counts_.archive += 1;
        item_done();
      }
    }
  }

  // Notes live in the history store but have their own mark and their own id sequence.
  void rows_of_notes(std::int64_t last, std::int64_t upto) {
    for (;;) {
      auto rows = notes_batch(sources_.history, last, upto);
      if (rows.empty()) return;
      for (auto& row : rows) {
        check_cancel();
        last = row.id;
        std::optional<Bytes> recording;
        if (audio_) recording = recording_of(sources_.history, kNoteAudioSql, row.id);
        row_with_recording(kNote, row, recording, "n:" + std::to_string(row.id), &Counts::notes_audio);
        counts_.notes += 1;
        item_done();
      }
    }
  }

  void prompts_and_pictures() {
    auto list = personal_prompts(sources_.prompts);
    for (const auto& prompt : list) {
      check_cancel();
      records_.json(prompt);
      counts_.prompts += 1;
      if (sources_.data_dir) {
        // The pictures of a prompt and of its examples follow the prompt's own record, and the
        // prompt counts as done only after them.
        pictures_of(prompt.image);
        for (const auto& example : prompt.examples) pictures_of(example.image);
      }
      item_done();
    }
  }

  void pictures_of(const std::string& name) {
    // Several prompts or examples may name the same picture; it is written once, at its first use.
    if (name.empty() || pictures_written_.count(name)) return;
    auto bytes = picture_for(*sources_.data_dir, name);
    // A picture that is not found is passed over and the prompt stays in the backup. Its name is
    // not remembered, so a later use looks for it again.
    if (!bytes) return;
    records_.put(kPicture, {tag_prefix(name), *bytes});
    pictures_written_.insert(name);
    counts_.images += 1;
  }

  // A snippets or vocabulary file that cannot be read goes without its list: it must not keep every dictation,
  // note and task from being backed up. The person is told which list the file does not hold.
  template <typename Read>
  auto readable_or_none(Read read, const char* what, const char* notice) -> decltype(read()) {
    try {
      // Only a BackupError counts as unreadable; any other exception ends the export. The empty
      // result makes words write no record and leave the count alone, and the notice reaches the
      // caller through Exported.
      return read();
    } catch (const BackupError& e) {
      vx::log_line("backup", fmt::format("the {} file could not be read, so this backup holds none: {}", what, e.text()));
      notices_.push_back(notice);
      return {};
    }
  }

  // Each list travels as one record holding all its entries, and an empty list gets no record at
  // all.
  void words() {
    auto snippets = readable_or_none([&] { return read_snippets(*sources_.data_dir); }, "snippets",
                                     "Your snippets are not in this backup: their file could not be read.");
    if (!snippets.empty()) {
      records_.json(snippets);
      counts_.snippets = snippets.size();
    }
    auto terms = readable_or_none([&] { return read_vocabulary(*sources_.data_dir); }, "vocabulary",
                                  "Your vocabulary is not in this backup: its file could not be read.");
    if (!terms.empty()) {
      records_.json(terms);
      counts_.vocabulary = terms.size();
    }
  }

  void task_store() {
    TaskStore store = read_task_store(sources_.tasks);
    for (const auto& category : store.categories) {
      check_cancel();
      records_.json(category);
      counts_.task_categories += 1;
    }
    std::set<std::string> tag_uids;
    for (const auto& tag : store.goal_tags) {
      check_cancel();
      auto problem = goal_tag_problem(tag);
      // A uid is taken only by a tag that passed the form check. Of two good tags with the same
      // uid the first is written and the second is left out.
      if (!problem && !tag_uids.insert(tag.uid).second) problem = "the uid is used twice";
      if (problem) {
        left_out("goal tag", tag.uid, *problem);
        continue;
      }
      records_.json(tag);
      // Only tags really written are counted, so the trailer agrees with the records in the file.
      counts_.goals += 1;
    }
    for (const auto& task : store.tasks) {
      check_cancel();
      records_.json(task);
      count_task_record(counts_, task.kind);
      item_done();
    }
    // Goals, plans and profile rows share this one record, and no counter stands for it.
    if (!store.planning.empty()) records_.json(store.planning);
  }

  void conversations_and_profile() {
    assistant_store::AssistantStore store;
    try {
      store = assistant_store::read_all(sources_.assistant);
    } catch (const std::exception& e) {
      // Whatever the assistant's store throws is turned into this module's own database error.
      throw db(e);
    }
    std::set<std::string> uids;
    for (const auto& conversation : store.conversations) {
      check_cancel();
      std::optional<std::string> problem;
      // The form is checked before the uid is taken, so a refused conversation does not block a
      // good one with the same uid.
      if (!assistant_store::record_ok(conversation)) problem = "the assistant's store would not take it back";
      else if (!uids.insert(conversation.uid).second) problem = "the uid is used twice";
      if (problem) {
        left_out("conversation", conversation.uid, *problem);
        continue;
      }
      records_.json(conversation);
      counts_.conversations += 1;
      item_done();
    }
    std::vector<assistant_store::ProfileEntry> profile;
    for (auto& entry : store.profile) {
      // Entries are judged one by one, so an odd one costs only itself and the rest still go out
      // as a single record.
      if (assistant_store::entry_form_ok(entry))
        profile.push_back(std::move(entry));
      else
        left_out("profile entry", entry.key, "the key or the length of the value is not allowed");
    }
    if (!profile.empty()) records_.json(profile);
  }

  // A record that verification would refuse is left out, so one odd row never makes every backup damaged.
  static void left_out(std::string_view kind, std::string_view uid, std::string_view rule) {
    // This goes to the log only; notices_ is kept for whole lists that could not be read.
    vx::log_line("backup", fmt::format("left out {} {}: {}", kind, uid, rule));
  }

  RecordWriter records_;
  const ExportSources& sources_;
  const std::atomic<std::uint8_t>& cancel_;
  const ProgressFn& progress_;
  const bool audio_;
  Counts counts_;
  std::uint64_t done_ = 0, total_ = 0;
  // Names of the pictures already in this file, so that none is written twice.
  std::set<std::string> pictures_written_;
  std::vector<std::string> notices_;
  // The sum of row_fingerprint over the history, archive and note rows written in this run.
  std::uint64_t carried_ = 0;
};

}  // namespace

// The value is the first eight bytes of a SHA-256 over the kind byte and the JSON text. The kind
// byte separates equal JSON of different stores. Key order and null keys are part of the text, so
// a change to the row writers changes the fingerprint of every row they write.
std::uint64_t row_fingerprint(std::uint8_t kind, const vx::ordered_json& record) {
  const std::string text = std::string(1, char(kind)) + record.dump();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw BackupError::io("the rows of the set could not be summed up");
  std::uint64_t value = 0;
  // The first digest byte ends up highest: a digest starting 00 00 00 00 00 00 01 02 gives 258.
  for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
  return value;
}

// Sums the rows from the very start up to the marks, as they stand in the stores now. Since the
// values are added, neighbouring ranges add up to the whole: rows 1 to 100 plus rows 101 to 150
// give the sum for 1 to 150. A row edited or deleted since it was carried changes the result.
std::uint64_t carried_fingerprint(const ExportSources& sources, const Marks& upto) {
  std::uint64_t sum = 0;
  auto add = [&](std::uint8_t kind, auto row) {
    // This has to match row_with_recording, or the two sums would differ for rows with a
    // recording.
    row.has_audio = false;
    sum += row_fingerprint(kind, to_json(row));
  };
  for (std::int64_t last = 0;;) {
    auto rows = history_batch(sources.history, last, upto.history_id);
    if (rows.empty()) break;
    for (auto& row : rows) add(kHistoryRow, row);
    // The batch is not empty here, so back() exists, and its id is where the next batch starts.
    last = rows.back().id;
  }
  if (sources.archive) {
    for (std::int64_t last = 0;;) {
      auto rows = archive_batch(sources.archive, last, upto.archive_rowid);
      if (rows.empty()) break;
      for (auto& [rowid, row] : rows) add(kArchiveRow, row);
      last = rows.back().first;
    }
  }
  for (std::int64_t last = 0;;) {
    auto rows = notes_batch(sources.history, last, upto.notes_id);
    if (rows.empty()) break;
    for (auto& row : rows) add(kNote, row);
    last = rows.back().id;
  }
  return sum;
}

Exported export_set(backup_crypto::BackupWriter& writer, const ExportSources& sources,
                    const std::optional<Marks>& since, std::uint32_t seq, bool includes_audio,
                    const std::atomic<std::uint8_t>& cancel, const ProgressFn& progress) {
  return Export(writer, sources, cancel, progress, includes_audio).run(since, seq);
}

}  // namespace backup_data
