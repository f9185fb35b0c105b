#include "dictation/punctuation_commands.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PunctuationCommands, SpokenCommandsBecomeAttachedMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"wait comma what question mark", "wait, what?"},
      {"Hello Full Stop", "Hello."},
      {"that's great exclamation point new paragraph next", "that's great!\n\n next"},
      {"exclamation mark point", "! point"},
      {"full", "full"},
      {"stop", "stop"},
      {"comma comma", ",,"},
      {"", ""},
      {"  \n \n ", ""},
      {"a\nb", "a b"},
      {"question mark,", "?"},
      {"comma.", ","},
      {"(comma) and STOP.", ", and STOP."},
      {"a new line of products", "a\n of products"},
      {"yes full stop then", "yes. then"},
      {"one new line two", "one\n two"},
      {"hello , world", "hello, world"},
      {"full stop hello", ". hello"},
      {"done full stop", "done."},
      {"full house", "full house"},
      {"something new", "something new"},
      {"new new line", "new\n"},
      {"full full stop", "full."},
      {"full-stop and commas", "full-stop and commas"},
      {"period colon semicolon", "period colon semicolon"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(punctuation_commands::apply_punctuation_commands_text(text), expected) << text;
  }
}

}  // namespace
