/*
 * Copies dictations from other applications' SQLite histories into the archive database, telling
 * the kind of file by its tables and columns. An import registers as a writer, refuses the app's
 * own stores, opens the source read-only, compares its fingerprint with the requested tag,
 * prepares the archive and copies the rows in one transaction. The SELECT for each kind puts its
 * columns in one shared order, which the copy loop reads by position. Source tag and source row id
 * together identify a row, so repeating an import adds only what is new. Scanning and inspecting
 * use the same opening and fingerprinting but only report counts, and they neither create nor
 * rename the archive.
 */
#include "library/history_import.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/civil_days.hpp"
#include "common/descriptors.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/word_helpers.hpp"
#include "library/history_db.hpp"
#include "library/insights.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/history_key.hpp"
#include "protection/sql.hpp"

namespace history_import {
namespace {

// IF NOT EXISTS leaves an older archive's table as it is, so a column added here must also go into
// `kLaterArchiveColumns` to reach existing archives.
constexpr const char* kCreateArchiveHistory =
    "CREATE TABLE IF NOT EXISTS History (transcriptEntityId TEXT NOT NULL PRIMARY KEY, timestamp TEXT NOT NULL, "
    "asrText TEXT, formattedText TEXT, editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB, "
    "deletedAt TEXT, sourceApp TEXT, sourceRowId TEXT, hasAudio INTEGER NOT NULL DEFAULT 0)";

// `ensure_archive` attempts each of these on every call and ignores the failure when the column is
// there. SQLite refuses to add a NOT NULL column without a non-null default, hence the DEFAULT 0
// on `hasAudio`.
constexpr const char* kLaterArchiveColumns[] = {"editedText TEXT", "deletedAt TEXT", "sourceApp TEXT",
                                                "sourceRowId TEXT", "hasAudio INTEGER NOT NULL DEFAULT 0"};

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// absent.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Does nothing when the current name is already taken, because a rename would replace that file.
// Must run before the archive is opened, or the open could create an empty file under the current
// name and the legacy rows would stay behind.
void move_legacy_archive(const std::filesystem::path& folder) {
  const std::filesystem::path current = folder / history_db::kArchiveFileName;
  const std::filesystem::path legacy = folder / history_db::kLegacyArchiveFileName;
  if (file_exists(current) || !file_exists(legacy)) return;
  std::error_code ec;
  std::filesystem::rename(legacy, current, ec);
  if (ec) {
    vx::log("history_import", "could not rename {} to {}: {}", legacy.string(), current.string(), ec.message());
    throw vx::Failure(kMoveSentence);
  }
  // SQLite finds the write-ahead log by the database's name, so commits still waiting in it belong
  // to the renamed file only if the companion is renamed too.
  for (const char* companion : {"-wal", "-shm"}) {
    if (!file_exists(with_suffix(legacy, companion))) continue;
    std::filesystem::rename(with_suffix(legacy, companion), with_suffix(current, companion), ec);
  }
}

// Rows of the legacy archive carry no source tag: they are Wispr Flow's rows under Wispr Flow's own ids.
void adopt_wispr_rows(sqlite3* db) {
  // Counting first spares the usual open, which has nothing to tag, a write to the archive.
  if (sql::integer_of(db, "SELECT COUNT(*) FROM History WHERE sourceApp IS NULL") == 0) return;
  // These rows keep their bare id as primary key, while `import_rows` writes "wispr-" plus the id.
  // A second import of the same row is therefore caught not by the primary key but by
  // `idx_source`, which needs the two values filled here.
  sql::exec(db,
            "UPDATE History SET sourceApp = 'wispr', sourceRowId = COALESCE(sourceRowId, transcriptEntityId) "
            "WHERE sourceApp IS NULL");
}

// A full disk (space or inodes) or a drive that can only be read: said as such, not as a fault of the folder.
bool is_disk_state(const std::error_code& error) {
  // std::errc has no name for an exceeded quota, so EDQUOT is compared by its raw value.
  return error == std::errc::no_space_on_device || error == std::errc::read_only_file_system ||
         error.value() == EDQUOT;
}

// The data lock's sentences of the drive's or the process's own state (full, read-only, failing, out of
// descriptors): the archive's open says them as they are, since no other application is why.
bool is_the_drives_own(std::string_view sentence) {
  // A Failure is told apart here by its text alone, so the comparison holds only while the lock
  // throws exactly these constants.
  for (const char* own : {vx::kDiskFullSentence, vx::kReadOnlySentence, sql::kDiskFaultSentence, vx::kNoFilesLeftSentence})
    if (sentence == own) return true;
  return false;
}

}  // namespace

// Appends to the file name without a separator, unlike the path's `/`: "a.sqlite" with "-wal"
// gives "a.sqlite-wal".
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

// Throws when there is no data folder, so callers that can do without the archive catch the
// Failure.
std::filesystem::path archive_dir() {
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) throw vx::Failure(history_db::kNoDataFolderSentence);
  return folder / history_db::kArchiveFolder;
}

// Returns an open archive with its schema and tags up to date. The order matters: the folder
// before the rename, the rename before the open, the columns before the index that names them.
data_lock::Connection ensure_archive() {
  const crypt_vfs::Bookkeeping opening;  // the archive's schema and the old rows' tags are no change of the call's
  const std::filesystem::path folder = archive_dir();
  std::error_code ec;
  // Made where the data folder began, should it have been moved under this copy.
  std::filesystem::create_directories(vx::as_held(folder), ec);
  if (ec) {
    vx::log("history_import", "could not create {}: {}", folder.string(), ec.message());
    // A full or read-only drive gets its own sentence; other causes are reported as a folder that
    // could not be created.
    throw vx::Failure(is_disk_state(ec) ? vx::not_saved_text(ec) : kCreateFolderSentence);
  }
  move_legacy_archive(folder);
  const std::filesystem::path path = folder / history_db::kArchiveFileName;
  data_lock::Connection db;
  try {
    db = data_lock::open(path);
  } catch (const vx::Failure& refusal) {
    vx::log("history_import", "could not open {}: {}", path.string(), refusal.what());
    throw vx::Failure(is_the_drives_own(refusal.what()) ? std::string(refusal.what()) : kOpenSentence);
  }
  // Set before the first write, so that creating the table already waits for another connection's
  // lock.
  history_db::wait_when_busy(db.get());
  sql::exec(db.get(), kCreateArchiveHistory);
  for (const char* column : kLaterArchiveColumns)
    sql::try_exec(db.get(), std::string("ALTER TABLE History ADD COLUMN ") + column);
  // SQLite treats NULLs in a unique index as distinct, so rows not yet tagged do not collide and
  // the index can be made before `adopt_wispr_rows` runs.
  sql::exec(db.get(), "CREATE UNIQUE INDEX IF NOT EXISTS idx_source ON History(sourceApp, sourceRowId)");
  adopt_wispr_rows(db.get());
  return db;
}

vx::ordered_json ImportResult::to_json() const {
  return {{"added", added}, {"already", already}, {"unusable", unusable}, {"audio_bytes", audio_bytes}};
}

namespace {

// A folder name that casts to a positive integer is read as Unix seconds; otherwise `datetime` is
// used. Appending ".000" and cutting at 23 characters gives "2024-05-01 10:20:30" a fraction and
// leaves "2024-05-01 10:20:30.456" as it was. The expression needs `recording` to carry the alias
// `r`.
constexpr const char* kSuperwhisperTime =
    "CASE WHEN CAST(r.folderName AS INTEGER) > 0 THEN strftime('%Y-%m-%d %H:%M:%f', CAST(r.folderName AS INTEGER), "
    "'unixepoch') ELSE substr(r.datetime || '.000', 1, 23) END || ' +00:00'";
// The cast drops any fraction of a second, so these times end in ".000 +00:00".
constexpr const char* kHandyTime = "strftime('%Y-%m-%d %H:%M:%f', CAST(timestamp AS INTEGER), 'unixepoch') || ' +00:00'";

// The result points into `kSources` and is not owned by the caller; it is null for an unknown tag.
const SourceKind* kind_of(std::string_view tag) {
  for (const auto& kind : kSources)
    if (tag == kind.tag) return &kind;
  return nullptr;
}

// Rebuilds the text one code point at a time. The loop ends only because `decode` moves `at`
// forward.
std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) utf8::append(out, utf8::decode(bytes, at));
  return out;
}

// Text made up only of white space counts as nothing.
bool holds_something(const std::optional<std::string>& value) {
  return value && !utf8::trim_white_space(*value).empty();
}

// Converting a double outside the integer's range is undefined in C++, so the limits are tested
// first. The bound is 2^63, which a double holds exactly while the largest int64 is not
// representable, hence `>=`. NaN, which `number` can return for the text "nan", becomes 0.
std::int64_t saturating_integer(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(value);
}

// Canonical paths see through symbolic links and "..". They need both files to exist; otherwise
// the paths are compared as written.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return a == b;
}

// Names are compared without regard to case, as SQLite does. A missing table has no columns and so
// fails the test.
bool has_columns(sqlite3* db, std::string_view table, std::initializer_list<const char*> wanted) {
  const auto present = columns(db, table);
  for (const char* column : wanted) {
    bool found = false;
    for (const auto& name : present) found = found || strcasecmp(name.c_str(), column) == 0;
    if (!found) return false;
  }
  return true;
}

// Also asked of the archive, whose own schema has these three columns, when `already_counts`
// decides whether untagged rows count as "wispr".
bool is_wispr_table(sqlite3* db) { return has_columns(db, "History", {"transcriptEntityId", "asrText", "formattedText"}); }

// Each branch must yield nine columns in the order `import_rows` reads them: id, time, raw text,
// formatted text, edited text, app, word count, duration, audio. What a source does not have is
// selected as NULL to keep the positions.
std::string select_of(sqlite3* db, const std::string& tag, bool with_audio) {
  if (tag == "wispr")
    return std::string("SELECT transcriptEntityId, timestamp, asrText, formattedText, editedText, app, numWords, "
                       "duration, ") +
           (with_audio ? "audio" : "NULL") + " FROM History";
  if (tag == "superwhisper") {
    // The statistics table is optional: an empty column list means it is absent, and then neither
    // the join nor its column may appear in the SQL.
    const bool stats = !columns(db, "recording_stat_lines").empty();
    // Comparing through hex() matches ids stored as text in one table and as a blob in the other,
    // which SQLite would otherwise hold unequal. A blank `rawResult` falls back to `result`.
    // Dividing by 1000.0 keeps the fraction, so 2500 becomes 2.5.
    return std::string("SELECT r.folderName, ") + kSuperwhisperTime +
           ", CASE WHEN TRIM(COALESCE(f.rawResult,'')) <> '' THEN f.rawResult ELSE f.result END, CASE WHEN "
           "TRIM(COALESCE(f.llmResult,'')) = '' THEN NULL ELSE f.llmResult END, NULL, " +
           (stats ? "CASE WHEN TRIM(COALESCE(s.appName,'')) = '' THEN NULL ELSE s.appName END" : "NULL") +
           ", r.rawWordCount, r.duration / 1000.0, NULL FROM recording r LEFT JOIN recording_fts f ON "
           "hex(f.recordingId) = hex(r.id) " +
           (stats ? "LEFT JOIN recording_stat_lines s ON s.folderName = r.folderName" : "");
  }
  // Word count is NULL here, which makes `import_rows` count the words itself.
  return std::string("SELECT CAST(id AS TEXT), ") + kHandyTime +
         ", transcription_text, CASE WHEN TRIM(COALESCE(post_processed_text,'')) = '' THEN NULL ELSE "
         "post_processed_text END, NULL, NULL, NULL, NULL, NULL FROM transcription_history";
}

// One row of four columns, read by position in `describe_file`: row count, first day, last day,
// audio bytes. Only "wispr" sources have audio to add up; the other kinds report 0.
std::string summary_of(const std::string& tag) {
  if (tag == "wispr")
    return "SELECT COUNT(*), substr(MIN(timestamp),1,10), substr(MAX(timestamp),1,10), "
           "COALESCE(SUM(LENGTH(audio)),0) FROM History";
  const std::string time = tag == "superwhisper" ? kSuperwhisperTime : kHandyTime;
  return "SELECT COUNT(*), substr(MIN(" + time + "),1,10), substr(MAX(" + time + "),1,10), 0 FROM " +
         (tag == "superwhisper" ? "recording r" : "transcription_history");
}

// Registered as a writer of the archive for the whole import, so that no conversion starts under it.
class WriterRegistration {
 public:
  // Checked again after counting itself in, because a conversion may begin between the first check
  // and the increment. A constructor that throws gets no destructor call, so the count is taken
  // back by hand.
  WriterRegistration() {
    if (data_lock::CONVERTING.load() > 0) throw vx::Failure(data_lock::kConvertingSentence);
    ++data_lock::WRITERS;
    if (data_lock::CONVERTING.load() > 0) {
      --data_lock::WRITERS;
      throw vx::Failure(data_lock::kConvertingSentence);
    }
  }
  ~WriterRegistration() { --data_lock::WRITERS; }
  // A copy would lower the count a second time when destroyed.
  WriterRegistration(const WriterRegistration&) = delete;
  WriterRegistration& operator=(const WriterRegistration&) = delete;
};

// Empty text is not digits. Signs are refused as well, which `digits_value` relies on because
// from_chars would accept a minus.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number too large for 64 bits gives no value instead of a wrapped one.
std::optional<std::int64_t> digits_value(std::string_view text) {
  if (!is_digits(text)) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

// Rounding down keeps the fraction between 0 and 999 before 1970 too: -1 ms becomes second -1 with
// fraction 999, where plain division would give second 0 and fraction -1.
std::string history_form(std::int64_t milliseconds) {
  const std::int64_t seconds = vx::floor_div(milliseconds, 1000);
  const std::int64_t fraction = milliseconds - seconds * 1000;
  return fmt::format("{}.{:03} +00:00", retention::time_text(seconds), fraction);
}

}  // namespace

// Turns a Unix time or a written date into the stored UTC form, or returns nothing when any part
// is unreadable. `import_rows` calls it for "wispr" rows only, whose SELECT passes the timestamp
// through unchanged.
std::optional<std::string> history_time(std::string_view value) {
  const std::string_view trimmed = utf8::trim_white_space(value);
  // Seconds or milliseconds since 1970, as an integer or a decimal number.
  {
    // The fixed format takes no exponent, so "1e10" is not consumed whole and falls through to the
    // date branch, which refuses it. from_chars does accept "inf" and "nan", hence the test for a
    // finite number.
    double number = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number,
                                        std::chars_format::fixed);
    if (!trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size()) {
      if (!std::isfinite(number) || number <= 0) return std::nullopt;
      // Values from 1e11 up are taken as milliseconds, smaller ones as seconds: 1700000000 and
      // 1700000000000 name the same moment. As milliseconds the border lies in March 1973, so
      // earlier millisecond times are read as seconds.
      const double milliseconds = number >= 1e11 ? number : number * 1000.0;
      if (milliseconds > 253402300799999.0) return std::nullopt;  // past the year 9999
      return history_form(std::int64_t(std::floor(milliseconds)));
    }
  }
  // A date and a time of day, "T" or a space between, an optional fraction and an optional zone.
  if (trimmed.size() < 16 || (trimmed[10] != 'T' && trimmed[10] != 't' && trimmed[10] != ' ')) return std::nullopt;
  const auto date = insights::parse_day(trimmed.substr(0, 10));
  // The year has to be four plain digits, whatever else `parse_day` may accept.
  if (!date || !is_digits(trimmed.substr(0, 4))) return std::nullopt;
  std::string_view rest = trimmed.substr(11);
  // Takes two digits off the front of `rest` and checks them against the largest value allowed. A
  // leap second written as 60 is refused.
  auto two = [&](std::int64_t most) -> std::optional<std::int64_t> {
    if (rest.size() < 2) return std::nullopt;
    const auto v = digits_value(rest.substr(0, 2));
    rest.remove_prefix(2);
    if (!v || *v > most) return std::nullopt;
    return v;
  };
  const auto hour = two(23);
  if (!hour || rest.empty() || rest[0] != ':') return std::nullopt;
  rest.remove_prefix(1);
  const auto minute = two(59);
  if (!minute) return std::nullopt;
  // Seconds are optional: "2024-05-01T10:20" has the minimum 16 characters and gets 0 for both
  // values.
  std::int64_t second = 0, millis = 0;
  if (!rest.empty() && rest[0] == ':') {
    rest.remove_prefix(1);
    const auto s = two(59);
    if (!s) return std::nullopt;
    second = *s;
    if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
      rest.remove_prefix(1);
      std::size_t n = 0;
      while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
      if (n == 0) return std::nullopt;
      // Pads or cuts the fraction to three digits without rounding: "5" becomes 500 and "123456"
      // becomes 123.
      const std::string digits = (std::string(rest.substr(0, n)) + "00").substr(0, 3);
      millis = *digits_value(digits);
      rest.remove_prefix(n);
    }
  }
  // Stays 0 when no zone is written, so such a time is taken as UTC.
  std::int64_t offset_minutes = 0;
  if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  if (rest == "Z" || rest == "z" || rest == "UTC") {
    rest = {};
  } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    const int sign = rest[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
    // Accepts "+02", "+0230" and "+02:30" alike.
    const auto hours = two(23);
    if (!hours) return std::nullopt;
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    std::int64_t minutes = 0;
    if (!rest.empty()) {
      const auto m = two(59);
      if (!m) return std::nullopt;
      minutes = *m;
    }
    offset_minutes = sign * (*hours * 60 + minutes);
  }
  // Anything left over makes the whole value unreadable; it is not ignored.
  if (!rest.empty()) return std::nullopt;
  const std::int64_t day = vx::days_from_civil(date->year, date->month, date->day);
  // The offset is subtracted to reach UTC: "2024-05-01 00:30:00 +02:00" becomes "2024-04-30
  // 22:30:00.000 +00:00".
  const std::int64_t ms = ((day * 86400 + *hour * 3600 + *minute * 60 + second) - offset_minutes * 60) * 1000 + millis;
  const std::string form = history_form(ms);
  // A value already in the history's form is kept exactly as it is.
  if (trimmed.size() == 30 && trimmed == form) return std::string(trimmed);
  return form;
}

// An empty variable counts as unset. With neither variable usable the path is empty, and the scan
// then finds nothing.
std::filesystem::path data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::filesystem::path(home) / ".local" / "share";
}

// Compares with the archive under both of its names and with the history database. `same_file`
// resolves links, so a link to one of them is recognised too.
bool is_our_own(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> own;
  try {
    const auto folder = archive_dir();
    own.push_back(folder / history_db::kArchiveFileName);
    own.push_back(folder / history_db::kLegacyArchiveFileName);
  } catch (const vx::Failure&) {
  }
  const auto local = data_folder::data_dir();
  if (!local.empty()) own.push_back(local / history_db::kFileName);
  for (const auto& candidate : own)
    if (same_file(path, candidate)) return true;
  return false;
}

SourceConnection open_source(const std::filesystem::path& path) {
  // Read through SQLite's file layer: the file may be one of the app's own stores, whose locks a plain
  // descriptor's close would drop. A file that is not there is said so, not taken for some other file.
  std::error_code absent;
  // symlink_status does not follow links, so a dangling link is not reported as missing here; the
  // NOFOLLOW flag below refuses it.
  if (std::filesystem::symlink_status(path, absent).type() == std::filesystem::file_type::not_found)
    throw vx::Failure(kMissingFileSentence);
  if (history_key::file_kind(path) != history_key::FileKind::Plain) throw vx::Failure(kNotAHistorySentence);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Takes the handle before `rc` is checked, since SQLite usually returns one even when the open
  // fails; it still has to be closed and holds the error message.
  SourceConnection db(raw);
  if (rc != SQLITE_OK) {
    vx::log("history_import", "read-only open failed for {}: {}", lossy(path.native()),
            raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    throw vx::Failure(kOpenSentence);
  }
  return db;
}

std::vector<std::string> columns(sqlite3* db, std::string_view table) {
  std::vector<std::string> names;
  try {
    sql::Statement statement(db, "PRAGMA table_info(" + sql::identifier(table) + ")");
    while (true) {
      try {
        if (!statement.step()) break;
      } catch (const vx::Failure&) {
        break;
      }
      if (auto name = text(statement.get(), 1)) names.push_back(*name);
    }
  } catch (const vx::Failure&) {
  }
  return names;
}

// Needs both tables for "superwhisper", because `select_of` joins them. Each tag returned here
// must have an entry in `kSources`: `describe_file` uses what `kind_of` finds without a null
// check.
std::optional<std::string> fingerprint(sqlite3* db) {
  if (is_wispr_table(db)) return "wispr";
  if (has_columns(db, "transcription_history", {"transcription_text", "timestamp"})) return "handy";
  if (has_columns(db, "recording", {"folderName", "duration"}) &&
      has_columns(db, "recording_fts", {"recordingId", "llmResult"}))
    return "superwhisper";
  return std::nullopt;
}

// Numbers are written out as text; NULL, a blob or a column beyond the row gives no value. A row
// whose id is a blob is therefore unusable to `import_rows`.
std::optional<std::string> text(sqlite3_stmt* row, int column) {
  if (column >= sqlite3_column_count(row)) return std::nullopt;
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(row, column);
      std::string out = fmt::format("{}", value);
      // Exponent form is rewritten because `history_time` does not read it: 1e+20 becomes
      // "100000000000000000000.000000", then loses its zeros and the point. A tiny value such as
      // 1e-07 ends as "0".
      if (out.find_first_of("eE") != std::string::npos) {
        out = fmt::format("{:f}", value);
        while (out.size() > 1 && out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
      }
      return out;
    }
    case SQLITE_TEXT: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
      return lossy(std::string_view(bytes, std::size_t(sqlite3_column_bytes(row, column))));
    }
    default:
      return std::nullopt;
  }
}

// Text counts only if all of it, once trimmed, is a number: " 12 " gives 12, "12 s" gives nothing.
std::optional<double> number(sqlite3_stmt* row, int column) {
  if (column >= sqlite3_column_count(row)) return std::nullopt;
  switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
      return double(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(row, column);
    case SQLITE_TEXT: {
      const auto value = text(row, column);
      // Safe to dereference because `text` returns a value for a column of type TEXT.
      const std::string trimmed(utf8::trim_white_space(*value));
      double out = 0;
      auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), out);
      if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size()) return std::nullopt;
      return out;
    }
    default:
      return std::nullopt;
  }
}

// Rows in the archive per source tag, as far as they can be read: a failure leaves out what it hit
// and is not reported. It looks for both file names because, unlike `ensure_archive`, it does not
// rename a legacy file.
std::map<std::string, std::int64_t> already_counts() {
  std::map<std::string, std::int64_t> counts;
  std::filesystem::path path;
  try {
    const auto folder = archive_dir();
    std::error_code ec;
    for (const char* name : {history_db::kArchiveFileName, history_db::kLegacyArchiveFileName})
      if (std::filesystem::is_regular_file(folder / name, ec)) {
        path = folder / name;
        break;
      }
  } catch (const vx::Failure&) {
  }
  if (path.empty()) return counts;
  data_lock::Connection db;
  try {
    db = data_lock::open(path);
    history_db::wait_when_busy(db.get());
  } catch (const vx::Failure&) {
    return counts;
  }
  std::int64_t untagged = 0;
  const auto present = columns(db.get(), "History");
  if (std::find(present.begin(), present.end(), "sourceApp") != present.end()) {
    try {
      sql::Statement groups(db.get(),
                            "SELECT sourceApp, COUNT(*) FROM History WHERE sourceApp IS NOT NULL GROUP BY sourceApp");
      while (groups.step())
        if (auto tag = text(groups.get(), 0)) counts[*tag] += groups.integer(1);
    } catch (const vx::Failure&) {
    }
    try {
      untagged = sql::integer_of(db.get(), "SELECT COUNT(*) FROM History WHERE sourceApp IS NULL");
    } catch (const vx::Failure&) {
    }
  } else {
    // Without a `sourceApp` column no row can be tagged, so the whole table counts as untagged.
    try {
      untagged = sql::integer_of(db.get(), "SELECT COUNT(*) FROM History");
    } catch (const vx::Failure&) {
    }
  }
  // Counts untagged rows the way `adopt_wispr_rows` will tag them, so the figure is the same
  // before and after that step.
  if (untagged > 0 && is_wispr_table(db.get())) counts["wispr"] += untagged;
  return counts;
}

vx::ordered_json describe_file(const std::filesystem::path& path, const std::map<std::string, std::int64_t>& already) {
  auto db = open_source(path);
  const auto tag = fingerprint(db.get());
  if (!tag) throw vx::Failure(kNotAHistorySentence);
  const SourceKind* kind = kind_of(*tag);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const auto found = already.find(*tag);
  vx::ordered_json source = {{"app", *tag}, {"name", kind->name}, {"path", lossy(path.native())}};
  try {
    sql::Statement summary(db.get(), summary_of(*tag));
    // An aggregate without GROUP BY gives one row even for an empty table, so the result of the
    // step needs no check.
    summary.step();
    source["rows"] = summary.integer(0);
    // MIN and MAX of an empty table are NULL, which is passed on as a JSON null.
    source["first"] = summary.is_null(1) ? vx::ordered_json(nullptr) : vx::ordered_json(summary.text(1));
    source["last"] = summary.is_null(2) ? vx::ordered_json(nullptr) : vx::ordered_json(summary.text(2));
    source["file_bytes"] = ec ? 0 : std::uint64_t(size);
    source["audio_bytes"] = std::uint64_t(std::max<std::int64_t>(summary.integer(3), 0));
    // The archive's total for this kind of source, not the number of this file's rows already
    // there; it can exceed `rows`.
    source["already"] = found == already.end() ? 0 : found->second;
  } catch (const vx::Failure& error) {
    vx::log("history_import", "summary failed for {}: {}", *tag, error.what());
    throw vx::Failure(kOpenSentence);
  }
  return source;
}

// Copies the rows in one transaction. BEGIN IMMEDIATE takes the write lock at the start, so a busy
// archive shows before any row is read.
ImportResult import_rows(sqlite3* source, sqlite3* archive, const std::string& tag, bool with_audio) {
  if (auto error = sql::try_exec(archive, "BEGIN IMMEDIATE")) {
    vx::log("history_import", "could not begin: {}", *error);
    throw vx::Failure(kOpenSentence);
  }
  // Does not return: it undoes every row of this import and throws.
  auto give_up = [&](const char* sentence) {
    sql::try_exec(archive, "ROLLBACK");
    throw vx::Failure(sentence);
  };
  sqlite3_stmt* raw = nullptr;
  const std::string select = select_of(source, tag, with_audio);
  if (sqlite3_prepare_v2(source, select.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    vx::log("history_import", "could not read {}: {}", tag, sqlite3_errmsg(source));
    sqlite3_finalize(raw);
    give_up(kOpenSentence);
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rows(raw, sqlite3_finalize);
  // Optional so that the statement can be destroyed before the commit.
  std::optional<sql::Statement> insert;
  try {
    // OR IGNORE passes over a row whose primary key or source pair exists, leaving the archive's
    // copy untouched, deletions included. `hasAudio` follows from whether the ninth value is
    // bound.
    insert.emplace(archive,
                   "INSERT OR IGNORE INTO History (transcriptEntityId, timestamp, asrText, formattedText, editedText, "
                   "app, numWords, duration, audio, sourceApp, sourceRowId, hasAudio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                   "?7, ?8, ?9, ?10, ?11, (?9 IS NOT NULL))");
  } catch (const vx::Failure& error) {
    vx::log("history_import", "could not prepare the insert: {}", error.what());
    give_up(kCannotSaveSentence);
  }
  ImportResult result;
  bool insert_failed = false;
  bool first_step = true;
  while (true) {
    // Asked before each row; a stop discards what this run had copied.
    if (vx::stopping()) give_up(kStoppedSentence);
    const int rc = sqlite3_step(rows.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // A failure before the first row means the source cannot be read, so the import is
      // abandoned. A later failure keeps and commits what was copied; a repeated import skips
      // those rows.
      if (first_step) {
        vx::log("history_import", "could not query {}: {}", tag, sqlite3_errmsg(source));
        give_up(kOpenSentence);
      }
      vx::log("history_import", "stopped part way through {}: {}", tag, sqlite3_errmsg(source));
      break;
    }
    first_step = false;
    sqlite3_stmt* row = rows.get();
    const auto source_id = text(row, 0);
    if (!source_id) {
      ++result.unusable;
      continue;
    }
    std::optional<std::string> timestamp = text(row, 1);
    const auto asr = text(row, 2), formatted = text(row, 3), edited = text(row, 4);
    if (!holds_something(asr) && !holds_something(formatted) && !holds_something(edited)) {
      ++result.unusable;
      continue;
    }
    if (!holds_something(timestamp)) {
      ++result.unusable;
      continue;
    }
    // The other kinds' SELECTs already build the stored form in SQL.
    if (tag == "wispr") {
      timestamp = history_time(*timestamp);
      if (!timestamp) {
        ++result.unusable;
        continue;
      }
    }
    std::int64_t words = 0;
    // The source's own count wins. Without one, words are counted in the formatted text, or in the
    // raw text if that is blank; edited text is not counted.
    if (auto counted = number(row, 6)) {
      words = saturating_integer(*counted);
    } else {
      words = std::int64_t(word_helpers::split_words(holds_something(formatted) ? *formatted : asr.value_or("")).size());
    }
    // The prefix keeps equal ids of different sources apart: "handy-12" and "superwhisper-12" are
    // two rows.
    const std::string entity = tag + "-" + *source_id;
    // Duration and audio are bound only when the row has them, so this must also clear the
    // previous row's values, or they would carry over; sqlite3_reset by itself keeps bindings.
    insert->reset();
    insert->bind(1, entity).bind(2, *timestamp).bind(3, asr).bind(4, formatted).bind(5, edited);
    insert->bind(6, text(row, 5)).bind(7, words);
    if (auto duration = number(row, 7)) insert->bind(8, *duration);
    std::uint64_t audio_bytes = 0;
    // Audio that is not a blob is left out, and the row is then stored with `hasAudio` 0.
    if (with_audio && sqlite3_column_count(row) > 8 && sqlite3_column_type(row, 8) == SQLITE_BLOB) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 8));
      audio_bytes = std::uint64_t(sqlite3_column_bytes(row, 8));
      insert->bind_blob(9, std::span<const std::uint8_t>(bytes, audio_bytes));
    }
    insert->bind(10, tag).bind(11, *source_id);
    try {
      // A result of 1 means the row went in; otherwise OR IGNORE passed over it, and its audio is
      // not added to the total.
      if (insert->run() == 1) {
        ++result.added;
        result.audio_bytes += audio_bytes;
      } else {
        ++result.already;
      }
    } catch (const vx::Failure& error) {
      // One failed row does not end the import, and only the first failure is logged, so a long
      // run cannot flood the log.
      ++result.unusable;
      if (!insert_failed) vx::log("history_import", "insert failed for {}: {}", entity, error.what());
      insert_failed = true;
    }
  }
  // This resets the optional, destroying the statement, whereas `insert->reset()` in the loop
  // readies it for the next row.
  insert.reset();
  // If nothing was added and an insert failed, the person is told the archive cannot be saved.
  // Once any row went in, failures only show in the unusable count.
  if (result.added == 0 && insert_failed) give_up(kCannotSaveSentence);
  if (auto error = sql::try_exec(archive, "COMMIT")) {
    vx::log("history_import", "commit failed: {}", *error);
    // A COMMIT that fails as busy leaves the transaction open, so it still has to be rolled back.
    give_up(kCannotSaveSentence);
  }
  return result;
}

vx::ordered_json scan_history_sources() {
  vx::ordered_json found = vx::ordered_json::array();
  const auto home = data_home();
  if (home.empty()) return found;
  const auto counts = already_counts();
  for (const auto& kind : kSources) {
    std::filesystem::path path = home;
    std::string_view location = kind.location;
    // Adds the location to the path one part at a time; without a further slash, substr takes the
    // remainder and the loop ends.
    while (!location.empty()) {
      const auto slash = location.find('/');
      path /= std::string(location.substr(0, slash));
      location = slash == std::string_view::npos ? std::string_view() : location.substr(slash + 1);
    }
    std::error_code ec;
    // symlink_status reports a link as a link, so links are skipped, in line with `open_source`,
    // which does not follow them.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || is_our_own(path)) continue;
    try {
      vx::ordered_json source = describe_file(path, counts);
      // A file of another kind at this location is not listed under the wrong name.
      if (source["app"] == kind.tag) found.push_back(std::move(source));
    } catch (const std::exception&) {
    }
  }
  return found;
}

// Accepts any recognised kind and lets failures reach the caller, whereas the scan passes over
// them.
vx::ordered_json inspect_history_file(const std::string& path) {
  if (is_our_own(path)) throw vx::Failure(kOwnHistorySentence);
  return describe_file(path, already_counts());
}

ImportResult import_history(const std::string& source_app, const std::string& path, bool with_audio) {
  if (!kind_of(source_app)) throw vx::Failure(kNotAHistorySentence);
  // Declared before the archive connection and so destroyed after it: the registration lasts until
  // the archive is closed.
  WriterRegistration writing;
  if (is_our_own(path)) throw vx::Failure(kOwnHistorySentence);
  auto source = open_source(path);
  // The tag chooses the SELECT, so it has to match what the file really holds.
  if (fingerprint(source.get()) != source_app) throw vx::Failure(kNotAHistorySentence);
  // Prepared only once the source is accepted, so a refused file does not cause an archive to be
  // created.
  auto archive = ensure_archive();
  return import_rows(source.get(), archive.get(), source_app, with_audio);
}

}  // namespace history_import
