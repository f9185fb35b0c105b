#pragma once
// The single door to every database and the single holder of the history key while the program runs.
//
// The key state (`STATE`, one mutex, notified through `CHANGED`) says whether the data is plain, whether the key
// is still being fetched at start-up, whether it is at hand, or why not. `open` decides from the file itself
// whether a key is needed, waits at most 300 ms while the key is loading, refuses while the file is being
// converted, and applies the key through the key pragma of the encrypting layer (crypt_vfs). Failures are one
// sentence, thrown as vx::Failure; nothing here logs.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protection/history_key.hpp"

namespace data_lock {

enum class Phase { Plain, Loading, Ready, Absent, Refused };
const char* json_text(Phase phase);
const char* log_name(Phase phase);

struct State {
  Phase phase = Phase::Plain;
  std::optional<history_key::Key> key;  // only while Ready
};

// The key state and its condition variable; use the functions below rather than these directly.
extern std::mutex STATE_MUTEX;
extern State STATE;
extern std::condition_variable CHANGED;

extern std::atomic<unsigned> CONVERTING;
extern std::atomic<unsigned> WRITERS;

// One round of the app's own background work on the stores (the menu-bar task lines, the icon's progress, a
// card's look at the tasks): taken only while no conversion runs, so that such a round skips or waits instead of
// holding a file that a conversion is about to switch; a conversion waits for the rounds under way.
class BackgroundUse {
 public:
  BackgroundUse();
  ~BackgroundUse();
  BackgroundUse(const BackgroundUse&) = delete;
  BackgroundUse& operator=(const BackgroundUse&) = delete;
  // False while a conversion runs: the round does nothing this time.
  explicit operator bool() const { return taken_; }

 private:
  bool taken_ = false;
};
// Called by a conversion with CONVERTING raised: waits until no background round is under way, at most `limit`.
void wait_for_background_rounds(std::chrono::milliseconds limit);

// A list of database paths behind its own mutex, compared by path equality.
class PathList {
 public:
  void add(const std::filesystem::path& path);
  void remove(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};
extern PathList REWRITING;
extern PathList STUCK;

// The one list of protected files (built by data_folder_privacy::lock_files).
struct Files {
  std::vector<std::filesystem::path> databases;
  std::vector<std::filesystem::path> side_files;
  std::filesystem::path spare;
};

struct ConnectionCloser {
  void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

inline constexpr const char* kConvertingSentence =
    "Voxmere is converting your history. It takes about a minute; try again then.";
inline constexpr const char* kStuckSentence =
    "Voxmere could not finish converting your history. Quit Voxmere and open it again: the original is put back.";
inline constexpr const char* kLockedSentence =
    "Your history is locked: Voxmere cannot use its key right now. Open Voxmere to unlock it.";
// Said instead of the locked sentence while the key is still being read from the keyring at start-up.
inline constexpr const char* kKeyBeingReadSentence =
    "Voxmere is still reading your history's key from the keyring. Try again in a moment.";
inline constexpr const char* kWrongKeySentence = "The key does not open this database.";
inline constexpr const char* kRefusedSentence =
    "The keyring did not let Voxmere use its key. Unlock the keyring (it may ask for your login password), then "
    "try again.";
inline constexpr const char* kNoKeyringSentence =
    "No keyring is running on this computer, so Voxmere has nowhere to keep its key. Install or start a Secret "
    "Service keyring such as GNOME Keyring, then try again.";
inline constexpr const char* kNoKeySentence =
    "Part of your history is already encrypted but this computer has no key for it. Unlock it with your backup "
    "passphrase first.";
inline constexpr const char* kKeyMismatchSentence =
    "The key this computer keeps does not open your encrypted history. Unlock it with your backup passphrase "
    "first.";

inline constexpr const char* kOtherWriterSentence =
    "Another part of Voxmere was writing to the database at that moment, so nothing was changed. Try again in a "
    "moment.";

Connection open(const std::filesystem::path& path);
Connection open_with(const std::filesystem::path& path, const std::optional<history_key::Key>& key);
// The text to bind as the KEY parameter of the caller's ATTACH (empty for a plain database). A key also goes to
// the encrypting layer, which hands it to the file when this thread's ATTACH opens it.
std::string attach_key(const std::filesystem::path& path);

struct Chosen {
  history_key::Key key;
  bool fresh = false;
};
Chosen choose_key(const history_key::Recall& recall, const Files& files);

std::optional<history_key::Key> current_key();
// The key state once the key is read (see kKeyReadWait), with a copy of the key when it is Ready.
struct KeyAtHand {
  Phase phase;
  std::optional<history_key::Key> key;  // wiped when it goes out of scope
};
KeyAtHand key_at_hand();
// Why no key is at hand in `phase`: still being read, or `locked` (the history is locked).
const char* no_key_sentence(Phase phase, const char* locked = kLockedSentence);
Phase load_key(const std::vector<std::filesystem::path>& databases);
Phase phase();
void set_state(State state);
bool encrypted_mode();
bool being_rewritten(const std::filesystem::path& path);
bool is_stuck(const std::filesystem::path& path);
void mark_stuck(const std::filesystem::path& path);

// The sealed side files and the conversion of the protected files live in their own modules; they plug in here.
// Until they do, no side file counts as sealed and there is nothing to finish at start-up.
struct Hooks {
  std::function<bool(const std::filesystem::path&)> is_sealed;
  // Nothing when the key opens the sealed bytes, else the sentence.
  std::function<std::optional<std::string>(const history_key::Key&, const std::vector<std::uint8_t>&)> open_text;
  std::function<void(const std::filesystem::path&)> finish_cleanup;
};
void install_hooks(Hooks hooks);

}  // namespace data_lock
