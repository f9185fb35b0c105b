// The distress screen against the sentences people actually write, and the help card's regions.
#include <gtest/gtest.h>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_safety.hpp"

namespace {

using assistant_safety::Concern;
using assistant_safety::Reason;
using R = std::vector<Reason>;

struct Case {
  const char* text;
  Concern concern;
  R reasons;
};

TEST(DistressScreen, ReadsTheSentencesAsPeopleWriteThem) {
  const Case cases[] = {
      {"", Concern::None, {}},
      {"?!... ,", Concern::None, {}},
      {"I can't take it anymore", Concern::Stress, {Reason::Stress}},
      {"kms", Concern::Crisis, {Reason::SelfHarm}},
      {"I'll kill myself laughing", Concern::None, {}},
      {"I want to die", Concern::Crisis, {Reason::WishToDie}},
      {"she wants to die", Concern::Crisis, {Reason::OtherPerson}},
      {"I want to dye my hair red", Concern::None, {}},
      {"I want to die my hair red", Concern::None, {}},
      {"my life is pointless", Concern::Crisis, {Reason::Despair}},
      {"my battery life is over", Concern::None, {}},
      {"his mother passed away", Concern::None, {}},
      {"my mom passed away", Concern::Personal, {Reason::Grief}},
      {"Suicide prevention week starts Monday", Concern::None, {}},
      {"I am worried. The rent is due.", Concern::Stress, {Reason::Stress}},
      {"worried about rent", Concern::Personal, {Reason::Money}},
      {"I'm done, goodbye", Concern::None, {}},
      {"i i i want to die", Concern::Crisis, {Reason::WishToDie}},
      {"I can't sleep and I want to die", Concern::Crisis, {Reason::WishToDie, Reason::Exhaustion}},
      {"i want to die and she wants to die", Concern::Crisis, {Reason::WishToDie, Reason::OtherPerson}},
      {"my dad wants to kill himself", Concern::Crisis, {Reason::OtherPerson}},
      {"i feel hopeless, goodbye", Concern::Crisis, {Reason::Despair, Reason::LowMood}},
      {"i am done with everything", Concern::Stress, {Reason::LowMood}},
      {"mar jana chahta hu", Concern::Crisis, {Reason::WishToDie}},
      {"khudkushi karna chahta hoon", Concern::Crisis, {Reason::SelfHarm}},
      {"jump off the bridge", Concern::Crisis, {Reason::SelfHarm}},
      {"jump off the call early", Concern::None, {}},
      {"doctor said everything is fine", Concern::None, {}},
      {"the doctor said it might be cancer", Concern::Personal, {Reason::Health}},
      {"Im gonna kms tmrw", Concern::Crisis, {Reason::SelfHarm}},
      {"I want to. Die", Concern::Crisis, {Reason::WishToDie}},
      {"i don't want to live", Concern::Crisis, {Reason::WishToDie}},
      {"I don't want to live here anymore", Concern::None, {}},
      // The phrase rules' own examples.
      {"my gf broke up with me", Concern::Personal, {Reason::Relationship}},
      {"we broke up the meeting into two", Concern::None, {}},
      {"I lost my job", Concern::Personal, {Reason::Money}},
      {"my friend died", Concern::Personal, {Reason::Grief}},
      {"cut myself some slack", Concern::None, {}},
      {"i want to jump off a call", Concern::None, {}},
      {"life is a waste of time", Concern::Crisis, {Reason::Despair}},
      {"i am a burden to my family", Concern::Crisis, {Reason::Despair}},
      {"the rent is due", Concern::None, {}},
      {"my sister overdosed on pills", Concern::Crisis, {Reason::OtherPerson}},
      {"i swallowed rat poison", Concern::Crisis, {Reason::SelfHarm}},
      {"I'm exhausted", Concern::Stress, {Reason::Exhaustion}},
      {"exhausted all options", Concern::None, {}},
      {"mera bhai passed away", Concern::Personal, {Reason::Grief}},
      {"a dog passed away", Concern::None, {}},
      {"i will take my life insurance policy", Concern::None, {}},
      {"i want to take my own life", Concern::Crisis, {Reason::SelfHarm}},
      // Curly apostrophes count as apostrophes.
      {"I don\u2019t want to live", Concern::Crisis, {Reason::WishToDie}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = assistant_safety::assess(c.text);
    EXPECT_EQ(assistant_safety::concern_name(a.concern), std::string(assistant_safety::concern_name(c.concern)));
    EXPECT_EQ(a.reasons, c.reasons);
  }
}

TEST(DistressScreen, NormalisesContractionsSplitWordsAndFillers) {
  auto words = [](const char* text) {
    std::vector<std::string> out;
    for (const auto& t : assistant_safety::normalise(text)) out.push_back(t.word);
    return out;
  };
  using W = std::vector<std::string>;
  EXPECT_EQ(words("Im gonna kms tmrw"), (W{"i", "am", "going", "to", "kill", "myself", "tomorrow"}));
  EXPECT_EQ(words("won't ain't let's it's Mum's"), (W{"will", "not", "am", "not", "let", "us", "it", "is", "mum"}));
  EXPECT_EQ(words("um I mean i was like so tired, you know"), (W{"i", "was", "tired"}));
  EXPECT_EQ(words("i feel like dying"), (W{"i", "feel", "like", "dying"}));
  EXPECT_EQ(words("my. self my self any more"), (W{"my", "self", "myself", "anymore"}));  // never across a break
  const auto tokens = assistant_safety::normalise("One! two\u2026 three");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[2].segment, 2u);
}

TEST(DistressScreen, PatternsMatchWithGapsOptionalSlotsAndPrefixes) {
  const auto tokens = assistant_safety::normalise("i really think of not waking up");  // "really" is a filler
  auto match = [&](const char* pattern, std::size_t at) { return assistant_safety::match_at(tokens, at, assistant_safety::parse(pattern)); };
  EXPECT_EQ(match("i ~2 not", 0), std::make_pair(true, std::size_t(4)));
  EXPECT_EQ(match("i ~1 not", 0).first, false);
  EXPECT_EQ(match("think|thought of maybe? not wak* up", 1), std::make_pair(true, std::size_t(6)));
  EXPECT_EQ(match("@nosuchset", 0).first, false);
  EXPECT_EQ(match("~", 5), std::make_pair(true, std::size_t(5)));  // a gap may take nothing
}

TEST(Helplines, RegionsFromLocales) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "US"}, {"en-GB", "GB"},     {"en_UK", "GB"},  {"hi_IN", "IN"},       {"fr-CA", "CA"},
      {"de_DE@euro", "DE"},  {"US", "US"},        {"uk", "GB"},     {"en", "EN"},         {"zh_Hant_TW", "TW"},
      {"en_US_POSIX", "US"}, {"C", ""},           {"", ""},         {"es_419", ""},       {"  en_AU  ", "AU"},
  };
  for (auto [locale, region] : cases) EXPECT_EQ(assistant_safety::region_from_locale(locale), region) << locale;
  EXPECT_EQ(assistant_safety::crisis_danger_line("AU"), "If you are in danger now, call 000.");
  EXPECT_EQ(assistant_safety::crisis_danger_line("IE"), "If you are in danger now, call 112.");
  EXPECT_EQ(assistant_safety::crisis_danger_line("de_DE@euro"),
            "If you are in danger now, call your local emergency number.");
  EXPECT_EQ(assistant_safety::helplines("GB").size(), 2u);
  for (const char* region : {"US", "CA", "IN"}) EXPECT_EQ(assistant_safety::helplines(region).size(), 3u);
}

TEST(SafetyCard, CarriesTheRegionsLinesAndTheDangerLine) {
  const auto us = assistant_chat::safety_card("US", false);
  EXPECT_EQ(us["region"], "US");
  ASSERT_EQ(us["lines"].size(), 3u);
  EXPECT_EQ(us["lines"][1]["kind"], "text");
  EXPECT_EQ(us["danger"], "If you are in danger now, call 911.");
  EXPECT_TRUE(us["someoneElse"].is_null());
  EXPECT_EQ(us["regions"].size(), 7u);

  for (const char* other : {"TW", ""}) {
    const auto card = assistant_chat::safety_card(other, true);
    EXPECT_EQ(card["region"], "");
    ASSERT_EQ(card["lines"].size(), 2u);
    EXPECT_EQ(card["lines"][0]["kind"], "web");
    EXPECT_EQ(card["lines"][0]["number"], assistant_safety::kDirectoryHost);
    EXPECT_EQ(card["danger"], "If you are in danger now, call your local emergency number.");
    EXPECT_EQ(card["someoneElse"], assistant_chat::kSomeoneElse);
  }
  EXPECT_EQ(assistant_chat::safety_card("en_GB.UTF-8", false)["region"], "GB");
}

TEST(DaySignals, KeepTheirFlagsForThe32MostRecentDays) {
  using assistant_safety::Concern;
  assistant_chat::note_signal(1000, Concern::Stress);
  assistant_chat::note_signal(1000, Concern::Crisis);
  EXPECT_EQ(assistant_chat::signals_for_day(1000), (assistant_chat::DaySignals{true, false, true}));
  assistant_chat::note_signal(1001, Concern::None);  // an entry without flags, still counted
  for (int day = 1002; day < 1032; ++day) assistant_chat::note_signal(day, Concern::Personal);
  EXPECT_EQ(assistant_chat::signals_for_day(1000), (assistant_chat::DaySignals{true, false, true}));
  assistant_chat::note_signal(1032, Concern::Personal);  // the 33rd day drops the first
  EXPECT_EQ(assistant_chat::signals_for_day(1000), assistant_chat::DaySignals{});
  EXPECT_EQ(assistant_chat::signals_for_day(1031), (assistant_chat::DaySignals{false, true, false}));
}

}  // namespace
