/*
 * Converts stores between plain and encrypted by writing a checked copy beside each one and
 * swapping it in with two renames. encrypt_all, decrypt_all and compact go through rewrite, which
 * lists the path in REWRITING while rewrite_inner copies, checks, switches and confirms. The
 * ".rewriting", ".old" and ".swapped" files beside a database record how far a swap got: begin
 * settles them through recover before the key is known, and finish_cleanup removes what had to
 * wait for the key. Text side files go through rewrite_text instead. plug_in must run before
 * load_key and choose_key, which reach this code through hooks.
 */
#include "protection/data_lock_convert.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "common/utf8.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_lock_text.hpp"
#include "protection/sql.hpp"
#include "protection/writer_queue.hpp"

namespace data_lock {
namespace {

namespace fs = std::filesystem;

constexpr int kRenameTries = 10;
constexpr auto kRenamePause = std::chrono::milliseconds(300);
constexpr int kLockWaitMs = 5000;  // how long the conversion waits for a writer to finish before giving up
constexpr auto kBackgroundRoundsWait = std::chrono::milliseconds(5000);  // for the app's own background rounds

std::mutex probes_mutex;
ConversionProbes probes;

// Hands out a copy, so that a probe runs without the mutex held and may itself replace the probes.
ConversionProbes current_probes() {
  std::lock_guard lock(probes_mutex);
  return probes;
}

void reach(std::string_view stage) {
  auto p = current_probes();
  if (p.at_stage) p.at_stage(stage);
}

std::string os_text(const std::error_code& error) { return vx::error_text(error); }

// The unsigned char parameter matters: tolower is undefined for the negative values a plain char
// can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Quotes a table or column name for SQL, where names cannot be bound as parameters. A quote inside
// is doubled: a"b becomes "a""b".
std::string quote_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

[[noreturn]] void fail_sql(sqlite3* db) { throw vx::Failure(sql::error_text(db, "converting a database")); }

void exec_quietly(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

struct Statement {
  sqlite3_stmt* raw = nullptr;
  Statement(sqlite3* db, const std::string& sql) {
    // When this throws, the destructor does not run; nothing leaks, because SQLite sets the
    // statement to null if preparing it fails.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) fail_sql(db);
  }
  ~Statement() { sqlite3_finalize(raw); }
  bool step(sqlite3* db) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail_sql(db);
  }
  std::string text(int column) const {
    auto t = sqlite3_column_text(raw, column);
    // SQL NULL gives a null pointer, which a std::string must not be built from, so it reads as
    // empty text.
    return t ? reinterpret_cast<const char*>(t) : "";
  }
};

std::string single_text(sqlite3* db, const std::string& sql) {
  Statement s(db, sql);
  return s.step(db) ? s.text(0) : "";
}

std::int64_t single_integer(sqlite3* db, const std::string& sql) {
  Statement s(db, sql);
  return s.step(db) ? sqlite3_column_int64(s.raw, 0) : 0;
}

// Looks at the link itself, not its target, and takes an error for absence.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Whether another connection is writing the database now: it holds the lock a writer takes, which a journal
// file alone does not tell (a killed writer leaves one that SQLite does not roll back, and that blocks no one).
// A write under way is waited for in its turn, as the later steps wait: only one that outlasts the patience (or
// a stop) counts as writing.
bool writer_holds(sqlite3* db, const writer_queue::Patience& patience) {
  writer_queue::wait_when_busy(db, patience);
  // IMMEDIATE takes the write lock without changing anything, so the rollback has nothing to undo.
  // Errors other than busy or locked do not count as a writer.
  const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) exec_quietly(db, "ROLLBACK");
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// The source held under an exclusive lock from the last check until the copy is in place (see the header).
class SwitchLock {
 public:
  SwitchLock(sqlite3* db, const writer_queue::Patience& patience) : db_(db), patience_(patience) {}
  ~SwitchLock() { release(); }
  bool take() {
    writer_queue::wait_when_busy(db_, patience_);
    // In rollback-journal mode EXCLUSIVE keeps readers out as well as writers. No page is changed
    // under it, so release can simply roll back.
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return held_;
  }
  void release() {
    if (held_) exec_quietly(db_, "ROLLBACK");
    held_ = false;
  }

 private:
  sqlite3* db_;
  const writer_queue::Patience& patience_;
  bool held_ = false;
};

// The copy and its check are single statements that take long on a large store: while one runs, the stop is
// looked at every few thousand steps and, once asked for, interrupts it, so that the stop never waits for them.
class StopInterrupts {
 public:
  // SQLite keeps only the address of `stop`, so the caller's object must outlive this one.
  StopInterrupts(sqlite3* db, const Stop& stop) : db_(db) {
    sqlite3_progress_handler(db, kStepsBetweenLooks, asked, const_cast<Stop*>(&stop));
  }
  // The connection lives on after this object, so the handler is taken off; otherwise later
  // statements would still be interrupted through the old pointer.
  ~StopInterrupts() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  StopInterrupts(const StopInterrupts&) = delete;
  StopInterrupts& operator=(const StopInterrupts&) = delete;

 private:
  static constexpr int kStepsBetweenLooks = 4000;
  // A non-zero answer ends the running statement with SQLITE_INTERRUPT. That surfaces as a
  // Failure, which give_up turns into the stopped sentence.
  static int asked(void* stop) { return (*static_cast<const Stop*>(stop))() ? 1 : 0; }
  sqlite3* db_;
};

// Until the first rename the original stays under its own name, so a failure only costs the copy.
// After it, each failure either brings the original back or marks the path stuck for recover to
// settle at the next start. Stores are opened with open_with because open refuses a path listed in
// REWRITING, as this one is.
void rewrite_inner(const fs::path& path, const std::optional<history_key::Key>& from,
                   const std::optional<history_key::Key>& to, const Stop& stop,
                   const std::function<void(std::string_view)>& progress) {
  const fs::path rewriting = sibling(path, ".rewriting");
  const fs::path old = sibling(path, ".old");
  const fs::path swapped = sibling(path, ".swapped");
  // A step that failed because the stop was asked for ends as a stop, whatever the step's own words.
  auto give_up = [&](const std::string& sentence) -> void {
    // Deletes the copy, so it may be called only while the original is under its own name.
    remove_with_journal(rewriting);
    throw vx::Failure(stop() ? kStoppedSentence : sentence);
  };
  // The conversion's own waits for a writer end when the stop is asked for.
  const int wait_ms = current_probes().lock_wait_ms;
  // SwitchLock keeps a reference to this, so it has to stay declared before the lock.
  const writer_queue::Patience patience{wait_ms > 0 ? wait_ms : kLockWaitMs, stop};
  remove_with_journal(rewriting);

  {
    Connection db = open_with(path, from);
    if (lower(single_text(db.get(), "PRAGMA journal_mode")) == "wal" &&
        lower(single_text(db.get(), "PRAGMA journal_mode = DELETE")) != "delete")
      throw vx::Failure(kInUseSentence);
    if (writer_holds(db.get(), patience)) give_up(kBeingWrittenSentence);
  }
  if (has_pending_writes(path)) throw vx::Failure(kBeingWrittenSentence);

  progress("copying");
  // Stays open to the end: data_version can only be compared between two reads on the same
  // connection, and the switch lock is taken on this one too.
  Connection source = open_with(path, from);
  Fingerprint original;
  std::optional<Stamp> copied_at;
  std::int64_t version = 0;
  {
    // A second connection's open transaction keeps every writer out while the fingerprint and the copy are
    // taken, so both see the same rows. It holds the write lock, not just a read: a writer that held the lock
    // would wait to commit for this read while the copy's next read waited for that commit, until one gave up.
    // A writer waits for the copy to be taken instead, and its write is then kept.
    Connection hold = open_with(path, from);
    writer_queue::wait_when_busy(hold.get(), patience);
    try {
      // Readers are still let in under this lock, so `source` can be read while `hold` blocks
      // writers.
      sql::exec(hold.get(), "BEGIN IMMEDIATE");
      single_integer(hold.get(), "SELECT count(*) FROM sqlite_master");
    } catch (const vx::Failure&) {
      give_up(kBeingWrittenSentence);
    }
    try {
      StopInterrupts interrupts(source.get(), stop);
      original = fingerprint(source.get());
      version = single_integer(source.get(), "PRAGMA data_version");
      std::string error = crypt_vfs::export_database(source.get(), rewriting, to ? to->data() : nullptr);
      if (!error.empty()) fail_sql(source.get());
      // Taken while `hold` still keeps writers out, so a write that lands between the copy and the
      // switch changes the stamp.
      copied_at = stamp(path);
    } catch (const vx::Failure& failure) {
      exec_quietly(hold.get(), "ROLLBACK");
      give_up(failure.what());
    }
    exec_quietly(hold.get(), "ROLLBACK");
  }
  if (stop()) give_up(kStoppedSentence);

  progress("checking");
  try {
    Connection copy = open_with(rewriting, to);
    StopInterrupts interrupts(copy.get(), stop);
    // The fingerprint compares the schema, row counts and value lengths; quick_check then looks at
    // the structure of the copy's own pages.
    if (!fingerprints_match(original, fingerprint(copy.get()))) throw vx::Failure(kMismatchSentence);
    std::string check = single_text(copy.get(), "PRAGMA quick_check");
    if (check != "ok") {
      vx::log("encryption", "the converted copy of {} failed its check: {}", path.filename().string(),
              utf8::capped(check, 300));
      throw vx::Failure("The converted copy failed its check, so nothing was changed.");
    }
  } catch (const vx::Failure& failure) {
    // Unwinding has already closed the copy's connection here, so give_up removes a file that this
    // function no longer holds open.
    give_up(failure.what());
  }
  if (stop()) give_up(kStoppedSentence);

  progress("switching");
  reach("switching");
  SwitchLock lock(source.get(), patience);
  if (!lock.take()) give_up(kBeingWrittenSentence);
  // Checked only once the exclusive lock is held, so no write can slip in between the check and
  // the rename. A missing first stamp counts as a change, since there is nothing to compare with.
  bool changed = has_pending_writes(path) || !copied_at || stamp(path) != copied_at;
  try {
    changed = changed || single_integer(source.get(), "PRAGMA data_version") != version;
  } catch (const vx::Failure&) {
    // If the version cannot be read, a write cannot be ruled out, so the copy is dropped.
    changed = true;
  }
  if (changed) give_up(kWrittenDuringSentence);
  reach("checked");
  // Under the exclusive lock no journal beside the source is hot (taking the lock rolled any back): one that is
  // left is a killed writer's, and it is not carried beside the converted copy.
  remove_quietly(sibling(path, "-journal"));

  remove_with_journal(old);
  remove_quietly(swapped);
  // Both must be gone: the rename would replace an ".old", and a stale ".swapped" would make
  // recover take an unconfirmed swap for a confirmed one.
  if (present(old) || present(swapped)) give_up(kLeftoverSentence);

  // From here the swap runs to its end without looking at the stop, which could otherwise leave no
  // database under the real name.
  if (auto error = rename_patiently(path, old))
    give_up("Could not set the original aside (" + os_text(*error) + "), so nothing was changed.");
  reach("renamed-aside");
  // Between the two renames only ".old" holds the data. If the process dies here, recover finds no
  // database at the path and moves ".old" back.
  if (auto error = rename_patiently(rewriting, path)) {
    // rename_patiently returns an error or nothing, so a true result means the original could not
    // be put back.
    if (rename_patiently(old, path)) {
      mark_stuck(path);
      throw vx::Failure(kStuckSentence);
    }
    give_up("Could not put the converted copy in place (" + os_text(*error) + "); the original is back where it was.");
  }
  reach("renamed-in-place");

  bool confirmed = false;
  try {
    // Opened afresh by its final name and with the new key, as the next user of the store will
    // open it.
    Connection reopened = open_with(path, to);
    confirmed = fingerprints_match(original, fingerprint(reopened.get()));
  } catch (const vx::Failure&) {
    confirmed = false;
  }
  if (confirmed) {
    try {
      // Written after the confirmation and before ".old" is removed: if the process dies between
      // the two, recover knows that the copy in place is good.
      vx::write_file_atomic(swapped, "swapped\n");
    } catch (const std::system_error&) {
      // the marker only speeds up the next run's tidy-up: the swap stands without it
    }
    reach("swapped");
    remove_with_journal(old);
    // While ".old" remains the marker has to remain too, or the next start would undo a good swap.
    if (!present(old)) remove_quietly(swapped);
    return;
  }
  // The copy in place does not read back: put the original back, keep the copy as ".rewriting".
  if (rename_patiently(path, rewriting) || rename_patiently(old, path)) {
    mark_stuck(path);
    throw vx::Failure(kStuckSentence);
  }
  // Both renames worked, so the original is back under its name and the path is not stuck.
  throw vx::Failure(kNotReopenedSentence);
}

bool any_encrypted(const std::vector<fs::path>& databases, const std::vector<fs::path>& side_files) {
  for (const auto& db : databases)
    if (history_key::file_kind(db) == history_key::FileKind::Encrypted) return true;
  for (const auto& side : side_files)
    if (is_sealed(side)) return true;
  return false;
}

// A missing file and a failed read look the same to the caller.
std::optional<vx::Bytes> read_quietly(const fs::path& path) {
  try {
    return vx::read_binary_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Unlike read_quietly, turns a missing file into an error with the system's own words for it.
vx::Bytes read_or_fail(const fs::path& path) {
  try {
    auto bytes = vx::read_binary_file(path);
    if (!bytes) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    return *bytes;
  } catch (const std::system_error& error) {
    throw vx::Failure(os_text(error.code()));
  }
}

// The first free "<name>.unfinished-<seconds>[-n]" beside the database.
fs::path unfinished_name(const fs::path& path) { return vx::aside_name(path, ".unfinished"); }

// Settles a swap that was cut short. No database but an ".old": the original goes back. Both,
// without ".swapped": the copy was not confirmed, so it is kept under an ".unfinished" name and
// the original returns. Both, with ".swapped": the copy stands and ".old" can go. A rename that
// fails marks the path stuck, so open refuses it instead of creating an empty store there.
void recover(const fs::path& path) {
  const fs::path rewriting = sibling(path, ".rewriting");
  const fs::path old = sibling(path, ".old");
  const fs::path swapped = sibling(path, ".swapped");
  const bool has_old = present(old);
  if (!present(path) && has_old) {
    if (rename_patiently(old, path)) mark_stuck(path);
    else remove_quietly(swapped);
  } else if (present(path) && has_old) {
    if (!present(swapped)) {
      // The copy was put in place but never confirmed: keep it aside and bring the original back.
      if (rename_patiently(path, unfinished_name(path)) || rename_patiently(old, path)) mark_stuck(path);
    } else if (history_key::file_kind(path) == history_key::FileKind::Plain) {
      // Only a plain copy can be tried here, since no key has been read yet; an encrypted one is
      // left to finish_cleanup. If it does not open, ".old" and the marker stay.
      try {
        open_with(path, std::nullopt);
        remove_with_journal(old);
        if (!present(old)) remove_quietly(swapped);
      } catch (const vx::Failure&) {
      }
    }
  }
  // A copy still under this name is not in use, and the next conversion makes its own.
  if (present(rewriting)) remove_with_journal(rewriting);
}

void step_progress(const Progress& progress, unsigned index, unsigned total, std::string_view step) {
  if (progress) progress(index, total, step);
}

}  // namespace

// Appends to the whole name and leaves the extension alone: "voxmere-tasks.sqlite" with ".old"
// gives "voxmere-tasks.sqlite.old".
fs::path sibling(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

std::optional<Stamp> stamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Stamp{std::uintmax_t(info.st_size), std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_mtim.tv_nsec)};
}

// Sums up a database so that a copy can be compared without holding both in memory. Each table
// gives its row count and the total length of its values: rows ('ab', NULL) and ('c', 'de') give
// count 2 and total 3 + 2 = 5. The last entry holds the schema text, so a lost index or trigger
// shows as well.
Fingerprint fingerprint(sqlite3* db) {
  Fingerprint out;
  std::vector<std::string> tables;
  {
    // The fixed order matters, because fingerprints_match compares entry by entry.
    Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
    while (s.step(db)) tables.push_back(s.text(0));
  }
  for (const auto& table : tables) {
    std::vector<std::string> columns;
    {
      Statement s(db, "PRAGMA table_info(" + quote_name(table) + ")");
      while (s.step(db)) columns.push_back(s.text(1));
    }
    std::string sum;
    // TOTAL gives 0.0 for a column of NULLs where SUM would give NULL, which would turn the whole
    // sum into NULL.
    for (const auto& column : columns) sum += (sum.empty() ? "" : " + ") + ("TOTAL(LENGTH(" + quote_name(column) + "))");
    if (sum.empty()) sum = "0";
    Statement s(db, "SELECT COUNT(*), " + sum + " FROM " + quote_name(table));
    if (!s.step(db)) throw vx::Failure("The table " + table + " could not be counted.");
    out.push_back({table, sqlite3_column_int64(s.raw, 0), sqlite3_column_double(s.raw, 1)});
  }
  std::string schema = "schema:";
  std::int64_t rows = 0;
  {
    Statement s(db, "SELECT type || ':' || name || ':' || IFNULL(sql, '') FROM sqlite_master ORDER BY type, name");
    while (s.step(db)) {
      schema += (rows ? "\n" : "") + s.text(0);
      ++rows;
    }
  }
  out.push_back({schema, rows, 0});
  return out;
}

// Exact comparison of the totals is sound: they are sums of whole numbers, which a double holds
// exactly up to 2^53.
bool fingerprints_match(const Fingerprint& a, const Fingerprint& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].label != b[i].label || a[i].count != b[i].count || !(a[i].total == b[i].total)) return false;
  return true;
}

// Returns nothing on success, else the last error. Ten tries with 300 ms between them make nine
// pauses, so a lasting failure blocks the caller for about 2.7 seconds. An existing target file is
// replaced, so callers check for one first where that matters.
std::optional<std::error_code> rename_patiently(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (int attempt = 1; attempt <= kRenameTries; ++attempt) {
    auto p = current_probes();
    std::optional<std::error_code> injected = p.before_rename ? p.before_rename(from, to) : std::nullopt;
    // An injected error uses up a try without touching the files.
    if (injected) {
      error = *injected;
    } else {
      fs::rename(from, to, error);
      if (!error) return std::nullopt;
    }
    if (attempt < kRenameTries) std::this_thread::sleep_for(kRenamePause);
  }
  return error;
}

void remove_with_journal(const fs::path& path) {
  remove_quietly(path);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) remove_quietly(sibling(path, suffix));
}

// An empty "-wal" holds no commits and does not count; neither does a missing one.
bool has_pending_writes(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(sibling(path, "-wal"), error);
  return !error && size > 0;
}

std::vector<fs::path> existing(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const auto& p : paths)
    if (present(p)) out.push_back(p);
  return out;
}

// While the path is listed, open and attach_key refuse it with the converting sentence.
void rewrite(const fs::path& path, const std::optional<history_key::Key>& from,
             const std::optional<history_key::Key>& to, const Stop& stop,
             const std::function<void(std::string_view)>& progress) {
  REWRITING.add(path);
  // A destructor takes the path off the list, so a conversion that throws does not leave the store
  // refused for the rest of the run.
  struct Done {
    const fs::path& path;
    ~Done() { REWRITING.remove(path); }
  } done{path};
  // An empty std::function throws when called, so rewrite_inner is handed callables that do
  // nothing instead.
  rewrite_inner(path, from, to, stop ? stop : Stop([] { return false; }),
                progress ? progress : std::function<void(std::string_view)>([](std::string_view) {}));
}

// Recovery comes first because it may change which file stands under a database's name, and with
// it the answer of any_encrypted. Loading makes callers wait for load_key; Plain lets them open at
// once.
bool begin(const std::vector<fs::path>& databases, const std::vector<fs::path>& side_files) {
  for (const auto& db : databases) recover(db);
  bool encrypted = any_encrypted(databases, side_files);
  State state;
  state.phase = encrypted ? Phase::Loading : Phase::Plain;
  set_state(std::move(state));
  return encrypted;
}

// Finishes for encrypted stores what recover had to leave: load_key calls it through the hook once
// the key is Ready, so open does not wait here.
void finish_cleanup(const fs::path& path) {
  const fs::path old = sibling(path, ".old");
  const fs::path swapped = sibling(path, ".swapped");
  if (!present(old) || !present(swapped) || !present(path)) return;
  try {
    // The connection is closed again at once; only whether the store opens matters. If it does
    // not, ".old" is kept.
    open(path);
  } catch (const vx::Failure&) {
    return;
  }
  remove_with_journal(old);
  if (!present(old)) remove_quietly(swapped);
}

// Conversions refuse to start on such leftovers because rewrite_inner deletes ".rewriting" and
// ".old" as it goes, and an ".old" may be the only good copy.
bool swap_pending(const std::vector<fs::path>& databases) {
  for (const auto& db : databases)
    if (is_stuck(db) || present(sibling(db, ".old")) || present(sibling(db, ".rewriting"))) return true;
  return false;
}

// The caller must have raised CONVERTING, or new background rounds could begin during the wait.
// Progress counts databases first, then side files: with 6 and 4 of them, the first side file is
// step 7 of 10. Databases finished before a stop or a failure stay encrypted, and a later run
// passes over them.
void encrypt_all(const Files& files, const history_key::Key& key, const Stop& stop, const Progress& progress) {
  if (swap_pending(files.databases)) throw vx::Failure(kUnresolvedSentence);
  wait_for_background_rounds(kBackgroundRoundsWait);
  auto databases = existing(files.databases);
  auto side_files = existing(files.side_files);
  const unsigned total = unsigned(databases.size() + side_files.size());
  unsigned j = 0;
  for (const auto& db : databases) {
    ++j;
    if (stop && stop()) throw vx::Failure(kStoppedSentence);
    switch (history_key::file_kind(db)) {
      case history_key::FileKind::Plain:
        rewrite(db, std::nullopt, key, stop,
                [&](std::string_view step) { step_progress(progress, j, total, step); });
        break;
      case history_key::FileKind::Encrypted:
        // Already converted, perhaps by a run that was stopped; it is only checked to open with
        // this key, so that one history never ends up under two keys.
        try {
          open_with(db, key);
        } catch (const vx::Failure&) {
          throw vx::Failure(kDifferentKeySentence);
        }
        break;
      case history_key::FileKind::Unreadable:
        throw vx::Failure(kUnreadableNowSentence);
      case history_key::FileKind::Missing:
        break;
    }
  }
  unsigned i = 0;
  for (const auto& side : side_files) {
    ++i;
    step_progress(progress, unsigned(databases.size()) + i, total, "copying");
    auto bytes = read_quietly(side);
    std::optional<history_key::Key> now;
    // A file that is already sealed needs the key for reading too; a plain one is read without.
    if (bytes && looks_sealed(*bytes)) now = key;
    rewrite_text(side, now, key);
  }
}

// Side files come first here, so with 4 of them and 6 databases the first database is step 5 of
// 10. Files that are already plain are skipped, which lets a stopped run be taken up again.
void decrypt_all(const Files& files, const history_key::Key& key, const Stop& stop, const Progress& progress) {
  if (swap_pending(files.databases)) throw vx::Failure(kUnresolvedSentence);
  wait_for_background_rounds(kBackgroundRoundsWait);
  auto databases = existing(files.databases);
  auto side_files = existing(files.side_files);
  const unsigned total = unsigned(databases.size() + side_files.size());
  unsigned i = 0;
  for (const auto& side : side_files) {
    ++i;
    step_progress(progress, i, total, "copying");
    if (is_sealed(side)) rewrite_text(side, key, std::nullopt);
  }
  unsigned j = 0;
  for (const auto& db : databases) {
    ++j;
    if (stop && stop()) throw vx::Failure(kStoppedSentence);
    if (history_key::file_kind(db) != history_key::FileKind::Encrypted) continue;
    const unsigned index = unsigned(side_files.size()) + j;
    rewrite(db, key, std::nullopt, stop, [&](std::string_view step) { step_progress(progress, index, total, step); });
  }
}

// Rewrites an encrypted store with the same key on both sides, so the copy takes the original's
// place through the same checks. It needs the key at hand and cannot be stopped once begun.
void compact(const fs::path& path) {
  if (swap_pending({path})) throw vx::Failure(kUnresolvedSentence);
  KeyAtHand at_hand = key_at_hand();
  const std::optional<history_key::Key>& key = at_hand.key;
  if (!key) throw vx::Failure(no_key_sentence(at_hand.phase));
  ++CONVERTING;
  // Lowers the count on every way out; left raised, it would keep background rounds from ever
  // running again.
  struct Lower {
    ~Lower() { --CONVERTING; }
  } lower_again;
  wait_for_background_rounds(kBackgroundRoundsWait);
  rewrite(path, key, key, [] { return false; }, [](std::string_view) {});
}

// Counts encrypted and plain files, in that order. Missing, unreadable and empty side files count
// in neither, and nor do databases that are neither plain nor encrypted.
std::pair<std::uint32_t, std::uint32_t> tally(const Files& files) {
  std::uint32_t encrypted = 0, plain = 0;
  for (const auto& db : files.databases) {
    auto kind = history_key::file_kind(db);
    if (kind == history_key::FileKind::Encrypted) ++encrypted;
    else if (kind == history_key::FileKind::Plain) ++plain;
  }
  for (const auto& side : files.side_files) {
    auto bytes = read_quietly(side);
    if (!bytes || bytes->empty()) continue;
    if (looks_sealed(*bytes)) ++encrypted;
    else ++plain;
  }
  return {encrypted, plain};
}

// Returns the key from the spare copy only after it has opened each encrypted database and sealed
// side file. It does not set the key state; that is left to the caller.
history_key::Key unlock_with(const Files& files, std::string_view passphrase) {
  if (!present(files.spare))
    throw vx::Failure(
        "The spare copy of the key is not on this computer, so the passphrase cannot unlock it. Import your latest "
        "backup on the Import page instead.");
  std::optional<history_key::Key> key;
  try {
    key = history_key::load_wrapped(files.spare, passphrase);
  } catch (const backup_crypto::BackupError& error) {
    if (error.kind() == backup_crypto::BackupError::Kind::BadPassphrase)
      throw vx::Failure("That is not the passphrase. It is the one your backups are locked with.");
    throw vx::Failure(error.sentence());
  }
  const char* misfit =
      "The spare copy does not open this history. Import your latest backup on the Import page instead.";
  for (const auto& db : files.databases) {
    if (history_key::file_kind(db) != history_key::FileKind::Encrypted) continue;
    try {
      open_with(db, key);
    } catch (const vx::Failure&) {
      throw vx::Failure(misfit);
    }
  }
  for (const auto& side : files.side_files) {
    if (!is_sealed(side)) continue;
    vx::Bytes bytes = read_or_fail(side);
    try {
      std::string text = open_text(*key, bytes);
      // Only whether the text opens matters, so the readable copy is wiped at once.
      vx::wipe(text);
    } catch (const vx::Failure&) {
      throw vx::Failure(misfit);
    }
  }
  return *key;
}

// Moves what is encrypted, and the spare key with it, into a new folder under data_dir, so that a
// new history can begin. Plain files stay where they are.
fs::path set_aside(const Files& files, const fs::path& data_dir, const std::string& stamp_text) {
  fs::path folder = data_dir / ("locked-history-" + stamp_text);
  // A taken name is never reused: the second folder gets " (2)", the third " (3)".
  for (int n = 2; present(folder); ++n) folder = data_dir / ("locked-history-" + stamp_text + " (" + std::to_string(n) + ")");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw vx::Failure(os_text(error));

  std::vector<fs::path> items;
  for (const auto& db : files.databases)
    if (history_key::file_kind(db) == history_key::FileKind::Encrypted) items.push_back(db);
  for (const auto& side : files.side_files)
    if (is_sealed(side)) items.push_back(side);
  if (present(files.spare)) items.push_back(files.spare);
  if (items.empty()) {
    // Takes away the folder made above; remove deletes a directory only when it is empty.
    remove_quietly(folder);
    throw vx::Failure("There is nothing encrypted to set aside.");
  }
  for (size_t i = 0; i < items.size(); ++i) {
    // The number keeps names apart that come from different folders: "snippets.json" and its
    // before-restore copy would otherwise land on the same target, and the second would replace
    // the first.
    std::string prefix = (i < 10 ? "0" : "") + std::to_string(i) + "-";
    fs::path target = folder / (prefix + items[i].filename().string());
    if (auto failure = rename_patiently(items[i], target))
      throw vx::Failure("Could not move " + items[i].filename().string() + " aside: " + os_text(*failure));
    // A database's journal and log hold part of its content: they go with it, so that nothing left behind is
    // replayed into a new database of the same name.
    for (const char* suffix : {"-journal", "-wal"}) {
      fs::path companion = sibling(items[i], suffix);
      if (present(companion)) rename_patiently(companion, sibling(target, suffix));
    }
    remove_quietly(sibling(items[i], "-shm"));
  }
  // Reached only when every item has moved. The default state is Plain without a key, so the next
  // open of a missing database makes a plain one.
  set_state(State{});
  return folder;
}

// Keeps the spare copy in step with the passphrase and returns true only when it wrote a new one.
bool spare_follows(const fs::path& spare, std::string_view passphrase, const backup_crypto::KeySettings& settings) {
  if (phase() != Phase::Ready) return false;
  if (present(spare)) {
    try {
      // Any failure to open it, be it another passphrase or a damaged copy, leads on to writing it
      // anew from the key in memory.
      history_key::Key existing_copy = history_key::load_wrapped(spare, passphrase);
      return false;  // it already opens with this passphrase; the copy is wiped as it goes
    } catch (const backup_crypto::BackupError&) {
    }
  }
  KeyAtHand at_hand = key_at_hand();
  // The phase may have changed since the first check, so the key is looked for again.
  if (!at_hand.key) throw vx::Failure(no_key_sentence(at_hand.phase));
  const history_key::Key& key = *at_hand.key;
  try {
    history_key::save_wrapped(spare, key, passphrase, settings);
  } catch (const backup_crypto::BackupError& error) {
    throw vx::Failure(error.sentence());
  }
  return true;
}

// Until this runs, choose_key takes no side file for sealed and load_key leaves confirmed ".old"
// files in place.
void plug_in() {
  Hooks hooks;
  hooks.is_sealed = [](const fs::path& path) { return is_sealed(path); };
  hooks.open_text = [](const history_key::Key& key, const std::vector<std::uint8_t>& bytes)
      -> std::optional<std::string> {
    try {
      std::string text = open_text(key, bytes);
      vx::wipe(text);
      // Nothing means that the key fits; choose_key takes any sentence for a mismatch.
      return std::nullopt;
    } catch (const vx::Failure& failure) {
      return std::string(failure.what());
    }
  };
  hooks.finish_cleanup = [](const fs::path& path) { finish_cleanup(path); };
  install_hooks(std::move(hooks));
}

// Takes effect from the next current_probes call, even in the middle of a conversion, since each
// step fetches its own copy.
void set_probes_for_test(ConversionProbes replacement) {
  std::lock_guard lock(probes_mutex);
  probes = std::move(replacement);
}

}  // namespace data_lock
