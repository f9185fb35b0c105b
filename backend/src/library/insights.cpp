#include "library/insights.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#include "common/json_read.hpp"
#include "common/failure.hpp"
#include "common/time_zone.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"

namespace insights {

namespace {

constexpr std::int64_t kWindowDays = 30;  // the days of the per-day figures, ending today

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits, or a sign followed by digits, filling the whole piece; `allow_minus` for the year alone.
std::optional<std::int64_t> fixed_number(std::string_view piece, bool allow_minus) {
  std::size_t at = 0;
  bool negative = false;
  if (piece[0] == '+' || (allow_minus && piece[0] == '-')) {
    negative = piece[0] == '-';
    at = 1;
  }
  std::int64_t value = 0;
  for (; at < piece.size(); ++at) {
    if (!is_digit(piece[at])) return std::nullopt;
    value = value * 10 + (piece[at] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<vx::CivilDate> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = fixed_number(text.substr(0, 4), true);
  const auto month = fixed_number(text.substr(5, 2), false);
  const auto day = fixed_number(text.substr(8, 2), false);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return vx::CivilDate{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

std::string utc_of_local_midnight(std::int64_t day_number, std::int64_t offset_minutes) {
  return retention::time_text(time_zone::utc_of_wall_clock(day_number * 1440, offset_minutes) * 60);
}

namespace {

// One source of counted dictations: the person's own rows, or the archive's. Each figure is read from each source
// with its rows' condition in the form of its partial index (so the index alone is read), and the two are summed.
// A row counts when it holds some text or was scrubbed.
struct Counted {
  std::string table;
  std::string condition;
  bool own;
};

std::vector<Counted> sources_of(sqlite3* db, bool archive) {
  std::vector<Counted> sources = {{"main.History", history_db::kOwnListedSql, true}};
  if (!archive) return sources;
  const bool deleted = history_db::arch_has_column(db, "deletedAt");
  const bool edited = history_db::arch_has_column(db, "editedText");
  if (deleted && edited) {
    sources.push_back({"arch.History", history_db::kArchiveListedSql, false});
  } else {
    sources.push_back({"arch.History",
                       fmt::format("(TRIM({}COALESCE(formattedText,'')||COALESCE(asrText,'')) != '' OR {} IS NOT "
                                   "NULL)",
                                   edited ? "COALESCE(editedText,'')||" : "", deleted ? "deletedAt" : "NULL"),
                       false});
  }
  return sources;
}

std::uint64_t size_of_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : std::uint64_t(size);
}

// The rows the clean-up changed, counted in their partial index. Left to itself the planner takes the index of
// `deletedAt` for "deletedAt IS NULL" and reads every row; a file whose partial index could not be made is
// counted the slow way.
std::int64_t corrected_count(sqlite3* db) {
  const std::string condition = std::string(" WHERE ") + history_db::kCorrectedSql;
  try {
    return sql::integer_of(db, "SELECT COUNT(*) FROM main.History INDEXED BY History_corrected" + condition);
  } catch (const vx::Failure&) {
    return sql::integer_of(db, "SELECT COUNT(*) FROM main.History" + condition);
  }
}

std::string day_text(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace

vx::json gather(sqlite3* db, bool archive, std::string_view today, std::int64_t offset_minutes) {
  const auto date = parse_day(today);
  if (!date) throw vx::Failure("Not a date: " + json_read::quoted_part(today) + ".");
  const std::int64_t first_day = vx::days_from_civil(date->year, date->month, date->day) - (kWindowDays - 1);
  // Each local day of the window by its own UTC bounds, so that a day on the far side of a daylight change counts
  // the dictations of its own midnight to midnight: day i runs from starts[i] to starts[i + 1].
  std::vector<std::int64_t> starts;
  for (std::int64_t day = first_day; day <= first_day + kWindowDays; ++day)
    starts.push_back(time_zone::utc_of_wall_clock(day * 1440, offset_minutes));
  const std::string window_start = retention::time_text(starts.front() * 60);
  sql::exec(db, "PRAGMA cache_size = -32000");

  std::int64_t dictations = 0, words = 0, live = 0, imported_files = 0, archived = 0;
  double seconds = 0;
  std::optional<std::string> earliest;
  std::vector<std::pair<std::int64_t, std::int64_t>> per_day(kWindowDays);  // (dictations, words) of each day
  std::map<std::string, std::int64_t> per_app;
  for (const Counted& source : sources_of(db, archive)) {
    // The totals and the applications' counts in one pass over the rows: one group per application.
    sql::Statement totals(db, fmt::format("SELECT app, app IS NOT NULL AND TRIM(app) != '', COUNT(*), "
                                          "COALESCE(SUM(numWords),0), COALESCE(SUM(duration),0), {}, MIN(timestamp) "
                                          "FROM {} WHERE {} GROUP BY app",
                                          source.own ? "COALESCE(SUM(importedFrom IS NULL),0)" : "0", source.table,
                                          source.condition));
    while (totals.step()) {
      const std::int64_t count = totals.integer(2);
      dictations += count;
      words += totals.integer(3);
      seconds += totals.real(4);
      if (source.own) {
        live += totals.integer(5);
        imported_files += count - totals.integer(5);
      } else {
        archived += count;
      }
      if (!totals.is_null(6) && (!earliest || totals.text(6) < *earliest)) earliest = totals.text(6);
      if (totals.integer(1) != 0) per_app[totals.text(0)] += count;
    }

    // Counted per UTC minute (days begin on whole minutes), each minute then falling in its local day.
    sql::Statement grouped(db, fmt::format("SELECT CAST(strftime('%s', substr(timestamp,1,16)) AS INTEGER) / 60 AS m, "
                                           "COUNT(*), COALESCE(SUM(numWords),0) FROM {} WHERE {} AND timestamp >= ?1 "
                                           "GROUP BY m",
                                           source.table, source.condition));
    grouped.bind(1, window_start);
    while (grouped.step()) {
      if (grouped.is_null(0)) continue;
      const auto after = std::upper_bound(starts.begin(), starts.end(), grouped.integer(0));
      const auto day = after - starts.begin() - 1;
      if (day < 0 || day >= kWindowDays) continue;
      auto& [n, w] = per_day[std::size_t(day)];
      n += grouped.integer(1);
      w += grouped.integer(2);
    }
  }

  vx::json answer = vx::json::object();
  answer["dictations"] = dictations;
  answer["words"] = words;
  answer["seconds"] = seconds;
  answer["live"] = live;
  answer["imported_files"] = imported_files;
  answer["archived"] = archived;
  answer["corrections"] = corrected_count(db);
  answer["first_day"] = nullptr;
  if (earliest) {
    sql::Statement first(db, "SELECT CAST(strftime('%s', substr(?1,1,16)) AS INTEGER) / 60");
    first.bind(1, *earliest);
    if (first.step() && !first.is_null(0))
      answer["first_day"] = day_text(time_zone::wall_day_of_utc(first.integer(0), offset_minutes));
  }

  vx::json days = vx::json::array();
  for (std::int64_t i = 0; i < kWindowDays; ++i) {
    const auto& [n, w] = per_day[std::size_t(i)];
    days.push_back({{"day", day_text(first_day + i)}, {"dictations", n}, {"words", w}});
  }
  answer["days"] = std::move(days);

  // Most dictations first, ties by the application's name in byte order, at most ten.
  std::vector<std::pair<std::string, std::int64_t>> ranked(per_app.begin(), per_app.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  vx::json apps = vx::json::array();
  for (std::size_t i = 0; i < ranked.size() && i < 10; ++i)
    apps.push_back({{"app", ranked[i].first}, {"dictations", ranked[i].second}});
  answer["apps"] = std::move(apps);

  history_db::AudioTotal audio = history_db::audio_size_total(db, "main");
  if (archive) {
    try {
      const auto archived_audio = history_db::audio_size_total(db, "arch");
      audio.bytes += archived_audio.bytes;
      audio.count += archived_audio.count;
    } catch (const vx::Failure&) {
    }
  }
  std::int64_t notes_audio = 0;
  try {
    notes_audio = sql::integer_of(db, "SELECT COALESCE(SUM(LENGTH(audio)),0) FROM main.Notes");
  } catch (const vx::Failure&) {
  }
  vx::json storage = vx::json::object();
  storage["db_bytes"] = size_of_file(history_db::history_db_path());
  storage["archive_bytes"] = archive ? size_of_file(history_db::archive_db_path()) : 0;
  storage["audio_bytes"] = std::uint64_t(audio.bytes < 1 ? 0 : audio.bytes);
  storage["audio_rows"] = audio.count;
  storage["notes_audio_bytes"] = std::uint64_t(notes_audio < 1 ? 0 : notes_audio);
  answer["storage"] = std::move(storage);
  return answer;
}

vx::json insights(std::string_view today, std::int64_t offset_minutes) {
  auto db = history_db::open_history_db();
  const bool archive = history_db::attach_archive(db.get());
  return gather(db.get(), archive, today, offset_minutes);
}

}  // namespace insights
