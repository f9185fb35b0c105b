/*
 * Spreads one secret over numbered slots and makes them look like a single item. `keychain_write`
 * tries slots from the bottom up, empties those above the one that accepted, then reads back
 * through `keychain_probe`, which takes the highest slot with a value. That pairing is the rule to
 * keep: a leftover in a higher slot would hide the new value. Removal and setting of one slot go
 * through `keychain_replace`.
 */
#include "protection/keychain_store.hpp"

#include <vector>

#include "common/log.hpp"
#include "common/secret.hpp"

namespace keychain_store {
namespace {

constexpr int kSlots = 4;

// Slot 0 keeps the bare account name; slot 2 of "history-key" is "history-key#2".
std::string slot_account(const std::string& account, int slot) {
  return slot == 0 ? account : account + "#" + std::to_string(slot);
}

std::string hint(const std::string& service, const std::string& account) {
  return "The keyring did not let Voxmere replace this saved item. Unlock the keyring if it is locked; if it still "
         "refuses, open your keyring's manager (such as Passwords and Keys), search for \"" +
         service + "\", delete the items whose account starts with \"" + account + "\", and save again.";
}

std::string slot_list(const std::vector<int>& slots) {
  std::string text = "[";
  for (std::size_t i = 0; i < slots.size(); ++i) text += (i ? ", " : "") + std::to_string(slots[i]);
  return text + "]";
}

}  // namespace

// Reads every slot even after a hit, since a later one takes precedence. With values in slots 0
// and 2, slot 2 is returned.
Probe keychain_probe(const std::string& service, const std::string& account) {
  auto client = keychain::client();
  std::vector<int> answering;
  std::string newest;
  bool any_failed = false, unreachable = false;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string name = slot_account(account, slot);
    if (client->make_entry(service, name)) continue;  // no handle: the slot counts as empty
    keychain::ReadResult read = client->read(service, name);
    if (read.value) {
      answering.push_back(slot);
      // The lower slot's secret is wiped before the higher one replaces it.
      vx::wipe(newest);
      newest = std::move(*read.value);
      vx::wipe(*read.value);
    } else if (read.failure && !read.failure->missing) {
      vx::log("keychain", "slot {} of '{}' is unreadable ({}) — trying the next", slot, account, read.failure->text);
      any_failed = true;
      unreachable = unreachable || read.failure->unreachable;
    }
  }
  if (answering.size() > 1)
    vx::log("keychain",
            "'{}' answers from slots {}; using slot {} (the most recent write). The lower one is an entry this "
            "build cannot replace.",
            account, slot_list(answering), answering.back());
  if (!answering.empty()) return {Probe::Outcome::Value, std::move(newest)};
  // One unreadable slot is enough for Failed when none holds a value, so a secret that may exist
  // is not reported as Absent.
  return {any_failed ? Probe::Outcome::Failed : Probe::Outcome::Absent, {}, unreachable};
}

std::optional<keychain::Failure> keychain_replace(const std::string& service, const std::string& name,
                                                  const std::string& value) {
  auto client = keychain::client();
  // A failed removal is only logged; whether `set` succeeds decides the result.
  if (auto failure = client->remove(service, name); failure && !failure->missing)
    vx::log("keychain", "could not remove the old entry ({}); writing anyway", failure->text);
  return client->set(service, name, value);
}

std::optional<std::string> keychain_write(const std::string& service, const std::string& account,
                                          const std::string& value) {
  auto client = keychain::client();
  std::string last_error;
  bool unreachable = false;
  int accepted = -1;
  // Stops at the first slot that accepts; `accepted` stays -1 if none does.
  for (int slot = 0; slot < kSlots && accepted < 0; ++slot) {
    const std::string name = slot_account(account, slot);
    if (auto error = client->make_entry(service, name)) {
      last_error = *error;
      continue;
    }
    if (auto error = keychain_replace(service, name, value)) {
      last_error = error->text;
      unreachable = error->unreachable;
      if (unreachable) break;  // no keyring answers: the other slots would only ask again
      continue;
    }
    accepted = slot;
  }
  if (accepted < 0) {
    vx::log("keychain", "no slot of '{}' accepted the write: {}", account, last_error);
    return unreachable ? std::string(kNoKeyringWriteSentence) : "Nothing was saved. " + hint(service, account);
  }
  if (accepted > 0) vx::log("keychain", "'{}' is owned by another build; parked in slot {}", account, accepted);
  // Failures to remove are ignored here because the probe below notices a higher slot that still
  // answers.
  for (int slot = accepted + 1; slot < kSlots; ++slot) {
    const std::string name = slot_account(account, slot);
    if (!client->make_entry(service, name)) client->remove(service, name);
  }
  Probe back = keychain_probe(service, account);
  // A value in the keychain is not enough: it must equal what was written, or the caller gets a
  // sentence instead of success.
  bool same = back.outcome == Probe::Outcome::Value && back.value == value;
  vx::wipe(back.value);
  if (same) return std::nullopt;
  vx::log("keychain", "'{}' was written to slot {} but reads back as something else", account, accepted);
  return "It was saved, but an older saved item that this version cannot replace still answers first. " +
         hint(service, account);
}

// Goes on past a slot that fails and only logs it; a caller that must know probes afterwards, as
// `history_key::forget` does.
void keychain_clear(const std::string& service, const std::string& account) {
  auto client = keychain::client();
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string name = slot_account(account, slot);
    if (client->make_entry(service, name)) continue;
    if (auto failure = client->remove(service, name); failure && !failure->missing)
      vx::log("keychain", "could not clear slot {} of '{}': {}", slot, account, failure->text);
  }
}

}  // namespace keychain_store
