#pragma once
// The program's few secrets in the keychain. An item that another build created may be one the running build
// cannot replace, so one logical secret spreads over four slots (the account, then "#1", "#2", "#3"): a write
// goes to the lowest slot that accepts it and clears the slots above; a read prefers the highest slot that holds
// a value. Nothing is cached: every call goes to the keychain client. Log lines never contain a value.
#include <optional>
#include <string>

#include "platform/keychain.hpp"

namespace keychain_store {

inline constexpr const char* kService = "com.tollanvik.voxmere";

// Without a Secret Service on the session bus nothing can be kept; the person is told what to install or start.
inline constexpr const char* kNoKeyringWriteSentence =
    "Nothing was saved, because no keyring is running on this computer. Install or start a Secret Service keyring "
    "such as GNOME Keyring, then try again.";

struct Probe {
  enum class Outcome { Value, Absent, Failed };
  Outcome outcome = Outcome::Absent;
  std::string value;
  bool unreachable = false;  // Failed because no keyring answers at all
};

// Nothing, or the sentence for the person.
std::optional<std::string> keychain_write(const std::string& service, const std::string& account,
                                          const std::string& value);
Probe keychain_probe(const std::string& service, const std::string& account);
void keychain_clear(const std::string& service, const std::string& account);
// One slot: delete (a missing item is silent), then set. Nothing, or the keychain client's failure.
std::optional<keychain::Failure> keychain_replace(const std::string& service, const std::string& slot_account,
                                                  const std::string& value);

}  // namespace keychain_store
