// A pasted text reaches the program in front whatever holds the clipboard. A Korean line, with more distinct
// syllables than the keyboard has spare keys so that it goes by the paste, is dictated through the real delivery
// road into a GTK text view and into xterm (Debian's; a terminal sends Control+V on as a control character), each
// alone and beside a clipboard history of the test's own that reads and takes over every copy. Every dictation
// ends with the line exactly in the field (a terminal's input line, where a stray ^V would show) and "inserted",
// and with the person's clipboard and primary selection as they were.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.hpp"
#include "dictation/delivery.hpp"
#include "dictation/text_insertion.hpp"
#include "dictation/x_desktop_fixture.hpp"
#include "support/field_window.hpp"
#include "support/terminal_field.hpp"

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

TEST_F(PastedText, TheKoreanLineReachesEachProgramBesideAClipboardHistoryOrNone) {
  ASSERT_FALSE(key_events::keyboard()->promises(kKorean)) << "the line must need the paste";
  for (const auto& program : kPrograms) {
    for (const bool history : {false, true}) {
      SCOPED_TRACE(std::string(program.name) + (history ? ", beside a clipboard history" : ", no clipboard history"));
      FieldWindow field(x->display(), program.argv);
      ASSERT_TRUE(field.wait_for("ready")) << field.lines();
      std::optional<FieldWindow> takes_every_copy;
      if (history) {
        takes_every_copy.emplace(x->display(), std::vector<std::string>{VX_CLIPBOARD_MANAGER});
        ASSERT_TRUE(takes_every_copy->wait_for("ready")) << takes_every_copy->lines();
      }
      test_support::OtherOwner person(kPersonsClipboard);
      test_support::OtherOwner selection(kPersonsSelection, "PRIMARY");
      if (history) {
        ASSERT_TRUE(takes_every_copy->wait_for("took the person's own words"));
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

}  // namespace
