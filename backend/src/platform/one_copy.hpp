#pragma once
// One Voxmere per data folder. The first process takes an advisory lock (flock) on the folder itself and keeps it
// for as long as it runs; the system lets it go when the process ends, however it ends, so a crash never leaves
// the folder held. The folder's lock holds whatever an outside hand does to the files inside it, and it can be
// taken on a drive that can only be read. The folder's own lock decides: the file "voxmere.lock", which copies of
// an earlier version took alone, is locked as well where it can be opened as a plain file (read-only where it
// cannot be written), so that they and this one never run side by side, but a lock file that cannot be opened
// (a FIFO, a folder, a link, a file this user may not open) is moved aside, or left where the folder cannot be
// changed, and never stops a start. A flock belongs to the open file, not to the process's POSIX locks, so
// SQLite's locks on the stores and these never touch each other. The folder's device and inode are kept
// (vx::hold_folder_identity), so that its writes notice a folder moved under the running copy.
//
// A later start on a folder in use knocks on the running copy's "voxmere.knock", a Unix socket beside the lock
// in the private folder; the running copy takes a knock only from its own user and brings its main window
// forward, as opening the application again does, or answers that it has no window (the bridge).
#include <filesystem>
#include <functional>
#include <string>

namespace one_copy {

inline constexpr const char* kLockFile = "voxmere.lock";
inline constexpr const char* kKnockSocket = "voxmere.knock";

enum class Claim {
  Held,         // this process holds the folder until it ends
  InUse,        // another process holds it
  Unavailable,  // the folder could not be made, opened or locked (logged): nothing is held, and the start must end
  Unsafe,       // another user can change the folder or replace it: nothing is opened in it, and the start ends
};

struct Claimed {
  Claim claim;
  std::string refusal;  // the sentence a start that did not take the folder ends with
};

// Creates the folder when missing and takes its locks.
Claimed claim(const std::filesystem::path& folder);
// The sentence a start on a folder in use ends with.
std::string in_use_sentence(const std::filesystem::path& folder);

enum class Knock { Shown, NoWindow, Unanswered };
// Asks the copy holding the folder to bring its main window forward, and what it answered. Waits a few seconds
// for a copy that is still starting.
Knock knock(const std::filesystem::path& folder);

// Answers knocks on a background thread until the stop; `bring_forward` runs once for each and says whether a
// window came forward. False when the socket could not be made (logged): the running copy then simply does not
// answer.
bool answer_knocks(const std::filesystem::path& folder, std::function<bool()> bring_forward);

}  // namespace one_copy
