#include "backup/backup_secret.hpp"

namespace backup_secret {

keychain_store::Probe recall() { return keychain_store::keychain_probe(keychain_store::kService, kAccount); }

bool forget() {
  keychain_store::keychain_clear(keychain_store::kService, kAccount);
  return recall().outcome == keychain_store::Probe::Outcome::Absent;
}

}  // namespace backup_secret
