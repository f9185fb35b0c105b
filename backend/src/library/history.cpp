/*
 * Turns filters, paging values and entry ids into SQL over the person's own History table and,
 * when attached, the archive's. A Source holds the SQL fragments in which the two tables differ,
 * so listing, counting and totals share one set of conditions. Filters pass through like_pattern,
 * trigram_query and history_date_bounds to become bound values; rows come back as JSON entries,
 * and the two sources are merged by timestamp. Deletion sorts ids by prefix, blanks the rows in
 * place and then calls a hook that is guarded by a process-wide mutex. The archive must be
 * attached as "arch" before its Source is built, because that step probes its columns.
 */
#include "library/history.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <set>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "library/history_db.hpp"
#include "library/insights.hpp"
#include "protection/sql.hpp"

namespace history {
namespace {

// Timestamps are compared as text, so this sorts after any stamp in the same layout up to the last
// second of the year 9999.
constexpr const char* kNoUpperBound = "9999-12-31 23:59:59";
constexpr std::size_t kMostTrigrams = 24;
constexpr std::size_t kMostSearchCharacters = 10000;  // four bytes each stay within the database's pattern limit  // more would only narrow further; LIKE decides anyway

// The columns of one source as the page, count and totals read them.
struct Source {
  std::string schema;       // "main" or "arch"
  std::string id;           // the entry id expression
  std::string edited;       // editedText or NULL
  std::string deleted;      // deletedAt or NULL
  std::string has_audio;    // hasAudio or (audio IS NOT NULL)
  std::string source_app;   // sourceApp or NULL
  std::string imported;     // importedFrom or NULL
  std::string tag;          // "qib" or "arch"
  // Set only when History_fts exists and covers the same columns as joined(); otherwise narrowing
  // could drop rows that LIKE accepts.
  bool search_index = false;

  // In SQL, joining anything with NULL gives NULL, so each part falls back to ''. The single
  // spaces are part of the searched text: a search for "end start" also matches where one text
  // ends in "end" and the next begins with "start".
  std::string joined() const {
    return fmt::format("(COALESCE({},'') || ' ' || COALESCE(formattedText,'') || ' ' || COALESCE(asrText,''))", edited);
  }
  // The listed rows, in the very form of the partial index where the source has one.
  std::string visible() const {
    // SQLite uses a partial index only when the query's condition implies the index's own, hence
    // the constants shared with the index definitions rather than an equivalent spelling.
    if (schema == "main") return history_db::kOwnListedSql;
    if (edited != "NULL" && deleted != "NULL") return history_db::kArchiveListedSql;
    // For an archive that lacks one of the columns, the literal NULL takes its place: with no
    // deletedAt the second half reads "NULL IS NOT NULL", which is false, and only rows with some
    // text are listed.
    return fmt::format("(TRIM({}) != '' OR {} IS NOT NULL)", joined(), deleted);
  }
  std::string table() const { return schema + ".History"; }
};

// The initialisers follow the field order of Source. Columns this table is not asked for are the
// SQL literal NULL, which fits into the same SELECT as a real column.
Source own_source(sqlite3* db) {
  Source s{"main", "'qib:' || id", "NULL", "deletedAt", "hasAudio", "NULL", "importedFrom", "qib"};
  s.search_index = history_db::has_search_index(db, "main");
  return s;
}

// Archives differ in their columns, so each optional one is probed and replaced by an expression
// that yields a value of the same meaning. Needs "arch" attached on this connection.
Source archive_source(sqlite3* db) {
  auto has = [&](const char* column) { return history_db::arch_has_column(db, column); };
  Source s{"arch",
           "'arch:' || transcriptEntityId",
           has("editedText") ? "editedText" : "NULL",
           has("deletedAt") ? "deletedAt" : "NULL",
           has("hasAudio") ? "hasAudio" : "(audio IS NOT NULL)",
           has("sourceApp") ? "sourceApp" : "NULL",
           "NULL",
           "arch"};
  // The index holds the texts joined with editedText; without that column it does not match this source.
  s.search_index = s.edited != "NULL" && s.deleted != "NULL" && history_db::has_search_index(db, "arch");
  return s;
}

// The archive's `imported` is the literal NULL, so "live" becomes "NULL IS NULL" and keeps all its
// rows, while "imported" becomes "NULL IS NOT NULL" and keeps none. Any other origin gives the
// constant true.
std::string origin_condition(const Source& source, const std::string& origin) {
  if (origin == "live") return fmt::format("{} IS NULL", source.imported);
  if (origin == "imported") return fmt::format("{} IS NOT NULL", source.imported);
  return "1";
}

// The shared filters of page and count: visible, matching (?1), origin, date range (?4, ?5), and, when the
// trigram index can narrow the search, the candidates (?6) with every scrubbed row.
std::string filters_sql(const Source& source, const Filters& filters, bool narrowed) {
  // An empty search is the pattern "%", which every joined text matches: the term is left out so that counts can
  // read the index of listed rows alone.
  const std::string matching = like_pattern(filters.search) == "%"
                                   ? std::string("?1 = '%'")
                                   : fmt::format("({} IS NOT NULL OR {} LIKE ?1)", source.deleted, source.joined());
  // The upper end is exclusive, so a row stamped exactly at the midnight that ends the range
  // belongs to the next day.
  std::string where = fmt::format("{} AND {} AND {} AND timestamp >= ?4 AND timestamp < ?5", source.visible(), matching,
                                  origin_condition(source, filters.origin));
  // Scrubbed rows have no words left for MATCH to find, so the second SELECT adds them back. A
  // rowid that occurs in both halves does no harm inside IN. The plain deletedAt here relies on
  // search_index being false for an archive without that column.
  if (narrowed)
    where += fmt::format(
        " AND rowid IN (SELECT rowid FROM {0}.History_fts WHERE History_fts MATCH ?6 "
        "UNION ALL SELECT rowid FROM {0}.History WHERE deletedAt IS NOT NULL)",
        source.schema);
  return where;
}

// Both callers declare this before their statement, so the strings outlive the statement they are
// bound to.
struct Bound {
  std::string pattern;
  DateBounds dates;
  std::optional<std::string> trigrams;
};

// Braced initialisers run left to right: like_pattern throws on a refused search before the dates
// and trigrams are worked out.
Bound bind_values(const Filters& filters) {
  return {like_pattern(filters.search), history_date_bounds(filters), trigram_query(filters.search)};
}

// `narrowed` must be the value given to filters_sql, since ?6 exists in the text only then, and it
// must imply that `trigrams` holds a value. Numbers 2 and 3 are left to the page query, which
// alone has LIMIT and OFFSET.
void bind_filters(sql::Statement& statement, const Bound& bound, bool narrowed) {
  statement.bind(1, bound.pattern).bind(4, bound.dates.lower).bind(5, bound.dates.upper);
  if (narrowed) statement.bind(6, *bound.trigrams);
}

// Column numbers follow the SELECT list in page_of_source; a change to one needs the same change
// to the other.
vx::json entry_of(const sql::Statement& row) {
  auto optional_text = [&](int column) -> vx::json {
    if (row.is_null(column)) return nullptr;
    return row.text(column);
  };
  const std::string raw = row.text(2);
  const std::string cleaned = row.text(3);
  const std::string edited = row.text(4);
  // The shown text is the first of edited, cleaned and raw that is not blank: edited "  " with
  // cleaned "Hello." shows "Hello.". `shown` only points into these local strings, so it is copied
  // when the entry is built.
  std::string_view shown = utf8::trim_white_space(edited);
  if (shown.empty()) shown = utf8::trim_white_space(cleaned);
  if (shown.empty()) shown = utf8::trim_white_space(raw);
  vx::json entry = {
      {"id", row.text(0)},
      {"timestamp", row.text(1)},
      {"text", std::string(shown)},
      {"raw", raw},
      {"cleaned", cleaned},
      {"edited", optional_text(4)},
      {"app", optional_text(5)},
      {"numWords", row.is_null(6) ? vx::json(nullptr) : vx::json(row.integer(6))},
      {"duration", row.is_null(7) ? vx::json(nullptr) : vx::json(row.real(7))},
      {"hasAudio", row.integer(8) != 0},
      {"source", row.text(9)},
      {"importedFrom", optional_text(10)},
      {"deletedAt", optional_text(11)},
      {"sourceApp", optional_text(12)},
  };
  return entry;
}

// A negative limit means no limit to SQLite, which history_page_on relies on. The rowid as second
// sort key keeps rows with equal timestamps in a fixed order, so that successive pages neither
// repeat nor skip them.
std::vector<vx::json> page_of_source(sqlite3* db, const Source& source, const Filters& filters,
                                     std::int64_t limit, std::int64_t offset) {
  const Bound bound = bind_values(filters);
  // Both are needed: an index to ask, and a search with a run of three literal characters. "ab"
  // has none and is decided by LIKE alone.
  const bool narrowed = source.search_index && bound.trigrams;
  const std::string text = fmt::format(
      "SELECT {0}, timestamp, asrText, formattedText, {1}, app, numWords, duration, {2}, '{3}', {4}, {5}, {6} "
      "FROM {7} WHERE {8} ORDER BY timestamp DESC, rowid ASC LIMIT ?2 OFFSET ?3",
      source.id, source.edited, source.has_audio, source.tag, source.imported, source.deleted, source.source_app,
      source.table(), filters_sql(source, filters, narrowed));
  sql::Statement statement(db, text);
  bind_filters(statement, bound, narrowed);
  statement.bind(2, limit).bind(3, offset);
  std::vector<vx::json> entries;
  while (statement.step()) entries.push_back(entry_of(statement));
  return entries;
}

// Uses the same conditions and values as page_of_source, so the count agrees with the rows a page
// without a limit would list.
std::int64_t count_of_source(sqlite3* db, const Source& source, const Filters& filters) {
  const Bound bound = bind_values(filters);
  const bool narrowed = source.search_index && bound.trigrams;
  sql::Statement statement(
      db, fmt::format("SELECT count(*) FROM {} WHERE {}", source.table(), filters_sql(source, filters, narrowed)));
  bind_filters(statement, bound, narrowed);
  return statement.step() ? statement.integer(0) : 0;
}

// An entry without a text timestamp yields "", which sorts below any other stamp and so lands last
// in the merge.
std::string timestamp_of(const vx::json& entry) {
  const auto found = entry.find("timestamp");
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Both lists newest first; on equal stamps the person's own entry goes first.
std::vector<vx::json> merge(std::vector<vx::json> own, std::vector<vx::json> archived, std::int64_t wanted) {
  // Both inputs must already be sorted newest first. A negative `wanted` takes everything. With
  // own 10:00 and 08:00, archived 10:00 and 09:00, and 3 wanted, the result is own 10:00, archived
  // 10:00, archived 09:00.
  std::vector<vx::json> merged;
  std::size_t a = 0, b = 0;
  while ((a < own.size() || b < archived.size()) && (wanted < 0 || std::int64_t(merged.size()) < wanted)) {
    // Once one list is used up the other is taken without comparing, so neither index is read past
    // its end.
    const bool take_own = b >= archived.size() || (a < own.size() && timestamp_of(own[a]) >= timestamp_of(archived[b]));
    merged.push_back(std::move(take_own ? own[a++] : archived[b++]));
  }
  return merged;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> row_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Parsing into an unsigned type accepts no sign of its own, so "--5" and "+-5" fail here. The
  // end check refuses trailing characters such as in "12x".
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted
  // after a minus sign and refused without one.
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  // Negating while still unsigned wraps instead of overflowing, so the smallest 64-bit number
  // comes out right.
  return negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
}

// The error_code overload reports failure instead of throwing; a path that cannot be examined
// counts as absent.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

// After a scrub nothing of the old texts may stay readable: the index's deleted entries are merged away (freed
// pages are zeroed by secure_delete) and a write-ahead log is emptied into the file.
void wipe_leftovers(sqlite3* db) {
  if (history_db::has_search_index(db, "main"))
    sql::exec(db, "INSERT INTO main.History_fts(History_fts) VALUES ('optimize')");
  // The first result column is non-zero when another connection kept the checkpoint from
  // finishing. The deletion itself stands, so this is logged and not thrown.
  sql::Statement checkpoint(db, "PRAGMA main.wal_checkpoint(TRUNCATE)");
  if (checkpoint.step() && checkpoint.integer(0) != 0)
    vx::log("history", "the write-ahead log could not be emptied after a deletion; it is emptied at the next one");
}

// secure_delete has to be on before the first UPDATE, since it governs how freed content is
// overwritten. The ids are row numbers for own rows and texts for the archive, bound as such. Both
// updates ask for `deletedAt IS NULL`, so an id given twice or scrubbed earlier matches no row and
// keeps its first deletion stamp.
std::int64_t scrub(sqlite3* db, const std::string& update, const auto& ids) {
  sql::exec(db, "PRAGMA secure_delete = ON");
  std::int64_t total = 0;
  sql::Statement statement(db, update);
  for (const auto& id : ids) {
    statement.reset();
    statement.bind(1, id);
    total += statement.run();
  }
  if (total > 0) wipe_leftovers(db);
  return total;
}

// Opens the archive as a database of its own, so here "main" in wipe_leftovers and the plain
// History both mean the archive.
std::int64_t scrub_archive(const std::vector<std::string>& ids) {
  const std::filesystem::path path = history_db::archive_db_path();
  if (!file_exists(path)) return 0;
  data_lock::Connection db = data_lock::open(path);
  history_db::wait_when_busy(db.get());
  // The UPDATE below names both columns, which an archive may lack. Where they exist already the
  // ALTER fails, and that error is dropped.
  sql::try_exec(db.get(), "ALTER TABLE History ADD COLUMN deletedAt TEXT");
  sql::try_exec(db.get(), "ALTER TABLE History ADD COLUMN hasAudio INTEGER NOT NULL DEFAULT 0");
  return scrub(db.get(),
               fmt::format("UPDATE History SET asrText = NULL, formattedText = NULL, editedText = NULL, audio = NULL, "
                           "hasAudio = 0, deletedAt = {} WHERE transcriptEntityId = ?1 AND deletedAt IS NULL",
                           history_db::kNowStampSql),
               ids);
}

// An unknown id and a row whose recording is absent or scrubbed end in the same sentence.
vx::Bytes read_audio(sqlite3* db, const std::string& text, const auto& key) {
  sql::Statement statement(db, text);
  statement.bind(1, key);
  if (!statement.step() || statement.is_null(0)) throw vx::Failure(kNoAudioText);
  return statement.blob(0);
}

// Changes bytes only in A to Z, so the bytes of longer UTF-8 characters stay intact and the text
// keeps its length.
void ascii_lower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

}  // namespace

DateBounds history_date_bounds(const Filters& filters) {
  auto day_of = [](const std::optional<std::string>& text) -> std::optional<std::int64_t> {
    if (!text) return std::nullopt;
    const auto date = insights::parse_day(*text);
    if (!date) return std::nullopt;
    // A running day number lets the end date simply add one: 31 January plus 1 is 1 February, with
    // no calendar rules here.
    return vx::days_from_civil(date->year, date->month, date->day);
  };
  // The empty string sorts before any stamp, so it serves as the open lower end.
  DateBounds bounds{"", kNoUpperBound};
  if (auto from = day_of(filters.date_from))
    bounds.lower = insights::utc_of_local_midnight(*from, filters.tz_offset_minutes);
  // The last day counts in full, so the exclusive bound is the midnight after it. From and to both
  // 2024-05-01 with offset 0 cover midnight of 1 May up to, but not including, midnight of 2 May.
  if (auto to = day_of(filters.date_to))
    bounds.upper = insights::utc_of_local_midnight(*to + 1, filters.tz_offset_minutes);
  return bounds;
}

std::string like_pattern(std::string_view search) {
  // The database reads a pattern only up to a NUL and refuses one longer than its limit: both are refused here
  // with a sentence instead.
  if (search.find('\0') != std::string_view::npos) throw vx::Failure("A search cannot contain a NUL character.");
  // Counted before trimming, so surrounding blanks use up the allowance too.
  if (utf8::length(search) > kMostSearchCharacters)
    throw vx::Failure(fmt::format("A search can be up to {} characters long.", kMostSearchCharacters));
  const std::string_view trimmed = utf8::trim_white_space(search);
  // Wildcards typed by the person pass through unescaped: " cat " becomes "%cat%" and "100%"
  // becomes "%100%%". Only a blank search gives the bare "%" that filters_sql looks for.
  return trimmed.empty() ? "%" : "%" + std::string(trimmed) + "%";
}

// Cuts the search at its wildcards, because three characters taken across one need not stand
// together in a matching row. "hello_wor" gives hel, ell, llo and wor; "a%bc" gives nothing, and
// the caller then searches without the index.
std::optional<std::string> trigram_query(std::string_view search) {
  const std::string_view trimmed = utf8::trim_white_space(search);
  std::vector<std::string> trigrams;
  std::set<std::string> seen;
  std::vector<std::string> run;  // the characters of the current literal run
  auto close_run = [&] {
    // Written as an addition because size() is unsigned: size() - 3 would wrap to a huge number
    // for a run of fewer than three characters.
    for (std::size_t at = 0; at + 3 <= run.size(); ++at) {
      std::string trigram = run[at] + run[at + 1] + run[at + 2];
      if (seen.insert(trigram).second) trigrams.push_back(std::move(trigram));
    }
    run.clear();
  };
  for (std::size_t at = 0; at < trimmed.size();) {
    const std::size_t start = at;
    const char32_t c = utf8::decode(trimmed, at);
    if (c == '%' || c == '_') {
      close_run();
    } else {
      // decode has moved `at` past the character, so this slice is its complete UTF-8 form and a
      // trigram counts characters, not bytes.
      run.emplace_back(trimmed.substr(start, at - start));
    }
  }
  // The last run has no wildcard after it to close it.
  close_run();
  if (trigrams.empty()) return std::nullopt;
  // Spread the chosen trigrams over the whole text when there are many.
  std::vector<std::string> chosen;
  // Rounding the division up keeps the choice within the maximum: 24 trigrams give step 1 and all
  // are used, 50 give step 3 and the 17 at positions 0, 3 up to 48. Leaving some out can only let
  // more candidates through to LIKE.
  const std::size_t step = (trigrams.size() + kMostTrigrams - 1) / kMostTrigrams;
  for (std::size_t at = 0; at < trigrams.size(); at += step) chosen.push_back(trigrams[at]);
  // Each trigram is a quoted term of its own, since an index built with detail='none' cannot
  // answer phrases of several tokens. Quoting also keeps FTS5 from reading the characters as
  // operators, and an inner quote is doubled: a"b becomes "a""b".
  std::string query;
  for (const auto& trigram : chosen) {
    if (!query.empty()) query += " AND ";
    query += "\"";
    for (char c : trigram) {
      if (c == '"') query += '"';
      query += c;
    }
    query += "\"";
  }
  return query;
}

// With an archive, how many of the skipped rows belong to which source is known only after
// merging, so both are read from their start. Offset 20 with limit 10 reads up to 30 rows from
// each, merges 30 and returns positions 20 to 29.
vx::json history_page_on(sqlite3* db, bool archive, std::int64_t offset, std::int64_t limit,
                         const Filters& filters) {
  const Source own = own_source(db);
  if (!archive) {
    vx::json page = vx::json::array();
    for (auto& entry : page_of_source(db, own, filters, limit, offset)) page.push_back(std::move(entry));
    return page;
  }
  const std::int64_t start = std::max<std::int64_t>(offset, 0);
  std::int64_t window = -1;
  // limit + start could overflow, so the sum is capped at the largest 64-bit value.
  if (limit >= 0)
    window = limit > std::numeric_limits<std::int64_t>::max() - start ? std::numeric_limits<std::int64_t>::max()
                                                                      : limit + start;
  std::vector<vx::json> own_rows = page_of_source(db, own, filters, window, 0);
  std::vector<vx::json> archived;
  // Only the archive's read is guarded: its failure leaves the person's own rows listed, while a
  // failure on those has already been thrown above.
  try {
    archived = page_of_source(db, archive_source(db), filters, window, 0);
  } catch (const vx::Failure& error) {
    vx::log("history", "the imported archive could not be read, listing your own dictations only: {}", error.what());
  }
  std::vector<vx::json> merged =
      merge(std::move(own_rows), std::move(archived), limit < 0 ? -1 : window);
  vx::json page = vx::json::array();
  // The start is capped at the merged size, so an offset past the end returns an empty array.
  for (std::size_t at = std::size_t(std::min<std::int64_t>(start, std::int64_t(merged.size())));
       at < merged.size() && (limit < 0 || std::int64_t(page.size()) < limit); ++at)
    page.push_back(std::move(merged[at]));
  return page;
}

// Adds the two counts without looking for duplicates, as the merged page does not remove any
// either.
std::int64_t history_count_on(sqlite3* db, bool archive, const Filters& filters) {
  std::int64_t count = count_of_source(db, own_source(db), filters);
  if (archive) count += count_of_source(db, archive_source(db), filters);
  return count;
}

// The archive must be attached to the very connection that runs the queries; when attach_archive
// returns false, no query may name "arch".
vx::json get_history(std::int64_t offset, std::int64_t limit, const Filters& filters) {
  auto db = history_db::open_history_db();
  const bool archive = history_db::attach_archive(db.get());
  return history_page_on(db.get(), archive, offset, limit, filters);
}

std::int64_t get_history_count(const Filters& filters) {
  auto db = history_db::open_history_db();
  const bool archive = history_db::attach_archive(db.get());
  return history_count_on(db.get(), archive, filters);
}

// `count` and `words` cover listed rows of both sources, whereas `archived` counts the archive's
// rows whether listed or not. Scrubbing leaves numWords alone, so words of deleted dictations stay
// in the total.
vx::json get_history_stats() {
  auto db = history_db::open_history_db();
  const bool archive = history_db::attach_archive(db.get());
  std::int64_t count = 0, words = 0, archived = 0;
  auto add = [&](const Source& source) {
    sql::Statement statement(db.get(), fmt::format("SELECT count(*), COALESCE(SUM(numWords), 0) FROM {} WHERE {}",
                                                   source.table(), source.visible()));
    if (statement.step()) {
      count += statement.integer(0);
      words += statement.integer(1);
    }
  };
  add(own_source(db.get()));
  if (archive) {
    add(archive_source(db.get()));
    try {
      archived = sql::integer_of(db.get(), "SELECT count(*) FROM arch.History");
    } catch (const vx::Failure&) {
      archived = 0;
    }
  }
  return {{"count", count}, {"words", words}, {"archived", archived}};
}

// Counts own, not imported, rows from `since` onwards, scrubbed ones included. `since` is compared
// as text and must have the layout of the stored timestamps.
vx::json history_today(std::string_view since) {
  auto db = history_db::open_history_db();
  sql::Statement statement(
      db.get(),
      "SELECT count(*), COALESCE(SUM(numWords), 0) FROM main.History WHERE timestamp >= ?1 AND importedFrom IS NULL "
      "AND (TRIM(COALESCE(formattedText,'') || ' ' || COALESCE(asrText,'')) != '' OR deletedAt IS NOT NULL)");
  statement.bind(1, since);
  // An aggregate without GROUP BY yields exactly one row even when nothing matches, so the columns
  // can be read without testing the result.
  statement.step();
  return {{"count", statement.integer(0)}, {"words", statement.integer(1)}};
}

// A local static is built on first use, so the hook can be set during start-up whatever the order
// of other globals. Hold this lock for any use of scrubbed_hook().
std::mutex& scrubbed_hook_lock() {
  static std::mutex lock;
  return lock;
}
std::function<void(const std::vector<ScrubbedRow>&)>& scrubbed_hook() {
  static std::function<void(const std::vector<ScrubbedRow>&)> hook;
  return hook;
}

void set_scrubbed_hook(std::function<void(const std::vector<ScrubbedRow>&)> hook) {
  std::lock_guard hold(scrubbed_hook_lock());
  scrubbed_hook() = std::move(hook);
}

// The live rows among the ids, read before they are scrubbed.
std::vector<ScrubbedRow> live_rows(sqlite3* db, const std::vector<std::int64_t>& ids) {
  std::vector<ScrubbedRow> rows;
  sql::Statement select(db, "SELECT timestamp FROM main.History WHERE id = ?1 AND deletedAt IS NULL");
  for (std::int64_t id : ids) {
    select.reset();
    select.bind(1, id);
    // Ids already scrubbed or unknown are left out. An id given twice is reported twice, since all
    // reads come before the first UPDATE.
    if (select.step()) rows.push_back({id, select.text(0)});
  }
  return rows;
}

// Ids with another prefix, or with "qib:" before something that is no row number, are skipped
// without an error. The result adds up what both scrubs report.
std::int64_t delete_history_impl(const std::vector<std::string>& ids) {
  std::vector<std::int64_t> own;
  std::vector<std::string> archived;
  for (const auto& id : ids) {
    if (starts_with(id, "qib:")) {
      if (auto number = row_number(std::string_view(id).substr(4))) own.push_back(*number);
    } else if (starts_with(id, "arch:")) {
      archived.push_back(id.substr(5));
    }
  }
  std::int64_t total = 0;
  std::vector<ScrubbedRow> scrubbed;
  // The block closes this connection before the archive is opened and before the hook runs.
  if (!own.empty()) {
    auto db = history_db::open_history_db();
    scrubbed = live_rows(db.get(), own);
    total += scrub(db.get(),
                   fmt::format("UPDATE History SET asrText = NULL, formattedText = NULL, audio = NULL, hasAudio = 0, "
                               "deletedAt = {} WHERE id = ?1 AND deletedAt IS NULL",
                               history_db::kNowStampSql),
                   own);
  }
  if (!archived.empty()) total += scrub_archive(archived);
  // The hook runs under the lock, so set_scrubbed_hook cannot swap it mid-call. The mutex is not
  // recursive: a hook that called set_scrubbed_hook or started another deletion of live own rows
  // would block itself.
  if (!scrubbed.empty()) {
    std::lock_guard hold(scrubbed_hook_lock());
    if (scrubbed_hook()) scrubbed_hook()(scrubbed);
  }
  return total;
}

// For an archive id the file is attached directly, without the column and index upkeep of
// attach_archive, since one lookup by key needs none of it.
vx::Bytes get_audio(std::string_view id) {
  auto db = history_db::open_history_db();
  if (starts_with(id, "qib:") && id.size() > 4) {
    const auto number = row_number(id.substr(4));
    if (!number) throw vx::Failure(kBadIdText);
    return read_audio(db.get(), "SELECT audio FROM main.History WHERE id = ?1", *number);
  }
  if (starts_with(id, "arch:")) {
    const std::filesystem::path path = history_db::archive_db_path();
    if (!file_exists(path)) throw vx::Failure(kNoArchiveText);
    const std::string key = data_lock::attach_key(path);
    // Path and key are bound values, so quotes in them need no escaping.
    sql::Statement attach(db.get(), "ATTACH DATABASE ?1 AS arch KEY ?2");
    attach.bind(1, path.string()).bind(2, key).run();
    return read_audio(db.get(), "SELECT audio FROM arch.History WHERE transcriptEntityId = ?1",
                      std::string(id.substr(5)));
  }
  throw vx::Failure(kBadIdText);
}

// Counts dictations, not occurrences: a term found twice in one text adds 1. It matches anywhere,
// so "art" is also found in "start". Results keep the order and spelling of the terms given,
// without the blank ones.
vx::json vocabulary_usage(const std::vector<std::string>& terms) {
  std::vector<std::string> cleaned;
  for (const auto& term : terms) {
    const std::string_view trimmed = utf8::trim_white_space(term);
    if (!trimmed.empty()) cleaned.emplace_back(trimmed);
  }
  vx::json result = vx::json::array();
  if (cleaned.empty()) return result;
  auto db = history_db::open_history_db();
  std::vector<std::string> texts;
  sql::Statement statement(db.get(),
                           "SELECT formattedText FROM History WHERE deletedAt IS NULL AND formattedText IS NOT NULL");
  // SQLite columns can hold values of other types, so anything not stored as text is passed over.
  while (statement.step())
    if (sqlite3_column_type(statement.get(), 0) == SQLITE_TEXT) texts.push_back(statement.text(0));
  // Kept parallel to `cleaned` by index: the lowered form is searched for, the given form is
  // returned.
  std::vector<std::string> lowered = cleaned;
  for (auto& term : lowered) ascii_lower(term);
  std::vector<std::int64_t> counts(cleaned.size(), 0);
  // Each text is lowered once, in place, before all terms are looked up in it.
  for (auto& text : texts) {
    ascii_lower(text);
    for (std::size_t i = 0; i < lowered.size(); ++i)
      if (text.find(lowered[i]) != std::string::npos) ++counts[i];
  }
  for (std::size_t i = 0; i < cleaned.size(); ++i) result.push_back(vx::json::array({cleaned[i], counts[i]}));
  return result;
}

}  // namespace history
