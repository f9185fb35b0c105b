// Keeping the backup passphrase on this computer and letting it go, over the memory keychain and its faults.
#include <gtest/gtest.h>

#include "backup/backup_fixture.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_secret.hpp"
#include "backup/backup_sets.hpp"
#include "common/failure.hpp"
#include "platform/keychain.hpp"
#include "support/command_harness.hpp"

namespace {

namespace fs = std::filesystem;

// Puts a keychain held in memory in place of the client the backup code uses, a new one for each
// test, so a test can look into it and make its removals fail.
class BackupSecret : public backup_fixture::DataFolder {
 protected:
  void SetUp() override {
    DataFolder::SetUp();
    keychain::set_client(memory);
  }
  void TearDown() override {
    // The memory client goes before the base class clears up, so no later test finds the items or
    // faults of this one.
    keychain::set_client(nullptr);
    DataFolder::TearDown();
  }
  // Sets the preferences for a locked daily backup. Without with_folder the folder stays as it
  // was; with none set, there is no last backup to compare a passphrase with and its strength
  // decides.
  void locked_prefs(bool with_folder) {
    backup_run::update_prefs(dir.path(), [&](backup_run::Prefs& p) {
      p.configured = true;
      p.is_protected = true;
      if (with_folder) p.folder = backups.path();
      p.schedule = backup_run::Schedule::Daily;
    });
  }
  // Turns the outcome into text: the sentence of the failure, or an empty string when the
  // passphrase was accepted.
  std::string refusal(const std::string& passphrase) {
    try {
      backup_secret::remember_passphrase(dir.path(), passphrase);
    } catch (const vx::Failure& e) {
      return e.what();
    }
    return "";
  }
  // Looks straight into the memory client and not through backup_secret, so the check does not
  // lean on the code under test.
  std::optional<std::string> kept() const { return memory->peek(keychain_store::kService, "backup-passphrase"); }
  std::shared_ptr<keychain::MemoryClient> memory = std::make_shared<keychain::MemoryClient>();
};

TEST_F(BackupSecret, RefusalsChangeNothing) {
  backup_run::update_prefs(dir.path(), [](backup_run::Prefs& p) { p.is_protected = false; });
  EXPECT_EQ(refusal("a perfectly long and fine passphrase 42!"),
            "Your backups have no passphrase, so there is nothing to keep.");
  locked_prefs(false);
  EXPECT_EQ(refusal("abc"), "That passphrase is not strong enough.");
  locked_prefs(true);
  std::atomic<std::uint8_t> cancel{0};
  backup_run::BackupPlan plan;
  plan.passphrase = "the passphrase of the set";
  plan.settings = backup_fixture::kQuick;
  auto stores = backup_data::open_backup_stores(dir.path(), false);
  // From here the folder holds a backup locked with another passphrase, so the next refusal comes
  // from that comparison and not from the strength rule.
  backup_run::create_backup(backups.path(), stores, "1.0.4", plan, cancel, {});
  EXPECT_EQ(refusal("a different passphrase"),
            "That is not the passphrase of your last backup. Check it, or choose a new one under Change settings.");
  EXPECT_FALSE(kept());
  EXPECT_FALSE(backup_run::read_prefs(dir.path()).remember_passphrase);
}

TEST_F(BackupSecret, KeepingClearsAPassphraseFailureAndTheRightOneIsKeptEvenWhenWeak) {
  locked_prefs(true);
  std::atomic<std::uint8_t> cancel{0};
  backup_run::BackupPlan plan;
  plan.passphrase = "weak";
  plan.settings = backup_fixture::kQuick;
  auto stores = backup_data::open_backup_stores(dir.path(), false);
  backup_run::create_backup(backups.path(), stores, "1.0.4", plan, cancel, {});
  // Two failures that ask for a passphrase give the state something to clear: a count of 2, an
  // error text and the flag.
  backup_sets::record_failure(dir.path(), "needs it", true);
  backup_sets::record_failure(dir.path(), "needs it", true);
  auto prefs = backup_secret::remember_passphrase(dir.path(), "weak");
  EXPECT_TRUE(prefs.remember_passphrase);
  EXPECT_EQ(kept(), "weak");
  auto state = backup_sets::read_state(dir.path());
  EXPECT_FALSE(state.needs_passphrase);
  EXPECT_EQ(state.failures, 0u);
  EXPECT_FALSE(state.last_error);
}

TEST_F(BackupSecret, ForgettingTurnsLockedSchedulesOffAndSaysWhenTheItemStays) {
  locked_prefs(false);
  memory->put(keychain_store::kService, "backup-passphrase", "kept one");
  auto prefs = backup_secret::forget_passphrase(dir.path());
  EXPECT_FALSE(prefs.remember_passphrase);
  EXPECT_EQ(prefs.schedule, backup_run::Schedule::Off);
  EXPECT_FALSE(kept());

  memory->put(keychain_store::kService, "backup-passphrase", "stuck");
  // Makes the keychain refuse to remove this one item, so forgetting has to fail with a sentence
  // that names the item to delete by hand.
  memory->set_faults(keychain_store::kService, "backup-passphrase", {.remove = "denied"});
  try {
    backup_secret::forget_passphrase(dir.path());
    FAIL() << "forgotten";
  } catch (const vx::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("delete the item named backup-passphrase"), std::string::npos);
  }
  EXPECT_FALSE(backup_run::read_prefs(dir.path()).remember_passphrase);
}

class BackupSecretCommands : public test_support::CommandHarnessWithData {};

TEST_F(BackupSecretCommands, RememberWithoutItsArgumentIsRefused) {
  auto memory = std::make_shared<keychain::MemoryClient>();
  keychain::set_client(memory);
  auto answer = call("backup_remember_passphrase", vx::json::object());
  EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Failure);
  EXPECT_FALSE(answer.failure.empty());
  EXPECT_FALSE(memory->peek(keychain_store::kService, "backup-passphrase"));
  // No prefs file has appeared, so the command refused before it wrote any preference.
  EXPECT_FALSE(fs::exists(dir / "backup-prefs.json"));
  keychain::set_client(nullptr);
}

}  // namespace
