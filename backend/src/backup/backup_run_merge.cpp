// Merging rows, prompts with their pictures, snippets and vocabulary. A row is already here when the store holds
// one that is the same to the person: a dictation of that moment with that text (or scrubbed since), an archive
// entry of that id or of that app's row, a note written at that moment with that body. What is known is read
// inside the caller's transaction and grows with every row added, so a row that two files of a set both carry is
// added once.
#include "backup/backup_run_merge.hpp"

#include <set>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/side_files.hpp"
#include "library/prompts_pictures.hpp"
#include "protection/sql.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;
using backup_data::BackupError;

bool exists(sqlite3* db, const char* query, auto&&... values) {
  sql::Statement statement(db, query);
  statement.bind_all(values...);
  return statement.step();
}

void bind_recording(sql::Statement& statement, int index, const std::optional<vx::Bytes>& recording, bool audio) {
  if (audio && recording && recording->empty())
    sqlite3_bind_zeroblob(statement.get(), index, 0);  // an empty recording stays an empty one, not none
  else if (audio && recording)
    statement.bind_blob(index, *recording);
  else
    statement.bind_null(index);
}

void bind_real(sql::Statement& statement, int index, const std::optional<double>& value) {
  if (value)
    statement.bind(index, *value);
  else
    statement.bind_null(index);
}

void count_recording(const std::optional<vx::Bytes>& recording, bool audio, RestoreReport& report) {
  if (audio && recording) ++report.recordings_added;
}

// A dictation is the same when its moment and its text are; no text and an empty one differ.
std::string dictation_key(const std::string& timestamp, const std::optional<std::string>& text) {
  return timestamp + (text ? "\x1fT" + *text : std::string("\x1fN"));
}
std::string note_key(const std::string& created_at, const std::string& body) { return created_at + '\x1f' + body; }

bool prompt_here(sqlite3* db, const prompts::Prompt& p) {
  if (p.origin == "saved" && p.source_id && prompts::find_copy(db, p.source, *p.source_id)) return true;
  return exists(db, "SELECT 1 FROM prompts WHERE origin = ?1 AND title = ?2 AND body = ?3", p.origin, p.title,
                p.body);
}

// Stores a picture the backup carries under the name the prompt gives; true when the folder lacked it.
bool store_picture(const fs::path& folder, const WholeStores& whole, const std::string& name) {
  auto found = whole.pictures.find(name);
  if (name.empty() || found == whole.pictures.end()) return false;
  std::error_code error;
  if (fs::exists(folder / name, error)) return false;
  fs::create_directories(folder, error);
  prompts::store_image(folder, {reinterpret_cast<const char*>(found->second.data()), found->second.size()});
  return true;
}

std::string folded(std::string_view text) {
  std::string out(utf8::trim_white_space(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The file as it is now (plain or sealed), kept in "before-restore/latest/" before the restore changes it.
void keep_before_restore(const fs::path& data_dir, const char* name) {
  std::optional<vx::Bytes> bytes;
  try {
    bytes = vx::read_binary_file(data_dir / name);
  } catch (const std::system_error& e) {
    throw vx::Failure(vx::because(std::string("Voxmere could not keep a copy of ") + name, vx::error_text(e.code())));
  }
  if (!bytes) return;
  const fs::path folder = data_dir / "before-restore" / "latest";
  std::error_code error;
  fs::create_directories(folder, error);
  try {
    vx::write_file_atomic(folder / name, {reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  } catch (const std::system_error& e) {
    throw vx::Failure(vx::because(std::string("Voxmere could not keep a copy of ") + name, vx::error_text(e.code())));
  }
}

void merge_snippets(const fs::path& data_dir, const WholeStores& whole, RestoreReport& report) {
  std::vector<side_files::Snippet> snippets;
  for (const auto& row : backup_data::read_snippets(data_dir)) snippets.push_back({row.trigger, row.expansion});
  std::set<std::string> triggers;
  for (const auto& s : snippets) triggers.insert(folded(s.trigger));
  const std::size_t stored_snippets = snippets.size();
  for (const auto& row : whole.snippets)
    if (triggers.insert(folded(row.trigger)).second) snippets.push_back({row.trigger, row.expansion});
  if (snippets.size() > stored_snippets) {
    keep_before_restore(data_dir, side_files::kSnippetsFile);
    side_files::save_snippets(data_dir, snippets);
    report.snippets_added = snippets.size() - stored_snippets;
  }
}

void merge_vocabulary(const fs::path& data_dir, const WholeStores& whole, RestoreReport& report) {
  auto terms = backup_data::read_vocabulary(data_dir);
  std::set<std::string> known;
  for (const auto& t : terms) known.insert(std::string(utf8::trim_white_space(t)));
  const std::size_t stored_terms = terms.size();
  for (const auto& term : whole.vocabulary) {
    std::string trimmed(utf8::trim_white_space(term));
    if (!trimmed.empty() && known.insert(trimmed).second) terms.push_back(trimmed);
  }
  if (terms.size() > stored_terms) {
    keep_before_restore(data_dir, side_files::kVocabularyFile);
    side_files::save_vocabulary(data_dir, terms);
    report.vocabulary_added = terms.size() - stored_terms;
  }
}

}  // namespace

KnownRows KnownRows::read(sqlite3* history) {
  KnownRows known;
  sql::Statement dictations(history, "SELECT timestamp, asrText, deletedAt IS NOT NULL FROM History");
  while (dictations.step()) {
    if (dictations.integer(2) != 0)
      known.scrubbed.insert(dictations.text(0));
    else
      known.dictations.insert(dictation_key(dictations.text(0), dictations.optional_text(1)));
  }
  sql::Statement notes(history, "SELECT createdAt, body FROM Notes");
  while (notes.step()) known.notes.insert(note_key(notes.text(0), notes.text(1)));
  return known;
}

void add_history_row(sqlite3* db, const backup_data::HistoryItem& item, bool audio, KnownRows& known,
                     RestoreReport& report) {
  const auto& r = item.row;
  if (known.scrubbed.count(r.timestamp) || !known.dictations.insert(dictation_key(r.timestamp, r.asr_text)).second) {
    ++report.history_already_here;
    return;
  }
  sql::Statement insert(db,
                        "INSERT INTO History (timestamp, asrText, formattedText, app, numWords, duration, importedFrom, "
                        "audio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  insert.bind(1, r.timestamp).bind(2, r.asr_text).bind(3, r.formatted_text).bind(4, r.app).bind(5, r.num_words);
  bind_real(insert, 6, r.duration);
  insert.bind(7, r.imported_from);
  bind_recording(insert, 8, item.recording, audio);
  insert.run();
  ++report.history_added;
  count_recording(item.recording, audio, report);
}

void add_archive_row(sqlite3* db, const backup_data::ArchiveItem& item, bool audio, RestoreReport& report) {
  const auto& r = item.row;
  // An entry imported again from its app may carry another id than an older copy of it (entries of the first
  // archives kept the app's own id): the app and its row name it too, and the archive holds each of them once.
  if (exists(db, "SELECT 1 FROM History WHERE transcriptEntityId = ?1 OR (sourceApp = ?2 AND sourceRowId = ?3)",
             r.entity_id, r.source_app, r.source_row_id)) {
    ++report.archive_already_here;
    return;
  }
  sql::Statement insert(db,
                        "INSERT INTO History (transcriptEntityId, timestamp, asrText, formattedText, editedText, app, "
                        "numWords, duration, sourceApp, sourceRowId, audio, hasAudio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                        "?7, ?8, ?9, ?10, ?11, ?12)");
  insert.bind(1, r.entity_id).bind(2, r.timestamp).bind(3, r.asr_text).bind(4, r.formatted_text);
  insert.bind(5, r.edited_text).bind(6, r.app).bind(7, r.num_words);
  bind_real(insert, 8, r.duration);
  insert.bind(9, r.source_app).bind(10, r.source_row_id);
  bind_recording(insert, 11, item.recording, audio);
  insert.bind(12, audio && item.recording.has_value());
  insert.run();
  ++report.archive_added;
  count_recording(item.recording, audio, report);
}

void add_note(sqlite3* db, const backup_data::NoteItem& item, bool audio, KnownRows& known, RestoreReport& report) {
  const auto& r = item.row;
  if (!known.notes.insert(note_key(r.created_at, r.body)).second) {
    ++report.notes_already_here;
    return;
  }
  sql::Statement insert(db, "INSERT INTO Notes (createdAt, updatedAt, title, body, audio) VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, r.created_at).bind(2, r.updated_at).bind(3, r.title).bind(4, r.body);
  bind_recording(insert, 5, item.recording, audio);
  insert.run();
  ++report.notes_added;
  count_recording(item.recording, audio, report);
}

void merge_prompts(sqlite3* db, const fs::path& data_dir, const WholeStores& whole, const StopCheck& check,
                   RestoreReport& report) {
  const fs::path folder = data_dir / prompts::kImageFolder;
  sql::WriteTransaction transaction(db);
  for (const auto& prompt : whole.prompts) {
    check();
    if (prompt_here(db, prompt)) {
      ++report.prompts_already_here;
      continue;
    }
    std::set<std::string> names{prompt.image};
    for (const auto& example : prompt.examples) names.insert(example.image);
    for (const auto& name : names)
      if (store_picture(folder, whole, name)) ++report.pictures_added;
    const std::int64_t id = prompts::insert(db, prompt.origin, prompts::input_from(prompt), prompt.variables);
    if (prompt.favourite) prompts::set_favourite(db, id, true);
    ++report.prompts_added;
  }
  transaction.commit();
}

void merge_words(const fs::path& data_dir, const WholeStores& whole, RestoreReport& report) {
  // The stored lists read as the backup reads them: both snippet forms. A file that exists but cannot be read is
  // left as it is rather than written over, and the rest of the restore goes on.
  if (!whole.snippets.empty()) {
    try {
      merge_snippets(data_dir, whole, report);
    } catch (const BackupError&) {
      report.gaps.push_back(
          "Your snippets file could not be read, so the snippets of the backup were not added and the file was left "
          "as it is.");
    }
  }
  if (!whole.vocabulary.empty()) {
    try {
      merge_vocabulary(data_dir, whole, report);
    } catch (const BackupError&) {
      report.gaps.push_back(
          "Your vocabulary file could not be read, so the terms of the backup were not added and the file was left "
          "as it is.");
    }
  }
}

}  // namespace backup_run
