// A pasted text reaches the program in front whatever holds the clipboard. A Korean line, with more distinct
// syllables than the keyboard has spare keys so that it goes by the paste, is dictated through the real delivery
// road into a GTK text view and into terminals of every family (Debian's xterm, rxvt-unicode, kitty, alacritty and
// lxterminal; a terminal sends Control+V on as a control character), each alone and beside a clipboard history of
// the test's own that reads and takes over every copy, at once or two seconds after it read (as on a busy machine,
// when the take-over of the person's contents put back after one paste comes while the next one begins). Every
// dictation
// ends with the line exactly in the field (a terminal's input line, where a stray ^V would show) and "inserted",
// and with the person's clipboard and primary selection as they were. A pasted dictation of the real executable is
// in History also when the stop signal comes right after the text landed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.hpp"
#include "dictation/delivery.hpp"
#include "dictation/text_insertion.hpp"
#include "dictation/x_desktop_fixture.hpp"
#include "support/bridge_process.hpp"
#include "support/field_window.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_field.hpp"
#include "support/xvfb.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include "support/x_clipboard_owner.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FieldWindow;

// 25 distinct syllables, none on the key map.
const std::string kKorean = "안녕하세요, 내일 아침 아홉 시에 역 앞에서 친구의 친구를 만나기로 했어요.";

struct Program {
  const char* name;
  std::vector<std::string> argv;
};

const std::vector<Program> kPrograms = {
    {"GTK text view", {VX_TEXT_FIELD_WINDOW, "view"}},
    {"xterm", test_support::xterm_field_argv()},
    // The other families of terminal, each with its own paste key: rxvt's, two drawn by the graphics card (the
    // second reads the clipboard through an X connection of its own, beside the one of its window), and one built
    // on the VTE widget.
    {"rxvt-unicode", test_support::terminal_field_argv("/usr/bin/urxvt -e")},
    {"kitty", test_support::terminal_field_argv("/usr/bin/kitty")},
    {"alacritty", test_support::alacritty_field_argv()},
    {"lxterminal", test_support::terminal_field_argv("/usr/bin/lxterminal --no-remote -e")},
};

struct History {
  const char* name;
  std::vector<std::string> argv;  // none: no clipboard history runs
};

const std::vector<History> kHistories = {
    {"no clipboard history", {}},
    {"beside a clipboard history", {VX_CLIPBOARD_MANAGER}},
    {"beside a clipboard history that takes over two seconds after it read", {VX_CLIPBOARD_MANAGER, "2000"}},
};

using Copied = std::vector<std::pair<std::string, std::string>>;
const Copied kPersonsClipboard = {
    {"UTF8_STRING", "the person's own words"}, {"image/png", std::string("\x89PNG\0\x01\xff", 7)}};
const Copied kPersonsSelection = {{"UTF8_STRING", "words the person selected"}};

constexpr int kRounds = 3;
// Only a bound that keeps a broken run from hanging: nothing here measures how fast the text comes.
constexpr auto kArrival = 60s;

class PastedText : public test_support::XDesktopFixture {
 protected:
  // One finished dictation of the Korean line into the field in front, nothing typed live.
  void dictate(FieldWindow& field) {
    field.command("clear");
    ASSERT_EQ(field.wait_for_text([](const std::string& text) { return text.empty(); }, kArrival), "");
    const int answered = count_of("inserted") + count_of("insert-error");
    delivery::Delivery d;
    d.final_text = d.raw_text = kKorean;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    EXPECT_EQ(delivery::deliver_and_save(shell, d).kind, history_row::SaveOutcome::Kind::Saved);
    EXPECT_EQ(last_history_text(), kKorean);
    ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                         kArrival));
    const bool inserted = event_names().back() == "inserted";
    EXPECT_TRUE(inserted) << last_payload("insert-error").value_or("").dump();
    // A text said to be in place is awaited; after an error, whatever the field got has come by then.
    const std::size_t length = utf8::length(kKorean);
    EXPECT_EQ(field.wait_for_text([&](const std::string& text) { return utf8::length(text) >= length; },
                                  inserted ? kArrival : 2s),
              kKorean);
  }
};

// Types into another program.
TEST_F(PastedText, TheKoreanLineReachesEachProgramBesideAClipboardHistoryOrNone) {
  ASSERT_FALSE(key_events::keyboard()->promises(kKorean)) << "the line must need the paste";
  for (const auto& program : kPrograms) {
    for (const auto& history : kHistories) {
      SCOPED_TRACE(std::string(program.name) + ", " + history.name);
      FieldWindow field(x->display(), program.argv);
      ASSERT_TRUE(field.wait_for("ready")) << field.lines();
      std::optional<FieldWindow> takes_every_copy;
      if (!history.argv.empty()) {
        takes_every_copy.emplace(x->display(), history.argv);
        ASSERT_TRUE(takes_every_copy->wait_for("ready")) << takes_every_copy->lines();
      }
      test_support::OtherOwner person(kPersonsClipboard);
      test_support::OtherOwner selection(kPersonsSelection, "PRIMARY");
      // The history's take of the person's copy is over before the first dictation (its line alone may be the one
      // of the contents it found when it started).
      if (takes_every_copy) {
        ASSERT_TRUE(takes_every_copy->wait_for("took the person's own words"));
        ASSERT_TRUE(test_support::eventually([&] { return test_support::selection_owner() != person.window(); },
                                             kArrival));
      }
      for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        dictate(field);
        for (const auto& [type, data] : kPersonsClipboard)
          EXPECT_TRUE(test_support::request_clipboard(type.c_str()) == data) << type;
        EXPECT_EQ(test_support::request_clipboard("UTF8_STRING", "PRIMARY"), kPersonsSelection[0].second);
      }
    }
  }
}

// The person copies something new the moment the paste took the clipboard: their copy wins. It stays on the
// clipboard, and the answer never says the dictated text is there when it is not.
// Types into another program.
TEST_F(PastedText, ACopyMadeDuringThePasteStays) {
  const Copied kMeanwhile = {{"UTF8_STRING", "words copied meanwhile"}};
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.name);
    FieldWindow field(x->display(), program.argv);
    ASSERT_TRUE(field.wait_for("ready")) << field.lines();
    field.command("clear");
    ASSERT_EQ(field.wait_for_text([](const std::string& text) { return text.empty(); }, kArrival), "");
    test_support::OtherOwner person(kPersonsClipboard);
    std::unique_ptr<test_support::OtherOwner> copied_meanwhile;
    std::atomic<bool> stop{false};
    std::thread person_copies([&] {
      while (!stop) {
        const ::Window owner = test_support::selection_owner();
        if (owner != None && owner != person.window()) {
          copied_meanwhile = std::make_unique<test_support::OtherOwner>(kMeanwhile);
          return;
        }
        std::this_thread::sleep_for(2ms);
      }
    });
    const std::size_t answered = shell.events().size();
    delivery::Delivery d;
    d.final_text = d.raw_text = kKorean;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    EXPECT_EQ(delivery::deliver_and_save(shell, d).kind, history_row::SaveOutcome::Kind::Saved);
    std::optional<std::pair<std::string, std::string>> answer;
    test_support::eventually(
        [&] {
          const auto events = shell.events();
          for (std::size_t k = answered; k < events.size() && !answer; ++k) {
            if (events[k].name == "inserted") answer = {"inserted", ""};
            if (events[k].name == "insert-error") answer = {"insert-error", events[k].payload.get<std::string>()};
          }
          return answer.has_value();
        },
        kArrival);
    stop = true;
    person_copies.join();
    ASSERT_TRUE(answer) << "neither \"inserted\" nor \"insert-error\" was sent";
    ASSERT_TRUE(copied_meanwhile) << "the paste never took the clipboard";
    if (answer->first == "inserted") {
      EXPECT_EQ(field.wait_for_text([&](const std::string& text) { return utf8::length(text) >= utf8::length(kKorean); },
                                    kArrival),
                kKorean);
    }
    if (answer->second == text_insertion::kNotTakenSentence)
      EXPECT_EQ(test_support::request_clipboard("UTF8_STRING"), kKorean) << "the answer says the text is there";
    EXPECT_EQ(test_support::request_clipboard("UTF8_STRING"), kMeanwhile[0].second) << answer->second;
  }
}

// The formatted texts of History, oldest first (none when the store cannot be read).
std::vector<std::string> history_texts(const std::filesystem::path& db_path) {
  std::vector<std::string> texts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT formattedText FROM History ORDER BY rowid", -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return texts;
}

// Half a second of a tone as a 16-bit mono WAV at 16 kHz: the test microphone's clip (a silent one is skipped).
void write_tone(const std::filesystem::path& path) {
  const std::uint32_t samples = 8000;
  auto le = [](std::ofstream& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(char(v >> (8 * i)));
  };
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  le(out, 36 + samples * 2, 4);
  out << "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, 1, 2);
  le(out, 16000, 4);
  le(out, 32000, 4);
  le(out, 2, 2);
  le(out, 16, 2);
  out << "data";
  le(out, samples * 2, 4);
  for (std::uint32_t k = 0; k < samples; ++k) le(out, std::uint16_t(std::int16_t(12000 * std::sin(k * 0.05))), 2);
}

// The real executable (a bridge shell with the test microphone and transcript) pastes the Korean line into a GTK
// view on a private X server; a stop signal 0 to 0.3 s after the line landed in the field ends it. The field holds
// the line and History holds it too, read once the process ended and counted again by the next start. The paste
// puts the person's clipboard back after the field took the text, on the main thread that the stop holds.
// Interrupts running work.
TEST(PastedTextAtAStop, APastedDictationIsInHistoryWhateverStopComesAfterItLanded) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir;
  const auto wav = dir / "desk-clip.wav";
  write_tone(wav);
  std::filesystem::create_directories(dir / "data");
  std::ofstream(dir / "data" / "agreement.json") << R"({"version":"1.0","acceptedAt":1})";
  const auto db_path = dir / "data" / "voxmere-history.sqlite";
  FieldWindow field(x.display(), {VX_TEXT_FIELD_WINDOW, "view"});
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("VOXMERE_TEST_MICROPHONE", wav.c_str(), 1);
  setenv("VOXMERE_TEST_TRANSCRIPT", kKorean.c_str(), 1);
  std::size_t saved = 0;
  for (const int delay_ms : {0, 100, 200, 300}) {
    int kept = 0;
    for (int run = 1; run <= 10; ++run) {
      SCOPED_TRACE("the stop " + std::to_string(delay_ms) + " ms after the text landed, run " + std::to_string(run));
      ASSERT_TRUE(field.clear(kArrival));
      test_support::BridgeProcess bridge(dir / "data");
      ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);
      std::this_thread::sleep_for(700ms);  // the whole clip has played
      ASSERT_EQ(bridge.invoke("toggle_dictation_click").status, 200);
      ASSERT_EQ(field.wait_for_text([](const std::string& text) { return text == kKorean; }, kArrival), kKorean)
          << "the dictation never reached the field";
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      EXPECT_EQ(bridge.signal_and_wait(SIGTERM, 20s), std::optional<int>(0));
      const auto texts = history_texts(db_path);
      if (texts.size() == saved + 1 && texts.back() == kKorean) ++kept;
      saved = texts.size();
    }
    EXPECT_EQ(kept, 10) << "of the dictations that reached the field, with the stop " << delay_ms
                        << " ms after, these were in History";
  }
  test_support::BridgeProcess again(dir / "data");
  EXPECT_EQ(again.invoke("get_history_count", R"({"search":"","origin":"all","tzOffsetMinutes":0})").body,
            std::to_string(saved));
  EXPECT_EQ(again.terminate(), 0);
  unsetenv("VOXMERE_TEST_MICROPHONE");
  unsetenv("VOXMERE_TEST_TRANSCRIPT");
  unsetenv("DISPLAY");
}

}  // namespace
