// The history key in the keychain, the file classifier, and the spare copy locked with the backup passphrase.
#include <gtest/gtest.h>

#include <fstream>

#include "backup/base/backup_crypto.hpp"
#include "common/failure.hpp"
#include "platform/keychain.hpp"
#include "protection/history_key.hpp"
#include "protection/keychain_store.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using backup_crypto::BackupError;
using backup_crypto::KeySettings;
using history_key::FileKind;
using history_key::Key;
using history_key::Recall;

const Key kKey = sql_support::key_of(40);
const std::string kPassphrase = "Quiet-Harbor-Lamp-93!";
const KeySettings kQuick{64, 1, 1};  // cheap Argon2id for tests that are not about its cost

class HistoryKey : public ::testing::Test {
 protected:
  // store, recall and forget all go through the client of the process, so one held in memory is
  // put in its place and the person's own keychain is never touched.
  void SetUp() override { keychain::set_client(memory); }
  void TearDown() override { keychain::set_client(nullptr); }
  // Built with the fixture object, so it exists before SetUp hands it over. GoogleTest makes a new
  // fixture for each test, so each starts with an empty keychain.
  std::shared_ptr<keychain::MemoryClient> memory = std::make_shared<keychain::MemoryClient>();
  test_support::TempDir dir;
};

TEST_F(HistoryKey, RecallReadsTheKeychainValueStrictly) {
  const std::string hex = kKey.hex();
  std::string upper = hex;
  for (char& c : upper) c = char(std::toupper(c));
  struct Case {
    // No value means there is no item at all, which is Absent. An item with empty text is Refused,
    // since something was saved there that is not a key.
    std::optional<std::string> value;
    Recall::Outcome outcome;
  };
  // Only letter case and surrounding white space are forgiven. 63 digits, 65 digits or a single g
  // among 64 characters are refused, not padded, cut or skipped.
  const std::vector<Case> cases = {
      {std::nullopt, Recall::Outcome::Absent},  {hex, Recall::Outcome::Key},
      {" " + hex + "\n", Recall::Outcome::Key}, {upper, Recall::Outcome::Key},
      {hex.substr(1), Recall::Outcome::Refused}, {hex + "0", Recall::Outcome::Refused},
      {"g" + hex.substr(1), Recall::Outcome::Refused}, {"", Recall::Outcome::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "'" + *c.value + "'" : "nothing");
    // A new client for each case, so a value saved by one cannot answer for the next.
    memory = std::make_shared<keychain::MemoryClient>();
    keychain::set_client(memory);
    if (c.value) memory->put(keychain_store::kService, "history-key", *c.value);
    Recall recall = history_key::recall();
    EXPECT_EQ(recall.outcome, c.outcome);
    if (c.outcome == Recall::Outcome::Key) {
      EXPECT_TRUE(*recall.key == kKey);
    }
  }
}

TEST_F(HistoryKey, StoreWritesHexAndReadsItBack) {
  EXPECT_EQ(history_key::store(kKey), std::nullopt);
  // peek looks at the raw saved text. Going through recall would hide a difference in form, since
  // it also takes upper case and white space.
  EXPECT_EQ(memory->peek(keychain_store::kService, "history-key"), kKey.hex());
  EXPECT_EQ(kKey.pragma_value(), "x'" + kKey.hex() + "'");

  // An older item above that cannot be removed answers first: the store's own sentence comes back.
  memory->put(keychain_store::kService, "history-key#3", std::string(64, 'a'));
  memory->set_faults(keychain_store::kService, "history-key#3", {std::nullopt, std::nullopt, "no", "no"});
  auto failure = history_key::store(kKey);
  ASSERT_TRUE(failure);
  // rfind with position 0 tries only the start of the text, so this is a test for a prefix, and
  // the rest of the sentence is free to change.
  EXPECT_EQ(failure->rfind("It was saved, but an older saved item", 0), 0u);
}

TEST_F(HistoryKey, ForgetIsTrueOnlyWhenNothingAnswers) {
  ASSERT_EQ(history_key::store(kKey), std::nullopt);
  EXPECT_TRUE(history_key::forget());
  EXPECT_EQ(history_key::recall().outcome, Recall::Outcome::Absent);
  // A numbered item that resists removal still holds the key, so forget has to say false; true
  // would claim that the key is gone while recall could still find it.
  memory->put(keychain_store::kService, "history-key#1", kKey.hex());
  memory->set_faults(keychain_store::kService, "history-key#1", {std::nullopt, std::nullopt, "no", "no"});
  EXPECT_FALSE(history_key::forget());
}

TEST_F(HistoryKey, FileKindFromTheFirstBytes) {
  // The temporary stream closes before the path is returned, so file_kind reads the complete file.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  EXPECT_EQ(history_key::file_kind(dir / "absent"), FileKind::Missing);
  // An empty file counts as missing, which lets the opener treat it as a new database.
  EXPECT_EQ(history_key::file_kind(write("empty", "")), FileKind::Missing);
  // Encrypted data has no header to recognise, so whatever is not empty and does not start with
  // the full SQLite header is taken as encrypted.
  EXPECT_EQ(history_key::file_kind(write("zeros", std::string(10, '\0'))), FileKind::Encrypted);
  // The SQLite header string is 16 bytes with its closing zero. These are the first 15, which is
  // not enough to be called plain.
  EXPECT_EQ(history_key::file_kind(write("header-only", std::string("SQLite format 3", 15))), FileKind::Encrypted);
  // 20 is the 16 header bytes and the four of "rest". The length must be given, since a string
  // built from the literal alone would end at the zero inside it.
  EXPECT_EQ(history_key::file_kind(write("header", std::string("SQLite format 3\0rest", 20))), FileKind::Plain);
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(history_key::file_kind(dir / "folder"), FileKind::Unreadable);
}

// Returns "" when nothing is thrown. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const BackupError& e) {
    return e.sentence();
  }
  return "";
}

TEST_F(HistoryKey, SpareCopyRoundTripWithTheWriterSettingsInItsHeader) {
  const auto spare = dir / "history-key.vxkey";
  history_key::save_wrapped(spare, kKey, kPassphrase, backup_crypto::kWriterSettings);
  // The copy is written under this sibling name and then renamed, so a leftover would mean that
  // the last step did not happen.
  EXPECT_FALSE(std::filesystem::exists(dir / "history-key.vxkey.saving"));
  EXPECT_TRUE(history_key::load_wrapped(spare, kPassphrase) == kKey);

  auto header = backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(spare));
  EXPECT_TRUE(header.locked);
  // load_wrapped is given a path and a passphrase but no settings, so these must be read from the
  // file: 131072 KiB, which is 128 MiB, with 3 passes and 1 lane.
  EXPECT_EQ(header.settings, (KeySettings{131072, 3, 1}));
  EXPECT_EQ(header.chunk_size, 1u << 20);
  auto bytes = sql_support::read_bytes(spare);
  // The 38 bytes are the six of the marker VXKEY1 and the 32 of the key, which makes the whole
  // file 154 bytes long.
  EXPECT_EQ(bytes.size(), 96u + 4 + 38 + 16);  // header, one final chunk of 38 sealed bytes and its tag
}

TEST_F(HistoryKey, SpareCopyFailuresEachHaveTheirSentence) {
  const auto spare = dir / "history-key.vxkey";
  history_key::save_wrapped(spare, kKey, kPassphrase, kQuick);
  // Read once; each case below then spoils a copy of its own, so the changes do not add up.
  const auto good = sql_support::read_bytes(spare);
  auto unwrap = [&](std::vector<std::uint8_t> bytes, const std::string& passphrase) {
    return error_of([&] { history_key::unwrap(bytes.data(), bytes.size(), passphrase); });
  };
  EXPECT_EQ(unwrap(good, "Wrong-Harbor-Lamp-93!"), BackupError::bad_passphrase().sentence());
  // Both cuts are reported as truncation: five bytes off the end reach into the 16-byte tag, and
  // the first 50 bytes do not even fill the 96-byte header.
  EXPECT_EQ(unwrap({good.begin(), good.end() - 5}, kPassphrase), BackupError::truncated().sentence());
  EXPECT_EQ(unwrap({good.begin(), good.begin() + 50}, kPassphrase), BackupError::truncated().sentence());
  auto flipped_body = good;
  // Index 110 lies in the sealed content. The passphrase is right and the header intact, so the
  // key check passes and the damage shows only when the chunk is opened.
  flipped_body[96 + 4 + 10] ^= 0x01;
  EXPECT_EQ(unwrap(flipped_body, kPassphrase), BackupError::damaged().sentence());
  auto flipped_header = good;
  flipped_header[50] ^= 0x01;  // the set id: bound into the key check
  // A changed header gives the same sentence as a wrong passphrase, because both fail at the key
  // check, before any content is opened.
  EXPECT_EQ(unwrap(flipped_header, kPassphrase), BackupError::bad_passphrase().sentence());
  EXPECT_EQ(error_of([&] { history_key::load_wrapped(dir / "none.vxkey", kPassphrase); }).rfind(
                "The backup could not be read or written, because that file or folder could not be found.", 0),
            0u);
}

TEST_F(HistoryKey, SpareCopyRefusesBadInputBeforeWriting) {
  const auto spare = dir / "history-key.vxkey";
  struct Case {
    std::string passphrase;
    KeySettings settings;
    std::string sentence;
  };
  const std::string range = "The key settings are out of range.";
  // Each case has one thing wrong. Passes of 0 and 17, lanes of 0 and 5, and 1048577 KiB, one
  // above 1 GiB, are out of range. 15 KiB fails because of its two lanes: Argon2 needs at least 8
  // KiB for each, so 16.
  const std::vector<Case> cases = {
      {"", kQuick, "The passphrase is empty."},
      {"password123", kQuick, "That passphrase is not strong enough."},
      {kPassphrase, {64, 0, 1}, range},  {kPassphrase, {64, 17, 1}, range}, {kPassphrase, {64, 1, 0}, range},
      {kPassphrase, {64, 1, 5}, range},  {kPassphrase, {15, 1, 2}, range},  {kPassphrase, {1048577, 1, 1}, range},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passphrase + " " + std::to_string(c.settings.memory_kib) + "/" + std::to_string(c.settings.passes) +
                 "/" + std::to_string(c.settings.lanes));
    EXPECT_EQ(error_of([&] { history_key::save_wrapped(spare, kKey, c.passphrase, c.settings); }), c.sentence);
    // Neither the copy nor its sibling may exist, which shows that the input is checked before a
    // file is opened. It also keeps the cases apart, since they share one path.
    EXPECT_FALSE(std::filesystem::exists(spare));
    EXPECT_FALSE(std::filesystem::exists(dir / "history-key.vxkey.saving"));
  }
}

TEST_F(HistoryKey, SpareCopyThatCannotBeRenamedLeavesNoSiblingBehind) {
  const auto spare = dir / "history-key.vxkey";
  std::filesystem::create_directories(spare / "occupied");  // a folder in the way: the rename fails
  // By the time the rename fails, the sibling is already written and holds the wrapped key, so
  // save_wrapped has to delete it before it throws.
  EXPECT_THROW(history_key::save_wrapped(spare, kKey, kPassphrase, kQuick), BackupError);
  EXPECT_FALSE(std::filesystem::exists(dir / "history-key.vxkey.saving"));
  // The cleanup must stop at its own sibling; what stood in the way is not the function's to
  // remove.
  EXPECT_TRUE(std::filesystem::is_directory(spare / "occupied"));
}

// Builds a container around arbitrary content, as another writer could.
std::vector<std::uint8_t> container(const std::string& content, std::optional<std::string> passphrase) {
  // The writer takes over the sink, so a plain pointer is kept to reach the bytes. It is good only
  // while the writer lives; the return copies the bytes before the local writer is destroyed.
  auto sink = std::make_unique<backup_crypto::MemorySink>();
  auto* memory = sink.get();
  auto writer = backup_crypto::BackupWriter::create(std::move(sink), passphrase, kQuick);
  writer.write(content);
  writer.finish();
  return memory->bytes;
}

TEST_F(HistoryKey, UnwrapChecksTheContentAndRefusesAnUnlockedContainer) {
  // The length is explicit because a key is raw bytes and may contain zeros.
  const std::string key_bytes(reinterpret_cast<const char*>(kKey.data()), 32);
  auto unwrap = [&](const std::vector<std::uint8_t>& bytes) {
    return error_of([&] { history_key::unwrap(bytes.data(), bytes.size(), kPassphrase); });
  };
  EXPECT_EQ(unwrap(container("VXKEY1" + key_bytes, kPassphrase)), "");
  // This container and the next two are sealed correctly with the right passphrase, so only the
  // check of the content can refuse them: a key of 31 bytes, one of 33, and a marker other than
  // VXKEY1.
  EXPECT_EQ(unwrap(container("VXKEY1" + key_bytes.substr(1), kPassphrase)), BackupError::damaged().sentence());
  EXPECT_EQ(unwrap(container("VXKEY1" + key_bytes + "x", kPassphrase)), BackupError::damaged().sentence());
  EXPECT_EQ(unwrap(container("VXKEY2" + key_bytes, kPassphrase)), BackupError::damaged().sentence());
  // Whoever can write the data folder could otherwise plant a key that opens without the passphrase.
  EXPECT_EQ(unwrap(container("VXKEY1" + key_bytes, std::nullopt)), BackupError::damaged().sentence());
}

}  // namespace
