#pragma once
// The diagnostics report: a Markdown text the person copies or saves to help with a problem. It holds facts
// about the computer and this copy of the app, the settings by their labels and timing tables counted over the
// history — never dictated text, vocabulary, snippets, keys, file names, paths, the environment or the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace diagnostics_report {

// What the report says about the computer, gathered by the caller.
struct SystemFacts {
  std::string os;                       // "Linux 6.1.0 (x86_64)"
  std::optional<unsigned> logical_cores, physical_cores;
  std::optional<std::uint64_t> memory_bytes;
  std::string power;                    // "battery at 80%, on mains power"
  std::string keep_awake;               // the keep-awake label
  std::string microphone;               // the permission: "authorized" here
  bool accessibility = false;
};

struct EngineRow {
  std::string name;
  std::int64_t rows = 0;
  double avg_stt_ms = 0, avg_duration_s = 0;
};
struct ProviderRow {
  std::string name;
  std::int64_t rows = 0;
  double avg_polish_ms = 0;
};
struct Timings {
  std::vector<EngineRow> engines;      // by rows, then name
  std::vector<ProviderRow> providers;  // by rows, then name
  std::int64_t rows = 0, words = 0, days = 0;
};

// Counts the timings over `History` of an open history connection; throws vx::Failure on a database error.
Timings read_timings(sqlite3* db);

// The whole report, made at `utc_time` ("YYYY-MM-DD HH:MM:SS"); settings come from the settings file.
std::string render(const std::string& utc_time, const SystemFacts& facts, const std::optional<Timings>& timings);

// A table cell's text: "|" escaped and line breaks written as "\n", so no value can break the table.
std::string cell(const std::string& text);

}  // namespace diagnostics_report
