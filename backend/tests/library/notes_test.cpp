// Notes of the Scratchpad: derived titles, the list's search, the row operations and the pending dictation.
#include <gtest/gtest.h>

#include "common/failure.hpp"
#include "library/history_fixture.hpp"
#include "library/notes.hpp"

namespace {

// The limit counts the kept text and leaves out the ellipsis: forty x, a space and 19 more x make
// 60. The last row is 59 e and one é, which is 60 characters but 61 bytes, so a cut by bytes would
// split the é.
TEST(NoteTitles, FirstEightWordsAtMostSixtyCharacters) {
  const std::string forty(40, 'x');
  const struct {
    std::string body;
    std::optional<std::string> title;
  } cases[] = {
      {"a b c d e f g h i", "a b c d e f g h\u2026"},
      {"a b c d e f g h", "a b c d e f g h"},
      {forty + " " + forty, forty + " " + std::string(19, 'x') + "\u2026"},
      {"   Hello   world   ", "Hello world"},
      {"Hello" + std::string(60, ' ') + "world", "Hello world\u2026"},  // all words shown, the body is long
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {std::string(59, 'e') + "\u00e9\u00e9", std::string(59, 'e') + "\u00e9\u2026"},  // characters, not bytes
  };
  for (const auto& test : cases) EXPECT_EQ(notes::derive_note_title(test.body), test.title) << test.body;
}

class Notes : public history_fixture::DataFolder {
 protected:
  // Returns the text of the failure, or an empty string when the work finishes without one.
  // Exceptions of other types pass through to gtest.
  static std::string failure_of(const std::function<void()>& work) {
    try {
      work();
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }
};

TEST_F(Notes, RowsAndTheirSearch) {
  const auto plain = notes::create_note_impl("   Hello   world   ", std::nullopt);
  const auto price = notes::create_note_impl("costs 50 and more", std::nullopt);
  const auto empty = notes::create_note_impl("", std::nullopt);
  notes::update_note(price, "Everything costs 50");  // the title follows the body
  // An unknown id neither throws nor adds a row; the count of three below would show a new one.
  notes::update_note(9999, "nobody");

  // Keeps the list's order, so the comparisons below check the sorting as well as the matches.
  auto ids = [](const vx::json& list) {
    std::vector<std::int64_t> out;
    for (const auto& note : list) out.push_back(note["id"]);
    return out;
  };
  EXPECT_EQ(ids(notes::list_notes("   ")).size(), 3u);
  // The body has no percent sign, so this match needs % to act as a wildcard and not as a literal
  // character.
  EXPECT_EQ(ids(notes::list_notes("50%")), std::vector<std::int64_t>{price});
  EXPECT_EQ(ids(notes::list_notes("e")), (std::vector<std::int64_t>{price, plain}));  // title "Everything" too
  EXPECT_EQ(ids(notes::list_notes("EVERYTHING")), std::vector<std::int64_t>{price});

  const auto list = notes::list_notes("hello");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["body"], "   Hello   world   ");
  EXPECT_EQ(list[0]["title"], "Hello world");
  EXPECT_EQ(list[0]["hasAudio"], false);
  // Thirty characters is the length of a stamp such as 2024-05-01 10:00:00.000 +00:00.
  EXPECT_EQ(list[0]["createdAt"].get<std::string>().size(), 30u);
  for (const auto& note : notes::list_notes(""))
    if (note["id"] == empty) EXPECT_TRUE(note["title"].is_null());

  EXPECT_EQ(failure_of([&] { notes::get_note_audio(plain); }), notes::kNoAudioText);
  // An id with no note gives the same sentence as a note with no recording.
  EXPECT_EQ(failure_of([&] { notes::get_note_audio(12345); }), notes::kNoAudioText);
  notes::delete_note(price);
  // Deleting an unknown id does nothing, so two of the three notes remain.
  notes::delete_note(12345);
  EXPECT_EQ(ids(notes::list_notes("")).size(), 2u);
}

TEST_F(Notes, PendingDictationBecomesOneNoteWithItsRecording) {
  EXPECT_EQ(failure_of([] { notes::create_note_from_pending(std::nullopt); }), notes::kNothingPendingText);
  // The zero byte at the end must come back too, which a recording handled as C text would lose.
  const vx::Bytes wav = {'R', 'I', 'F', 'F', 0};
  dictation_state::DictationState state;
  state.pending_note->set(dictation_state::PendingNote{"first, replaced", std::nullopt});
  state.pending_note->set(dictation_state::PendingNote{"said with no field", wav});
  const auto id = notes::create_note_from_pending(state.pending_note->take());
  EXPECT_EQ(notes::get_note_audio(id), wav);
  EXPECT_EQ(notes::list_notes("")[0]["body"], "said with no field");
  // The earlier take emptied the slot, so the same dictation cannot become a second note.
  EXPECT_EQ(failure_of([&] { notes::create_note_from_pending(state.pending_note->take()); }),
            notes::kNothingPendingText);
  EXPECT_EQ(notes::list_notes("")[0]["hasAudio"], true);

  data_lock::set_state({data_lock::Phase::Absent, std::nullopt});
  std::filesystem::remove(history_path());
  // With the phase Absent and no history file, listing fails with the locked sentence instead of
  // answering with an empty list.
  EXPECT_EQ(failure_of([] { notes::list_notes(""); }), data_lock::kLockedSentence);
}

}  // namespace
