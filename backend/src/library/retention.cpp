/*
 * Clears the audio of history entries and notes once it is older than a chosen number of days, and
 * measures how much audio is stored; the rows themselves stay. The number of days becomes a UTC
 * cutoff text, which the SQL compares with the stored times, and a missing cutoff stands for every
 * recording. Fewer than one day therefore means "keep everything" to the setting and the sweeper,
 * but "all recordings" to audio_storage and delete_recordings. Measuring, deleting and sweeping
 * take the history first and then the imported archive, whose failures do not undo the work on the
 * history. Compacting opens the file itself, so it comes after the connection used for the drop is
 * closed.
 */
#include "library/retention.hpp"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include <thread>

#include "backup/base/backup_run_lock.hpp"
#include "common/civil_days.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "library/history_db.hpp"
#include "library/insights.hpp"
#include "protection/data_lock_convert.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"

namespace retention {

// Fields of fixed width, largest unit first, make the order of the texts the order of the times,
// which the comparisons in SQL rely on.
std::string time_text(std::int64_t seconds) {
  // Flooring keeps the time of day positive before 1970: -1 gives day -1 and 86399 seconds, that
  // is 1969-12-31 23:59:59.
  const std::int64_t day = vx::floor_div(seconds, 86400);
  const std::int64_t of_day = seconds - day * 86400;
  const vx::CivilDate date = vx::civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day, of_day / 3600,
                     of_day % 3600 / 60, of_day % 60);
}

std::string now_utc() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 counts as the start of 1970.
  return time_text(seconds < 0 ? 0 : seconds);
}

namespace {

// Whether a character ends right before byte `at`: the byte there is not a continuation byte.
bool ends_character(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// An optional sign followed by digits and nothing else.
std::optional<std::int64_t> signed_number(std::string_view piece) {
  std::size_t at = 0;
  bool negative = false;
  // The plus sign is taken off here because from_chars does not accept one.
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    at = 1;
  }
  // An empty piece or a sign alone is no number.
  if (at == piece.size()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data() + at, end, value);
  // Refuses a number too large for 64 bits as well as one with anything behind it, such as "12x".
  if (error != std::errc() || stop != end) return std::nullopt;
  return negative ? -value : value;
}

// Hours, minutes and seconds from bytes 12 to 19; anything unreadable counts as midnight. The pieces are not held
// to a clock's ranges: an hour of 25 runs into the next day.
std::int64_t time_of_day(std::string_view text) {
  // The cuts below are made at byte positions, so both must fall between characters. "2024-05-01
  // 08:30:15" gives the clock "08:30:15" and so 30615 seconds.
  if (text.size() < 19 || !ends_character(text, 11) || !ends_character(text, 19)) return 0;
  const std::string_view clock = text.substr(11, 8);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Stops at three pieces, so whatever follows a third colon is left unread.
  while (pieces.size() < 3) {
    const std::size_t colon = clock.find(':', start);
    pieces.push_back(clock.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 3) return 0;
  const auto hours = signed_number(pieces[0]);
  const auto minutes = signed_number(pieces[1]);
  const auto seconds = signed_number(pieces[2]);
  if (!hours || !minutes || !seconds) return 0;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

}  // namespace

// Moves a time back by whole days and keeps its time of day: "2024-03-10 12:00:00" less 30 days is
// "2024-02-09 12:00:00". No value comes back for fewer than one day or an unreadable date. As
// drop_audio takes a missing cutoff as "everything", a caller that wants to keep recordings must
// stop before passing it on.
std::optional<std::string> cutoff(std::string_view text, std::int64_t days) {
  if (days < 1) return std::nullopt;
  if (text.size() < 10 || !ends_character(text, 10)) return std::nullopt;
  const auto date = insights::parse_day(text.substr(0, 10));
  if (!date) return std::nullopt;
  const std::int64_t day = vx::days_from_civil(date->year, date->month, date->day);
  return time_text((day - days) * 86400 + time_of_day(text));
}

std::optional<std::string> cutoff_of(std::int64_t days) {
  if (days < 1) return std::nullopt;
  return cutoff(now_utc(), days);
}

namespace {

// The statement must contain ?1 exactly when a cutoff is given, since SQLite refuses to bind a
// parameter that the statement does not have.
AudioStats read_stats(sqlite3* db, const std::string& text, const std::optional<std::string>& cutoff) {
  sql::Statement statement(db, text);
  if (cutoff) statement.bind(1, *cutoff);
  AudioStats stats;
  if (statement.step()) stats = {statement.integer(0), statement.integer(1)};
  return stats;
}

std::string label_of(std::int64_t days) {
  for (const auto& window : kWindows)
    if (window.days == days) return window.label;
  return "Forever";
}

// Asked first, so that a file without notes costs no failed statement (whose words would go to the log).
bool has_notes(sqlite3* db) { return sql::can_prepare(db, "SELECT audio, updatedAt FROM main.Notes LIMIT 0"); }

// The forms taking an error code report instead of throwing, and an empty path or a path that
// cannot be examined counts as absent.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  return !path.empty() && !ec && std::filesystem::exists(path, ec);
}

}  // namespace

// Returns how many recordings were cleared. It opens no transaction, so a caller that needs
// History and Notes to change together must hold one.
std::int64_t drop_audio(sqlite3* db, const std::optional<std::string>& cutoff) {
  // Makes SQLite overwrite deleted content with zeros. It has to be set before the updates, as
  // otherwise the old audio bytes could remain in freed pages.
  sql::try_exec(db, "PRAGMA secure_delete = ON");
  auto run = [&](const char* with_cutoff, const char* without) {
    sql::Statement statement(db, cutoff ? with_cutoff : without);
    if (cutoff) statement.bind(1, *cutoff);
    return std::int64_t(statement.run());
  };
  // Rows already without audio are left out, so a repeated pass counts nothing for them. The
  // comparison is strict: an entry exactly at the cutoff keeps its audio.
  std::int64_t dropped = run("UPDATE main.History SET audio = NULL WHERE audio IS NOT NULL AND timestamp < ?1",
                             "UPDATE main.History SET audio = NULL WHERE audio IS NOT NULL");
  if (!has_notes(db)) return dropped;  // the archive
  try {
    // Notes age by their last update, so editing a note keeps its recording for longer. A failure
    // here leaves the count from History standing.
    dropped += run("UPDATE main.Notes SET audio = NULL WHERE audio IS NOT NULL AND updatedAt < ?1",
                   "UPDATE main.Notes SET audio = NULL WHERE audio IS NOT NULL");
  } catch (const vx::Failure&) {
  }
  return dropped;
}

AudioStats audio_stats(sqlite3* db, const std::optional<std::string>& cutoff) {
  AudioStats stats;
  try {
    // The sizes come from AudioSize first; if that query fails, the recordings in History are
    // measured instead. SUM over no rows is NULL, which COALESCE turns into 0.
    stats = read_stats(db,
                       cutoff ? "SELECT COUNT(*), COALESCE(SUM(a.bytes),0) FROM main.AudioSize a JOIN main.History h "
                                "ON h.rowid = a.id WHERE h.timestamp < ?1"
                              : "SELECT COUNT(*), COALESCE(SUM(bytes),0) FROM main.AudioSize",
                       cutoff);
  } catch (const vx::Failure&) {
    stats = read_stats(db,
                       cutoff ? "SELECT COUNT(*), COALESCE(SUM(LENGTH(audio)),0) FROM main.History WHERE audio IS NOT "
                                "NULL AND timestamp < ?1"
                              : "SELECT COUNT(*), COALESCE(SUM(LENGTH(audio)),0) FROM main.History WHERE audio IS NOT "
                                "NULL",
                       cutoff);
  }
  if (!has_notes(db)) return stats;  // the archive
  try {
    // Note audio is measured directly and added to the figures for History, which stand alone if
    // this fails.
    stats += read_stats(db,
                        cutoff ? "SELECT COUNT(*), COALESCE(SUM(LENGTH(audio)),0) FROM main.Notes WHERE audio IS NOT "
                                 "NULL AND updatedAt < ?1"
                               : "SELECT COUNT(*), COALESCE(SUM(LENGTH(audio)),0) FROM main.Notes WHERE audio IS NOT "
                                 "NULL",
                        cutoff);
  } catch (const vx::Failure&) {
  }
  return stats;
}

// Clearing audio only frees pages inside the file; this rewrites the file so that it shrinks. It
// throws when the file cannot be compacted now, and the callers here treat that as harmless
// because the audio is already cleared.
void compact_file(const std::filesystem::path& path) {
  if (history_key::file_kind(path) == history_key::FileKind::Encrypted) {
    // An encrypted file is compacted only while no writer is counted and the job lock can be had.
    // The lock is held until the function returns, so it covers the whole compaction.
    if (data_lock::WRITERS.load() != 0) throw vx::Failure(kImportRunningText);
    auto lock = backup_run::JobLock::take(backup_run::JobKind::Compact);
    if (!lock) throw vx::Failure(kJobRunningText);
    data_lock::compact(path);
    return;
  }
  auto db = data_lock::open(path);
  history_db::wait_when_busy(db.get());
  // VACUUM builds a full copy of the database; this setting puts that copy on disk instead of in
  // memory.
  sql::exec(db.get(), "PRAGMA temp_store = FILE; VACUUM;");
}

// An archive that is absent and one that cannot be opened both give null, so callers skip it in
// either case.
data_lock::Connection open_archive() {
  const std::filesystem::path path = history_db::archive_db_path();
  if (!file_exists(path)) return nullptr;
  try {
    auto db = data_lock::open(path);
    history_db::wait_when_busy(db.get());
    // Runs before the connection is handed out, so that audio_stats can look for its sizes in
    // AudioSize.
    history_db::ensure_audio_size(db.get(), "main");
    return db;
  } catch (const vx::Failure&) {
    return nullptr;
  }
}

namespace {

// "7 is not one of the retention windows: Forever, 30 days, 90 days, 6 months or 1 year."
std::string not_a_window(std::int64_t days) {
  std::string choices;
  for (std::size_t i = 0; i < std::size(kWindows); ++i)
    choices += (i == 0 ? "" : i + 1 == std::size(kWindows) ? " or " : ", ") + std::string(kWindows[i].label);
  return std::to_string(days) + " is not one of the retention windows: " + choices + ".";
}

}  // namespace

// The choices come from the same table that set_audio_retention checks against, so every choice
// offered here is accepted there.
vx::json get_audio_retention() {
  const std::int64_t days = settings::load_settings().audio_retention_days;
  vx::json choices = vx::json::array();
  for (const auto& window : kWindows) choices.push_back({{"days", window.days}, {"label", window.label}});
  return {{"days", days}, {"label", label_of(days)}, {"choices", choices}};
}

// The drop is made inside a write transaction that is still open while the setting is saved: a store that cannot
// be opened or written (the history being converted, locked or held) refuses the change before the setting is
// touched, and a setting that cannot be saved takes the drop back with it. Once the setting is saved the change
// stands, even if the commit of the drop fails: the sweeper drops those recordings at its next pass.
void set_audio_retention(std::int64_t days) {
  bool known = false;
  for (const auto& window : kWindows) known = known || window.days == days;
  if (!known) throw vx::Failure(not_a_window(days));
  // The update reports an error as a value. Throwing it is what leaves the block below before its
  // commit.
  auto save = [days] {
    if (auto error = settings::update([&](settings::AppSettings& record) { record.audio_retention_days = days; }))
      throw vx::Failure(*error);
  };
  // Must return before the drop: such a number has no cutoff, and drop_audio would then clear
  // every recording.
  if (days < 1) return save();
  const auto limit = cutoff_of(days);
  std::int64_t dropped = 0;
  {
    auto db = history_db::open_history_db();
    sql::WriteTransaction transaction(db.get());
    dropped = drop_audio(db.get(), limit);
    save();
    try {
      transaction.commit();
    } catch (const vx::Failure& error) {
      vx::log("retention", "the recordings older than {} days are left for the next sweep: {}", days, error.what());
      return;
    }
  }
  // With nothing dropped there is no space to reclaim.
  if (dropped == 0) return;
  vx::log("retention", "{} recording(s) older than {} days cleared on the new setting", dropped, days);
  try {
    // The setting and the drop already stand, so a failure to compact is not reported as a failed
    // change.
    compact_file(history_db::history_db_path());
  } catch (const vx::Failure&) {
  }
}

// A history that cannot be opened or read fails the call, while a failing archive only leaves its
// share out of the sum.
AudioStats audio_storage(std::int64_t older_than_days) {
  const auto limit = cutoff_of(older_than_days);
  AudioStats stats;
  {
    auto db = history_db::open_history_db();
    stats = audio_stats(db.get(), limit);
  }
  if (auto archive = open_archive()) {
    try {
      stats += audio_stats(archive.get(), limit);
    } catch (const vx::Failure&) {
    }
  }
  return stats;
}

namespace {

// Counts what it drops in the same write, so that a recording kept meanwhile is either counted and dropped or left
// whole, and History and Notes are dropped together.
AudioStats drop_counted(sqlite3* db, const std::optional<std::string>& cutoff) {
  sql::WriteTransaction transaction(db);
  // Counted before the drop, because cleared rows no longer match the count.
  const AudioStats stats = audio_stats(db, cutoff);
  drop_audio(db, cutoff);
  transaction.commit();
  return stats;
}

}  // namespace

AudioStats delete_recordings(std::int64_t older_than_days) {
  // Worked out once, so that the history and the archive are cut at the same moment.
  const auto limit = cutoff_of(older_than_days);
  AudioStats reported;
  {
    auto db = history_db::open_history_db();
    reported = drop_counted(db.get(), limit);
  }
  try {
    // The deletion is committed by now, so a failure here costs only disk space and is logged, not
    // thrown.
    compact_file(history_db::history_db_path());
  } catch (const vx::Failure& error) {
    vx::log("retention", "compacting failed, the space will be reclaimed next time: {}", error.what());
  }
  if (auto archive = open_archive()) {
    AudioStats measured;
    std::optional<std::string> failure;
    try {
      // Kept apart from the reported figures until the archive's transaction has committed.
      measured = drop_counted(archive.get(), limit);
    } catch (const vx::Failure& error) {
      failure = error.what();
    }
    // Closes the archive before compact_file opens it again.
    archive.reset();
    if (failure) {
      // What the archive kept was not deleted, so it is not reported as deleted either.
      vx::log("retention", "the imported archive kept its recordings: {}", *failure);
    } else {
      reported += measured;
      try {
        compact_file(history_db::archive_db_path());
      } catch (const vx::Failure&) {
      }
    }
  }
  return reported;
}

void sweep() {
  const std::int64_t days = settings::load_settings().audio_retention_days;
  // Without a window there is no cutoff, and going on would clear everything.
  if (days < 1) return;
  const auto limit = cutoff_of(days);
  data_lock::Connection db;
  try {
    db = history_db::open_history_db();
  } catch (const vx::Failure&) {
    // Ends the pass quietly, before the archive is touched; the next pass tries again.
    return;
  }
  std::int64_t total = 0;
  try {
    // A failure is logged and the total stays 0, but the archive still gets its turn.
    total = drop_audio(db.get(), limit);
  } catch (const vx::Failure& error) {
    vx::log("retention", "sweep failed: {}", error.what());
  }
  db.reset();
  if (auto archive = open_archive()) {
    try {
      total += drop_audio(archive.get(), limit);
    } catch (const vx::Failure& error) {
      vx::log("retention", "the imported archive kept its recordings: {}", error.what());
    }
  }
  // The sweep does not compact, so the freed pages stay in the files for SQLite to use again.
  if (total > 0) vx::log("retention", "swept {} recording(s) past the {} day window", total, days);
}

// The sleeper answers false when the loop should end. It is asked before the first pass and after
// each one, so a stop takes effect between passes and does not interrupt one.
void run_sweeper(const Sleeper& sleep) {
  if (!sleep(kFirstPassAfter)) return;
  do {
    // One failed pass, for example when the settings cannot be loaded, must not end the loop.
    try {
      sweep();
    } catch (const std::exception& error) {
      vx::log("retention", "sweep failed: {}", error.what());
    }
  } while (sleep(kPassesApart));
}

// Returns once the thread is started; the passes run there until sleep_unless_stopping answers
// false.
void start_sweeper(window_shell::WindowShell&) {
  if (!vx::spawn_background("retention", [] {
        run_sweeper([](std::chrono::seconds wait) { return vx::sleep_unless_stopping(wait); });
      }))
    throw std::runtime_error("failed to spawn thread");
}

}  // namespace retention
