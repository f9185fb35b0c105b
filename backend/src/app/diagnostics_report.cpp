/*
 * Builds the Markdown report from gathered system facts, the settings as they stand when render
 * runs, and averages counted over the History table. read_timings sends three queries through
 * grouped, which owns each statement from prepare to finalize. render takes that result as an
 * optional, so a history that failed to open or read still leaves a report with the system and
 * settings parts. Text that goes into a table passes through cell first.
 */
#include "app/diagnostics_report.hpp"

#include <cmath>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "common/failure.hpp"
#include "protection/sql.hpp"
#include "settings/setting_labels.hpp"
#include "settings/settings.hpp"

namespace diagnostics_report {

namespace {

// Half away from zero, to the given number of decimals.
std::string rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Rounding before formatting matters at ties: 2.5 with 0 decimals gives "3", where formatting
  // alone would round to the even "2".
  const double r = std::round(value * scale) / scale;  // std::round rounds halves away from zero
  return fmt::format("{:.{}f}", r, decimals);
}

// The unit is 2^30 bytes, so 16,000,000,000 bytes reads as "14.9 GB".
std::string gigabytes(std::uint64_t bytes) { return rounded(static_cast<double>(bytes) / (1ull << 30), 1) + " GB"; }

std::string column_text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // SQLite answers null for an SQL NULL, which std::string must not be built from. The text is
  // copied here because the pointer dies with the next step or finalize.
  return text ? reinterpret_cast<const char*>(text) : "";
}

template <typename Row>
std::vector<Row> grouped(sqlite3* db, const char* query, Row (*read)(sqlite3_stmt*)) {
  sqlite3_stmt* statement = nullptr;
  // A failed prepare leaves the statement null, so there is nothing to finalize before the throw.
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
    throw vx::Failure(sql::error_text(db, "the dictation timings"));
  std::vector<Row> rows;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) rows.push_back(read(statement));
  // The error text is taken while the failed step is still the connection's latest error, and
  // thrown only after finalize, so a failed read releases its statement too.
  const std::string failure = step == SQLITE_DONE ? "" : sql::error_text(db, "the dictation timings");
  sqlite3_finalize(statement);
  if (!failure.empty()) throw vx::Failure(failure);
  return rows;
}

}  // namespace

std::string cell(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r') {
      out += "\\n";
      // A CR LF pair is one line break, so its second half is skipped: "a", CR, LF, "b" becomes
      // a\nb with a single written \n.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

Timings read_timings(sqlite3* db) {
  Timings timings;
  // Missing and empty engine names share the row "unknown". COALESCE inside AVG makes a missing
  // time count as 0 instead of being left out: 900 and NULL average to 450.
  timings.engines = grouped<EngineRow>(
      db,
      "SELECT COALESCE(NULLIF(engine, ''), 'unknown') AS name, COUNT(*), AVG(COALESCE(sttMs, 0)), "
      "AVG(COALESCE(duration, 0)) FROM History GROUP BY name ORDER BY COUNT(*) DESC, name",
      +[](sqlite3_stmt* s) {
        return EngineRow{column_text(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_double(s, 2),
                         sqlite3_column_double(s, 3)};
      });
  // Dictations without a polish provider, or with it "off", are left out, so these counts can add
  // up to less than the total.
  timings.providers = grouped<ProviderRow>(
      db,
      "SELECT polishProvider AS name, COUNT(*), AVG(COALESCE(polishMs, 0)) FROM History "
      "WHERE polishProvider IS NOT NULL AND polishProvider NOT IN ('', 'off') GROUP BY name "
      "ORDER BY COUNT(*) DESC, name",
      +[](sqlite3_stmt* s) { return ProviderRow{column_text(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_double(s, 2)}; });
  struct Totals {
    std::int64_t rows, words, days;
  };
  // SUM over no rows is NULL, hence the COALESCE to 0. A day is the first ten characters of the
  // timestamp, the date part of a YYYY-MM-DD text.
  auto totals = grouped<Totals>(
      db, "SELECT COUNT(*), COALESCE(SUM(numWords), 0), COUNT(DISTINCT substr(timestamp, 1, 10)) FROM History",
      +[](sqlite3_stmt* s) { return Totals{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)}; });
  if (!totals.empty()) {
    timings.rows = totals[0].rows;
    timings.words = totals[0].words;
    timings.days = totals[0].days;
  }
  return timings;
}

std::string render(const std::string& utc_time, const SystemFacts& facts, const std::optional<Timings>& timings) {
  std::string out = "# Voxmere diagnostics report\n\n";
  out += fmt::format("Made {} UTC by Voxmere {}.\n\n", utc_time, app_context::kVersion);

  out += "## System\n\n";
  out += fmt::format("- Voxmere: {}\n", app_context::kVersion);
  out += fmt::format("- Operating system: {}\n", facts.os);
  auto count = [](const std::optional<unsigned>& n) { return n ? std::to_string(*n) : std::string("unknown"); };
  out += fmt::format("- Processor: {} physical cores, {} threads\n", count(facts.physical_cores),
                     count(facts.logical_cores));
  out += fmt::format("- Memory: {}\n", facts.memory_bytes ? gigabytes(*facts.memory_bytes) : "unknown");
  out += fmt::format("- Power: {}\n", facts.power);
  out += fmt::format("- Keep awake: {}\n", facts.keep_awake);
  out += fmt::format("- Microphone permission: {}\n", facts.microphone);
  out += fmt::format("- Accessibility: {}\n\n", facts.accessibility ? "trusted" : "not trusted");

  out += "## Settings\n\n| Setting | Value |\n|---|---|\n";
  const vx::json record = settings::to_json(settings::load_settings());
  // KEYS sets the rows and their order; a key the record lacks is labelled from null, so it still
  // gets its row.
  for (std::string_view key : settings::KEYS) {
    const std::string name(key);
    out += fmt::format("| {} | {} |\n", cell(setting_labels::setting_field_label(key)),
                       cell(setting_labels::setting_value_label(key, record.contains(name) ? record[name] : nullptr)));
  }

  out += "\n## Dictation timings\n\n";
  // An unreadable history ends the report here; an empty one instead prints both table headings
  // and zero totals.
  if (!timings) {
    out += "The history could not be read.\n";
    return out;
  }
  out += "| Speech engine | Dictations | Average transcription | Average length |\n|---|---|---|---|\n";
  for (const auto& row : timings->engines)
    out += fmt::format("| {} | {} | {} ms | {} s |\n", cell(row.name), row.rows, rounded(row.avg_stt_ms, 0),
                       rounded(row.avg_duration_s, 1));
  out += "\n| Polish | Dictations | Average polish |\n|---|---|---|\n";
  for (const auto& row : timings->providers)
    out += fmt::format("| {} | {} | {} ms |\n", cell(row.name), row.rows, rounded(row.avg_polish_ms, 0));
  out += fmt::format("\nTotals: {} dictations, {} words, on {} days.\n", timings->rows, timings->words, timings->days);
  return out;
}

}  // namespace diagnostics_report
