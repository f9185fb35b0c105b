#pragma once
// Ageing out stored recordings, and the clock text that every store compares its rows by: UTC time as
// "YYYY-MM-DD HH:MM:SS", whose text order is time order.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

namespace retention {

// The time text of the current system time in UTC, the fraction dropped; a clock before 1970 gives second 0.
std::string now_utc();

// The time text `days` × 86400 seconds before `text` (a date, optionally followed by a time of day), or nothing
// when days is below 1 or the date cannot be read.
std::optional<std::string> cutoff(std::string_view text, std::int64_t days);

// The time text of a moment given as seconds since 1970-01-01 00:00:00 UTC.
std::string time_text(std::int64_t seconds);

// Retention of recordings. The person keeps them forever (`audio_retention_days` below 1) or for one of the
// windows; older recordings are dropped (the row keeps its words), measured from the side table of sizes, and the
// files are compacted after a deletion the person asked for. A recording's age is its row's `timestamp`, or a
// note's `updatedAt`.

struct Window {
  std::int64_t days;
  const char* label;
};
inline constexpr Window kWindows[] = {{0, "Forever"}, {30, "30 days"}, {90, "90 days"}, {180, "6 months"},
                                      {365, "1 year"}};

struct AudioStats {
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  AudioStats& operator+=(const AudioStats& other) {
    rows += other.rows;
    bytes += other.bytes;
    return *this;
  }
  vx::json to_json() const { return {{"rows", rows}, {"bytes", bytes}}; }
};

inline constexpr const char* kImportRunningText = "an import is running";
inline constexpr const char* kJobRunningText = "a backup or another job is running";

// The cut-off of recordings older than `days` from now; nothing (every recording) when days is below 1.
std::optional<std::string> cutoff_of(std::int64_t days);

// On the connection's own database ("main"); both throw vx::Failure with the database's text.
std::int64_t drop_audio(sqlite3* db, const std::optional<std::string>& cutoff);
AudioStats audio_stats(sqlite3* db, const std::optional<std::string>& cutoff);
// Gives the freed space back: an encrypted file is rewritten under the long-job lock (skipped while an import
// writes or another job runs), a plain one is vacuumed. Throws vx::Failure.
void compact_file(const std::filesystem::path& path);
// The archive on a connection of its own, or nothing when there is none or it cannot be opened.
data_lock::Connection open_archive();

// The commands.
vx::json get_audio_retention();
void set_audio_retention(std::int64_t days);
AudioStats audio_storage(std::int64_t older_than_days);
AudioStats delete_recordings(std::int64_t older_than_days);

// One pass of the sweeper: drops what the setting no longer keeps, in the history and the archive.
void sweep();

// Waits the given time; false asks the sweeper to stop (only tests do).
using Sleeper = std::function<bool(std::chrono::seconds)>;
inline constexpr std::chrono::seconds kFirstPassAfter{45};
inline constexpr std::chrono::seconds kPassesApart{21600};
// The sweeper's loop: 45 s, a pass, then 6 hours after the end of each pass, until the sleeper says stop.
void run_sweeper(const Sleeper& sleep);
// Starts the sweeper's thread for the life of the process.
void start_sweeper(window_shell::WindowShell& shell);

}  // namespace retention
