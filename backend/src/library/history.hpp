#pragma once
// Reading and erasing the history: pages of entries newest first over the person's own rows and the attached
// archive, their counts and totals, scrubbing, playback and the use of vocabulary terms.
//
// Search has the meaning of SQL LIKE over each row's joined texts ("%" and "_" are wildcards, only ASCII letters
// fold case), and scrubbed rows are always listed. When the search text holds a literal run of three characters
// or more, the trigram index narrows the candidates first (every run's trigrams must be in the row); LIKE then
// decides, so the answers are exactly LIKE's. A search without such a run reads every row.
//
// Entry ids are "qib:" + the row number for the person's own rows and "arch:" + `transcriptEntityId` for rows
// of the archive.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/json.hpp"

namespace history {

struct Filters {
  std::string search;
  std::string origin = "all";  // "live", "imported", anything else for all
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::int64_t tz_offset_minutes = 0;
};

// The UTC text range [lower, upper) of the local dates; an absent or unreadable date leaves that end open.
struct DateBounds {
  std::string lower;
  std::string upper;
};
DateBounds history_date_bounds(const Filters& filters);

// "%" for an empty (trimmed) search, else "%" + trimmed text + "%". A search holding a NUL or longer than 10,000
// characters throws vx::Failure with the sentence.
std::string like_pattern(std::string_view search);
// The trigram query that narrows the candidates of a LIKE pattern, or nothing when it has no run of three
// literal characters.
std::optional<std::string> trigram_query(std::string_view search);

// Commands; each opens its own connection and throws vx::Failure with a sentence or the database's text.
vx::json get_history(std::int64_t offset, std::int64_t limit, const Filters& filters);
std::int64_t get_history_count(const Filters& filters);
vx::json get_history_stats();
vx::json history_today(std::string_view since);
std::int64_t delete_history_impl(const std::vector<std::string>& ids);
// One of this application's rows that a deletion scrubbed: its id, and its timestamp as stored.
struct ScrubbedRow {
  std::int64_t id = 0;
  std::string timestamp;
};
// Told, after a deletion, this application's rows it scrubbed, so that copies of their words kept elsewhere (the
// assistant's dictation cards) go too; app/ sets it at start-up. It must not throw.
void set_scrubbed_hook(std::function<void(const std::vector<ScrubbedRow>& rows)> hook);
vx::Bytes get_audio(std::string_view id);
vx::json vocabulary_usage(const std::vector<std::string>& terms);

// The same reads on a connection the caller holds (with the archive attached or not).
vx::json history_page_on(sqlite3* db, bool archive, std::int64_t offset, std::int64_t limit,
                         const Filters& filters);
std::int64_t history_count_on(sqlite3* db, bool archive, const Filters& filters);

inline constexpr const char* kBadIdText = "Bad id.";
inline constexpr const char* kNoArchiveText = "There is no imported history on this computer.";
inline constexpr const char* kNoAudioText = "This dictation has no recording.";

}  // namespace history
