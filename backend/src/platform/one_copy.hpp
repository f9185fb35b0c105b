#pragma once
// One Voxmere per data folder. The first process takes an advisory lock (flock) on the folder itself and keeps it
// for as long as it runs; the system lets it go when the process ends, however it ends, so a crash never leaves
// the folder held. The folder's lock holds whatever an outside hand does to the files inside it, and it can be
// taken on a drive that can only be read. The process also locks its file "voxmere.lock", which copies of an
// earlier version took alone, so that they and this one never run side by side. A flock belongs to the open
// file, not to the process's POSIX locks, so SQLite's locks on the stores and these never touch each other.
//
// A later start on a folder in use knocks on the running copy's "voxmere.knock", a Unix socket beside the lock
// in the private folder; the running copy takes a knock only from its own user and brings its main window
// forward, as opening the application again does.
#include <filesystem>
#include <functional>
#include <string>

namespace one_copy {

inline constexpr const char* kLockFile = "voxmere.lock";
inline constexpr const char* kKnockSocket = "voxmere.knock";

enum class Claim {
  Held,         // this process holds the folder until it ends
  InUse,        // another process holds it
  Unavailable,  // the folder or its lock file could not be locked (logged): nothing is held, and the start must end
};

// Creates the folder when missing and takes its locks. On a folder that can only be read the lock file is locked
// when it is there, and the folder's lock alone stands when it is not.
Claim claim(const std::filesystem::path& folder);
// The sentence a start on a folder in use ends with.
std::string in_use_sentence(const std::filesystem::path& folder);
// The sentence a start ends with when the folder's lock cannot be taken.
std::string unavailable_sentence(const std::filesystem::path& folder);

// Asks the copy holding the folder to bring its main window forward; true when it answered. Waits a few seconds
// for a copy that is still starting.
bool knock(const std::filesystem::path& folder);

// Answers knocks on a background thread until the stop; `bring_forward` runs once for each. False when the
// socket could not be made (logged): the running copy then simply does not answer.
bool answer_knocks(const std::filesystem::path& folder, std::function<void()> bring_forward);

}  // namespace one_copy
