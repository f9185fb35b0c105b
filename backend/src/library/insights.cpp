#include "library/insights.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/failure.hpp"
#include "library/history_db.hpp"
#include "library/retention.hpp"
#include "protection/sql.hpp"

namespace insights {

namespace {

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
  return retention::time_text(day_number * 86400 - offset_minutes * 60);
}

namespace {

constexpr const char* kCounted =
    "(TRIM(COALESCE(editedText,'')||COALESCE(formattedText,'')||COALESCE(asrText,'')) != '' OR deletedAt IS NOT "
    "NULL)";

std::string dictation_union(sqlite3* db, bool archive) {
  std::string text =
      "SELECT timestamp, asrText, formattedText, NULL AS editedText, app, numWords, duration, deletedAt, "
      "importedFrom, 'live' AS src FROM main.History";
  if (archive)
    text += fmt::format(
        " UNION ALL SELECT timestamp, asrText, formattedText, editedText, app, numWords, duration, {} , NULL, 'arch' "
        "FROM arch.History",
        history_db::arch_has_column(db, "deletedAt") ? "deletedAt" : "NULL");
  return text;
}

std::uint64_t size_of_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : std::uint64_t(size);
}

std::string day_text(std::int64_t day) {
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace

vx::json gather(sqlite3* db, bool archive, std::string_view today, std::int64_t offset_minutes) {
  const auto date = parse_day(today);
  if (!date) throw vx::Failure("not a date: " + std::string(today));
  const std::int64_t first_day = vx::days_from_civil(date->year, date->month, date->day) - 29;
  const std::string rows = dictation_union(db, archive);
  const std::string modifier = fmt::format("{:+} minutes", offset_minutes);

  vx::json answer = vx::json::object();
  {
    sql::Statement totals(
        db, fmt::format("SELECT COUNT(*), COALESCE(SUM(numWords),0), COALESCE(SUM(duration),0), "
                        "COALESCE(SUM(src='live' AND importedFrom IS NULL),0), COALESCE(SUM(src='live' AND "
                        "importedFrom IS NOT NULL),0), COALESCE(SUM(src='arch'),0) FROM ({}) WHERE {}",
                        rows, kCounted));
    totals.step();
    answer["dictations"] = totals.integer(0);
    answer["words"] = totals.integer(1);
    answer["seconds"] = totals.real(2);
    answer["live"] = totals.integer(3);
    answer["imported_files"] = totals.integer(4);
    answer["archived"] = totals.integer(5);
  }
  answer["corrections"] = sql::integer_of(
      db, "SELECT COUNT(*) FROM main.History WHERE deletedAt IS NULL AND asrText IS NOT NULL AND formattedText IS NOT "
          "NULL AND TRIM(asrText) != TRIM(formattedText)");
  {
    sql::Statement first(db, fmt::format("SELECT substr(datetime(substr(MIN(timestamp),1,19), ?1),1,10) FROM ({}) "
                                         "WHERE {}",
                                         rows, kCounted));
    first.bind(1, modifier);
    answer["first_day"] = first.step() && !first.is_null(0) ? vx::json(first.text(0)) : vx::json(nullptr);
  }
  {
    vx::json days = vx::json::array();
    for (std::int64_t day = first_day; day < first_day + 30; ++day)
      days.push_back({{"day", day_text(day)}, {"dictations", 0}, {"words", 0}});
    sql::Statement grouped(db, fmt::format("SELECT substr(datetime(substr(timestamp,1,19), ?1),1,10) AS d, COUNT(*), "
                                           "COALESCE(SUM(numWords),0) FROM ({}) WHERE {} AND timestamp >= ?2 GROUP BY d",
                                           rows, kCounted));
    grouped.bind(1, modifier).bind(2, utc_of_local_midnight(first_day, offset_minutes));
    while (grouped.step()) {
      if (grouped.is_null(0)) continue;
      const std::string d = grouped.text(0);
      for (auto& entry : days)
        if (entry["day"] == d) {
          entry["dictations"] = grouped.integer(1);
          entry["words"] = grouped.integer(2);
        }
    }
    answer["days"] = std::move(days);
  }
  {
    vx::json apps = vx::json::array();
    sql::Statement top(db, fmt::format("SELECT app, COUNT(*) AS n FROM ({}) WHERE {} AND app IS NOT NULL AND "
                                       "TRIM(app) != '' GROUP BY app ORDER BY n DESC, app LIMIT 10",
                                       rows, kCounted));
    while (top.step()) apps.push_back({{"app", top.text(0)}, {"dictations", top.integer(1)}});
    answer["apps"] = std::move(apps);
  }
  history_db::AudioTotal audio = history_db::audio_size_total(db, "main");
  if (archive) {
    try {
      const auto archived = history_db::audio_size_total(db, "arch");
      audio.bytes += archived.bytes;
      audio.count += archived.count;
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
