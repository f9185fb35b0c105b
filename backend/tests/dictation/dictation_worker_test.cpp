// The dictation worker from the start to its History row: the gates, the ways a dictation ends early, cancel,
// the hold on the assistant lane, overlapping dictations and when the plan types live, with scripted microphones
// and a scripted final pass over the real history database in a temporary folder.
#include "dictation/dictation_worker.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <system_error>

#include "common/failure.hpp"
#include "dictation/delivery_fixture.hpp"
#include "dictation/dictation_fixture.hpp"
#include "dictation/history_row.hpp"
#include "dictation/microphone.hpp"
#include "dictation/paste_only_apps.hpp"
#include "dictation/trigger_keys.hpp"
#include "library/history_db.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "support/log_watch.hpp"
#include "support/speech_models.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below so that the
// child gets the environment of the test.
extern char** environ;

namespace {

using std::chrono::milliseconds;
using test_support::eventually;

// The final pass answers a scripted text (or throws), as a loaded model would.
class ScriptedEngines : public speech_engines::Engines {
 public:
  std::variant<speech_engines::SpeechContext, std::string> load_whisper_context(window_shell::WindowShell&) override {
    // Read at the time of the call, so a test may put in another model until the dictation starts.
    return model;
  }
  std::optional<speech_engines::FinalTranscript> transcribe_final(
      window_shell::WindowShell& shell, const speech_engines::SpeechContext&, const std::vector<float>& samples16,
      const std::vector<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&,
      const std::optional<std::string>&) override {
    // Noted before the scripted throw, so the count is also there when the pass fails. It is
    // atomic because the pass runs on a worker thread while the test reads it.
    heard_samples = samples16.size();
    if (throws) throw std::runtime_error("the engine broke");
    shell.emit("transcript", text);
    // The 7 is the time of the pass in milliseconds and comes back as sttMs in the row.
    return speech_engines::FinalTranscript{text, "whisper", 7};
  }
  std::string text = "hello there";
  bool throws = false;
  // The model of the live window (the final pass above does not use it).
  std::shared_ptr<test_support::ScriptedModel> model = std::make_shared<test_support::ScriptedModel>();
  std::atomic<std::size_t> heard_samples{0};
};

// One History row as read back by Worker::rows. The two null flags hold the result of IS NULL in
// the query, not the column's own value.
struct Row {
  std::string asr, formatted, engine, polish_provider;
  std::int64_t words = 0, has_audio = 0, stt_ms = 0;
  double duration = 0;
  bool app_null = false, imported_null = false;
  vx::Bytes audio;
};

// Runs whole dictations on real worker threads. The engines and the hold on the assistant lane are
// the test's own, while the rows go through the real database code. A dictation runs from a click
// through the scripted microphone and ScriptedEngines to its row, which rows() then reads back.
class Worker : public test_support::DictationFixture {
 protected:
  void SetUp() override {
    // The lock state is shared by the whole process, so it is reset to its default before each
    // test.
    data_lock::set_state({});
    dictation->engines = engines;
    dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
    dictation_services::services().hold_assistant_lane = [this] {
      ++holds;
      // The pointer is null, but shared_ptr still runs its deleter when the last copy goes. So
      // holds is the number of holds in force, and 0 after a dictation means that its hold was
      // given back.
      return std::shared_ptr<void>(nullptr, [this](void*) { --holds; });
    };
    // Comes last because the base installs the dictation and starts the shell, and by then the
    // engines and services have to be in place.
    DictationFixture::SetUp();
  }

  // A click starts a dictation; the test stops it once the microphone has delivered `ms` of audio.
  void dictate_for(milliseconds ms) {
    shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
    // This is real time, not the fixture's ManualClock, so the number of samples varies from run
    // to run. Tests compare it with another count or a lower bound.
    std::this_thread::sleep_for(ms);
    shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
    // The ASSERT inside this helper ends only the helper: after a timeout the test is marked as
    // failed but goes on.
    wait_for_workers();
  }

  // Opens a connection of its own for each call and returns the rows in the order they were saved.
  std::vector<Row> rows() {
    std::vector<Row> out;
    auto db = history_db::open_history_db();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.get(),
                       "SELECT asrText, formattedText, numWords, duration, hasAudio, sttMs, engine, polishProvider, "
                       "app IS NULL, importedFrom IS NULL, audio FROM History ORDER BY id",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Row r;
      // Only for columns that hold text: SQLite answers NULL with a null pointer, from which no
      // std::string can be built.
      auto text = [&](int c) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))); };
      r.asr = text(0);
      r.formatted = text(1);
      r.words = sqlite3_column_int64(s, 2);
      r.duration = sqlite3_column_double(s, 3);
      r.has_audio = sqlite3_column_int64(s, 4);
      r.stt_ms = sqlite3_column_int64(s, 5);
      r.engine = text(6);
      r.polish_provider = text(7);
      r.app_null = sqlite3_column_int(s, 8);
      r.imported_null = sqlite3_column_int(s, 9);
      auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 10));
      // SQLite's memory is valid only until the next step, so the bytes are copied. A row without
      // audio gives a null pointer and length 0, hence an empty vector.
      r.audio.assign(blob, blob + sqlite3_column_bytes(s, 10));
      out.push_back(std::move(r));
    }
    sqlite3_finalize(s);
    return out;
  }

  std::shared_ptr<ScriptedEngines> engines = std::make_shared<ScriptedEngines>();
  // Atomic because a hold may be released on a worker thread. The deleter uses this fixture, and
  // the base TearDown waits for the workers before the fixture goes.
  std::atomic<int> holds{0};
};

TEST_F(Worker, AClickedDictationBecomesOneRowWithItsRecording) {
  add_microphone(0.25f, 30, 48000);
  dictate_for(milliseconds(300));
  auto saved = rows();
  ASSERT_EQ(saved.size(), 1u);
  const Row& row = saved[0];
  EXPECT_EQ(row.asr, "hello there");
  EXPECT_EQ(row.formatted, "Hello there");
  EXPECT_EQ(row.words, 2);
  EXPECT_EQ(row.engine, "whisper");
  EXPECT_EQ(row.polish_provider, "off");
  EXPECT_EQ(row.stt_ms, 7);
  EXPECT_TRUE(row.app_null);
  EXPECT_TRUE(row.imported_null);
  EXPECT_EQ(row.has_audio, 1);
  // The recording is kept at 16 kHz: the 48 kHz capture resampled, every sample 0.25.
  std::size_t samples = (row.audio.size() - 44) / 2;
  // The WAV header takes 44 bytes and each sample two. The count must equal what the final pass
  // heard, so the recording and the transcript come from the same audio.
  EXPECT_EQ(samples, engines->heard_samples.load());
  // 1600 samples are 0.1 s at 16 kHz, a wide margin under the 300 ms of dictation.
  EXPECT_GT(samples, 1600u);
  // The duration follows from the resampled audio, not from the 48 kHz capture: 4800 samples would
  // give 0.3 s.
  EXPECT_DOUBLE_EQ(row.duration, double(samples) / 16000);
  // Puts the first sample together from its low and high byte. 0.25 * 32767 is 8191.75, and the
  // conversion cuts it to 8191.
  EXPECT_EQ(row.audio[44] | row.audio[45] << 8, std::int16_t(0.25f * 32767));
  EXPECT_EQ(last_payload("corrected"), vx::json("Hello there"));
  EXPECT_GT(dictation_state::LAST_DICTATION_AT.load(), 0);
  EXPECT_EQ(holds.load(), 0);
}

TEST_F(Worker, TooQuietOrNothingHeardEndsWithItsSentenceAndNoRow) {
  struct Case {
    float level;
    std::string transcript;
    std::optional<std::string> sentence;  // none: the dictation goes on to its row
    // Whether the dictation got as far as the final pass. The too quiet one ends before it, so
    // "transcribing" is not sent.
    bool transcribing;
  };
  // The first two cases sit on both sides of the limit: 0.019 is too quiet and 0.02 is just
  // enough. A transcript that is nothing but a bracketed sound ends with a sentence quoting it
  // with its spaces, while "(laughs) and then some" has words outside the brackets and goes on.
  const std::vector<Case> cases = {
      {0.019f, "words", dictation_worker::kTooQuiet, false},
      {0.02f, "words", std::nullopt, true},
      {0.5f, "  (wind blowing) ", "Didn't catch any speech (heard background sound: \"  (wind blowing) \"). Try again.",
       true},
      {0.5f, "[BLANK_AUDIO]", "Didn't catch any speech (heard background sound: \"[BLANK_AUDIO]\"). Try again.", true},
      {0.5f, "(laughs) and then some", std::nullopt, true},
      {0.5f, " \n ", dictation_worker::kNothingHeard, true},
  };
  int expected_rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript + " at " + std::to_string(c.level));
    // Without this the microphone of the case before would stay at index 0, the one add_microphone
    // makes the default.
    shell.microphones().clear_devices();
    add_microphone(c.level, 30);
    engines->text = c.transcript;
    // The shell keeps the events of all cases, so only those from this position on belong to the
    // current one.
    std::size_t before = shell.events().size();
    dictate_for(milliseconds(150));
    std::vector<std::string> names;
    for (std::size_t i = before; i < shell.events().size(); ++i) names.push_back(shell.events()[i].name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "transcribing"), c.transcribing ? 1 : 0);
    if (c.sentence) {
      EXPECT_EQ(last_payload("transcript-error"), vx::json(*c.sentence));
      EXPECT_EQ(std::count(names.begin(), names.end(), "correcting"), 0);
    } else {
      ++expected_rows;
    }
    // The rows add up over the cases. Two cases have no sentence, so the table ends with 2 rows.
    EXPECT_EQ(int(rows().size()), expected_rows);
    EXPECT_EQ(holds.load(), 0);
  }
}

TEST_F(Worker, AMicrophoneThatCannotOpenEndsTheDictationWithItsSentence) {
  struct Case {
    std::function<void(audio_capture::ScriptedDevice&)> arrange;
    std::string sentence;
  };
  // The cases fail at different steps: reading the configuration, accepting the sample format,
  // building the stream and starting it. Each sentence differs, so an event left from an earlier
  // case cannot satisfy the check.
  const std::vector<Case> cases = {
      {[](auto& d) { d.config.format = audio_capture::SampleFormat::I32; }, "Unsupported audio format: I32"},
      {[](auto& d) { d.config.format = audio_capture::SampleFormat::U8; }, "Unsupported audio format: U8"},
      {[](auto& d) { d.config_error = "no such configuration"; }, "Mic config error: no such configuration"},
      {[](auto& d) { d.build_error = "device busy"; }, "Failed to open mic: device busy"},
      {[](auto& d) { d.play_error = "cannot start"; }, "Failed to start mic: cannot start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    shell.microphones().clear_devices();
    audio_capture::ScriptedDevice device;
    device.name = "USB mic";
    device.config = {2, 44100, audio_capture::SampleFormat::F32};
    c.arrange(device);
    shell.microphones().add_device(device);
    shell.microphones().set_default(0);
    shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
    wait_for_workers();
    EXPECT_FALSE(recording());
    EXPECT_EQ(last_payload("recording-error"), vx::json(c.sentence));
    // Without a configuration no rate is known. In the other cases 44100 must already be stored
    // although the start failed later, so the rate is noted before the format is judged and the
    // stream is built.
    if (!device.config_error) {
      EXPECT_EQ(dictation->state->take()->sample_rate.get(), 44100u);
    }
    EXPECT_EQ(holds.load(), 0);
  }
  shell.microphones().clear_devices();
  // Read before the start, because the failed starts above have already moved the counter.
  std::uint64_t generation = dictation->state->generation->load();
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  wait_for_workers();
  EXPECT_EQ(last_payload("recording-error"), vx::json("No microphone found"));
  EXPECT_EQ(dictation->state->generation->load(), generation + 1) << "a failed start still takes its generation";
  EXPECT_TRUE(rows().empty());
}

TEST_F(Worker, ARefusedStartMovesTheLastDictationTimeButTakesNoGenerationOrHold) {
  dictation_services::services().blocked_by_agreement = [](window_shell::WindowShell&) { return true; };
  // The time is shared by the whole process and may hold a value from an earlier test; from 0 a
  // change can be seen.
  dictation_state::LAST_DICTATION_AT.store(0);
  dictation_worker::start_recording(shell);
  EXPECT_GT(dictation_state::LAST_DICTATION_AT.load(), 0);
  EXPECT_EQ(last_payload("recording"), vx::json(false));

  dictation_services::services().blocked_by_agreement = [](window_shell::WindowShell&) { return false; };
  // Also shared by the process. It is raised only around this one call, because a count left above
  // 0 would refuse the dictations of later tests.
  data_lock::CONVERTING.fetch_add(1);
  dictation_worker::start_recording(shell);
  data_lock::CONVERTING.fetch_sub(1);
  EXPECT_EQ(last_payload("dictation-paused"), vx::json(data_lock::kConvertingSentence));
  // One "recording" event for each of the two refusals.
  EXPECT_EQ(count_of("recording"), 2);
  // A refused start leaves the counter alone, unlike a start that fails at the microphone.
  EXPECT_EQ(dictation->state->generation->load(), 0u);
  EXPECT_EQ(holds.load(), 0);
  EXPECT_FALSE(recording());
  EXPECT_EQ(dictation->running_workers->load(), 0);
}

TEST_F(Worker, AWorkerThatCannotStartOrThatThrowsLetsGoOfEverything) {
  add_microphone(0.5f);
  // The same type of exception std::thread throws when the system has no thread to give. The start
  // must undo what it had already taken: the recording flag and the hold.
  dictation->spawn = [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); };
  dictation_worker::start_recording(shell);
  EXPECT_FALSE(recording());
  EXPECT_EQ(holds.load(), 0);
  auto sentence = last_payload("recording-error");
  ASSERT_TRUE(sentence);
  // rfind with position 0 tests for a beginning. The rest of the sentence depends on the system's
  // error text and is left open.
  EXPECT_EQ(sentence->get<std::string>().rfind("Dictation could not start: ", 0), 0u) << *sentence;

  // Detached threads cannot be joined, so the tests wait for the running_workers counter to reach
  // 0.
  dictation->spawn = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  engines->throws = true;
  dictate_for(milliseconds(100));
  EXPECT_EQ(holds.load(), 0);
  EXPECT_TRUE(rows().empty());

  // A dictation cancelled before its worker got going ends at once and clears the finishing flag.
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  // Waits until the dictation has its hold, so that the release checked at the end is a real one.
  EXPECT_TRUE(eventually([&] { return holds.load() == 1; }));
  dictation_worker::cancel_dictation(shell);
  wait_for_workers();
  EXPECT_FALSE(dictation->state->finishing->load());
  EXPECT_EQ(holds.load(), 0);
}

// Interrupts running work.
TEST_F(Worker, ACancelDiscardsTheDictationAndACancelWhileIdleOnlySaysSo) {
  add_microphone(0.5f);
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  std::this_thread::sleep_for(milliseconds(100));
  dictation_worker::cancel_dictation(shell);
  EXPECT_FALSE(recording());
  // The mark is the number of the cancelled dictation, here the first one, so that a later
  // dictation with a higher number is not affected.
  EXPECT_EQ(dictation->state->cancelled_generation->load(), 1u);
  wait_for_workers();
  EXPECT_FALSE(dictation->state->finishing->load());
  EXPECT_EQ(count_of("dictation-cancelled"), 1);
  // The cancelled audio does not reach the final pass.
  EXPECT_EQ(count_of("transcribing"), 0);
  EXPECT_TRUE(rows().empty());

  dictation_worker::cancel_dictation(shell);
  EXPECT_EQ(count_of("dictation-cancelled"), 2);
  EXPECT_EQ(dictation->state->cancelled_generation->load(), 1u);
  // Nothing is running that could clear the flag. If an idle cancel set it, the next dictation
  // would wait for it before opening the microphone, as the next test shows.
  EXPECT_FALSE(dictation->state->finishing->load());
}

// Interrupts running work.
TEST_F(Worker, ANewDictationWaitsForTheCancelledOneAtMostFourSeconds) {
  add_microphone(0.5f);
  dictation->state->finishing->store(true);  // a cancelled worker that is still finishing
  // 99 is not the number the new dictation takes, so it is not taken for the cancelled one itself.
  dictation->state->cancelled_generation->store(99);
  testing::internal::CaptureStderr();
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  // The worker now sleeps on the ManualClock, where time stands still until the test advances it.
  clock.wait_for_sleepers(1);
  EXPECT_EQ(shell.microphones().built_streams(), 0) << "the microphone waits";
  // 3990 ms is just short of the limit of 4000, so no stream may be built yet.
  clock.advance(milliseconds(3990));
  clock.wait_for_sleepers(1);
  EXPECT_EQ(shell.microphones().built_streams(), 0);
  for (int i = 0; i < 2; ++i) {
    clock.advance(milliseconds(10));
    // A real pause, which gives the worker time to go back to sleep. ManualClock counts a sleep
    // from the moment it begins, so an advance made before that would not shorten it.
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(eventually([&] { return shell.microphones().built_streams() == 1; }));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[cancel] the canceled dictation is still finishing after 4000 ms; starting anyway"),
            std::string::npos)
      << log;
  dictation->state->finishing->store(false);
}

// Interrupts running work.
TEST_F(Worker, TwoHundredStopsEachFollowedAtOnceByAStartKeepEveryRecordingWhole) {
  // 30 ms of a recognisable level; each dictation is stopped once its stream has delivered all of it.
  add_microphone(0.375f, 0.03, 16000);
  constexpr int kDictations = 200;
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  for (int i = 1; i <= kDictations; ++i) {
    // Stopping only after the stream has delivered everything means that a short recording can
    // only come from samples lost in the handover, not from an early stop.
    ASSERT_TRUE(eventually([&] { return shell.microphones().finished_streams() >= i; })) << i;
    // Stop and start share one call on the main thread, so the new dictation begins while the
    // worker of the old one may still be busy with its audio.
    shell.on_main([&] {
      trigger_keys::toggle_dictation_click(shell);  // stop
      // The last round only stops, which makes 200 starts and 200 stops.
      if (i < kDictations) trigger_keys::toggle_dictation_click(shell);  // and start the next one at once
    });
  }
  wait_for_workers();
  auto saved = rows();
  ASSERT_EQ(saved.size(), std::size_t(kDictations));
  for (const Row& row : saved) {
    // 0.03 s at 16000 per second are 480 samples, so the file has 44 + 960 = 1004 bytes.
    ASSERT_EQ(row.audio.size(), 44u + 2 * 480) << "a recording lost samples";
    // Bytes 100 and 101 are sample (100 - 44) / 2 = 28. 0.375 * 32767 is 12287.625, cut to 12287.
    EXPECT_EQ(row.audio[100] | row.audio[101] << 8, std::int16_t(0.375f * 32767));
  }
}

// ---- the History row on its own ----

class SaveDictation : public test_support::DictationFixture {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
    DictationFixture::SetUp();
  }
  // Calls the saving step directly, without worker or microphone. It passes two samples and a rate
  // of 0, from which the last test of this fixture works out its numbers.
  history_row::SaveOutcome save(const std::string& raw, const std::string& final_text) {
    return history_row::save_dictation(shell, raw, final_text, {0.5f, 0.5f}, 0,
                                       {"whisper", "base", "off", 1, 2, std::nullopt});
  }
};

TEST_F(SaveDictation, ACrisisInsideTheLeaveOutWindowIsNotSavedAndAfterItIs) {
  dictation_services::services().is_crisis = [](const std::string& text) { return text == "crisis words"; };
  dictation_services::services().leave_out_until = [] { return dictation_state::unix_now() + 60; };
  // A marker value: as long as it reads 5, no save has moved the time of the last dictation.
  dictation_state::LAST_DICTATION_AT.store(5);
  EXPECT_EQ(save("crisis words", "Fine").kind, history_row::SaveOutcome::Kind::LeftOut);
  // The raw and the final text are both tested, and a match in either one is enough to leave the
  // row out.
  EXPECT_EQ(save("fine", "crisis words").kind, history_row::SaveOutcome::Kind::LeftOut);
  EXPECT_EQ(dictation_state::LAST_DICTATION_AT.load(), 5);
  // Leaving a row out is silent, unlike a failed save, which sends "history-not-saved".
  EXPECT_TRUE(shell.events().empty());
  // The window ended a second ago, so the same words are now saved like others.
  dictation_services::services().leave_out_until = [] { return dictation_state::unix_now() - 1; };
  auto outcome = save("crisis words", "Fine");
  EXPECT_EQ(outcome.kind, history_row::SaveOutcome::Kind::Saved);
  EXPECT_GT(outcome.row_id, 0);
  EXPECT_GT(dictation_state::LAST_DICTATION_AT.load(), 5);
}

TEST_F(SaveDictation, AnOpenerRefusalOrAFailedInsertIsToldAsHistoryNotSaved) {
  dictation_services::services().open_history_db = []() -> data_lock::Connection {
    throw vx::Failure("The key does not open this database.");
  };
  dictation_state::LAST_DICTATION_AT.store(5);
  auto refused = save("raw", "Final");
  EXPECT_EQ(refused.kind, history_row::SaveOutcome::Kind::Failed);
  // The text of a Failure is passed on word for word.
  EXPECT_EQ(refused.sentence, "The key does not open this database.");
  EXPECT_EQ(last_payload("history-not-saved"), vx::json("The key does not open this database."));

  // A database without the History table: the INSERT fails and is told too.
  dictation_services::services().open_history_db = [this] { return data_lock::open(dir / "empty.sqlite"); };
  auto failed = save("raw", "Final");
  EXPECT_EQ(failed.kind, history_row::SaveOutcome::Kind::Failed);
  // Here the fixed sentence is told, not SQLite's own message about the absent table.
  EXPECT_EQ(failed.sentence, sql::kStoreFault);
  EXPECT_EQ(last_payload("history-not-saved"), vx::json(sql::kStoreFault));
  // Neither failure counts as a dictation, so the marker is still there.
  EXPECT_EQ(dictation_state::LAST_DICTATION_AT.load(), 5);
}

TEST_F(SaveDictation, ARateOfZeroCountsAsOne) {
  ASSERT_EQ(save("raw", "one two  three\nfour").kind, history_row::SaveOutcome::Kind::Saved);
  auto db = history_db::open_history_db();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT duration, numWords, length(audio), timestamp FROM History", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  // Two samples at a rate of 0 taken as 1 last 2 / 1 = 2 seconds, with no division by zero.
  EXPECT_DOUBLE_EQ(sqlite3_column_double(s, 0), 2.0);
  // The double space and the line break each part two words without adding an empty one.
  EXPECT_EQ(sqlite3_column_int(s, 1), 4);
  // A header of 44 bytes and two samples of two bytes each.
  EXPECT_EQ(sqlite3_column_int(s, 2), 48);
  std::string stamp = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
  // 23 characters of date and time down to the millisecond, then 7 for the offset, which is always
  // written as UTC.
  EXPECT_EQ(stamp.size(), 30u) << stamp;
  EXPECT_EQ(stamp.substr(23), " +00:00");
  sqlite3_finalize(s);
}

// ---- capture ----

TEST(Capture, BuffersAfterTheStopOrFromAnOlderDictationAreDropped) {
  microphone::CaptureContext context;
  context.recording = std::make_shared<dictation_state::RecordingFlag>();
  // The counter is shared and moves on with each new dictation, while context.generation keeps the
  // number its stream began with. A buffer is kept only while both agree and the recording flag is
  // set.
  context.generation_counter = std::make_shared<std::atomic<std::uint64_t>>(3);
  context.generation = 3;
  context.take = std::make_shared<dictation_state::Take>();
  context.recording->store(true);
  microphone::on_buffer(context, {0.1f, 0.2f});
  context.recording->store(false);
  microphone::on_buffer(context, {0.3f});
  context.recording->store(true);
  // The flag alone would not do: it is set again for the new dictation while the old stream may
  // still deliver. The differing numbers, 4 against 3, drop the buffer.
  context.generation_counter->store(4);
  microphone::on_buffer(context, {0.4f});
  EXPECT_EQ(context.take->samples.get(), (std::vector<float>{0.1f, 0.2f}));
}

// Interrupts running work.
TEST_F(Worker, ALostDeviceGoesQuietAndTheDictationEndsWhenStopped) {
  add_microphone(0.5f, 30);
  testing::internal::CaptureStderr();
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  std::this_thread::sleep_for(milliseconds(150));
  shell.microphones().lose_device(0);
  // Lets a buffer that was already on its way arrive before the count is taken.
  std::this_thread::sleep_for(milliseconds(100));
  std::size_t kept = dictation->state->take()->samples.get().size();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(dictation->state->take()->samples.get().size(), kept) << "nothing arrives after the loss";
  // Losing the device does not end the dictation by itself; the user's stop does.
  EXPECT_TRUE(recording());
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  wait_for_workers();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[audio] stream error: device not available"), std::string::npos) << log;
  EXPECT_EQ(count_of("recording-error"), 0);
  // What was heard before the loss is still transcribed and saved.
  EXPECT_EQ(rows().size(), 1u);
}

// ---- delivery of the finished text ----

// A program that runs from inside the bundle folder of an application that takes text only by paste.
class PasteOnlyProgram {
 public:
  // Copies a system program into a folder laid out like an application bundle, so that a live
  // process has an executable path inside it. Starting it may fail, so a test checks pid() first.
  PasteOnlyProgram() {
    const auto bundle = folder_.path() / "Microsoft Word.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(bundle);
    const std::string program = (bundle / "Microsoft Word").string();
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::string seconds = "30";
    char* argv[] = {const_cast<char*>(program.c_str()), seconds.data(), nullptr};
    // posix_spawn does not promise a usable value in pid_ after a failure, so -1 marks that there
    // is no child.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~PasteOnlyProgram() {
    // Matters for more than tidiness: kill with -1 would signal every process the test is allowed
    // to signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaps the child. The members are destroyed after this body, so the program has ended before
    // its folder is removed.
    waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and reap the same process a second time.
  PasteOnlyProgram(const PasteOnlyProgram&) = delete;
  PasteOnlyProgram& operator=(const PasteOnlyProgram&) = delete;
  pid_t pid() const { return pid_; }

 private:
  test_support::TempDir folder_;
  pid_t pid_ = -1;
};

// A Worker whose keyboard, windows and text fields are in memory too, so a dictation can be
// followed into an editor.
class WorkerDelivery : public Worker, protected delivery_test::MemorySeams {
 protected:
  void SetUp() override {
    install();
    Worker::SetUp();
  }
  void TearDown() override {
    // The base waits for the workers first. Taking the seams away earlier would pull them from
    // under a worker that is still delivering.
    Worker::TearDown();
    uninstall();
  }
};

TEST_F(WorkerDelivery, TheFocusProbeChoosesBetweenTypingAndTheNoteCard) {
  // A focused text field: the finished text is typed into it.
  add_microphone(0.25f);
  auto editor = focus_editor("");
  dictate_for(milliseconds(200));
  shell.on_main([] {});
  EXPECT_EQ(editor->text(), "Hello there");
  EXPECT_EQ(count_of("inserted"), 1);
  EXPECT_FALSE(dictation->state->pending_note->get());

  // No window holds the focus and no normal window is in front: nothing is typed, the text waits as a note and its
  // card is shown.
  stack->set_active(std::nullopt);
  stack->set_windows(std::vector<window_stack::Window>{});
  // Sends the payload on unchanged, so the event checked below holds only the text.
  dictation_services::services().present_card = [this](window_shell::WindowShell&, const std::string& event, const std::string&, vx::json payload) {
    shell.emit(event, payload);
  };
  // Removes the keys of the first dictation, so an empty journal speaks for the second one alone.
  keyboard->clear();
  dictate_for(milliseconds(200));
  EXPECT_TRUE(keyboard->journal().empty());
  auto pending = dictation->state->pending_note->get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "Hello there");
  EXPECT_EQ(last_payload("no-target-result"), (vx::json{{"text", "Hello there"}}));
  // The dictation without a field gets its row as well.
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(WorkerDelivery, ThePlanTypesLiveOnlyWhereEverythingAllowsIt) {
  PasteOnlyProgram word;
  ASSERT_GT(word.pid(), 0);
  // The new process may not be recognisable the moment it is spawned, so the test waits until its
  // path is found.
  ASSERT_TRUE(eventually([&] { return paste_only_apps::pid_is_paste_only(word.pid()); }));
  const std::string paste_line = "[mode] the app in front takes the whole text by paste: no live typing here";
  // The first case allows live typing, and each of the others changes one condition. A refusal can
  // therefore be put down to that condition.
  struct Case {
    const char* name;
    bool setting, code_mode, model_loaded, trusted, has_target, paste_only_in_front, live_typing;
  } cases[] = {
      {"everything allows it", true, false, true, true, true, false, true},
      {"live typing is off in the settings", false, false, true, true, true, false, false},
      {"code mode", true, true, true, true, true, false, false},
      {"no speech model", true, false, false, true, true, false, false},
      {"no accessibility trust", true, false, true, false, true, false, false},
      {"nothing to type into", true, false, true, true, false, false, false},
      {"an app in front that takes text only by paste", true, false, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) {
                s.live_typing_enabled = c.setting;
                s.code_mode = c.code_mode;
              }),
              std::nullopt);
    dictation_services::services().accessibility_trusted = [&] { return c.trusted; };
    stack->set_active(c.paste_only_in_front ? word.pid() : delivery_test::kEditorPid);
    // A new watch for each case, so a line logged in an earlier one is not found again.
    test_support::LogWatch log;
    const auto plan = dictation_worker::plan_dictation(shell, true, c.model_loaded, c.has_target);
    EXPECT_EQ(plan.live_typing, c.live_typing);
    // Only the paste case may give this reason; the other refusals must not log it.
    EXPECT_EQ(log.has(paste_line), c.paste_only_in_front) << log.text();
  }
}

TEST_F(WorkerDelivery, LiveTypingTypesSettledWordsAndReleasesTheHeldBackOneAtTheStop) {
  test_support::LogWatch log;
  // Must be replaced before the click, because the dictation takes the model when it loads its
  // context.
  engines->model = std::make_shared<test_support::ScriptedModel>(
      std::vector<speech_model::PassResult>{test_support::segments({{" hello there", 100}})});
  dictation_services::services().accessibility_trusted = [] { return true; };
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.live_typing_enabled = true; }), std::nullopt);
  add_microphone(0.25f);
  auto editor = focus_editor("");
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  // Two agreeing passes type the first word; the last waits while the speaker goes on.
  ASSERT_TRUE(eventually([&] { return editor->text() == "Hello"; })) << editor->text();
  // The stop releases "there", which had no later word to settle it.
  shell.on_main([&] { trigger_keys::toggle_dictation_click(shell); });
  wait_for_workers();
  shell.on_main([] {});
  EXPECT_TRUE(log.has("[stt-live] released 1 held-back word(s) at stop in "));
  // The final pass gives the same words, so nothing is corrected and the released word stands
  // there once.
  EXPECT_EQ(editor->text(), "Hello there");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].formatted, "Hello there");
}

}  // namespace
