// Sealed side files: the byte layout checked by an independent decryption, damage and wrong keys refused, the
// form chosen by the file's first bytes when reading and by the key phase when writing, and sealed files that
// cannot be opened kept aside instead of overwritten.
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crypto_fixtures.hpp"
#include "protection/data_lock_text.hpp"
#include "support/temp_dir.hpp"

namespace {

using crypto_fixtures::PhaseScope;
using data_lock::Phase;
namespace fs = std::filesystem;

// Side files are sealed, read, written and rewritten here under each key phase, and the bytes on
// disk are checked along with the answers. A sealed file is 7 bytes of magic, a 12-byte nonce, the
// ciphertext and a 16-byte tag, so 35 bytes is the smallest. Reading goes by the magic, while
// writing goes by the phase, and bytes that the current key cannot open are moved aside before new
// ones take their place. The phase and the conversion counter are shared by the process, so each
// test has to put back what it sets. The magic is built with its length given because its last
// byte is a zero, which a plain C string would lose.
const std::string kMagic("VXENC1\0", 7);

// HKDF-SHA256 and AES-256-GCM through OpenSSL's other interface, following the format description alone.
std::optional<std::string> decrypt_by_the_book(const history_key::Key& key, const vx::Bytes& file) {
  unsigned char side_key[32];
  size_t length = sizeof side_key;
  EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  EVP_PKEY_derive_init(kdf);
  EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256());
  // The lengths 17 and 2 leave out the closing zero of the literals; counting it would derive a
  // different key.
  EVP_PKEY_CTX_set1_hkdf_salt(kdf, reinterpret_cast<const unsigned char*>("voxmere-side-file"), 17);
  EVP_PKEY_CTX_set1_hkdf_key(kdf, key.data(), 32);
  EVP_PKEY_CTX_add1_hkdf_info(kdf, reinterpret_cast<const unsigned char*>("v1"), 2);
  bool derived = EVP_PKEY_derive(kdf, side_key, &length) == 1;
  EVP_PKEY_CTX_free(kdf);
  // The size is checked before 35 is subtracted, since the unsigned result would wrap to a huge
  // length for a shorter file.
  if (!derived || file.size() < 35) return std::nullopt;

  const size_t n = file.size() - 35;
  // GCM adds no padding, so the text is exactly as long as the ciphertext.
  std::string out(n, '\0');
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  int written = 0;
  // The order matters: the cipher is chosen first, then the nonce length, then key and nonce. The
  // update with no output buffer feeds the magic in as authenticated data, so the tag covers it
  // too. The tag has to be set before the final call, which is where it is checked.
  bool ok = EVP_DecryptInit_ex(aes, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(aes, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_DecryptInit_ex(aes, nullptr, nullptr, side_key, file.data() + 7) == 1 &&
            EVP_DecryptUpdate(aes, nullptr, &written, file.data(), 7) == 1 &&
            EVP_DecryptUpdate(aes, reinterpret_cast<unsigned char*>(out.data()), &written, file.data() + 19, int(n)) ==
                1 &&
            EVP_CIPHER_CTX_ctrl(aes, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(file.data() + 19 + n)) == 1 &&
            EVP_DecryptFinal_ex(aes, reinterpret_cast<unsigned char*>(out.data()) + written, &written) == 1;
  EVP_CIPHER_CTX_free(aes);
  // The text is already in the buffer before the tag is checked, so it is dropped unless the whole
  // chain succeeded.
  if (!ok) return std::nullopt;
  return out;
}

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  // An action that does not throw gives an empty text, so comparing with an expected sentence also
  // fails when nothing was refused.
  return "";
}

TEST(SealedFile, ByteLayout) {
  auto key = history_key::Key::random();
  const std::string text = "{\"snippets\":[\"caf\xc3\xa9\"]}";
  vx::Bytes sealed = data_lock::seal_text(key, text);
  ASSERT_EQ(sealed.size(), 7 + 12 + text.size() + 16);
  EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 7), kMagic);
  EXPECT_EQ(decrypt_by_the_book(key, sealed), text);
  EXPECT_EQ(data_lock::open_text(key, sealed), text);

  // A fresh nonce every time: the same text never seals to the same bytes.
  vx::Bytes again = data_lock::seal_text(key, text);
  // Only bytes 7 to 18 are compared, which are the nonces.
  EXPECT_NE(vx::Bytes(sealed.begin() + 7, sealed.begin() + 19), vx::Bytes(again.begin() + 7, again.begin() + 19));

  vx::Bytes empty = data_lock::seal_text(key, "");
  // Even an empty text carries magic, nonce and tag: 7 + 12 + 0 + 16 = 35. One byte less cannot be
  // a sealed file, so it is refused with a different sentence from a failed tag.
  EXPECT_EQ(empty.size(), 35u);
  EXPECT_EQ(data_lock::open_text(key, empty), "");
  empty.pop_back();
  EXPECT_EQ(failure_of([&] { data_lock::open_text(key, empty); }), "This file is damaged.");
}

TEST(SealedFile, EveryFlippedByteOfNonceCiphertextOrTagIsRefused) {
  auto key = history_key::Key::random();
  const vx::Bytes sealed = data_lock::seal_text(key, "vocabulary line one\nline two\n");
  // The loop starts after the magic and flips the lowest and then the highest bit of each byte, on
  // a new copy each time so that only one bit is ever wrong.
  for (size_t at = 7; at < sealed.size(); ++at) {
    for (std::uint8_t bit : {std::uint8_t(0x01), std::uint8_t(0x80)}) {
      vx::Bytes damaged = sealed;
      damaged[at] ^= bit;
      EXPECT_EQ(failure_of([&] { data_lock::open_text(key, damaged); }),
                "The key does not open this file, or it is damaged.")
          << "byte " << at;
    }
  }
  // A wrong key and a damaged file both show up only as a tag that does not match, so they share
  // one sentence.
  EXPECT_EQ(failure_of([&] { data_lock::open_text(history_key::Key::random(), sealed); }),
            "The key does not open this file, or it is damaged.");
}

TEST(SealedFile, ReadingFollowsTheFileItself) {
  test_support::TempDir dir;
  auto key = history_key::Key::random();
  PhaseScope ready(Phase::Ready, key);
  crypto_fixtures::write_file(dir / "short.txt", "abc");  // shorter than the magic: plain
  EXPECT_EQ(data_lock::read_text(dir / "short.txt"), "abc");
  // A missing file is an empty answer, not an error.
  EXPECT_EQ(data_lock::read_text(dir / "missing.txt"), std::nullopt);
  auto sealed = data_lock::seal_text(key, "sealed words");
  crypto_fixtures::write_file(dir / "sealed.txt", std::string(sealed.begin(), sealed.end()));
  EXPECT_TRUE(data_lock::is_sealed(dir / "sealed.txt"));
  EXPECT_EQ(data_lock::read_text(dir / "sealed.txt"), "sealed words");

  // The byte 0xff never occurs in UTF-8, so this plain file is refused as invalid data instead of
  // being passed on as text.
  crypto_fixtures::write_file(dir / "bad.txt", "caf\xff");
  try {
    data_lock::read_text(dir / "bad.txt");
    ADD_FAILURE() << "not refused";
  } catch (const data_lock::TextError& e) {
    EXPECT_EQ(e.kind, data_lock::TextError::Kind::InvalidData);
  }
}

TEST(SealedFile, APlainFileThatStartsWithTheMagicIsTakenAsSealed) {
  test_support::TempDir dir;
  // The magic and the 51 characters after it make 58 bytes, more than the smallest sealed file, so
  // with a key at hand the read gets as far as the tag and fails there.
  const std::string lookalike = kMagic + "just some plain words that happen to start this way";
  crypto_fixtures::write_file(dir / "snippets.json", lookalike);
  EXPECT_TRUE(data_lock::is_sealed(dir / "snippets.json"));

  struct Case {
    Phase phase;
    data_lock::TextError::Kind kind;
    const char* sentence;
  };
  // With a key the content is at fault, which gives InvalidData. With no key nothing can be said
  // about the content, so the read is answered as locked, even in the Plain phase.
  const Case cases[] = {
      {Phase::Ready, data_lock::TextError::Kind::InvalidData, "The key does not open this file, or it is damaged."},
      {Phase::Plain, data_lock::TextError::Kind::PermissionDenied,
       "Your history is locked: Voxmere cannot use its key right now. Open Voxmere to unlock it."},
      {Phase::Absent, data_lock::TextError::Kind::PermissionDenied,
       "Your history is locked: Voxmere cannot use its key right now. Open Voxmere to unlock it."},
  };
  for (const auto& c : cases) {
    // Only Ready comes with a key, and a random one will do because none can open these bytes.
    PhaseScope phase(c.phase, c.phase == Phase::Ready ? std::optional(history_key::Key::random()) : std::nullopt);
    try {
      data_lock::read_text(dir / "snippets.json");
      ADD_FAILURE() << "read as text";
    } catch (const data_lock::TextError& e) {
      EXPECT_EQ(e.kind, c.kind);
      EXPECT_EQ(std::string(e.what()), c.sentence);
    }
  }

  // Saving over it while the history is plain keeps the old bytes aside before the plain text replaces them.
  PhaseScope plain(Phase::Plain);
  data_lock::write_text(dir / "snippets.json", "[]");
  EXPECT_EQ(crypto_fixtures::first_bytes(dir / "snippets.json", 100), "[]");
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("snippets.json.unreadable-", 0) == 0) aside.push_back(entry.path());
  // The check stops the test here if there is no such file, because the first entry is read next.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(crypto_fixtures::first_bytes(aside[0], 1000), lookalike);
}

// The blocks build on each other: each one starts from the file that the block before it left
// behind.
TEST(SealedFile, WritingFollowsThePhase) {
  test_support::TempDir dir;
  auto key = history_key::Key::random();
  {
    PhaseScope plain(Phase::Plain);
    data_lock::write_text(dir / "vocabulary.txt", "plain list\n");
    EXPECT_EQ(crypto_fixtures::first_bytes(dir / "vocabulary.txt", 100), "plain list\n");
  }
  {
    PhaseScope ready(Phase::Ready, key);
    data_lock::write_text(dir / "vocabulary.txt", "sealed list\n");
    EXPECT_EQ(crypto_fixtures::first_bytes(dir / "vocabulary.txt", 7), kMagic);
    EXPECT_EQ(data_lock::read_text(dir / "vocabulary.txt"), "sealed list\n");
    // The name used while saving must be gone once the write is done.
    EXPECT_FALSE(fs::exists(dir / "vocabulary.txt.saving"));
  }
  {
    // Sealed with another key: the old file is kept aside, a new one sealed with this key takes its place.
    auto other = history_key::Key::random();
    PhaseScope ready(Phase::Ready, other);
    data_lock::write_text(dir / "vocabulary.txt", "new list\n");
    EXPECT_EQ(data_lock::read_text(dir / "vocabulary.txt"), "new list\n");
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("vocabulary.txt.unreadable-", 0) == 0) {
        ++aside;
        // The kept copy still opens with the first key, so the move lost nothing.
        EXPECT_EQ(data_lock::open_text(key, *vx::read_binary_file(entry.path())), "sealed list\n");
      }
    EXPECT_EQ(aside, 1);
  }
  {
    PhaseScope absent(Phase::Absent);
    // The bytes are taken before the refused write, to show that the refusal came before the file
    // was touched.
    auto before = vx::read_binary_file(dir / "vocabulary.txt");
    EXPECT_EQ(failure_of([&] { data_lock::write_text(dir / "vocabulary.txt", "x"); }),
              "Your history is locked: Voxmere cannot use its key right now. Open Voxmere to unlock it.");
    EXPECT_EQ(vx::read_binary_file(dir / "vocabulary.txt"), before);
  }
  {
    PhaseScope ready(Phase::Ready, key);
    // The counter is raised by hand to act as a running conversion. The failure is caught inside
    // the helper and the check does not end the test, so the decrement below is reached and later
    // writes are not refused.
    ++data_lock::CONVERTING;
    auto before = vx::read_binary_file(dir / "vocabulary.txt");
    EXPECT_EQ(failure_of([&] { data_lock::write_text(dir / "vocabulary.txt", "x"); }),
              "Voxmere is converting your history. It takes about a minute; try again then.");
    --data_lock::CONVERTING;
    EXPECT_EQ(vx::read_binary_file(dir / "vocabulary.txt"), before);
  }
}

TEST(SealedFile, AReadWaitsForAKeyThatIsStillLoading) {
  test_support::TempDir dir;
  auto key = history_key::Key::random();
  auto sealed = data_lock::seal_text(key, "arrives in time");
  crypto_fixtures::write_file(dir / "snippets.json", std::string(sealed.begin(), sealed.end()));
  PhaseScope loading(Phase::Loading);
  // The wait of 100 milliseconds lets the read begin while the phase is still Loading. The thread
  // holds its own copy of the key and sets phase and key together in one state.
  std::thread loader([key] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    data_lock::State state;
    state.phase = Phase::Ready;
    state.key = key;
    data_lock::set_state(std::move(state));
  });
  EXPECT_EQ(data_lock::read_text(dir / "snippets.json"), "arrives in time");
  // A thread that is destroyed without being joined ends the whole process.
  loader.join();
}

TEST(SealedFile, RewritingBetweenForms) {
  test_support::TempDir dir;
  auto key = history_key::Key::random();
  // The second argument is the key that opens the present file and the third the key that seals
  // the new one; nothing in either place means plain. A missing file is skipped and not created.
  data_lock::rewrite_text(dir / "missing.json", std::nullopt, key);
  EXPECT_FALSE(fs::exists(dir / "missing.json"));

  crypto_fixtures::write_file(dir / "snippets.json", "[\"one\"]");
  data_lock::rewrite_text(dir / "snippets.json", std::nullopt, key);
  EXPECT_EQ(crypto_fixtures::first_bytes(dir / "snippets.json", 7), kMagic);
  // Without the old key a sealed file cannot be turned back. It has to survive the refusal, as the
  // next call opens it.
  EXPECT_EQ(failure_of([&] { data_lock::rewrite_text(dir / "snippets.json", std::nullopt, std::nullopt); }),
            "This file is encrypted and the key is not at hand.");
  data_lock::rewrite_text(dir / "snippets.json", key, std::nullopt);
  EXPECT_EQ(crypto_fixtures::first_bytes(dir / "snippets.json", 100), "[\"one\"]");

  // The byte 0xc3 begins a two-byte character and "(" cannot continue it, so this is not UTF-8.
  // The file must keep its bytes when the rewrite is refused.
  crypto_fixtures::write_file(dir / "vocabulary.txt", "\xc3(");
  EXPECT_EQ(failure_of([&] { data_lock::rewrite_text(dir / "vocabulary.txt", std::nullopt, key); }),
            "This file is not text.");
  EXPECT_EQ(crypto_fixtures::first_bytes(dir / "vocabulary.txt", 10), "\xc3(");
}

}  // namespace
