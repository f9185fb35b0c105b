// The passphrase commands through the command layer on the memory shell.
#include <gtest/gtest.h>

#include "backup/base/backup_passphrase.hpp"
#include "support/command_harness.hpp"

namespace {

using window_shell::Answer;

class PassphraseCommands : public test_support::CommandHarness {};

TEST_F(PassphraseCommands, RateAndGenerate) {
  Answer rated = call("backup_check_passphrase", {{"passphrase", "short"}});
  ASSERT_EQ(rated.kind, Answer::Kind::Json) << rated.failure;
  EXPECT_EQ(rated.value["acceptable"], false);
  EXPECT_EQ(rated.value["level"], "too-weak");
  EXPECT_EQ(rated.value["length"], 5);
  EXPECT_TRUE(rated.value["problems"].is_array());
  EXPECT_TRUE(rated.value.contains("longEnough") && rated.value.contains("hasSymbol"));

  Answer missing = call("backup_check_passphrase", vx::json::object());
  EXPECT_EQ(missing.kind, Answer::Kind::Failure);

  Answer made = call("backup_generate_passphrase");
  ASSERT_EQ(made.kind, Answer::Kind::Json) << made.failure;
  ASSERT_TRUE(made.value.is_string());
  EXPECT_EQ(made.value.get<std::string>().size(), 19u);
  EXPECT_EQ(backup_passphrase::check(made.value.get<std::string>()).level, "very-strong");
}

}  // namespace
