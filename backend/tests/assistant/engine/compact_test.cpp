// Compaction of chat lines: what is dropped, what always stays, and the two ways of shortening.
#include <gtest/gtest.h>

#include "assistant/engine/assistant_compact.hpp"

namespace {

TEST(Compact, DropsCourtesiesFillersAndThanks) {
  struct Case {
    const char* text;
    const char* compacted;
  };
  // The limit of 800 is far above each text, so these cases show dropping alone. Position matters:
  // "Good morning" goes at the start but stays at the end, and quoted words stay. A text that is
  // nothing but "Thanks!" is kept whole.
  const Case cases[] = {
      {"Hi, could you please move the dentist to Friday? Thanks so much!", "could you move the dentist to Friday?"},
      {"um, basically I need milk.", "I need milk."},
      {"Add milk, please.", "Add milk."},
      {"ok thanks, bye", "ok bye"},
      {"thank you again, call the plumber", "call the plumber"},
      {"thanks a lot so much", "so much"},
      {"Thanks!", "Thanks!"},
      {"Good morning! Call mom.", "Call mom."},
      {"Call mom, good morning", "Call mom, good morning"},
      {"Good luck with that", "Good luck with that"},
      {"Very good, very nice", "Very good, nice"},
      {"I said Please", "I said Please"},
      {"Rename it to \u201chi there\u201d please", "Rename it to \u201chi there\u201d"},
      {"'tis the season", "'tis the season"},
      {"it's don't 3pm please", "it's don't 3pm"},
      {"please   call\n\nthe  caf\u00e9", "call the caf\u00e9"},
      {"hey, x\u00b2 is kindly fine", "x\u00b2 is fine"},
      {"Please r\u00e9serve the TABLE", "r\u00e9serve the TABLE"},
      {"say \"please\" twice", "say \"please\" twice"},
      {"", ""},
      {" \n\t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(assistant_compact::compact(c.text, 800), c.compacted) << c.text;
}

TEST(Compact, ShortensOnlyWhatIsStillTooLong) {
  // "alpha beta" with its dots would need 13 characters, so the cut falls back to the word before.
  EXPECT_EQ(assistant_compact::compact("alpha beta gamma", 10), "alpha...");
  // With no word boundary to fall back to, the three dots leave two of the five characters.
  EXPECT_EQ(assistant_compact::compact("extraordinary", 5), "ex...");
  EXPECT_EQ(assistant_compact::compact("please alpha beta", 10), "alpha beta");  // dropping was enough
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty += (i > 1 ? " word" : "word") + std::string(i < 10 ? "0" : "") + std::to_string(i);
  // The text has 279 characters. The note with its spaces takes 35 of the 90 and leaves 55; split
  // 39 to 26 as in the case below, that is 33 and 22, room for four words (27) and three (20). The
  // count is 279 - 27 - 20 - 1 = 231.
  EXPECT_EQ(assistant_compact::compact(forty, 90),
            "word01 word02 word03 word04 [... 231 characters left out ...] word38 word39 word40");
  std::string one_long(300, 'x');
  // One word too long for either run: its first and last characters stand in (budget 65: head 39, tail 26).
  EXPECT_EQ(assistant_compact::compact(one_long, 100),
            std::string(36, 'x') + " [... 240 characters left out ...] " + std::string(23, 'x'));
}

}  // namespace
