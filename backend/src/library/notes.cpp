/*
 * Keeps the Scratchpad's notes in the history database, one SQL statement per call on a connection
 * opened for that call. Callers pass only a body: both writers derive the title from it, so a
 * title cannot drift from its text. SQLite writes the times as UTC text of fixed width, which is
 * why sorting `updatedAt` as text gives the newest first. A pending dictation is stored by the
 * same insert as any other note.
 */
#include "library/notes.hpp"

#include <vector>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "dictation/word_helpers.hpp"
#include "library/history.hpp"
#include "library/history_db.hpp"
#include "protection/sql.hpp"

namespace notes {
namespace {

constexpr std::size_t kTitleWords = 8;
constexpr std::size_t kTitleCharacters = 60;

// The first `count` characters of the text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // `at` moves on by one decoded character at a time, so the cut falls between characters and
  // leaves no broken UTF-8.
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) utf8::decode(text, at);
  return text.substr(0, at);
}

}  // namespace

std::optional<std::string> derive_note_title(std::string_view body) {
  const std::string_view trimmed = utf8::trim_white_space(body);
  if (trimmed.empty()) return std::nullopt;
  const std::vector<std::string_view> words = word_helpers::split_words(trimmed);
  std::string joined;
  for (std::size_t i = 0; i < words.size() && i < kTitleWords; ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  // The ellipsis is added after the cut, so a title can hold 61 characters. Nine short words give
  // the first eight followed by "…".
  std::string title(first_characters(joined, kTitleCharacters));
  if (words.size() > kTitleWords || utf8::length(trimmed) > kTitleCharacters) title += "\u2026";
  return title;
}

vx::json list_notes(std::string_view search) {
  auto db = history_db::open_history_db();
  // A blank body has a NULL title, and NULL joined to the body would be NULL and match no search,
  // hence the COALESCE. The recording is reduced to a flag so that listing does not load the
  // audio.
  sql::Statement statement(db.get(),
                           "SELECT id, createdAt, updatedAt, title, body, CASE WHEN audio IS NULL THEN 0 ELSE 1 END "
                           "AS hasAudio              FROM Notes              WHERE (COALESCE(title,'')||' '||body) "
                           "LIKE ?1              ORDER BY updatedAt DESC");
  statement.bind(1, history::like_pattern(search));
  vx::json list = vx::json::array();
  while (statement.step()) {
    list.push_back({{"id", statement.integer(0)},
                    {"createdAt", statement.text(1)},
                    {"updatedAt", statement.text(2)},
                    {"title", statement.is_null(3) ? vx::json(nullptr) : vx::json(statement.text(3))},
                    {"body", statement.text(4)},
                    {"hasAudio", statement.integer(5) != 0}});
  }
  return list;
}

std::int64_t create_note_impl(std::string_view body, const std::optional<vx::Bytes>& audio) {
  auto db = history_db::open_history_db();
  sql::Statement insert(db.get(),
                        "INSERT INTO Notes (createdAt, updatedAt, title, body, audio)          VALUES "
                        "(strftime('%Y-%m-%d %H:%M:%f','now')||' +00:00',                  "
                        "strftime('%Y-%m-%d %H:%M:%f','now')||' +00:00', ?1, ?2, ?3)");
  insert.bind(1, derive_note_title(body)).bind(2, body);
  // A parameter left unbound is NULL in SQLite, which the readers take as "no recording".
  if (audio) insert.bind_blob(3, *audio);
  insert.run();
  // The row id is kept per connection, so it must be read from the one that inserted; inserts made
  // elsewhere cannot disturb it.
  return sqlite3_last_insert_rowid(db.get());
}

// Leaves `createdAt` and the recording as they were. An id that matches no row changes nothing and
// raises no error.
void update_note(std::int64_t id, std::string_view body) {
  auto db = history_db::open_history_db();
  sql::Statement update(
      db.get(),
      "UPDATE Notes SET body=?1, title=?2, updatedAt=strftime('%Y-%m-%d %H:%M:%f','now')||' +00:00' WHERE id=?3");
  update.bind(1, body).bind(2, derive_note_title(body)).bind(3, id).run();
}

void delete_note(std::int64_t id) {
  auto db = history_db::open_history_db();
  sql::Statement remove(db.get(), "DELETE FROM Notes WHERE id=?1");
  remove.bind(1, id).run();
}

vx::Bytes get_note_audio(std::int64_t id) {
  auto db = history_db::open_history_db();
  sql::Statement read(db.get(), "SELECT audio FROM Notes WHERE id=?1");
  read.bind(1, id);
  // A missing note and a note without a recording end in the same failure.
  if (!read.step() || read.is_null(0)) throw vx::Failure(kNoAudioText);
  return read.blob(0);
}

std::int64_t create_note_from_pending(std::optional<dictation_state::PendingNote> taken) {
  // Fails before a connection is opened, so nothing is written.
  if (!taken) throw vx::Failure(kNothingPendingText);
  return create_note_impl(taken->text, taken->wav);
}

void open_scratchpad(window_shell::WindowShell& shell) {
  if (shell.has_window("main")) shell.show_window("main", false);
  shell.emit("navigate", "scratchpad");
}

}  // namespace notes
