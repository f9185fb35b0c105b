// Audio-file import: the decoders on files the tests make (WAV by hand, Ogg Opus with libopus, the other formats
// with the media libraries' own encoders), their sentences, and the import worker's outcomes through to the
// History row.
#include "dictation/audio_import.hpp"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <fstream>

#include "dictation_fixture.hpp"
#include "common/failure.hpp"
#include "library/history_db.hpp"
#include "support/media_files.hpp"
#include "support/speech_models.hpp"

namespace {

using audio_import::Decoded;
using test_support::write_with_encoder;

// Four-byte float samples need only a phase good to about 15 digits, so this short constant is
// enough for the tone in write_ogg_opus.
constexpr double kPi = 3.14159265358979;

// Both helpers copy the integer's bytes as they lie in memory. WAV fields are little-endian, so
// the headers come out right on a little-endian machine.
void put16(std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }

// A PCM WAV: every frame's channels hold the given values.
void write_wav(const std::filesystem::path& path, std::uint32_t rate, std::vector<float> frame, double seconds,
               int bits = 16) {
  std::ofstream out(path, std::ios::binary);
  const std::uint16_t channels = std::uint16_t(frame.size());
  // The fraction of a frame is cut off: 3.0 s at 44100 Hz gives 132300 frames. With two 16-bit
  // channels the data is then 132300 * 2 * 2 = 529200 bytes.
  const std::uint32_t frames = std::uint32_t(seconds * rate);
  const std::uint32_t bytes = frames * channels * std::uint32_t(bits / 8);
  out << "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36 to the sample
  // bytes.
  put32(out, 36 + bytes);
  out << "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  // Bytes per second, then bytes per frame: 44100 Hz stereo at 16 bits gives 176400 and 4. Both
  // must agree with the block built below, because a reader uses them to find frames and
  // durations.
  put32(out, rate * channels * std::uint32_t(bits / 8));
  put16(out, std::uint16_t(channels * bits / 8));
  put16(out, std::uint16_t(bits));
  out << "data";
  put32(out, bytes);
  // One frame is encoded once and then repeated, so the signal is constant and a test can check
  // any sample against the same value.
  std::vector<char> block;
  for (float v : frame) {
    if (bits == 16) {
      // Values must lie in -1 to 1 to fit. The conversion cuts towards zero, so 0.5 becomes 16383
      // and -0.1 becomes -3276.
      std::int16_t s = std::int16_t(v * 32767);
      block.insert(block.end(), reinterpret_cast<char*>(&s), reinterpret_cast<char*>(&s) + 2);
    } else {
      // 8-bit WAV samples are unsigned with silence at 128, so 0.1 becomes 140. This branch writes
      // one byte per sample whatever `bits` says, so 8 is the only other depth that matches the
      // header.
      block.push_back(char(std::uint8_t(128 + v * 127)));
    }
  }
  for (std::uint32_t i = 0; i < frames; ++i) out.write(block.data(), std::streamsize(block.size()));
}

// An Ogg Opus file: the two header packets, then `seconds` of a 440 Hz tone in 20 ms packets.
void write_ogg_opus(const std::filesystem::path& path, double seconds) {
  std::ofstream out(path, std::ios::binary);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1234);
  // ogg_stream_flush gives out a page even when it is short, while ogg_stream_pageout waits until
  // enough data has gathered. The page points into the stream's own memory, so it is written
  // before the next libogg call.
  auto flush = [&](bool all) {
    ogg_page page;
    while (all ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.write(reinterpret_cast<const char*>(page.header), page.header_len);
      out.write(reinterpret_cast<const char*>(page.body), page.body_len);
    }
  };
  std::int64_t number = 0;
  auto put = [&](std::vector<unsigned char> bytes, std::int64_t granule, bool last) {
    // The braces are evaluated from left to right, so the first-packet flag sees `number` before
    // number++ raises it. Only packet 0 is marked as the beginning of the stream.
    ogg_packet p{bytes.data(), long(bytes.size()), number == 0, last, granule, number++};
    ogg_stream_packetin(&stream, &p);
    // `number` has already been raised here, so `number <= 2` holds for packets 0 and 1. Each
    // header packet thus gets its page forced out before audio joins the stream, as Ogg Opus
    // requires. The last packet is flushed so that its end mark reaches the file.
    flush(number <= 2 || last);
  };
  std::vector<unsigned char> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
  put(head, 0, false);
  std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 4, 0, 0, 0, 't', 'e', 's', 't', 0, 0, 0, 0};
  // With no audio to follow, the tags packet has to carry the end-of-stream mark itself.
  put(tags, 0, seconds <= 0);
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  const int packets = int(seconds / 0.02);
  std::vector<float> pcm(960);
  for (int k = 0; k < packets; ++k) {
    // The phase counts samples from the start of the file, not of the packet, so the tone runs on
    // without a jump at each 20 ms border.
    for (int i = 0; i < 960; ++i) pcm[std::size_t(i)] = 0.4f * float(std::sin(2 * kPi * 440 * (k * 960 + i) / 48000.0));
    std::vector<unsigned char> packet(4000);
    int n = opus_encode_float(encoder, pcm.data(), 960, packet.data(), int(packet.size()));
    // The buffer has room for 4000 bytes, and the encoder returns how many it used. Without the
    // cut the unused bytes would go into the file as part of the packet.
    packet.resize(std::size_t(n));
    // An Opus granule position counts the 48 kHz samples up to the end of the packet: 960 after
    // the first one, 48000 after the fiftieth.
    put(packet, (k + 1) * 960, k == packets - 1);
  }
  opus_encoder_destroy(encoder);
  flush(true);
  ogg_stream_clear(&stream);
}

// A successful decode gives a fixed word instead of making std::get throw, so a test that expects
// a sentence fails with a readable comparison.
std::string sentence_of(const std::variant<Decoded, std::string>& result) {
  return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "(decoded)";
}

class AudioDecode : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  // The sentences under test quote the path they were given, so the expected texts are built from
  // this same string.
  std::string at(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(AudioDecode, AStereoWavBecomesTheMeanOfItsChannels) {
  write_wav(at("call.wav"), 44100, {0.5f, -0.1f}, 3.0);
  auto probed = audio_import::probe_audio_file(at("call.wav"));
  // The streamed part is evaluated only when the assertion fails, and then the variant does hold
  // the sentence.
  ASSERT_TRUE(std::holds_alternative<vx::ordered_json>(probed)) << std::get<std::string>(probed);
  EXPECT_DOUBLE_EQ(std::get<vx::ordered_json>(probed)["durationSecs"].get<double>(), 3.0);
  EXPECT_EQ(std::get<vx::ordered_json>(probed)["filename"], "call.wav");
  auto decoded = std::get<Decoded>(audio_import::decode_to_mono_f32(at("call.wav")));
  EXPECT_EQ(decoded.rate, 44100u);
  // The count is of frames, not of single channel values: 132300 for the three seconds. Each
  // sample is (0.5 - 0.1) / 2 = 0.2, and the tolerance leaves room for the rounding to 16 bits.
  ASSERT_EQ(decoded.samples.size(), 3u * 44100);
  EXPECT_NEAR(decoded.samples[100], 0.2f, 1e-3);
  EXPECT_NEAR(decoded.samples.back(), 0.2f, 1e-3);
}

TEST_F(AudioDecode, EncodedFormatsDecodeToAboutTheirLength) {
  struct Case {
    const char* name;
    const char* format;
    const char* encoder;
  };
  for (auto c : {Case{"note.flac", "flac", "flac"}, Case{"note.mp3", "mp3", "libmp3lame"},
                 Case{"note.m4a", "ipod", "aac"}, Case{"vorbis.ogg", "ogg", "libvorbis"},
                 Case{"vorbis-native.ogg", "ogg", "vorbis"}, Case{"note.mka", "matroska", "flac"}}) {
    // An encoder that is missing from the media libraries fails its own case, and the loop still
    // tries the others.
    if (!write_with_encoder(dir / c.name, c.format, c.encoder, 2.0)) {
      ADD_FAILURE() << "could not write " << c.name;
      continue;
    }
    auto result = audio_import::decode_to_mono_f32(at(c.name));
    ASSERT_TRUE(std::holds_alternative<Decoded>(result)) << c.name << ": " << sentence_of(result);
    const auto& d = std::get<Decoded>(result);
    EXPECT_EQ(d.rate, 44100u) << c.name;
    // Lossy encoders may add padding at the ends and change the peak a little, so length and
    // loudness are compared with a margin. The peak check also catches a decode of the right
    // length that holds silence or wrongly scaled samples.
    EXPECT_NEAR(double(d.samples.size()) / d.rate, 2.0, 0.1) << c.name;
    float loudest = 0;
    for (float s : d.samples) loudest = std::max(loudest, std::fabs(s));
    EXPECT_NEAR(loudest, 0.4f, 0.08f) << c.name;
  }
}

TEST_F(AudioDecode, OggOpusVoiceNotesDecodeAt48kHz) {
  // The upper-case extension is part of the test. One second makes 50 packets of 960 samples, and
  // all 48000 are expected back, with nothing trimmed at either end.
  write_ogg_opus(dir / "voice.OGG", 1.0);
  auto result = audio_import::decode_to_mono_f32(at("voice.OGG"));
  ASSERT_TRUE(std::holds_alternative<Decoded>(result)) << sentence_of(result);
  EXPECT_EQ(std::get<Decoded>(result).rate, 48000u);
  EXPECT_EQ(std::get<Decoded>(result).samples.size(), 48000u);

  // Zero seconds leaves the two header packets and no audio, so the file is well formed and still
  // decodes to nothing.
  write_ogg_opus(dir / "empty.opus", 0);
  EXPECT_EQ(sentence_of(audio_import::decode_to_mono_f32(at("empty.opus"))),
            at("empty.opus") + " decoded to no audio at all, so it is probably not a real Opus voice note");
}

TEST_F(AudioDecode, FilesThatCannotBeReadGiveTheirSentences) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // decoder opens the file.
  std::ofstream(dir / "notes.mp3") << "this is a shopping list, not a song";
  EXPECT_EQ(sentence_of(audio_import::decode_to_mono_f32(at("notes.mp3"))),
            at("notes.mp3") + " doesn't look like a supported audio file.");
  // The same container holds AAC in the test of encoded formats and decodes there, so it is the
  // codec inside that is refused here, and the sentence names it.
  ASSERT_TRUE(write_with_encoder(dir / "lossless.m4a", "ipod", "alac", 1.0));
  EXPECT_EQ(sentence_of(audio_import::decode_to_mono_f32(at("lossless.m4a"))),
            at("lossless.m4a") + " uses an audio format we don't support: alac");
  EXPECT_EQ(sentence_of(audio_import::decode_to_mono_f32(at("gone.wav"))),
            "Couldn't open " + at("gone.wav") + ", because that file or folder could not be found.");
  // Over two hours of audio stops the decode (8-bit, 1 kHz, so the file stays small).
  write_wav(at("long.wav"), 1000, {0.1f}, 7201.0, 8);
  // 7201 s is one second past the limit of 7200 s. At one byte per sample that takes about 7.2 MB.
  EXPECT_EQ(sentence_of(audio_import::decode_to_mono_f32(at("long.wav"))),
            at("long.wav") + " is longer than 2 hours, the most one import can take. Split it into shorter files "
                             "and import them one at a time.");
}

// The worker, with a scripted model standing in for the loaded whisper model.
class ScriptedLocalEngine : public speech_engines::Engines {
 public:
  // A set load_error wins over the model. Otherwise the caller shares the very model the test
  // holds, not a copy.
  std::variant<speech_engines::SpeechContext, std::string> load_whisper_context(window_shell::WindowShell&) override {
    if (load_error) return *load_error;
    return model;
  }
  // Gives no transcript. The texts these tests expect come from the passes scripted in `model`.
  std::optional<speech_engines::FinalTranscript> transcribe_final(
      window_shell::WindowShell&, const speech_engines::SpeechContext&, const std::vector<float>&,
      const std::vector<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&,
      const std::optional<std::string>&) override {
    return std::nullopt;
  }
  std::shared_ptr<test_support::ScriptedModel> model = std::make_shared<test_support::ScriptedModel>();
  std::optional<std::string> load_error;
};

class ImportWorker : public test_support::DictationFixture {
 protected:
  void SetUp() override {
    // The fixture and the dictation state share this one engine object, so a test can change its
    // error or model later and the worker sees the change.
    dictation->engines = engines;
    dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
    DictationFixture::SetUp();
    write_wav(at("memo.wav"), 16000, {0.3f}, 1.0);
  }
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // The import events sent since the event with index `from`.
  std::vector<std::pair<std::string, vx::json>> import_events(std::size_t from = 0) const {
    std::vector<std::pair<std::string, vx::json>> out;
    // Works on one copy of the event list. A caller notes the list's size before a run and passes
    // it as `from`, which leaves out the events of earlier runs.
    const auto all = shell.events();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].name.rfind("import-", 0) == 0) out.emplace_back(all[i].name, all[i].payload);
    return out;
  }
  std::vector<std::string> imported_rows() {
    auto db = history_db::open_history_db();
    sqlite3_stmt* s = nullptr;
    // The three columns are joined into one string per row, and in SQLite a NULL in one of them
    // would make the whole string NULL. No order is asked for, so a test with several rows could
    // not rely on their sequence.
    sqlite3_prepare_v2(db.get(), "SELECT formattedText || '|' || engine || '|' || importedFrom FROM History", -1, &s,
                       nullptr);
    std::vector<std::string> out;
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    // The statement must be finalized while its connection is open; `db` closes only when the
    // function returns.
    sqlite3_finalize(s);
    return out;
  }
  std::shared_ptr<ScriptedLocalEngine> engines = std::make_shared<ScriptedLocalEngine>();
};

TEST_F(ImportWorker, Outcomes) {
  struct Case {
    const char* name;
    std::optional<std::string> load_error;
    speech_model::PassResult pass;
    std::string file;
    std::pair<std::string, vx::json> last;
  };
  // In the first case the filler word and the blank-audio marker go and the first letter is
  // raised. In the second the marker is all there is, so nothing remains and the file counts as
  // silent.
  const std::vector<Case> cases = {
      {"speech", std::nullopt, test_support::segments({{" um so we ship friday [BLANK_AUDIO]", 90}}), "memo.wav",
       {"import-done", {{"filename", "memo.wav"}, {"text", "So we ship friday"}, {"saved", true}}}},
      {"silence", std::nullopt, test_support::segments({{" [BLANK_AUDIO]", 90}}), "memo.wav",
       {"import-error", "No speech detected in this file."}},
      {"no model", whisper_engine::kNoModel, test_support::segments({}), "memo.wav",
       {"import-error", std::string("Transcription failed: ") + whisper_engine::kNoModel}},
      {"decoder failed", std::nullopt, speech_model::Error{"the decoder broke"}, "memo.wav",
       {"import-error", "Transcription failed: the decoder broke"}},
      {"missing file", std::nullopt, test_support::segments({}), "gone.m4a",
       {"import-error", "Couldn't open " + (dir / "gone.m4a").string() + ", because that file or folder could not be found."}},
  };
  for (const auto& c : cases) {
    const std::size_t from = shell.events().size();
    engines->load_error = c.load_error;
    // Each case gets a new model with a single scripted pass, so no answer is left over from the
    // case before.
    engines->model = std::make_shared<test_support::ScriptedModel>(std::vector<speech_model::PassResult>{c.pass});
    // run_import does its work on the calling thread, so the events can be read straight after it
    // without waiting.
    audio_import::run_import(shell, at(c.file));
    auto seen = import_events(from);
    // Exactly two events per run: the start, which is sent even for a file that does not exist,
    // and one outcome. The start names the file without its folder.
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(seen[0], (std::pair<std::string, vx::json>{"import-start", c.file})) << c.name;
    EXPECT_EQ(seen[1], c.last) << c.name;
  }
  // Read after all the cases, so it also proves that the four failing ones left no row behind.
  EXPECT_EQ(imported_rows(), std::vector<std::string>{"So we ship friday|whisper|memo.wav"});
}

TEST_F(ImportWorker, ARowThatCannotBeWrittenIsSaidInTheDoneEvent) {
  engines->model = std::make_shared<test_support::ScriptedModel>(
      std::vector<speech_model::PassResult>{test_support::segments({{" hello", 50}})});
  // The transcript exists by the time the save fails, so the run still ends in import-done, with
  // `saved` false and the reason beside it, and not in import-error.
  dictation_services::services().open_history_db = []() -> data_lock::Connection { throw vx::Failure("The history is locked."); };
  audio_import::run_import(shell, at("memo.wav"));
  auto seen = import_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, "import-done");
  EXPECT_EQ(seen[1].second["saved"], false);
  EXPECT_FALSE(seen[1].second["saveError"].get<std::string>().empty());
}

TEST_F(ImportWorker, TheCommandRefusesWithoutTheAgreementAndWhenNoThreadStarts) {
  dictation_services::services().blocked_by_agreement = [](window_shell::WindowShell&) { return true; };
  EXPECT_EQ(audio_import::import_audio_file(shell, at("memo.wav")), "Please accept the License Agreement first.");
  // The agreement no longer blocks, so the next refusal can come only from starting the thread.
  dictation_services::services().blocked_by_agreement = [](window_shell::WindowShell&) { return false; };
  dictation->spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads left");
  };
  auto refused = audio_import::import_audio_file(shell, at("memo.wav"));
  ASSERT_TRUE(refused);
  // Only the beginning is compared, because std::system_error adds the error code's own text,
  // which differs between platforms.
  EXPECT_EQ(refused->rfind("The import could not start: no threads left", 0), 0u) << *refused;
  // The worker never ran, so it could not lower the count itself. A count left above 0 would look
  // like an import still at work.
  EXPECT_EQ(dictation->running_workers->load(), 0);
}

}  // namespace
