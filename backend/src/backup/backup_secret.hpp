#pragma once
// The backup passphrase kept on this computer, so that locked backups can run by themselves: one keychain item
// (service "com.tollanvik.voxmere", account "backup-passphrase"). The passphrase never reaches a log line, an
// event, the preferences or the state file.
#include <string>

#include "protection/keychain_store.hpp"

namespace backup_secret {

inline constexpr const char* kAccount = "backup-passphrase";

keychain_store::Probe recall();
// Removes the kept passphrase; true when it is gone afterwards.
bool forget();

}  // namespace backup_secret
