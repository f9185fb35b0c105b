// The stores a backup reads: opening them, the library id, the small counting queries, the estimate, and the
// row readers of history, archive and notes with their lenient column readers; prompts, pictures, snippets and
// vocabulary.
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

#include "backup/backup_data.hpp"
#include "backup/backup_data_json.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/side_files.hpp"
#include "library/history_db.hpp"
#include "library/history_import.hpp"
#include "library/prompts_pictures.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock_text.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace backup_data {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

struct Prepared {
  sqlite3_stmt* statement = nullptr;
  Prepared(sqlite3* connection, std::string_view text) {
    if (sqlite3_prepare_v2(connection, text.data(), int(text.size()), &statement, nullptr) != SQLITE_OK)
      throw db(connection);
  }
  ~Prepared() { sqlite3_finalize(statement); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  operator sqlite3_stmt*() const { return statement; }
};

// A query of one integer that never fails: nothing when it cannot run or read.
std::optional<std::int64_t> single_integer(sqlite3* connection, std::string_view text,
                                           std::initializer_list<std::int64_t> binds = {}) {
  if (!connection) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, text.data(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  int index = 1;
  for (auto value : binds) sqlite3_bind_int64(statement, index++, value);
  std::optional<std::int64_t> out;
  if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_INTEGER)
    out = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return out;
}

std::uint64_t non_negative(std::optional<std::int64_t> value) {
  return value && *value > 0 ? std::uint64_t(*value) : 0;
}

void check_column(sqlite3_stmt* row, int column) {
  if (column < 0 || column >= sqlite3_column_count(row)) throw BackupError::database("invalid column index");
}

std::int64_t strict_int(sqlite3_stmt* row, int column) {
  check_column(row, column);
  if (sqlite3_column_type(row, column) != SQLITE_INTEGER)
    throw BackupError::database("the row id is not an integer");
  return sqlite3_column_int64(row, column);
}

std::string bytes_of(sqlite3_stmt* row, int column) {
  auto data = static_cast<const char*>(sqlite3_column_blob(row, column));
  return data ? std::string(data, std::size_t(sqlite3_column_bytes(row, column))) : std::string();
}

bool is_decimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
    if (exponent == 0) return false;
  }
  return at == text.size();
}

template <typename Row, typename Read>
std::vector<Row> batch(sqlite3* connection, const char* query, std::int64_t last, std::int64_t upto, Read read) {
  Prepared statement(connection, query);
  sqlite3_bind_int64(statement, 1, last);
  sqlite3_bind_int64(statement, 2, kBatch);
  sqlite3_bind_int64(statement, 3, upto);
  std::vector<Row> rows;
  for (;;) {
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw db(connection);
    rows.push_back(read(statement));
  }
  return rows;
}

std::string text_or_empty(sqlite3_stmt* row, int column) { return lenient_text(row, column).value_or(""); }

}  // namespace

BackupError db(const std::exception& error) { return BackupError::database(error.what()); }
BackupError db(sqlite3* connection) { return BackupError::database(sql::error_text(connection)); }

// ---- lenient column readers ----

std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::optional<std::string> lenient_text(sqlite3_stmt* row, int column) {
  check_column(row, column);
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: return real_text(sqlite3_column_double(row, column));
    default: return utf8::lossy(bytes_of(row, column));
  }
}

std::optional<double> lenient_real(sqlite3_stmt* row, int column) {
  check_column(row, column);
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER: return double(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(row, column);
      return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    case SQLITE_TEXT: {
      std::string text = bytes_of(row, column);
      if (utf8::first_invalid(text)) return std::nullopt;
      std::string_view trimmed = utf8::trim_white_space(text);
      if (!is_decimal(trimmed)) return std::nullopt;
      if (trimmed.front() == '+') trimmed.remove_prefix(1);
      double v = 0;
      auto result = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
      if (result.ec != std::errc() || result.ptr != trimmed.data() + trimmed.size()) return std::nullopt;
      return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }
    default: return std::nullopt;
  }
}

std::optional<std::int64_t> lenient_int(sqlite3_stmt* row, int column) {
  auto real = lenient_real(row, column);
  if (!real) return std::nullopt;
  const double rounded = std::round(*real);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(rounded);
}

std::optional<Bytes> lenient_blob(sqlite3_stmt* row) {
  check_column(row, 0);
  const int type = sqlite3_column_type(row, 0);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::nullopt;
  auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 0));
  const int size = sqlite3_column_bytes(row, 0);
  return data ? Bytes(data, data + size) : Bytes();
}

// ---- row readers ----

std::vector<HistoryRow> history_batch(sqlite3* connection, std::int64_t last, std::int64_t upto) {
  return batch<HistoryRow>(
      connection,
      "SELECT id, timestamp, asrText, formattedText, app, numWords, duration, importedFrom, hasAudio FROM History "
      "WHERE id > ?1 AND id <= ?3 AND deletedAt IS NULL ORDER BY id LIMIT ?2",
      last, upto, [](sqlite3_stmt* r) {
        HistoryRow row{strict_int(r, 0),     text_or_empty(r, 1), lenient_text(r, 2),
                       lenient_text(r, 3),   lenient_text(r, 4),  lenient_int(r, 5),
                       lenient_real(r, 6),   lenient_text(r, 7),  false};
        auto flag = lenient_int(r, 8);
        row.has_audio = flag && *flag != 0;  // "may have a recording": the lookup decides
        return row;
      });
}

std::vector<std::pair<std::int64_t, ArchiveRow>> archive_batch(sqlite3* connection, std::int64_t last,
                                                               std::int64_t upto) {
  return batch<std::pair<std::int64_t, ArchiveRow>>(
      connection,
      "SELECT rowid, transcriptEntityId, timestamp, asrText, formattedText, editedText, app, numWords, duration, "
      "sourceApp, sourceRowId FROM History WHERE rowid > ?1 AND rowid <= ?3 AND deletedAt IS NULL ORDER BY rowid "
      "LIMIT ?2",
      last, upto, [](sqlite3_stmt* r) {
        return std::pair{strict_int(r, 0),
                         ArchiveRow{text_or_empty(r, 1), text_or_empty(r, 2), lenient_text(r, 3), lenient_text(r, 4),
                                    lenient_text(r, 5), lenient_text(r, 6), lenient_int(r, 7), lenient_real(r, 8),
                                    lenient_text(r, 9), lenient_text(r, 10), false}};
      });
}

std::vector<NoteRow> notes_batch(sqlite3* connection, std::int64_t last, std::int64_t upto) {
  return batch<NoteRow>(
      connection,
      "SELECT id, createdAt, updatedAt, title, body FROM Notes WHERE id > ?1 AND id <= ?3 ORDER BY id LIMIT ?2",
      last, upto, [](sqlite3_stmt* r) {
        return NoteRow{strict_int(r, 0),   text_or_empty(r, 1), text_or_empty(r, 2),
                       lenient_text(r, 3), text_or_empty(r, 4), false};
      });
}

std::optional<Bytes> recording_of(sqlite3* connection, std::string_view query, std::int64_t id) {
  Prepared statement(connection, query);
  sqlite3_bind_int64(statement, 1, id);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return std::nullopt;  // the row went meanwhile
  if (rc != SQLITE_ROW) throw db(connection);
  return lenient_blob(statement);
}

// ---- prompts, pictures, snippets, vocabulary ----

std::vector<prompts::Prompt> personal_prompts(sqlite3* connection) {
  std::vector<std::int64_t> ids;
  {
    Prepared statement(connection, "SELECT id FROM prompts WHERE origin IN ('user', 'saved') ORDER BY id");
    for (;;) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw db(connection);
      ids.push_back(sqlite3_column_int64(statement, 0));
    }
  }
  std::vector<prompts::Prompt> out;
  for (auto id : ids) {
    try {
      if (auto prompt = prompts::get(connection, id)) out.push_back(std::move(*prompt));
    } catch (const std::exception& e) {
      throw db(e);
    }
  }
  return out;
}

std::optional<Bytes> picture_for(const fs::path& data_dir, const std::string& name) {
  if (!prompts::is_image_name(name)) return std::nullopt;
  std::optional<Bytes> bytes;
  try {
    bytes = vx::read_binary_file(data_dir / prompts::kImageFolder / name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto kind = prompts::sniff_image(view);
  if (!kind || prompts::image_name(view, *kind) != name) return std::nullopt;
  return bytes;
}

namespace {
// The text of a side file, or nothing when it does not exist; any other failure ends the export.
std::optional<std::string> side_text(const fs::path& path) {
  try {
    return data_lock::read_text(path);
  } catch (const std::exception& e) {
    throw BackupError::database(e.what());
  }
}
}  // namespace

std::vector<SnippetRow> read_snippets(const fs::path& data_dir) {
  auto text = side_text(data_dir / side_files::kSnippetsFile);
  if (!text) return {};
  try {
    return parse<std::vector<SnippetRow>>(
        std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  } catch (const BackupError&) {
    throw BackupError::database("The snippets file is damaged, so it cannot be backed up.");
  }
}

std::vector<std::string> read_vocabulary(const fs::path& data_dir) {
  auto text = side_text(data_dir / side_files::kVocabularyFile);
  return text ? side_files::parse_vocabulary_text(*text) : std::vector<std::string>{};
}

// ---- small queries ----

std::int64_t max_id(sqlite3* connection, std::string_view table) {
  auto a = single_integer(connection, "SELECT seq FROM sqlite_sequence WHERE name = '" + std::string(table) + "'");
  auto b = single_integer(connection, "SELECT COALESCE(MAX(id), 0) FROM " + std::string(table));
  return std::max<std::int64_t>({a.value_or(0), b.value_or(0), 0});
}

Marks current_marks(sqlite3* history, sqlite3* archive) {
  Marks marks;
  marks.history_id = max_id(history, "History");
  marks.archive_rowid = std::max<std::int64_t>(single_integer(archive, "SELECT COALESCE(MAX(rowid), 0) FROM History").value_or(0), 0);
  marks.notes_id = max_id(history, "Notes");
  return marks;
}

std::uint64_t count(sqlite3* connection, std::string_view query) {
  return non_negative(single_integer(connection, query));
}

std::uint64_t count_between(sqlite3* connection, std::string_view query, std::int64_t since, std::int64_t upto) {
  return non_negative(single_integer(connection, query, {since, upto}));
}

AudioSum audio_bytes_of(sqlite3* connection, std::int64_t since, std::int64_t upto) {
  auto sum = single_integer(connection, "SELECT COALESCE(SUM(bytes), 0) FROM AudioSize WHERE id > ?1 AND id <= ?2",
                            {since, upto});
  if (!sum) return {false, std::uint64_t(std::numeric_limits<std::int64_t>::max())};
  return {true, non_negative(sum)};
}

Estimate estimate_between(const ExportSources& s, const Marks& since, const Marks& upto) {
  Estimate e;
  e.history_rows = count_between(s.history, "SELECT COUNT(*) FROM History WHERE deletedAt IS NULL AND id > ?1 AND id <= ?2",
                                 since.history_id, upto.history_id);
  e.archive_rows = count_between(s.archive,
                                 "SELECT COUNT(*) FROM History WHERE deletedAt IS NULL AND rowid > ?1 AND rowid <= ?2",
                                 since.archive_rowid, upto.archive_rowid);
  e.notes = count_between(s.history, "SELECT COUNT(*) FROM Notes WHERE id > ?1 AND id <= ?2", since.notes_id,
                          upto.notes_id);
  const AudioSum history = audio_bytes_of(s.history, since.history_id, upto.history_id);
  const AudioSum archive = s.archive ? audio_bytes_of(s.archive, since.archive_rowid, upto.archive_rowid) : AudioSum{true, 0};
  const std::uint64_t notes = count_between(
      s.history, "SELECT COALESCE(SUM(LENGTH(audio)), 0) FROM Notes WHERE id > ?1 AND id <= ?2", since.notes_id,
      upto.notes_id);
  if (history.read && archive.read) e.audio_bytes = history.bytes + archive.bytes + notes;
  e.prompts = count(s.prompts, "SELECT COUNT(*) FROM prompts WHERE origin IN ('user', 'saved')");
  e.tasks = count(s.tasks, "SELECT COUNT(*) FROM task WHERE kind <> 'reminder'");
  e.conversations = s.assistant ? std::uint64_t(assistant_store::conversation_count(s.assistant)) : 0;
  return e;
}

Estimate estimate_all(const ExportSources& sources) {
  return estimate_between(sources, Marks{}, Marks{kAll, kAll, kAll});
}

vx::ordered_json estimate_json(const Estimate& e) {
  return {{"historyRows", e.history_rows}, {"archiveRows", e.archive_rows},
          {"notes", e.notes},              {"prompts", e.prompts},
          {"audioBytes", vx::or_null(e.audio_bytes)}, {"tasks", e.tasks},
          {"conversations", e.conversations}};
}

// ---- opening ----

namespace {
// The id the library-id file holds, or nothing when there is none or it does not read as one.
std::optional<LibraryId> saved_library_id(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = vx::read_text_file(path);
  } catch (const std::exception&) {
  }
  if (text) {
    std::string_view digits = utf8::trim_white_space(*text);
    auto value = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    bool ok = digits.size() == 32;
    LibraryId id{};
    for (std::size_t i = 0; ok && i < 16; ++i) {
      int high = value(digits[2 * i]), low = value(digits[2 * i + 1]);
      if (high < 0 || low < 0) ok = false;
      else id[i] = std::uint8_t(high * 16 + low);
    }
    if (ok) return id;
  }
  return std::nullopt;
}

// The saved id, or one for this backup alone when none can be saved in a folder that can only be read.
LibraryId library_id_as_it_reads(const fs::path& data_dir) {
  if (auto saved = saved_library_id(data_dir / kLibraryIdFile)) return *saved;
  vx::log("backup", "the data folder can only be read and holds no library id: this backup begins a set of its own");
  LibraryId id{};
  backup_crypto::random_bytes(id.data(), id.size());
  return id;
}
}  // namespace

LibraryId library_id(const fs::path& data_dir) {
  // The estimate of an opening Backup screen and the backup it starts may both find no id yet: one of them makes
  // it and the other reads it, so a data folder never gets two ids and neither trips over the other's write.
  static std::mutex making;
  std::lock_guard lock(making);
  const fs::path path = data_dir / kLibraryIdFile;
  if (auto saved = saved_library_id(path)) return *saved;
  LibraryId id{};
  backup_crypto::random_bytes(id.data(), id.size());
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) throw BackupError::io(vx::error_text(error));
  try {
    // An id that does not read is kept aside before the new one is saved: the sets it began can still be matched.
    if (auto aside = vx::keep_aside_unless_it_reads(path, [](std::string_view) { return false; }))
      vx::log("backup", "the library id did not read; it is kept as {} and a new one begins a new set",
              aside->filename().string());
    vx::write_file_atomic(path, hex(id));
  } catch (const std::exception& e) {
    // A folder that cannot take the id now (a full disk, a drive turned read-only, a folder moved away) is still
    // backed up: the id lives as long as this backup, which begins a set of its own, as on a read-only folder.
    vx::log("backup", "the library id could not be saved ({}): this backup begins a set of its own", e.what());
  }
  return id;
}

ExportSources BackupStores::sources(std::string version) const {
  return {history.get(), archive.get(), prompts.get(), tasks.get(), assistant.get(), data_dir, library_id,
          std::move(version)};
}

namespace {
// Whether anything is at the path (its status can be read).
bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

template <typename Open>
data_lock::Connection opened(Open open) {
  try {
    return open();
  } catch (const BackupError&) {
    throw;
  } catch (const std::exception& e) {
    throw db(e);
  }
}
}  // namespace

namespace {
// The archive, whose failure to open speaks of the import (another application holding its file) only where an
// import asks: for a backup it is one of Voxmere's own data files that could not be opened.
data_lock::Connection archive_for_backup() {
  try {
    return history_import::ensure_archive();
  } catch (const vx::Failure& refusal) {
    if (refusal.what() == std::string_view(history_import::kOpenSentence)) throw vx::Failure(sql::kCannotOpenSentence);
    throw;
  }
}
}  // namespace

BackupStores open_backup_stores(const fs::path& data_dir, bool restore) {
  BackupStores stores;
  stores.data_dir = data_dir;
  stores.history = opened([] { return history_db::open_history_db(); });
  // A folder that can only be read is backed up as it is: an archive it never had, and a library id it never had,
  // cannot be made in it (the id then lives as long as this backup, which begins a set of its own).
  const bool read_only = !restore && data_folder::can_only_be_read(data_dir);
  const fs::path archive = data_dir / history_db::kArchiveFolder;
  const bool archive_there =
      present(archive / history_db::kArchiveFileName) || present(archive / history_db::kLegacyArchiveFileName);
  const auto open_archive = [] {
    auto archive = archive_for_backup();
    // The recording sizes the estimate sums: the side table every attach of the archive keeps up to date.
    history_db::ensure_audio_size(archive.get(), "main");
    return archive;
  };
  if (archive_there) {
    stores.archive = opened(open_archive);
  } else if (!read_only) {
    // An archive the folder never had holds nothing to copy: where it cannot be made now (a full disk), the
    // backup goes on without it.
    try {
      stores.archive = opened(open_archive);
    } catch (const std::exception& e) {
      vx::log("backup", "the folder has no archive and none could be made ({}): there is none to copy", e.what());
    }
  }
  if (restore) {
    stores.prompts = opened([&] { return prompts::open_prompts_db(data_dir); });
  } else if (present(data_dir / prompts::kFileName)) {
    stores.prompts = opened([&] {
      auto connection = data_lock::open(data_dir / prompts::kFileName);
      prompts::init_schema(connection.get());
      return connection;
    });
  }
  if (restore || present(data_dir / kTasksFile)) {
    stores.tasks = opened([&] {
      auto connection = data_lock::open(data_dir / kTasksFile);
      tasks::init_schema(connection.get());
      return connection;
    });
  }
  if (restore || present(data_dir / kAssistantFile))
    stores.assistant = opened([&] { return assistant_store::open(data_dir / kAssistantFile); });
  stores.library_id = read_only ? library_id_as_it_reads(data_dir) : library_id(data_dir);
  return stores;
}

}  // namespace backup_data
