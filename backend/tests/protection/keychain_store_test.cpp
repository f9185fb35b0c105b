// The keychain store's slots on the in-memory client with injected faults.
#include <gtest/gtest.h>

#include "platform/keychain.hpp"
#include "protection/keychain_store.hpp"

namespace {

using keychain::MemoryClient;
using keychain_store::Probe;

// Writes, probes and clears run against an in-memory client that the fixture installs before a
// test and takes out after it. One item can sit in four slots: the bare account name is slot 0,
// and the suffixes "#1" to "#3" name the others. A write settles in the lowest slot that accepts
// it, while a probe answers from the highest slot that holds a value. So a write also has to
// delete what lies above its own slot, or an older value would win. The tests make single slots
// refuse and then check the outcome, the slots themselves and the log.
const std::string kService = keychain_store::kService;
const std::string kAccount = "backup-passphrase";

// The fixture keeps its own pointer to the installed client, so a test can seed, break and inspect
// single slots without going through the store.
class KeychainStore : public ::testing::Test {
 protected:
  void SetUp() override { keychain::set_client(memory); }
  // The client is set for the whole process, so the one made here must not stay installed after
  // its test.
  void TearDown() override { keychain::set_client(nullptr); }
  // An item the running build may neither replace nor delete.
  void foreign(const std::string& account, std::optional<std::string> value) {
    // With no value the slot is left empty but still refuses, which is how a slot that holds
    // nothing and takes nothing is made.
    if (value) memory->put(kService, account, *value);
    // The faults go by position: the first refuses the handle, the second the read, and the last
    // two replacing and deleting. The first two stay empty here, so the item can still be read.
    memory->set_faults(kService, account, {std::nullopt, std::nullopt, "not allowed", "not allowed"});
  }
  std::shared_ptr<MemoryClient> memory = std::make_shared<MemoryClient>();
};

TEST_F(KeychainStore, WriteParksInTheFirstSlotThatAcceptsAndReadsItBack) {
  // Slot 0 refuses, so the write moves on to slot 1. The stale items in slots 2 and 3 would
  // outrank it in a probe, so they have to be gone afterwards.
  foreign(kAccount, "old value");
  memory->put(kService, kAccount + "#2", "stale");
  memory->put(kService, kAccount + "#3", "stale");
  testing::internal::CaptureStderr();
  EXPECT_EQ(keychain_store::keychain_write(kService, kAccount, "new value"), std::nullopt);
  Probe probe = keychain_store::keychain_probe(kService, kAccount);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(probe.outcome, Probe::Outcome::Value);
  EXPECT_EQ(probe.value, "new value");
  EXPECT_EQ(memory->peek(kService, kAccount + "#1"), "new value");
  EXPECT_EQ(memory->peek(kService, kAccount + "#2"), std::nullopt);
  EXPECT_EQ(memory->peek(kService, kAccount + "#3"), std::nullopt);
  EXPECT_NE(log.find("[keychain] 'backup-passphrase' is owned by another build; parked in slot 1"), std::string::npos);
  // Slot 0 still holds "old value" and can be read, so two slots answer and the higher one wins.
  EXPECT_NE(log.find("[keychain] 'backup-passphrase' answers from slots [0, 1]; using slot 1 (the most recent "
                     "write). The lower one is an entry this build cannot replace."),
            std::string::npos);
  EXPECT_EQ(log.find("new value"), std::string::npos) << "values never reach the log";
}

TEST_F(KeychainStore, EverySlotRefusing) {
  // Slot 0 has no suffix, so the loop yields the bare name, then "#1", "#2" and "#3".
  for (int slot = 0; slot < 4; ++slot) foreign(slot ? kAccount + "#" + std::to_string(slot) : kAccount, std::nullopt);
  testing::internal::CaptureStderr();
  auto failure = keychain_store::keychain_write(kService, kAccount, "value");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failure);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(failure->rfind("Nothing was saved. ", 0), 0u);
  EXPECT_NE(failure->find("search for \"com.tollanvik.voxmere\""), std::string::npos);
  EXPECT_NE(failure->find("starts with \"backup-passphrase\", and save again."), std::string::npos);
  EXPECT_NE(log.find("[keychain] no slot of 'backup-passphrase' accepted the write: not allowed"), std::string::npos);
  // The faults do not touch reading, so four empty slots are Absent and not Failed.
  EXPECT_EQ(keychain_store::keychain_probe(kService, kAccount).outcome, Probe::Outcome::Absent);
}

TEST_F(KeychainStore, AnOlderItemAboveThatCannotBeDeletedAnswersFirst) {
  // Slot 0 takes the new value, but slot 3 cannot be deleted and is read first. The write
  // therefore reports a failure although the value was stored.
  foreign(kAccount + "#3", "older");
  auto failure = keychain_store::keychain_write(kService, kAccount, "value");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("It was saved, but an older saved item that this version cannot replace still answers "
                           "first. The keyring did not let Voxmere replace this saved item.",
                           0),
            0u);
}

TEST_F(KeychainStore, ReadOutcomes) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Probe::Outcome outcome;
    std::string value;
  };
  // A held value wins over a read failure in another slot, and Failed is the answer only when a
  // read fails and nothing is held. A slot that gives no handle counts as empty, even with an item
  // in it.
  const std::vector<Case> cases = {
      {"never written", [] {}, Probe::Outcome::Absent, ""},
      {"slot 2 fails, nothing held",
       [&] { memory->set_faults(kService, kAccount + "#2", {std::nullopt, "locked", std::nullopt, std::nullopt}); },
       Probe::Outcome::Failed, ""},
      {"slot 0 old, slot 3 newer",
       [&] {
         memory->put(kService, kAccount, "old");
         memory->put(kService, kAccount + "#3", "newer");
       },
       Probe::Outcome::Value, "newer"},
      {"slot 1 fails, slot 0 holds",
       [&] {
         memory->put(kService, kAccount, "kept");
         memory->set_faults(kService, kAccount + "#1", {std::nullopt, "locked", std::nullopt, std::nullopt});
       },
       Probe::Outcome::Value, "kept"},
      {"no handle for slot 0",
       [&] {
         memory->put(kService, kAccount, "hidden");
         memory->set_faults(kService, kAccount, {"no handle", std::nullopt, std::nullopt, std::nullopt});
       },
       Probe::Outcome::Absent, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each case keeps items and faults from carrying over. It has to be in place
    // before arrange runs, because the lambdas reach the client through the fixture's member at
    // the time they are called.
    memory = std::make_shared<MemoryClient>();
    keychain::set_client(memory);
    c.arrange();
    Probe probe = keychain_store::keychain_probe(kService, kAccount);
    EXPECT_EQ(probe.outcome, c.outcome);
    EXPECT_EQ(probe.value, c.value);
  }
}

TEST_F(KeychainStore, ClearRemovesEverySlotAndLogsOnlyRealFailures) {
  testing::internal::CaptureStderr();
  // Nothing is stored yet, and deleting what is not there must not be logged as a failure.
  keychain_store::keychain_clear(kService, kAccount);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(keychain_store::keychain_probe(kService, kAccount).outcome, Probe::Outcome::Absent);

  memory->put(kService, kAccount, "a");
  memory->put(kService, kAccount + "#2", "b");
  // One slot that refuses must not stop the others from being cleared, and its item goes on
  // answering probes.
  foreign(kAccount + "#3", "c");
  testing::internal::CaptureStderr();
  keychain_store::keychain_clear(kService, kAccount);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(memory->peek(kService, kAccount), std::nullopt);
  EXPECT_EQ(memory->peek(kService, kAccount + "#2"), std::nullopt);
  EXPECT_NE(log.find("[keychain] could not clear slot 3 of 'backup-passphrase': not allowed"), std::string::npos);
  EXPECT_EQ(keychain_store::keychain_probe(kService, kAccount).value, "c");
}

}  // namespace
