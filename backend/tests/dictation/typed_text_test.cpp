// What reaches the screen is what History holds: finished dictations go through the real delivery road (text
// insertion, the keys through XTest, the clipboard paste) into a GTK text view and a Tk entry of other programs
// on a private X server, at rest and beside one busy process per core. Every round, each field reads exactly the
// History text, one "inserted" is sent, and the person's clipboard is as it was. The texts hold more distinct
// characters outside the key map than there are spare key codes (a Japanese sentence, a European line), a few
// emoji, and plain ASCII. A pasted text also leaves a copied screenshot or an empty clipboard as it was, and is
// taken by the field in front even when a clipboard tool reads every copy first. With live typing on, the same
// texts go out in live chunks first: what the keys cannot promise is never typed live, and the field still ends
// on the History text.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.hpp"
#include "dictation/delivery.hpp"
#include "dictation/live_loop.hpp"
#include "dictation/x_desktop_fixture.hpp"
#include "support/cpu_load.hpp"
#include "support/field_window.hpp"

// X11 last: it defines macros that C++ headers must not see.
#include "support/x_clipboard_owner.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FieldWindow;

struct Said {
  const char* name;
  std::string text;
};

const std::vector<Said> kTexts = {
    // 31 characters, 24 of them distinct and none on the key map.
    {"Japanese", "日本語の文章を入力します。明日の朝は駅の前で友達の友達に会う。"},
    // 25 distinct characters outside the key map: accents, Danish, Polish, Greek, Cyrillic.
    {"European", "Crème brûlée, naïve façade, Straße; Ærøskøbing, Łódź żółć, Ελλάδα, Москва!"},
    {"emoji", "Great work 🎉👍, see you soon 🙂☕"},
    {"ASCII", "Meet me at 10:30 (room B-4), bring the Q3 report & coffee!"},
};

struct Field {
  const char* name;
  std::vector<std::string> argv;
};

const std::vector<Field> kFields = {
    {"GTK text view", {VX_TEXT_FIELD_WINDOW, "view"}},
    {"Tk entry", {"/usr/bin/wish", VX_SOURCE_DIR "/backend/tests/support/tk_field_window.tcl"}},
};

using Copied = std::vector<std::pair<std::string, std::string>>;

// What the person had copied before dictating: a text and an image.
const Copied kPersonsClipboard = {
    {"UTF8_STRING", "the person's own words"}, {"image/png", std::string("\x89PNG\0\x01\xff", 7)}};

// A screenshot of 3 MiB: more than one transfer of the display carries.
std::string screenshot() {
  std::string image(3 * 1024 * 1024, '\0');
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = char((k * 131 + k / 7) & 0xff);
  return image;
}

constexpr int kRounds = 3;
// Only a bound that keeps a broken run from hanging: nothing here measures how fast the text comes.
constexpr auto kArrival = 60s;

class TypedText : public test_support::XDesktopFixture {
 protected:
  // One finished dictation, nothing typed live, into the field in front; checks the field, History, the events
  // and the clipboard.
  void dictate(FieldWindow& field, const std::string& where, const Said& said, const Copied& copied = kPersonsClipboard,
               const std::function<void()>& just_before = [] {}) {
    SCOPED_TRACE(where + ", " + said.name);
    field.command("clear");
    ASSERT_EQ(field.wait_for_text([](const std::string& text) { return text.empty(); }, kArrival), "");
    // Nothing copied: the last program that copied something has gone, which leaves the clipboard without owner.
    std::optional<test_support::OtherOwner> person(copied.empty() ? Copied{{"UTF8_STRING", "gone"}} : copied);
    if (copied.empty()) person.reset();
    const int answered = count_of("inserted") + count_of("insert-error");

    just_before();
    delivery::Delivery d;
    if (live_) type_live_first(field, said.text, d);
    d.final_text = said.text;
    d.raw_text = said.text;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    EXPECT_EQ(delivery::deliver_and_save(shell, d).kind, history_row::SaveOutcome::Kind::Saved);
    const std::string history = last_history_text();
    EXPECT_EQ(history, said.text);

    ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                         kArrival));
    EXPECT_EQ(event_names().back(), "inserted") << last_payload("insert-error").value_or("").dump();
    const std::size_t length = utf8::length(history);
    const std::string shown =
        field.wait_for_text([&](const std::string& text) { return utf8::length(text) >= length; }, kArrival);
    EXPECT_EQ(shown, history);
    for (const auto& [type, data] : copied) EXPECT_TRUE(test_support::request_clipboard(type.c_str()) == data) << type;
    if (copied.empty()) EXPECT_EQ(test_support::request_clipboard("UTF8_STRING"), std::nullopt);
  }

  // Live typing on: the text goes out first in chunks of whole words up to 12 characters (a longer word in
  // pieces of 12), as the live engine hands them on; the delivery then makes the live text the final text.
  void type_live_first(FieldWindow& field, const std::string& text, delivery::Delivery& d) {
    live_loop::LiveContext live;
    std::string chunk;
    auto flush = [&] {
      if (!chunk.empty()) live_loop::type_live(shell, live, chunk);
      chunk.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
      const char32_t c = utf8::decode(text, at);
      if (c == U' ' && !chunk.empty() && utf8::length(chunk) + utf8::length(text.substr(at, text.find(' ', at) - at)) >= 12)
        flush();
      utf8::append(chunk, c);
      if (utf8::length(chunk) == 12) flush();
    }
    flush();
    const std::size_t typed = utf8::length(live.typed_text);
    field.wait_for_text([&](const std::string& shown) { return utf8::length(shown) >= typed; }, kArrival);
    target_watch::TargetWatch::note_stop(d.watch, shell);
    d.typed_text = live.typed_text;
    d.live_stopped = live.stopped;
    d.live_faults = live.faults;
  }

  void every_text_into_both_fields(int rounds) {
    for (const auto& kind : kFields) {
      FieldWindow field(x->display(), kind.argv);
      ASSERT_TRUE(field.wait_for("ready")) << kind.name << ":\n" << field.lines();
      for (int round = 1; round <= rounds; ++round)
        for (const auto& said : kTexts) dictate(field, std::string(kind.name) + ", round " + std::to_string(round), said);
    }
  }

  bool live_ = false;
};

TEST_F(TypedText, EveryTextReachesBothFieldsAsHistoryHoldsIt) { every_text_into_both_fields(kRounds); }

TEST_F(TypedText, EveryTextTypedLiveReachesBothFieldsAsHistoryHoldsIt) {
  live_ = true;
  every_text_into_both_fields(kRounds);
}

// The paste of a text the keys cannot promise leaves the clipboard as the person had it, whatever that was.
TEST_F(TypedText, ThePersonsClipboardIsAsItWasAfterAPastedText) {
  const std::vector<std::pair<const char*, Copied>> kClipboards = {
      {"a caption and a screenshot", {{"UTF8_STRING", "caption"}, {"image/png", screenshot()}}},
      {"nothing", {}},
  };
  FieldWindow field(x->display(), kFields[0].argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  for (const auto& [name, copied] : kClipboards)
    dictate(field, std::string("the clipboard holding ") + name, kTexts[0], copied);
}

// A clipboard tool that reads every copy at once is not the field: the person's clipboard goes back only once the
// field in front has read the pasted text, here a field that reads its keys a second late (a busy program).
TEST_F(TypedText, AClipboardToolReadingEveryCopyLeavesThePasteToTheField) {
  FieldWindow field(x->display(), kFields[0].argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  test_support::ClipboardReader tool;
  std::thread waking;
  dictate(field, "a clipboard tool beside a late field", kTexts[0], kPersonsClipboard, [&] {
    kill(field.pid(), SIGSTOP);
    waking = std::thread([pid = field.pid()] {
      std::this_thread::sleep_for(1200ms);
      kill(pid, SIGCONT);
    });
  });
  if (waking.joinable()) waking.join();
  EXPECT_GE(tool.reads(), 1);
}

// The person's clipboard is never lost: when the program that owns it does not answer (it hangs, or was stopped),
// its contents cannot be saved, so the clipboard is not taken; the text the keys cannot promise is not typed
// either, and one "insert-error" says so. Once the program answers again, its clipboard is as it was.
TEST_F(TypedText, AClipboardOwnerThatDoesNotAnswerKeepsItsClipboard) {
  FieldWindow field(x->display(), kFields[0].argv);
  ASSERT_TRUE(field.wait_for("ready")) << field.lines();
  test_support::OtherOwner person(kPersonsClipboard);
  person.hang(true);
  const int answered = count_of("inserted") + count_of("insert-error");
  delivery::Delivery d;
  d.final_text = d.raw_text = kTexts[0].text;
  d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
  delivery::deliver_and_save(shell, d);
  ASSERT_TRUE(test_support::eventually([&] { return count_of("inserted") + count_of("insert-error") > answered; },
                                       kArrival));
  EXPECT_EQ(event_names().back(), "insert-error");
  EXPECT_EQ(field.wait_for_text([](const std::string& text) { return !text.empty(); }, 2s), "");
  person.hang(false);
  for (const auto& [type, data] : kPersonsClipboard)
    EXPECT_TRUE(test_support::request_clipboard(type.c_str()) == data) << type;
}

class TypedTextBesideALoadAlone : public TypedText {};

TEST_F(TypedTextBesideALoadAlone, EveryTextReachesBothFieldsAsHistoryHoldsIt) {
  test_support::CpuLoad load;
  every_text_into_both_fields(kRounds);
}

TEST_F(TypedTextBesideALoadAlone, EveryTextTypedLiveReachesBothFieldsAsHistoryHoldsIt) {
  live_ = true;
  test_support::CpuLoad load;
  every_text_into_both_fields(kRounds);
}

}  // namespace
