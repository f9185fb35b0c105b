// The backup container: header checks, key check, and chunk streams that tell a cut-off file from a changed one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backup/base/backup_crypto.hpp"
#include "support/temp_dir.hpp"

namespace {

using backup_crypto::BackupError;
using backup_crypto::BackupWriter;
using backup_crypto::KeySettings;
using Kind = BackupError::Kind;
using Bytes = std::vector<std::uint8_t>;

// Writes backups, mostly into memory, spoils chosen bytes, and checks which kind of error stops
// the reading or that the content comes back. make and make_bytes produce a file, read_all takes
// it through read_header, unlock and read_to_end, and header_error keeps just the error of that
// path. The tests edit by offset, so they depend on the layout: a 96-byte header, then chunks made
// of a 4-byte big-endian length, the content and a tag. The tag takes 16 bytes in a locked file
// and 32 in an unlocked one.
const KeySettings kQuick{64, 1, 1};
const std::string kPassphrase = "correct horse battery";

// Without a set id the writer is left to fill in its own. The passphrase decides between a locked
// and an unlocked file, and kQuick is passed in both cases.
Bytes make(const std::string& content, std::optional<std::string> passphrase,
           std::optional<backup_crypto::SetId> set_id = std::nullopt) {
  auto sink = std::make_unique<backup_crypto::MemorySink>();
  // The sink is moved into the writer on the next line, so this pointer is the way back to the
  // bytes. It relies on the writer still holding the sink after finish, and the return copies the
  // bytes before the locals are destroyed.
  auto* memory = sink.get();
  auto writer = BackupWriter::create(std::move(sink), passphrase, kQuick, set_id);
  writer.write(content);
  // Content still held back goes out here as the final chunk. Without it the bytes would read as a
  // cut-off file.
  writer.finish();
  return memory->bytes;
}

// The values run 7, 38, 69 and so on, modulo 256. The pattern repeats every 256 bytes and 1048576
// is a multiple of 256, so full chunks of one file hold identical content. The swap test depends
// on this: only a chunk's position can give the swap away.
Bytes sized(std::size_t n) {
  Bytes content(n);
  for (std::size_t i = 0; i < n; ++i) content[i] = std::uint8_t(i * 31 + 7);
  return content;
}

Bytes make_bytes(const Bytes& content, std::optional<std::string> passphrase) {
  return make(std::string(content.begin(), content.end()), passphrase);
}

// Reads the whole stream, or the kind of error that stopped it.
struct Read {
  std::optional<Kind> error;
  Bytes content;
};
// Content is filled only after read_to_end has returned, so a failed read leaves it empty next to
// the error. An exception of another type is not caught and fails the test that called.
Read read_all(const Bytes& file, std::optional<std::string> passphrase) {
  Read out;
  try {
    auto locked = backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(file.data(), file.size()));
    auto reader = std::move(locked).unlock(passphrase);
    auto all = reader.read_to_end();
    out.content.assign(all.data(), all.data() + all.size());
  } catch (const BackupError& e) {
    out.error = e.kind();
  }
  return out;
}

// The whole stream is read, not just the header, so an empty result means that the key check and
// the chunks passed too.
std::optional<Kind> header_error(Bytes file, std::optional<std::string> passphrase = std::nullopt) {
  return read_all(file, passphrase).error;
}

// Highest byte first, in place: 16777217 becomes 1, 0, 0, 1. The caller must leave four bytes from
// `at` inside the vector.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

TEST(BackupHeader, ChecksInOrder) {
  Bytes good = make("content", std::nullopt);
  // Wrong first bytes count before a short length: 50 bytes of 1 are no backup at all, while the
  // first 50 bytes of a good file are a backup that was cut off.
  EXPECT_EQ(header_error(Bytes(5, 1)), Kind::NotABackup);
  EXPECT_EQ(header_error(Bytes(50, 1)), Kind::NotABackup);
  EXPECT_EQ(header_error(Bytes(good.begin(), good.begin() + 50)), Kind::Truncated);
  auto with = [&](auto change) {
    Bytes b = good;
    change(b);
    return header_error(b);
  };
  EXPECT_EQ(with([](Bytes& b) { b[0] = 'X'; }), Kind::NotABackup);
  // The version is read with its low byte at offset 9, where a good file holds 1. Zero is refused
  // in the same way as a version that is too high.
  EXPECT_EQ(with([](Bytes& b) { b[9] = 2; }), Kind::UnsupportedVersion);
  EXPECT_EQ(with([](Bytes& b) { b[9] = 0; }), Kind::UnsupportedVersion);
  EXPECT_EQ(with([](Bytes& b) { b[10] = 2; }), Kind::Damaged);
  // 255 and 16777217 lie one step outside the accepted chunk sizes, 256 to 16777216.
  EXPECT_EQ(with([](Bytes& b) { put_u32(b, 12, 255); }), Kind::Damaged);
  EXPECT_EQ(with([](Bytes& b) { put_u32(b, 12, 16777217); }), Kind::Damaged);
  // Chunk sizes at the edges of the range pass the header checks.
  for (std::uint32_t size : {256u, 16777216u}) {
    Bytes b = good;
    put_u32(b, 12, size);
    // read_header is called alone here because the edited size need only pass the header checks.
    // The chunks behind it were written under another header.
    EXPECT_EQ(backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(b.data(), b.size())).chunk_size,
              size);
  }
  EXPECT_EQ(header_error(good), std::nullopt);

  BackupError version = BackupError::unsupported_version(2);
  EXPECT_EQ(version.sentence(), "This backup was made by a newer version of the app. Update the app and try again.");
}

TEST(BackupHeader, LockedSettingsRangesAndPassphrases) {
  Bytes locked = make("content", kPassphrase);
  // The three settings sit at offsets 16, 20 and 24. The rest of the locked file stays as it was,
  // so values in range get as far as the key check and fail there, while values out of range are
  // refused as damage.
  auto settings = [&](std::uint32_t memory, std::uint32_t passes, std::uint32_t lanes) {
    Bytes b = locked;
    put_u32(b, 16, memory);
    put_u32(b, 20, passes);
    put_u32(b, 24, lanes);
    return header_error(b, kPassphrase);
  };
  EXPECT_EQ(settings(64, 1, 5), Kind::Damaged);
  EXPECT_EQ(settings(64, 0, 1), Kind::Damaged);
  EXPECT_EQ(settings(64, 17, 1), Kind::Damaged);
  EXPECT_EQ(settings(1048577, 1, 1), Kind::Damaged);
  // Memory must be at least 8 for each lane: two lanes need 16, and 15 is one short. The same 64
  // that suits one lane is thus not judged on its own.
  EXPECT_EQ(settings(8 * 2 - 1, 1, 2), Kind::Damaged);
  EXPECT_EQ(settings(64, 2, 1), Kind::BadPassphrase);  // in range, but the header no longer matches its check

  // No passphrase and an empty one are different answers: the first asks for a passphrase, the
  // second is tried and found wrong.
  EXPECT_EQ(header_error(locked), Kind::PassphraseNeeded);
  EXPECT_EQ(header_error(locked, ""), Kind::BadPassphrase);
  EXPECT_EQ(header_error(locked, "wrong"), Kind::BadPassphrase);
  // The key check covers the header fields as well as the passphrase. An edited set id or creation
  // time therefore looks just like a wrong passphrase, even when the right one is given.
  Bytes edited = locked;
  edited[50] ^= 1;  // set id
  EXPECT_EQ(header_error(edited, kPassphrase), Kind::BadPassphrase);
  edited = locked;
  edited[70] ^= 1;  // created
  EXPECT_EQ(header_error(edited, kPassphrase), Kind::BadPassphrase);
  EXPECT_EQ(read_all(locked, kPassphrase).content, Bytes({'c', 'o', 'n', 't', 'e', 'n', 't'}));
  // An unlocked file opens whatever passphrase is given.
  EXPECT_EQ(read_all(make("open", std::nullopt), "anything").content, Bytes({'o', 'p', 'e', 'n'}));
}

TEST(BackupHeader, FieldsAsWritten) {
  // All bytes but the first are zero, so the comparison below covers the full id and not just the
  // byte that was set.
  backup_crypto::SetId id{};
  id[0] = 0xAB;
  Bytes file = make("x", kPassphrase, id);
  auto header = backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(file.data(), file.size()));
  EXPECT_TRUE(header.locked);
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.chunk_size, 1048576u);
  EXPECT_EQ(header.settings, kQuick);
  EXPECT_EQ(header.set_id, id);
  EXPECT_GT(header.created, 1700000000u);
  EXPECT_EQ(std::memcmp(file.data(), "VXBACKUP", 8), 0);

  Bytes unlocked = make("x", std::nullopt);
  // make hands kQuick to the writer here too, yet an unlocked file must keep these fields at zero,
  // since no key is derived for it.
  for (std::size_t i = 16; i < 44; ++i) EXPECT_EQ(unlocked[i], 0) << i;  // settings and salt
  for (std::size_t i = 72; i < 96; ++i) EXPECT_EQ(unlocked[i], 0) << i;  // key check

  // Writing refuses an empty passphrase outright, so it can't produce a locked file that opens
  // with nothing typed.
  EXPECT_THROW(make("x", std::string()), BackupError);
  try {
    auto sink = std::make_unique<backup_crypto::MemorySink>();
    // Zero passes is refused by create itself, before any content is written. Reaching the next
    // line means that the settings were accepted.
    BackupWriter::create(std::move(sink), kPassphrase, KeySettings{64, 0, 1});
    ADD_FAILURE();
  } catch (const BackupError& e) {
    EXPECT_EQ(e.sentence(), "The key settings are out of range.");
  }
}

TEST(BackupChunks, SizesAtTheChunkEdges) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    std::optional<std::string> passphrase = locked ? std::optional<std::string>(kPassphrase) : std::nullopt;
    // The size of the tag is the one difference in length between the two forms, so every expected
    // size below is built from it.
    const std::size_t tag = locked ? 16 : 32;
    Bytes empty = make("", passphrase);
    // Empty content still gives one final chunk of no bytes: 96 + 4 + 16 = 116 bytes when locked,
    // 132 when not. That chunk is what tells an empty backup from one cut off after its header.
    EXPECT_EQ(empty.size(), 96 + 4 + tag);
    EXPECT_EQ(read_all(empty, passphrase).error, std::nullopt);
    EXPECT_TRUE(read_all(empty, passphrase).content.empty());

    // Exactly one chunk's worth must go out as the final chunk, so the writer can't send a full
    // chunk until it knows whether more content follows.
    Bytes full = make_bytes(sized(1048576), passphrase);
    EXPECT_EQ(full.size(), 96 + 4 + 1048576 + tag) << "one final chunk, no empty chunk after it";
    EXPECT_EQ(read_all(full, passphrase).content, sized(1048576));

    Bytes more = make_bytes(sized(1048577), passphrase);
    // One byte more than a chunk makes a second chunk for that byte, with its own length and tag.
    // Locked, that is 96 + 2 * 20 + 1048577 = 1048713 bytes.
    EXPECT_EQ(more.size(), 96 + 2 * (4 + tag) + 1048577);
    EXPECT_EQ(read_all(more, passphrase).content, sized(1048577));
  }
}

TEST(BackupChunks, CutOffChangedAndRearrangedStreams) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    std::optional<std::string> passphrase = locked ? std::optional<std::string>(kPassphrase) : std::nullopt;
    const std::size_t tag = locked ? 16 : 32;
    // The offset just past the first chunk's tag, 1048692 when locked. Cuts, edits and splices
    // below use it to reach the second chunk.
    const std::size_t first_chunk_end = 96 + 4 + 1048576 + tag;
    Bytes two = make_bytes(sized(1048576 + 1000), passphrase);
    auto cut = [&](std::size_t n) { return read_all(Bytes(two.begin(), two.begin() + std::ptrdiff_t(n)), passphrase).error; };
    // A header alone is cut off, never an empty backup, because even empty content is written with
    // a final chunk.
    EXPECT_EQ(cut(96), Kind::Truncated);
    EXPECT_EQ(cut(98), Kind::Truncated) << "inside the length";
    EXPECT_EQ(cut(96 + 4 + 500), Kind::Truncated) << "inside a chunk";
    EXPECT_EQ(cut(first_chunk_end), Kind::Truncated) << "right after a chunk that is not the last";
    // One byte short of the end falls in the last chunk's tag. This must read as a cut-off file
    // and not as a failed tag.
    EXPECT_EQ(cut(two.size() - 1), Kind::Truncated);

    Bytes appended = two;
    // Bytes after the final chunk are an error and are not ignored, even when all chunks before
    // them are intact.
    appended.push_back(0);
    EXPECT_EQ(read_all(appended, passphrase).error, Kind::Damaged);
    Bytes changed = two;
    // Four bytes of length come first, so this hits byte 6 of the second chunk's content. The
    // length stays right and the tag has to find the change.
    changed[first_chunk_end + 10] ^= 1;
    EXPECT_EQ(read_all(changed, passphrase).error, Kind::Damaged);
    Bytes stamp = two;
    stamp[66] ^= 1;  // created: part of every chunk's associated data
    // In a locked file the key check fails before a chunk is read. An unlocked file has no key
    // check, so the first chunk's tag reports the same edit as damage.
    EXPECT_EQ(read_all(stamp, passphrase).error, locked ? Kind::BadPassphrase : Kind::Damaged);

    // Two chunks of equal size, swapped.
    Bytes even = make_bytes(sized(3 * 1048576), passphrase);
    // Three full chunks are written so that the two being swapped are both of this size and
    // neither is the final one. With two chunks, the mark of the last chunk could be what fails.
    const std::size_t chunk = 4 + 1048576 + tag;
    Bytes swapped = even;
    std::swap_ranges(swapped.begin() + 96, swapped.begin() + 96 + std::ptrdiff_t(chunk),
                     swapped.begin() + 96 + std::ptrdiff_t(chunk));
    EXPECT_EQ(read_all(swapped, passphrase).error, Kind::Damaged);

    // A chunk taken from another file with the same passphrase.
    Bytes other = make_bytes(sized(1048576 + 1000), passphrase);
    // Both files hold the same content, and the cut falls exactly between chunks. What must fail
    // is the tie between a chunk and the file it was written for.
    Bytes mixed(two.begin(), two.begin() + std::ptrdiff_t(first_chunk_end));
    mixed.insert(mixed.end(), other.begin() + std::ptrdiff_t(first_chunk_end), other.end());
    EXPECT_EQ(read_all(mixed, passphrase).error, Kind::Damaged);

    Bytes short_length = two;
    // The stored length counts content and tag together. One less than the tag can't hold a chunk
    // at all, and the second case is one more than a full chunk may take.
    put_u32(short_length, 96, std::uint32_t(tag - 1));
    EXPECT_EQ(read_all(short_length, passphrase).error, Kind::Damaged);
    Bytes long_length = two;
    put_u32(long_length, 96, std::uint32_t(1048576 + tag + 1));
    EXPECT_EQ(read_all(long_length, passphrase).error, Kind::Damaged);
  }
}

TEST(BackupChunks, CounterLimitAndFileForm) {
  auto sink = std::make_unique<backup_crypto::MemorySink>();
  auto writer = BackupWriter::create(std::move(sink), std::nullopt, kQuick);
  // The counter stands at its highest value, 2^64 - 1. The write must be refused, since one more
  // step would wrap to 0 and use a chunk number twice.
  writer.set_counter_for_test(~std::uint64_t(0));
  try {
    writer.write_chunk(true);
    ADD_FAILURE();
  } catch (const BackupError& e) {
    EXPECT_EQ(e.sentence(), "The backup is too large.");
  }

  test_support::TempDir dir;
  const auto path = dir / "set.vxbackup";
  {
    // The braces end the writer's life before the same path is opened for reading.
    auto file = BackupWriter::create(std::make_unique<backup_crypto::FileSink>(path), kPassphrase, kQuick);
    Bytes content = sized(2500000);
    // Pieces of 70000 don't line up with chunks of 1048576, so a single write can straddle two
    // chunks. The content fills two chunks and part of a third, and the last piece is 50000 bytes.
    for (std::size_t at = 0; at < content.size(); at += 70000)
      file.write(content.data() + at, std::min<std::size_t>(70000, content.size() - at));
    file.finish();
  }
  auto locked = backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(path));
  auto reader = std::move(locked).unlock(kPassphrase);
  Bytes back;
  std::uint8_t buffer[5000];
  // Only a return of 0 ends the loop; a read may give fewer bytes than asked for. The buffer size
  // doesn't divide the chunk size, so the reads also cross chunk ends.
  for (std::size_t n; (n = reader.read(buffer, sizeof buffer)) > 0;) back.insert(back.end(), buffer, buffer + n);
  EXPECT_EQ(back, sized(2500000));
  // Reading again after the end keeps returning 0 and doesn't throw.
  EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);

  try {
    // Opening happens in the constructor, so a path that doesn't exist fails here and not at the
    // first read.
    backup_crypto::FileSource missing(dir / "none");
    ADD_FAILURE();
  } catch (const BackupError& e) {
    EXPECT_EQ(e.sentence(), "The backup could not be read or written, because that file or folder could not be found.");
  }
}

// A failure's sentence is one sentence of the person's words: a store's or a file's own sentence is joined to
// what the backup could not do (never "label: Sentence."), and a library's words are never shown.
TEST(BackupSentences, OneSentenceWhateverTheCause) {
  struct Case {
    BackupError error;
    std::string sentence;
  };
  // A known cause loses its \", so ...\" part and its capital and follows \"because\". A sentence
  // about the snippets file already stands by itself and passes unchanged. Text that isn't a known
  // sentence, such as the one about the row id, is dropped and leaves the general sentence.
  const std::vector<Case> cases = {
      {BackupError::database("The disk is full, so nothing was saved."),
       "Voxmere could not read or save its data for the backup, because the disk is full."},
      {BackupError::database("The database is damaged, so nothing was changed."),
       "Voxmere could not read or save its data for the backup, because the database is damaged."},
      {BackupError::database("The snippets file is damaged, so it cannot be backed up."),
       "The snippets file is damaged, so it cannot be backed up."},
      {BackupError::database("the row id is not an integer"), "Voxmere could not read or save its data for the backup."},
      {BackupError::io(backup_crypto::kNoSpaceSentence),
       "The backup could not be read or written, because there is not enough free space in that folder."},
      {BackupError::io("the digest could not be started"), "The backup could not be read or written."},
      {BackupError::kdf("Memory allocation error"), "The passphrase could not be prepared. Try again."},
  };
  // The raw text is printed only when a case fails, to show which cause it was; the sentence
  // itself must not contain a library's words.
  for (const auto& c : cases) EXPECT_EQ(c.error.sentence(), c.sentence) << c.error.text();
}

}  // namespace
