// The database opener: what each kind of file gives in each key phase, the wait while the key loads, the KEY
// text for attached databases, the choice of key when encryption is turned on, and loading the key at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "common/failure.hpp"
#include "platform/keychain.hpp"
#include "protection/data_lock.hpp"
#include "protection/keychain_store.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace {

using data_lock::Phase;
using history_key::FileKind;
using history_key::Key;
using sql_support::exec;
using sql_support::scalar;

// Encrypted files in these tests are made with kKey; kOtherKey is well formed but opens none of
// them.
const Key kKey = sql_support::key_of(10);
const Key kOtherKey = sql_support::key_of(20);

class Opener : public ::testing::Test {
 protected:
  // State and hooks belong to the process, not to the fixture, so they are reset around each test.
  // The hooks matter most: some tests install lambdas that hold references to their own local
  // variables, which are gone once the test returns.
  void SetUp() override { data_lock::set_state({}); }
  void TearDown() override {
    data_lock::set_state({});
    data_lock::install_hooks({});
  }
  // Ready is the one phase published together with a key; the others are set with none.
  void set_phase(Phase phase) {
    data_lock::State state{phase, std::nullopt};
    if (phase == Phase::Ready) state.key = kKey;
    data_lock::set_state(state);
  }
  // One file of each kind, made afresh.
  std::filesystem::path make(const std::string& kind) {
    // The running number gives each call a new path, such as plain-1.sqlite and then
    // missing-2.sqlite, so what one table row does to its file cannot reach the next row.
    auto path = dir / (kind + "-" + std::to_string(++made) + ".sqlite");
    if (kind == "plain" || kind == "encrypted") {
      // open_with is handed the key directly, so the file gets the wanted kind whatever phase is
      // set at the time. No key gives a plain database.
      auto db = data_lock::open_with(path, kind == "encrypted" ? std::optional<Key>(kKey) : std::nullopt);
      exec(db.get(), "CREATE TABLE t(x); INSERT INTO t VALUES (42)");
    } else if (kind == "empty") {
      // Opening for output is what creates the file, with no bytes in it. The member call is
      // needed: `std::ofstream(path);` alone would declare a variable named path.
      std::ofstream(path).flush();
    } else if (kind == "short") {
      // The length is given because the bytes are zeros, at which a text insert would stop. Ten
      // bytes are fewer than the 16 of a SQLite header, yet the file is not empty, so it is
      // classed as encrypted.
      std::ofstream(path, std::ios::binary).write("\0\0\0\0\0\0\0\0\0\0", 10);
    } else if (kind == "unreadable") {
      // A folder in the place of the file exists but cannot be read as one, which also holds when
      // the tests run as root.
      std::filesystem::create_directory(path);
    }
    // "missing" matches no branch above, so its path comes back with nothing there.
    return path;
  }
  test_support::TempDir dir;
  int made = 0;
};

// Plain and Encrypted mean the open succeeds and the file on disk is of that kind. Locked is a
// refusal that leaves the path as it was, WrongKey a key that was tried and did not fit, and
// OtherError a failure that must not be reported as a lock.
enum class Expect { Plain, Encrypted, Locked, WrongKey, OtherError };

const char* name_of(Phase phase) { return data_lock::log_name(phase); }

TEST_F(Opener, FileKindTimesPhaseTable) {
  struct Row {
    std::string kind;
    std::vector<std::pair<Phase, Expect>> outcomes;
  };
  const std::vector<Phase> all = {Phase::Plain, Phase::Loading, Phase::Ready, Phase::Absent, Phase::Refused};
  auto same = [&](Expect e) {
    std::vector<std::pair<Phase, Expect>> out;
    for (Phase p : all) out.emplace_back(p, e);
    return out;
  };
  // With no data at the path, the phase decides: Plain makes a plain database and Ready an
  // encrypted one. The other three have no key to encrypt with, so they refuse and do not fall
  // back to a plain file.
  auto new_file = std::vector<std::pair<Phase, Expect>>{{Phase::Plain, Expect::Plain},
                                                        {Phase::Loading, Expect::Locked},
                                                        {Phase::Ready, Expect::Encrypted},
                                                        {Phase::Absent, Expect::Locked},
                                                        {Phase::Refused, Expect::Locked}};
  // "empty" shares the outcomes of "missing", while ten stray bytes in "short" are treated as
  // encrypted data: locked without a key, and a wrong key in Ready. A plain file opens in all five
  // phases.
  const std::vector<Row> table = {
      {"plain", same(Expect::Plain)},
      {"encrypted",
       {{Phase::Plain, Expect::Locked},
        {Phase::Loading, Expect::Locked},
        {Phase::Ready, Expect::Encrypted},
        {Phase::Absent, Expect::Locked},
        {Phase::Refused, Expect::Locked}}},
      {"missing", new_file},
      {"empty", new_file},
      {"short",
       {{Phase::Plain, Expect::Locked},
        {Phase::Loading, Expect::Locked},
        {Phase::Ready, Expect::WrongKey},
        {Phase::Absent, Expect::Locked},
        {Phase::Refused, Expect::Locked}}},
      {"unreadable", same(Expect::OtherError)},
  };
  for (const auto& row : table) {
    for (const auto& [phase, expect] : row.outcomes) {
      SCOPED_TRACE(row.kind + " in " + name_of(phase));
      auto path = make(row.kind);
      // Taken before the open, so that a refusal can be shown to have changed nothing. The size is
      // asked only of files, as file_size has no portable meaning for a folder.
      const bool existed = std::filesystem::exists(path);
      const auto size_before = existed && !std::filesystem::is_directory(path) ? std::filesystem::file_size(path) : 0;
      set_phase(phase);
      std::string error;
      try {
        auto db = data_lock::open(path);
        // Reading 42 back proves the right content was opened. The other kinds have no table, so
        // one is created: SQLite writes a new file's header only with the first change, and
        // file_kind needs those bytes. The connection closes at the end of the try block, before
        // the file is classified.
        if (row.kind == "plain" || row.kind == "encrypted") {
          EXPECT_EQ(scalar(db.get(), "SELECT x FROM t"), "42");
        } else {
          exec(db.get(), "CREATE TABLE fresh(x)");
        }
      } catch (const vx::Failure& e) {
        error = e.what();
      }
      switch (expect) {
        case Expect::Plain:
          EXPECT_EQ(error, "");
          EXPECT_EQ(history_key::file_kind(path), FileKind::Plain);
          break;
        case Expect::Encrypted:
          EXPECT_EQ(error, "");
          EXPECT_EQ(history_key::file_kind(path), FileKind::Encrypted);
          break;
        case Expect::Locked:
          // While the key is still being read, the refusal says so rather than that the history is locked.
          EXPECT_EQ(error, phase == Phase::Loading ? data_lock::kKeyBeingReadSentence : data_lock::kLockedSentence);
          // The store is not touched: a missing file is not created, an existing one keeps its size.
          EXPECT_EQ(std::filesystem::exists(path), existed);
          if (existed && !std::filesystem::is_directory(path)) {
            EXPECT_EQ(std::filesystem::file_size(path), size_before);
          }
          break;
        case Expect::WrongKey:
          EXPECT_EQ(error, data_lock::kWrongKeySentence);
          break;
        case Expect::OtherError:
          // The wording is left open, but it must not be the locked sentence, which would blame
          // the key for a path that cannot be read.
          EXPECT_NE(error, "");
          EXPECT_NE(error, data_lock::kLockedSentence);
          break;
      }
    }
  }
}

TEST_F(Opener, KeyPublishedWhileLoadingLetsTheOpenSucceed) {
  auto path = make("encrypted");
  set_phase(Phase::Loading);
  // The key arrives after 100 ms, well inside the wait of at least 290 ms that the next test
  // measures. The open is already under way by then, so it has to notice the change by itself.
  std::thread loader([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    data_lock::set_state({Phase::Ready, kKey});
  });
  std::string error;
  try {
    auto db = data_lock::open(path);
    EXPECT_EQ(scalar(db.get(), "SELECT x FROM t"), "42");
  } catch (const vx::Failure& e) {
    error = e.what();
  }
  // The join stands after the catch so that it is reached when the open fails too: destroying a
  // thread that is still joinable ends the process.
  loader.join();
  EXPECT_EQ(error, "");
}

TEST_F(Opener, KeyNeverPublishedSaysItIsStillBeingReadAfterTheWait) {
  auto path = make("encrypted");
  set_phase(Phase::Loading);
  // The steady clock is unaffected when the system time is set, so the measured wait cannot shrink
  // or go negative.
  auto start = std::chrono::steady_clock::now();
  try {
    data_lock::open(path);
    ADD_FAILURE() << "opened without a key";
  } catch (const vx::Failure& e) {
    EXPECT_STREQ(e.what(), data_lock::kKeyBeingReadSentence);
  }
  // Just a lower bound is checked, since a busy machine can stretch the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290)) << "it waited for the key";
  // Running out of time is not an answer about the key: the phase stays Loading, so a key
  // published later still counts.
  EXPECT_EQ(data_lock::phase(), Phase::Loading);
}

TEST_F(Opener, WrongKeyAndPlainFileInReadyPhase) {
  auto encrypted = make("encrypted");
  try {
    // The key is passed in, so the phase plays no part in this half of the test.
    data_lock::open_with(encrypted, kOtherKey);
    ADD_FAILURE();
  } catch (const vx::Failure& e) {
    EXPECT_STREQ(e.what(), data_lock::kWrongKeySentence);
  }
  // A conversion stopped half way leaves plain and encrypted stores side by side.
  set_phase(Phase::Ready);
  auto plain = make("plain");
  EXPECT_EQ(scalar(data_lock::open(plain).get(), "SELECT x FROM t"), "42");
}

TEST_F(Opener, ConvertingAndStuckPathsAreRefused) {
  auto path = make("plain");
  // The mark alone causes the refusal, since a plain file opens in every phase. The set is shared
  // by the process, so the path is taken out again below.
  data_lock::REWRITING.add(path);
  // The inner try compares the sentence and throws again, so EXPECT_THROW still sees the
  // exception, and fails if the open went through.
  EXPECT_THROW(
      {
        try {
          data_lock::open(path);
        } catch (const vx::Failure& e) {
          EXPECT_STREQ(e.what(), data_lock::kConvertingSentence);
          throw;
        }
      },
      vx::Failure);
  EXPECT_TRUE(data_lock::being_rewritten(path));
  data_lock::REWRITING.remove(path);
  // The same path opens as soon as the mark is gone. The connection is not kept, so it closes at
  // once and does not hold the file during the steps below.
  EXPECT_NO_THROW(data_lock::open(path));

  data_lock::mark_stuck(path);
  // The second round shows that a refusal does not use up the mark. attach_key has to refuse as
  // well, or the file could still be reached by attaching it to another connection.
  for (int i = 0; i < 2; ++i) {
    try {
      data_lock::open(path);
      ADD_FAILURE();
    } catch (const vx::Failure& e) {
      EXPECT_STREQ(e.what(), data_lock::kStuckSentence);
    }
    try {
      data_lock::attach_key(path);
      ADD_FAILURE();
    } catch (const vx::Failure& e) {
      EXPECT_STREQ(e.what(), data_lock::kStuckSentence);
    }
  }
}

TEST_F(Opener, AttachKeyTable) {
  struct Case {
    std::string kind;
    Phase phase;
    std::string expect;  // "" empty text, "key" the key text, "locked"
  };
  // A missing path follows the phase, as in open, so that a database created by the attach gets
  // the right kind. An unreadable one is not refused: it gets the key text in Ready and the empty
  // text in Absent, where an encrypted file is locked.
  const std::vector<Case> cases = {
      {"plain", Phase::Ready, ""},          {"encrypted", Phase::Ready, "key"},  {"encrypted", Phase::Absent, "locked"},
      {"missing", Phase::Plain, ""},        {"missing", Phase::Ready, "key"},    {"missing", Phase::Refused, "locked"},
      {"unreadable", Phase::Ready, "key"},  {"unreadable", Phase::Absent, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " in " + name_of(c.phase));
    auto path = make(c.kind);
    set_phase(c.phase);
    std::string got;
    try {
      got = data_lock::attach_key(path);
    } catch (const vx::Failure& e) {
      // Building a std::string makes this compare the text and not two pointers. Any other message
      // is kept whole, so a mismatch shows it in the test output.
      got = e.what() == std::string(data_lock::kLockedSentence) ? "locked" : e.what();
    }
    if (c.expect == "key") {
      EXPECT_EQ(got, kKey.pragma_value());
      // 67 is two characters for x', 64 hex digits for 32 bytes and the closing quote. The first
      // character from index 2 on that is no lowercase hex digit must therefore be that quote, at
      // index 66. The ASSERT stops the test before back() could be called on an empty string.
      ASSERT_EQ(got.size(), 67u);
      EXPECT_EQ(got.substr(0, 2), "x'");
      EXPECT_EQ(got.back(), '\'');
      EXPECT_EQ(got.find_first_not_of("0123456789abcdef", 2), 66u);
    } else {
      EXPECT_EQ(got, c.expect);
    }
  }
}

// The spare path is filled in, but nothing is written there, so these choices are made with no
// spare copy on disk.
data_lock::Files files_in(const std::filesystem::path& folder, std::vector<std::filesystem::path> databases,
                          std::vector<std::filesystem::path> side = {}) {
  return {std::move(databases), std::move(side), folder / "history-key.vxkey"};
}

// An empty result means that choose_key accepted the input; the chosen key itself is dropped.
std::string choose_error(const history_key::Recall& recall, const data_lock::Files& files) {
  try {
    data_lock::choose_key(recall, files);
  } catch (const vx::Failure& e) {
    return e.what();
  }
  return "";
}

TEST_F(Opener, ChooseKeyOutcomes) {
  auto plain = make("plain");
  auto encrypted = make("encrypted");
  auto missing = dir / "missing.sqlite";
  auto side = dir / "snippets.json";
  // The content is a dummy: the first hook installed below decides by path alone that this file is
  // sealed.
  std::ofstream(side) << "sealed";
  history_key::Recall refused{history_key::Recall::Outcome::Refused, std::nullopt};
  history_key::Recall absent{history_key::Recall::Outcome::Absent, std::nullopt};
  history_key::Recall right{history_key::Recall::Outcome::Key, kKey};
  history_key::Recall wrong{history_key::Recall::Outcome::Key, kOtherKey};

  // A refused keychain is an error even when all the data is plain, because a key may be there
  // that could not be read. With no key at all, an encrypted file is the obstacle, since a new key
  // could never open it. A key that does not fit the encrypted file is a mismatch, not a reason to
  // make another.
  EXPECT_EQ(choose_error(refused, files_in(dir.path(), {plain})), data_lock::kRefusedSentence);
  EXPECT_EQ(choose_error(absent, files_in(dir.path(), {plain, encrypted})), data_lock::kNoKeySentence);
  EXPECT_EQ(choose_error(wrong, files_in(dir.path(), {plain, encrypted})), data_lock::kKeyMismatchSentence);

  // A new key is made only because nothing here is encrypted; the missing database does not count
  // as data. `fresh` tells the caller that this key did not come from the keychain.
  auto fresh = data_lock::choose_key(absent, files_in(dir.path(), {plain, missing}));
  EXPECT_TRUE(fresh.fresh);
  EXPECT_FALSE(fresh.key == kKey);
  auto kept = data_lock::choose_key(right, files_in(dir.path(), {plain, encrypted, missing}));
  EXPECT_FALSE(kept.fresh);
  EXPECT_TRUE(kept.key == kKey);

  // Sealed side files count as encrypted data.
  data_lock::install_hooks({[&](const std::filesystem::path& p) { return p == side; },
                            [](const Key& key, const std::vector<std::uint8_t>&) -> std::optional<std::string> {
                              // The hook answers with nothing on success and a sentence on
                              // failure, so this file opens with kKey and no other key.
                              if (key == kKey) return std::nullopt;
                              return "The key does not open this file, or it is damaged.";
                            },
                            nullptr});
  // The one database is plain in these three calls, so the side file alone decides the outcome.
  EXPECT_EQ(choose_error(absent, files_in(dir.path(), {plain}, {side})), data_lock::kNoKeySentence);
  EXPECT_EQ(choose_error(right, files_in(dir.path(), {plain}, {side})), "");
  EXPECT_EQ(choose_error(wrong, files_in(dir.path(), {plain}, {side})), data_lock::kKeyMismatchSentence);
}

TEST_F(Opener, LoadKeyPublishesThePhaseFromTheKeychain) {
  // The client is shared by the process too, and the fixture does not reset it, so the last line
  // of this test takes it out again.
  auto memory = std::make_shared<keychain::MemoryClient>();
  keychain::set_client(memory);
  std::vector<std::filesystem::path> cleaned;
  data_lock::install_hooks({nullptr, nullptr, [&](const std::filesystem::path& p) { cleaned.push_back(p); }});
  const std::vector<std::filesystem::path> databases = {dir / "a.sqlite", dir / "b.sqlite"};
  const std::string service = keychain_store::kService;

  EXPECT_EQ(data_lock::load_key(databases), Phase::Absent);
  EXPECT_TRUE(cleaned.empty());

  // Spaces and a line end around the hex digits are tolerated, as a value pasted by hand may have
  // them.
  memory->put(service, "history-key", "  " + kKey.hex() + "\n");
  EXPECT_EQ(data_lock::load_key(databases), Phase::Ready);
  ASSERT_TRUE(data_lock::current_key());
  EXPECT_TRUE(*data_lock::current_key() == kKey);
  // Equality with the list means one call for each database, in order. Neither file exists, so the
  // hook is given the paths without regard to that, and the Absent load before it made no calls.
  EXPECT_EQ(cleaned, databases);
  EXPECT_TRUE(data_lock::encrypted_mode());

  // An unusable value is Refused and not Absent, because Absent lets choose_key make a new key
  // over data that may need the old one. The key published before is dropped as well.
  memory->put(service, "history-key", "not a key");
  EXPECT_EQ(data_lock::load_key(databases), Phase::Refused);
  EXPECT_FALSE(data_lock::current_key());

  // The plain item is gone, but a numbered one reports an error when it is looked at. Whether a
  // key exists is then unknown, so the phase is Refused, not Absent.
  memory->set_faults(service, "history-key#2", {std::nullopt, "the keychain is locked", std::nullopt, std::nullopt});
  memory->remove(service, "history-key");
  EXPECT_EQ(data_lock::load_key(databases), Phase::Refused);
  keychain::set_client(nullptr);
}

}  // namespace
