#include "dictation/polish_windows.hpp"

#include <gtest/gtest.h>

#include "dictation/cleanup_prompt.hpp"
#include "dictation/word_helpers.hpp"
#include "support/log_watch.hpp"

namespace {

using polish_requests::Outcome;
using polish_windows::ask_for_window;
using polish_windows::polish_in_windows;

// A stand-in model: records every piece it is sent and answers through `answer`.
struct Model {
  std::vector<std::string> sent;
  std::function<Outcome(const std::string&)> answer = [](const std::string& piece) {
    return Outcome{true, "<" + piece + ">"};
  };
  polish_windows::WindowRequest request() {
    return [this](const std::string& piece) {
      sent.push_back(piece);
      return answer(piece);
    };
  }
};

// `count` words "{stem}{k}" with the last one ending the sentence.
std::string sentence(const std::string& stem, int count, const std::string& inside = "") {
  std::vector<std::string> words;
  for (int k = 0; k < count; ++k) words.push_back(stem + std::to_string(k));
  if (!inside.empty()) words[1] = inside;
  return word_helpers::join_words(words) + ".";
}

TEST(PolishWork, NamesWhyTheModelIsNeeded) {
  const std::vector<std::string> vocabulary = {"Kubernetes"};
  EXPECT_EQ(polish_windows::polish_work("ten, no wait, eleven", vocabulary).value_or(""),
            "a spoken self-correction to resolve");
  EXPECT_EQ(polish_windows::polish_work("deploy to kubernetis", vocabulary).value_or(""),
            "\"kubernetis\" looks like a misheard \"Kubernetes\"");
  EXPECT_FALSE(polish_windows::polish_work("deploy to Kubernetes today", vocabulary));
  EXPECT_FALSE(polish_windows::polish_work("", vocabulary));
}

TEST(PolishWindows, OnlyLinesThatNeedTheModelAreSent) {
  Model model;
  auto outcome = polish_in_windows("local", "  I mean this one  \n  plain   line here \n\n", {}, model.request());
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "<I mean this one>\n  plain   line here \n\n");
  EXPECT_EQ(model.sent, std::vector<std::string>{"I mean this one"});
}

TEST(PolishWindows, AShortParagraphIsSentWholeWithoutWindowLogs) {
  test_support::LogWatch log;
  Model model;
  std::string paragraph = sentence("a", 10) + " " + sentence("b", 10, "sorry") + " " + sentence("c", 10);
  auto outcome = polish_in_windows("local", paragraph, {}, model.request());
  EXPECT_EQ(model.sent, std::vector<std::string>{paragraph});
  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(log.has("[polish]")) << log.text();
}

TEST(PolishWindows, AFlaggedSentenceGoesWithOneSentenceOfContextEachSide) {
  test_support::LogWatch log;
  Model model;
  std::string s[5] = {sentence("a", 12), sentence("b", 12), sentence("c", 12, "actually"), sentence("d", 12),
                      sentence("e", 12)};
  auto outcome = polish_in_windows("local", s[0] + "  " + s[1] + " " + s[2] + " " + s[3] + " " + s[4], {},
                                   model.request());
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(model.sent, std::vector<std::string>{s[1] + " " + s[2] + " " + s[3]});
  EXPECT_EQ(outcome.text, s[0] + " <" + s[1] + " " + s[2] + " " + s[3] + "> " + s[4]);
  EXPECT_TRUE(log.has("[polish] local: sentences 2-4 of 5 (36 of 60 words) go to the model")) << log.text();
}

TEST(PolishWindows, WindowsThatTouchAreMerged) {
  test_support::LogWatch log;
  Model model;
  std::string paragraph;
  for (int k = 0; k < 8; ++k)
    paragraph += (k ? " " : "") + sentence(std::string(1, char('a' + k)), 6, k == 1 || k == 4 ? "sorry" : "");
  auto outcome = polish_in_windows("local", paragraph, {}, model.request());
  ASSERT_TRUE(outcome.ok);
  ASSERT_EQ(model.sent.size(), 1u);
  EXPECT_TRUE(log.has("[polish] local: sentences 1-6 of 8 (36 of 48 words) go to the model")) << log.text();
}

TEST(PolishWindows, AFailedWindowKeepsItsSentencesAsSpoken) {
  std::vector<std::string> s;
  std::string paragraph;
  for (int k = 0; k < 10; ++k) {
    s.push_back(sentence(std::string(1, char('a' + k)), 5, k == 0 || k == 4 || k == 8 ? "sorry" : ""));
    paragraph += (k ? " " : "") + s.back();
  }
  test_support::LogWatch log;
  Model model;
  model.answer = [](const std::string& piece) {
    if (piece.find("e0") != std::string::npos) return Outcome{false, "boom: " + piece, "500 Internal Server Error"};
    return Outcome{true, "X."};
  };
  auto outcome = polish_in_windows("local", paragraph, {}, model.request());
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(model.sent.size(), 3u);
  EXPECT_EQ(outcome.text, "X. " + s[2] + " " + s[3] + " " + s[4] + " " + s[5] + " " + s[6] + " X.");
  // The log names the cause, never the window's words.
  EXPECT_TRUE(log.has("[polish] local: window kept as spoken (500 Internal Server Error)")) << log.text();
  EXPECT_FALSE(log.has("e0")) << log.text();

  model.answer = [](const std::string& piece) { return Outcome{false, "failed at " + piece.substr(0, 2)}; };
  auto all_failed = polish_in_windows("local", paragraph, {}, model.request());
  EXPECT_FALSE(all_failed.ok);
  EXPECT_EQ(all_failed.text, "failed at a0");
}

TEST(PolishWindows, ALineThatFailsKeepsTheOthersPolished) {
  Model model;
  model.answer = [](const std::string& piece) {
    if (piece.find("two") != std::string::npos) return Outcome{false, "no answer"};
    return Outcome{true, "fixed"};
  };
  auto outcome = polish_in_windows("local", "one sorry\ntwo sorry", {}, model.request());
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "fixed\ntwo sorry");
  model.answer = [](const std::string&) { return Outcome{false, "no answer"}; };
  EXPECT_FALSE(polish_in_windows("local", "one sorry\ntwo sorry", {}, model.request()).ok);
}

std::vector<std::string> numbered_words(int count) {
  std::vector<std::string> words;
  for (int k = 0; k < count; ++k) words.push_back("w" + std::to_string(k));
  return words;
}

std::string words_between(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
  return word_helpers::join_words(std::vector<std::string>(words.begin() + long(begin), words.begin() + long(end)));
}

TEST(AskForWindow, ALongWindowSendsOnlyItsCoreAndStitchesItBack) {
  auto words = numbered_words(100);
  words[70] = "scratch";
  words[71] = "that";
  test_support::LogWatch log;
  Model model;
  // The model capitalises the excerpt and closes it with a full stop, as for a sentence of its own.
  model.answer = [](const std::string& piece) { return Outcome{true, "W" + piece.substr(1) + "."}; };
  auto outcome = ask_for_window("local", word_helpers::join_words(words), {}, model.request());
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(model.sent, std::vector<std::string>{words_between(words, 54, 84)});
  EXPECT_EQ(outcome.text, word_helpers::join_words(words));
  EXPECT_TRUE(log.has("[polish] local: a long window, trimmed to the 30 words around what needs fixing (of 100)"))
      << log.text();

  // After a full stop the model's capital is right and stays.
  words[53] = "w53.";
  outcome = ask_for_window("local", word_helpers::join_words(words), {}, model.request());
  EXPECT_EQ(outcome.text, words_between(words, 0, 54) + " W54 " + words_between(words, 55, 84) + " " +
                              words_between(words, 84, 100));
}

TEST(AskForWindow, ShortWindowsAndCoresThatSaveLittleAreSentWhole) {
  Model model;
  auto fifty = numbered_words(50);
  fifty[10] = fifty[40] = "kubernetis";
  std::string window = word_helpers::join_words(fifty);
  ask_for_window("local", window, {"Kubernetes"}, model.request());
  auto short_one = numbered_words(45);
  short_one[44] = "sorry";
  ask_for_window("local", word_helpers::join_words(short_one), {}, model.request());
  ask_for_window("local", word_helpers::join_words(numbered_words(80)), {}, model.request());  // no hot spot
  ASSERT_EQ(model.sent.size(), 3u);
  EXPECT_EQ(model.sent[0], window);
  EXPECT_EQ(model.sent[1], word_helpers::join_words(short_one));
  EXPECT_EQ(model.sent[2], word_helpers::join_words(numbered_words(80)));
}

TEST(CleanupPrompt, FixedTextThenTheGlossary) {
  std::string fixed = cleanup_prompt::cloud_polish_system_prompt({});
  EXPECT_EQ(fixed.substr(0, fixed.find('\n')),
            "You clean up dictated speech. Return ONLY the corrected transcript \u2014 no preamble, no explanation, "
            "no quotes around it.");
  EXPECT_NE(fixed.find("\n\nDo exactly these things and nothing else:\n- Correct misspellings of names and technical "
                       "terms to match the glossary.\n- Remove filler sounds (um, uh, er, ah) and stuttered repeats.\n"
                       "- Resolve spoken self-corrections: \"send it to John, no wait, Sarah\" becomes"),
            std::string::npos);
  EXPECT_NE(fixed.find("drop the abandoned words and the cue itself.\n\nNever do these things:\n- Do NOT rephrase"),
            std::string::npos);
  EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '\n'), 11);
  const std::string last = "- If nothing needs correcting, return the text exactly as given.";
  EXPECT_EQ(fixed.substr(fixed.size() - last.size()), last);

  EXPECT_EQ(cleanup_prompt::cloud_polish_system_prompt({"Acme Corp", "Kubernetes"}),
            fixed +
                "\n\nSpelling glossary \u2014 these are the speaker's own names and terms. Correcting them to match "
                "this list exactly is your most important job:\nAcme Corp, Kubernetes");
}

}  // namespace
