// The real executable as a bridge shell with both test inputs: the test microphone is the one device, and a
// clicked dictation of it becomes one History row whose recording is that file at 16 kHz in one channel.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/json.hpp"
#include "dictation/history_row.hpp"
#include "dictation/microphone.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

// Half a second of 16-bit stereo at 48 kHz: a tone on the left, a steady level on the right.
std::vector<std::int16_t> write_stereo_wav(const std::filesystem::path& path) {
  const std::uint32_t rate = 48000;
  std::vector<std::int16_t> frames;
  // The loop makes 24000 frames, so the vector holds 48000 interleaved samples. The two channels
  // differ, so a recording made from one channel alone would not match the mix of both.
  for (int i = 0; i < int(rate) / 2; ++i) {
    frames.push_back(std::int16_t(12000 * std::sin(i * 0.05)));
    frames.push_back(std::int16_t(-6000));
  }
  // Writes the low n bytes of v, lowest first, as WAV needs whatever the byte order of the
  // machine: 48000 in 4 bytes becomes 80 BB 00 00.
  auto le = [](std::ofstream& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(char(v >> (8 * i)));
  };
  std::ofstream out(path, std::ios::binary);
  std::uint32_t data = std::uint32_t(frames.size() * 2);
  out << "RIFF";
  // The RIFF size leaves out its own 8-byte head: 36 further header bytes plus 96000 of samples
  // give 96036.
  le(out, 36 + data, 4);
  out << "WAVEfmt ";
  le(out, 16, 4);
  // Format 1 is plain PCM; then come 2 channels, the rate, 192000 bytes per second, 4 bytes per
  // frame and 16 bits per sample.
  le(out, 1, 2);
  le(out, 2, 2);
  le(out, rate, 4);
  le(out, rate * 4, 4);
  le(out, 4, 2);
  le(out, 16, 2);
  out << "data";
  le(out, data, 4);
  for (std::int16_t s : frames) le(out, std::uint16_t(s), 2);
  return frames;
}

// Gives none while the database, its table or a row is missing, so the caller can poll it. rows
// starts from 0 at each call; with several rows the last one read wins.
std::optional<vx::Bytes> stored_recording(const std::filesystem::path& db_path, int& rows) {
  sqlite3* db = nullptr;
  rows = 0;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it must still be closed.
    sqlite3_close(db);
    return std::nullopt;
  }
  std::optional<vx::Bytes> audio;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT audio, formattedText FROM History", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 0));
      // Copied at once, because the column's memory lasts only until the next step or the
      // finalize.
      audio = vx::Bytes(blob, blob + sqlite3_column_bytes(s, 0));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return audio;
}

TEST(DictationBridge, AClickedDictationOfTheTestMicrophoneIsKeptAs16kHzMono) {
  test_support::TempDir dir;
  auto wav = dir / "desk-clip.wav";
  std::vector<std::int16_t> frames = write_stereo_wav(wav);
  std::filesystem::create_directories(dir / "data");
  // Without accepted terms a click would start no dictation.
  std::ofstream(dir / "data" / "agreement.json") << R"({"version":"1.0","acceptedAt":1})";
  // Set only around the construction of the bridge, so later tests in this process don't inherit
  // them.
  setenv("VOXMERE_TEST_MICROPHONE", wav.c_str(), 1);
  setenv("VOXMERE_TEST_TRANSCRIPT", "hello from the desk", 1);
  test_support::BridgeProcess bridge(dir / "data");
  unsetenv("VOXMERE_TEST_MICROPHONE");
  unsetenv("VOXMERE_TEST_TRANSCRIPT");

  EXPECT_EQ(vx::json::parse(bridge.invoke("list_input_devices").body),
            vx::json::parse(R"([{"name":"desk-clip.wav","isDefault":true}])"));
  ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the whole clip has played
  ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);

  const auto db_path = dir / "data" / "voxmere-history.sqlite";
  std::optional<vx::Bytes> audio;
  int rows = 0;
  // Polls for about 10 seconds at most, and stops at the first read that finds a row.
  for (int i = 0; i < 200 && !(audio = stored_recording(db_path, rows)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(audio) << "no History row was written";
  EXPECT_EQ(rows, 1);

  // The length counts samples of both channels, not frames.
  std::vector<float> mono = microphone::to_mono(frames.data(), frames.size(), 2);
  auto expected = std::get<vx::Bytes>(history_row::samples_to_wav_bytes(microphone::resample_to_16k(mono, 48000), 16000));
  EXPECT_EQ(audio->size(), expected.size());
  EXPECT_TRUE(*audio == expected) << "the stored recording is not the file at 16 kHz mono";
  EXPECT_EQ(bridge.terminate(), 0);
}

}  // namespace
