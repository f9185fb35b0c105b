// A finished dictation through the main road's delivery step: every road ends in one History row that holds the
// text as delivered, the last delivered text, and for a dictation without a field the pending note and its card.
#include <gtest/gtest.h>

#include "delivery_fixture.hpp"
#include "dictation/delivery.hpp"
#include "dictation/dictation_fixture.hpp"
#include "library/history_db.hpp"
#include "library/nudge_card.hpp"
#include "protection/data_lock.hpp"

namespace {

using delivery_test::kEditorPid;

class DeliveryHistory : public test_support::DictationFixture, protected delivery_test::MemorySeams {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    install();
    dictation_services::services().open_history_db = [] { return history_db::open_history_db(); };
    dictation_services::services().present_card = [this](window_shell::WindowShell&, const std::string& event, const std::string& kind, vx::json payload) {
      nudge_card::present(shell, event, kind, std::move(payload));
    };
    dictation->state->generation->store(3);
    DictationFixture::SetUp();
    window_shell::WindowOptions card;
    card.label = "note-popup";
    card.visible = false;
    shell.create_window(card);
  }
  void TearDown() override {
    nudge_card::reset_for_tests();
    shell.on_main([] {});
    DictationFixture::TearDown();
    uninstall();
  }

  delivery::Delivery finished(const std::string& live, const std::string& final_text) {
    delivery::Delivery d;
    d.typed_text = live;
    d.final_text = final_text;
    d.raw_text = "raw: " + final_text;
    d.samples16 = std::vector<float>(1600, 0.1f);
    d.patch_in_place = true;
    d.watch.pid = kEditorPid;
    d.watch.caret = 0;
    d.watch.generation = 3;
    d.details = {"whisper", "base", "off", 1, 2, std::nullopt};
    return d;
  }
};

TEST_F(DeliveryHistory, EveryRoadSavesTheTextAsDelivered) {
  struct Road {
    std::string name;
    bool has_target;
    std::string live, final_text, editor_text, delivered;
    std::function<void()> arrange = [] {};
    bool live_stopped = false;               // a live chunk the keys could not promise was left out
    std::optional<std::string> live_fault;  // what a live chunk's job answered
  } roads[] = {
      {"no field", false, "", "For later.", "", "For later."},
      {"nothing typed live", true, "", "Typed whole.", "", "Typed whole."},
      {"corrected in place", true, "meet at noon ok", "meet at ten ok", "meet at noon ok", "meet at ten ok"},
      // Only what is on screen counts: a case change alone stays as typed, and History says so.
      {"same on screen", true, "see you Friday  ok", "see you friday ok", "see you Friday  ok", "see you Friday  ok"},
      // The rest after live typing stopped goes in by the road that promises it (here the keys).
      {"live typing stopped", true, "meet at", "meet at ten ok", "meet at", "meet at ten ok", [] {}, true},
      // What is on screen is not known: nothing is built on it, and no "inserted" is sent.
      {"a live chunk answered a failure", true, "meet at noon ok", "meet at ten ok", "meet at noon ok",
       "meet at ten ok", [] {}, false, key_events::kRemappedSentence},
      {"left as typed", true, "the live words", "The live words.", "the live words", "The live words.",
       [this] { input->press_key(); }},
  };
  for (auto& road : roads) {
    auto editor = focus_editor(road.editor_text);
    road.arrange();
    auto d = finished(road.live, road.final_text);
    d.has_target = road.has_target;
    d.live_stopped = road.live_stopped;
    d.live_faults = std::make_shared<typing::LiveFaults>();
    d.live_faults->note(road.live_fault);
    const int answered = count_of("inserted") + count_of("insert-error");
    const int refused = count_of("insert-error");
    auto outcome = delivery::deliver_and_save(shell, d);
    EXPECT_EQ(outcome.kind, history_row::SaveOutcome::Kind::Saved) << road.name;
    EXPECT_EQ(last_history_text(), road.delivered) << road.name;
    EXPECT_EQ(dictation->state->last_delivered_text->get(), road.delivered) << road.name;
    shell.on_main([] {});
    if (road.name == "nothing typed live") EXPECT_EQ(editor->text(), "Typed whole.");
    if (road.live_stopped) EXPECT_EQ(editor->text(), road.delivered) << road.name;
    if (road.live_fault) {
      EXPECT_EQ(editor->text(), road.live) << road.name;
      EXPECT_EQ(count_of("inserted") + count_of("insert-error"), answered + 1) << road.name;
      // Counted, not taken as the last event: a card shown before may still send its own events.
      EXPECT_EQ(count_of("insert-error"), refused + 1) << road.name;
      EXPECT_EQ(last_payload("insert-error"), vx::json(*road.live_fault)) << road.name;
    }
  }
  // The dictation without a field waits as a note, with its recording, and its card got a token.
  auto pending = dictation->state->pending_note->get();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->text, "For later.");
  ASSERT_TRUE(pending->wav);
  EXPECT_GT(pending->wav->size(), 3200u);
  auto card = last_payload("no-target-result");
  ASSERT_TRUE(card);
  EXPECT_EQ((*card)["text"], "For later.");
  EXPECT_TRUE((*card)["token"].is_number());
}

}  // namespace
