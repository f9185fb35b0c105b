// Passphrase rating and generation.
#include <gtest/gtest.h>

#include <regex>

#include "backup/base/backup_passphrase.hpp"

namespace {

using backup_passphrase::check;

// These sentences are compared whole with what check returns, so a change of wording there has to
// be made here too.
const std::string kTooShort = "Use at least 12 characters. A longer passphrase is the strongest protection.";
const std::string kCommon = "That contains a very common word or password. Choose something nobody would guess.";
const std::string kRuns = "Avoid runs like 1234, abcd or qwer, and repeated characters.";
const std::string kKeyboard = "Use only letters, numbers and symbols from a standard keyboard.";

// Looks for one sentence and ignores the others; tests that compare the whole list also pin its
// order.
bool has_problem(const backup_passphrase::Report& r, const std::string& problem) {
  return std::find(r.problems.begin(), r.problems.end(), problem) != r.problems.end();
}

TEST(PassphraseRating, EmptyPassphrase) {
  auto r = check("");
  EXPECT_FALSE(r.acceptable);
  EXPECT_EQ(r.level, "too-weak");
  EXPECT_EQ(r.bits, 0u);
  EXPECT_EQ(r.length, 0u);
  EXPECT_FALSE(r.long_enough);
  EXPECT_EQ(r.problems, (std::vector<std::string>{kTooShort, "Add a lowercase letter.", "Add a capital letter.",
                                                  "Add a number.", "Add a symbol, such as ! or - or #."}));
  // Comparing the dumped text fixes the key names and their order as well as the values.
  EXPECT_EQ(backup_passphrase::to_json(r).dump(),
            R"({"acceptable":false,"level":"too-weak","bits":0,"length":0,"longEnough":false,"hasLower":false,)"
            R"("hasUpper":false,"hasDigit":false,"hasSymbol":false,"problems":[")" +
                kTooShort + R"(","Add a lowercase letter.","Add a capital letter.","Add a number.",)"
                            R"("Add a symbol, such as ! or - or #."]})");
}

TEST(PassphraseRating, LengthAndClasses) {
  // Eleven different characters from all four classes, so length is the only thing left to refuse.
  // One more character makes it acceptable.
  auto eleven = check("Kx9#mQ2!vZp");
  EXPECT_FALSE(eleven.acceptable);
  EXPECT_EQ(eleven.problems, std::vector<std::string>{kTooShort});
  auto twelve = check("Kx9#mQ2!vZpW");
  EXPECT_TRUE(twelve.acceptable) << twelve.bits;
  EXPECT_TRUE(twelve.problems.empty());
  EXPECT_GE(twelve.bits, 60u);

  // 40 + 12 + 77 = 129 characters, one past the limit. The good twelve in the middle do not rescue
  // the score from the long repeats around them.
  auto long_one = check(std::string(40, 'a') + std::string("Kx9#mQ2!vZpW") + std::string(77, 'b'));
  EXPECT_EQ(long_one.length, 129u);
  EXPECT_TRUE(has_problem(long_one, "Use at most 128 characters."));
  EXPECT_LE(long_one.bits, 20u);
  EXPECT_EQ(long_one.level, "too-weak");
  EXPECT_FALSE(long_one.acceptable);

  // The é takes two bytes in UTF-8, so a byte count would give 21 instead of 20.
  auto accented = check("Kx9#mQ2!vZpWérTy7$Lm");
  EXPECT_EQ(accented.problems.front(), kKeyboard);
  EXPECT_LE(accented.bits, 20u);
  EXPECT_FALSE(accented.acceptable);
  EXPECT_EQ(accented.length, 20u) << "characters, not bytes";

  EXPECT_TRUE(check("Kx9 mQ2 vZpW").has_symbol) << "a space is a symbol";
}

TEST(PassphraseRating, CommonWordsThroughLeetSubstitutions) {
  // Reading @ as a and 0 as o turns the middle into "password". Length and all four character
  // classes are fine, so the word alone has to sink it.
  auto r = check("Zq7!P@ssw0rd#Lk2");
  EXPECT_TRUE(has_problem(r, kCommon));
  EXPECT_LE(r.bits, 35u);
  EXPECT_FALSE(r.acceptable);
}

TEST(PassphraseRating, Runs) {
  std::vector<char32_t> chars;
  // Measures the run that starts at the first character; 0 means there is none. Copying char by
  // char suits plain ASCII samples only.
  auto run_at = [&](const std::string& text) {
    chars.assign(text.begin(), text.end());
    return backup_passphrase::pattern_run(chars, 0);
  };
  EXPECT_EQ(run_at("aaa"), 3u);
  EXPECT_EQ(run_at("abc"), 3u);
  EXPECT_EQ(run_at("987"), 3u);
  EXPECT_EQ(run_at("CbA"), 3u) << "capitals count as their lower-case letters";
  EXPECT_EQ(run_at("qwe"), 0u) << "a walk of three keys is no run";
  EXPECT_EQ(run_at("qwer"), 4u);
  EXPECT_EQ(run_at("rewq"), 4u);
  EXPECT_EQ(run_at("a"), 0u);

  EXPECT_FALSE(has_problem(check("Kx9#qweZp2!W"), kRuns));
  EXPECT_TRUE(has_problem(check("Kx9#qwerZp2!W"), kRuns));

  // A run with a score between 60 and 70 and no other problem is refused with the runs sentence.
  auto middling = check("Kx9#abcQ2!vK");
  // Twelve characters with all four classes, so neither length nor a missing class can be the
  // reason for the refusal.
  EXPECT_GE(middling.bits, 60u);
  EXPECT_LT(middling.bits, 70u);
  EXPECT_FALSE(middling.acceptable);
  EXPECT_EQ(middling.problems, std::vector<std::string>{kRuns});
  // With a score of 70 or more a run no longer matters.
  auto strong = check("Kx9#abcQ2!vZpW7$Lm");
  // The same "abc" is still in there, but the extra characters lift the score past the point where
  // it is reported.
  EXPECT_TRUE(strong.acceptable);
  EXPECT_TRUE(strong.problems.empty());
}

// Scores are cut down to whole bits: 8 × 6.57 is 52.56 and gives 52, and 12 × 6.57 is 78.8 and
// gives 78.
TEST(PassphraseRating, RepeatsCostHalfAUnit) {
  // log2(95) bits per unit: 8 units give 52; the same word twice is 16 units less 8 halves, 78.
  EXPECT_EQ(check("Kx9#mQ2!").bits, 52u);
  EXPECT_EQ(check("Kx9#mQ2!Kx9#mQ2!").bits, 78u);
  // Capitals and lower case of one letter are one distinct character: "Aa" repeats once.
  EXPECT_EQ(check("Aa1!").bits, 22u);
  // Four distinct characters make 4 units, 26.28 bits; the "Aa" above makes 3.5 units, 22.99 bits,
  // which is cut to 22.
  EXPECT_EQ(check("Ab1!").bits, 26u);
}

TEST(PassphraseGeneration, FourGroupsFromTheAlphabetRatedVeryStrong) {
  // The classes leave out I, O, l, o, 0 and 1. Four groups of four and three hyphens make 19
  // characters, well over the minimum of 12.
  const std::regex shape("[A-HJ-NP-Za-km-np-z2-9]{4}(-[A-HJ-NP-Za-km-np-z2-9]{4}){3}");
  // One sample would say little about a value that can differ from call to call, so each of twenty
  // must pass the same check as a typed passphrase.
  for (int i = 0; i < 20; ++i) {
    std::string p = backup_passphrase::generate();
    EXPECT_TRUE(std::regex_match(p, shape)) << p;
    auto r = check(p);
    EXPECT_TRUE(r.acceptable) << p;
    EXPECT_EQ(r.level, "very-strong") << p;
  }
}

}  // namespace
