#pragma once
// The downloaded catalogue ("the Library") in the prompt store: the page records the site sends, their readers,
// the download loop over list and text pages, and the library's status figures. The loop knows nothing of the
// network: it is handed the page fetchers and the picture step, so it runs the same against any source.
#include <sqlite3.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "library/prompts.hpp"

namespace prompts {

inline constexpr const char* kListUnreadable =
    "The library arrived in a form the app could not read. Nothing on this computer was changed. Try again later.";
inline constexpr const char* kTextUnreadable =
    "The full Library arrived in a form the app could not read. Nothing more was changed. Try again later.";
inline constexpr const char* kCameBackEmpty = "The library came back empty, so nothing on this computer was changed.";

struct ListPage {
  std::vector<PromptInput> prompts;  // without body, source_url and variables
  std::optional<std::string> next_cursor;
  bool more = false;
  std::optional<std::vector<std::int64_t>> refs;
};

struct LibraryText {
  std::string source;
  std::optional<std::int64_t> source_id;
  std::string slug, body;
  std::optional<std::vector<Variable>> variables;
};

struct TextPage {
  std::vector<LibraryText> texts;
  std::optional<std::string> next_cursor;
  bool more = false;
};

ListPage list_page_from_value(const vx::json& value);
TextPage text_page_from_value(const vx::json& value);

struct LibraryStatus {
  std::int64_t count = 0;
  std::string imported_at;
  std::int64_t personal_count = 0;
  bool refresh_due = false;
};
LibraryStatus library_status(sqlite3* db);
vx::json to_value(const LibraryStatus& status);

struct SyncCounts {
  std::int64_t removed = 0, written = 0, texts = 0;
};

// Fetchers throw vx::Failure with their sentence. The picture step changes the entries in place.
struct SyncSources {
  std::function<ListPage(bool first, const std::optional<std::string>& cursor)> list_page;
  std::function<TextPage(const std::optional<std::string>& cursor)> text_page;
  std::function<void(std::vector<PromptInput>& entries)> pictures;
};
SyncCounts sync_library(sqlite3* db, const SyncSources& sources);
void upsert_details(sqlite3* db, const PromptInput& entry);

namespace library_writes {
// Held while one text page is written, so catalogue text writes of several threads never interleave.
extern std::mutex WRITES;
}

}  // namespace prompts
