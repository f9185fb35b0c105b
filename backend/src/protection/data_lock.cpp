#include "protection/data_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "common/secret.hpp"
#include "common/threads.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/sql.hpp"
#include "protection/writer_queue.hpp"

namespace data_lock {

std::mutex STATE_MUTEX;
State STATE;
std::condition_variable CHANGED;
std::atomic<unsigned> CONVERTING{0};
std::atomic<unsigned> WRITERS{0};
namespace {
std::atomic<unsigned> BACKGROUND{0};
}  // namespace

BackgroundUse::BackgroundUse() {
  if (CONVERTING.load() > 0) return;
  ++BACKGROUND;
  if (CONVERTING.load() > 0) {  // a conversion began meanwhile: it may already be waiting for this round
    --BACKGROUND;
    return;
  }
  taken_ = true;
}

BackgroundUse::~BackgroundUse() {
  if (taken_) --BACKGROUND;
}

void wait_for_background_rounds(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (BACKGROUND.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
PathList REWRITING;
PathList STUCK;

namespace {

// While the keyring is still asked for the key at start-up, a caller waits for its answer: saying "locked" then
// would be untrue, and a keyring on a busy machine can take seconds. Past kKeyReadWait, or once the stop begins,
// the caller hears that the key is still being read. The wait lends its worker's place to a stand-in.
constexpr auto kKeyReadWait = std::chrono::seconds(10);
constexpr auto kStopCheck = std::chrono::milliseconds(50);

std::mutex hooks_mutex;
Hooks hooks;

Hooks current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks;
}

using Borrowed = KeyAtHand;

// Waits while the key is being read (see kKeyReadWait), then copies what is at hand. The lock is never held while
// a database is opened or a file is read.
Borrowed with_key() {
  std::optional<vx::Runtime::WaitingOutside> waiting;
  if (phase() == Phase::Loading) waiting.emplace();
  std::unique_lock lock(STATE_MUTEX);
  const auto deadline = std::chrono::steady_clock::now() + kKeyReadWait;
  while (STATE.phase == Phase::Loading && !vx::stopping()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    CHANGED.wait_until(lock, std::min(deadline, now + kStopCheck));
  }
  Borrowed borrowed{STATE.phase, std::nullopt};
  if (STATE.phase == Phase::Ready && STATE.key) borrowed.key = *STATE.key;
  return borrowed;
}

constexpr int kOpenBusyWaitMs = 5000;

bool came_out_read_only_by_a_fault(sqlite3* db, const std::filesystem::path& path) {
  if (sqlite3_db_readonly(db, "main") != 1) return false;
  const std::filesystem::path held = vx::as_held(path);
  if (::access(held.c_str(), W_OK) != 0 || ::access(held.parent_path().c_str(), W_OK) != 0) return false;
  // A drive that an error turned read-only still passes access(): only opening the file for writing tells.
  const int fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EROFS) vx::note_read_only_drive();
    if (errno == EROFS || errno == EACCES || errno == EPERM) return false;
  } else {
    ::close(fd);
  }
  vx::log("lock", "{} opened for reading only, though it and its folder may be written: the open failed",
          path.filename().string());
  return true;
}

void refuse_when_busy(const std::filesystem::path& path) {
  if (being_rewritten(path)) throw vx::Failure(kConvertingSentence);
  if (is_stuck(path)) throw vx::Failure(kStuckSentence);
}

}  // namespace

const char* json_text(Phase phase) {
  switch (phase) {
    case Phase::Plain: return "plain";
    case Phase::Loading: return "loading";
    case Phase::Ready: return "ready";
    case Phase::Absent: return "absent";
    case Phase::Refused: return "refused";
  }
  return "plain";
}

const char* log_name(Phase phase) {
  switch (phase) {
    case Phase::Plain: return "Plain";
    case Phase::Loading: return "Loading";
    case Phase::Ready: return "Ready";
    case Phase::Absent: return "Absent";
    case Phase::Refused: return "Refused";
  }
  return "Plain";
}

void PathList::add(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  for (const auto& p : paths_)
    if (p == path) return;
  paths_.push_back(path);
}

void PathList::remove(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  std::erase_if(paths_, [&](const std::filesystem::path& p) { return p == path; });
}

bool PathList::contains(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : paths_)
    if (p == path) return true;
  return false;
}

void ConnectionCloser::operator()(sqlite3* db) const {
  vx::forget_open_store(db);
  sqlite3_close_v2(db);
}

Connection open_with(const std::filesystem::path& path, const std::optional<history_key::Key>& key) {
  // A store of a folder moved under this copy is read where it began, and only read: its writes are refused.
  const bool moved = vx::moved_folder_refusal(path).has_value() || vx::store_vanished(path);
  // So is a store of a folder whose own files are locked against changes: none is made afresh beside them.
  const std::optional<std::string> locked = moved ? std::nullopt : vx::held_folder_refusal(path);
  // A store opened before is never made here again: one removed since (a move to another drive removes the
  // original file by file) is the moved-folder state.
  const bool opened_before = vx::store_opened_before(path);
  const int flags = moved || locked ? SQLITE_OPEN_READONLY
                                    : SQLITE_OPEN_READWRITE | (opened_before ? 0 : SQLITE_OPEN_CREATE);
  crypt_vfs::register_vfs();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(vx::as_held(path).c_str(), &raw, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           crypt_vfs::kName);
  Connection db(raw);
  if (rc != SQLITE_OK && moved) throw vx::Failure(vx::kFolderMovedSentence);
  if (rc != SQLITE_OK && locked) throw vx::Failure(*locked);
  if (rc != SQLITE_OK && opened_before && vx::store_vanished(path)) throw vx::Failure(vx::kFolderMovedSentence);
  if (rc == SQLITE_OK && !moved) vx::note_open_store(raw, path);
  if (rc != SQLITE_OK) {
    std::string refusal = sql::error_text(raw, "opening a database");
    // A store that cannot be made, or its journal, on a drive that can only be read or is full says so.
    if ((sqlite3_errcode(raw) & 0xFF) == SQLITE_CANTOPEN)
      if (auto state = vx::drive_state_sentence(path.parent_path())) refusal = *state;
    throw vx::Failure(refusal);
  }
  // SQLite opens a file for reading only when opening it for writing failed, whatever the reason: a store whose
  // file and folder this process may write came out that way because the open failed (an I/O error of the
  // drive), not because the folder can only be read. That is a failed open, and the next call tries again.
  if (!moved && came_out_read_only_by_a_fault(raw, path)) throw vx::Failure(sql::kCannotOpenSentence);
  // Connections of several threads share each file: a writer waits for another's lock instead of failing.
  writer_queue::wait_when_busy(raw, 5000);
  if (key) {
    std::string value = key->pragma_value();
    std::string statement = "PRAGMA key = \"" + value + "\";";
    vx::wipe(value);
    const bool keyed = sqlite3_exec(db.get(), statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    std::fill(statement.begin(), statement.end(), '0');
    vx::wipe(statement);
    if (!keyed) throw vx::Failure(sql::error_text(db.get(), "applying the key"));
    crypt_vfs::reserve_room(db.get());
  }
  // The probe waits out another connection's commit rather than failing as locked; each store then sets its own
  // wait.
  writer_queue::wait_when_busy(db.get(), kOpenBusyWaitMs);
  sqlite3_stmt* probe = nullptr;
  rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(probe);
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
  }
  sqlite3_finalize(probe);
  if (rc != SQLITE_OK) {
    if ((sqlite3_extended_errcode(db.get()) & 0xFF) == SQLITE_NOTADB || rc == SQLITE_NOTADB)
      throw vx::Failure(key ? kWrongKeySentence : kLockedSentence);
    throw vx::Failure(sql::error_text(db.get(), "opening a database"));
  }
  return db;
}

Connection open(const std::filesystem::path& path) {
  refuse_when_busy(path);
  const history_key::FileKind kind = history_key::file_kind(vx::as_held(path));
  if (kind == history_key::FileKind::Plain) return open_with(path, std::nullopt);
  Borrowed borrowed = with_key();
  switch (kind) {
    case history_key::FileKind::Encrypted:
      if (borrowed.phase != Phase::Ready) throw vx::Failure(no_key_sentence(borrowed.phase));
      return open_with(path, borrowed.key);
    case history_key::FileKind::Missing:
      if (borrowed.phase == Phase::Plain) return open_with(path, std::nullopt);
      if (borrowed.phase == Phase::Ready) return open_with(path, borrowed.key);
      throw vx::Failure(no_key_sentence(borrowed.phase));
    default:  // unreadable: whatever opening gives
      if (borrowed.phase == Phase::Ready) return open_with(path, borrowed.key);
      try {
        return open_with(path, std::nullopt);
      } catch (const vx::Failure& failure) {
        if (std::string_view(failure.what()) == kLockedSentence) throw vx::Failure(no_key_sentence(borrowed.phase));
        throw;
      }
  }
}

std::string attach_key(const std::filesystem::path& path) {
  refuse_when_busy(path);
  const history_key::FileKind kind = history_key::file_kind(path);
  if (kind == history_key::FileKind::Plain) return {};
  Borrowed borrowed = with_key();
  const bool ready = borrowed.phase == Phase::Ready && borrowed.key;
  if (kind == history_key::FileKind::Encrypted && !ready) throw vx::Failure(no_key_sentence(borrowed.phase));
  if (kind == history_key::FileKind::Missing && !ready) {
    if (borrowed.phase == Phase::Plain) return {};
    throw vx::Failure(no_key_sentence(borrowed.phase));
  }
  if (!ready) return {};  // unreadable, no key at hand
  crypt_vfs::offer_key(path, borrowed.key->data());
  return borrowed.key->pragma_value();
}

Chosen choose_key(const history_key::Recall& recall, const Files& files) {
  using Outcome = history_key::Recall::Outcome;
  if (recall.outcome == Outcome::Refused)
    throw vx::Failure(recall.unreachable ? kNoKeyringSentence : kRefusedSentence);
  const Hooks h = current_hooks();
  auto sealed = [&](const std::filesystem::path& p) { return h.is_sealed && h.is_sealed(p); };
  if (recall.outcome == Outcome::Absent) {
    for (const auto& db : files.databases)
      if (history_key::file_kind(db) == history_key::FileKind::Encrypted) throw vx::Failure(kNoKeySentence);
    for (const auto& side : files.side_files)
      if (sealed(side)) throw vx::Failure(kNoKeySentence);
    return {history_key::Key::random(), true};
  }
  const history_key::Key& key = *recall.key;
  for (const auto& db : files.databases) {
    if (history_key::file_kind(db) != history_key::FileKind::Encrypted) continue;
    try {
      open_with(db, key);
    } catch (const vx::Failure&) {
      throw vx::Failure(kKeyMismatchSentence);
    }
  }
  for (const auto& side : files.side_files) {
    if (!sealed(side)) continue;
    std::optional<vx::Bytes> bytes;
    try {
      bytes = vx::read_binary_file(side);
    } catch (const std::system_error& e) {
      throw vx::Failure(vx::error_text(e.code()));
    }
    if (!bytes || !h.open_text || h.open_text(key, *bytes)) {
      if (bytes) vx::wipe(*bytes);
      throw vx::Failure(kKeyMismatchSentence);
    }
    vx::wipe(*bytes);
  }
  return {key, false};
}

std::optional<history_key::Key> current_key() { return with_key().key; }

KeyAtHand key_at_hand() { return with_key(); }

const char* no_key_sentence(Phase phase, const char* locked) {
  return phase == Phase::Loading ? kKeyBeingReadSentence : locked;
}

Phase load_key(const std::vector<std::filesystem::path>& databases) {
  history_key::Recall recall = history_key::recall();
  State next;
  switch (recall.outcome) {
    case history_key::Recall::Outcome::Key:
      next.phase = Phase::Ready;
      next.key = std::move(recall.key);
      break;
    case history_key::Recall::Outcome::Absent: next.phase = Phase::Absent; break;
    case history_key::Recall::Outcome::Refused: next.phase = Phase::Refused; break;
  }
  set_state(std::move(next));
  if (phase() == Phase::Ready) {
    const Hooks h = current_hooks();
    if (h.finish_cleanup)
      for (const auto& db : databases) h.finish_cleanup(db);
  }
  return phase();
}

Phase phase() {
  std::lock_guard lock(STATE_MUTEX);
  return STATE.phase;
}

void set_state(State state) {
  {
    std::lock_guard lock(STATE_MUTEX);
    STATE = std::move(state);  // the old key is wiped as it is destroyed
    if (STATE.phase != Phase::Ready) STATE.key.reset();
  }
  if (phase() != Phase::Ready) crypt_vfs::withdraw_offers();
  CHANGED.notify_all();
}

bool encrypted_mode() { return phase() != Phase::Plain; }
bool being_rewritten(const std::filesystem::path& path) { return REWRITING.contains(path); }
bool is_stuck(const std::filesystem::path& path) { return STUCK.contains(path); }
void mark_stuck(const std::filesystem::path& path) { STUCK.add(path); }

void install_hooks(Hooks replacement) {
  std::lock_guard lock(hooks_mutex);
  hooks = std::move(replacement);
}

}  // namespace data_lock
