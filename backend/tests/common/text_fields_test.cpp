// The one rule for text fields: control characters go, line breaks and tabs stay in texts of many lines.
#include "common/text_fields.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextFields, ControlCharactersBecomeSpacesAndLinesStayWhereThereAreMany) {
  struct Case {
    std::string text, one_line, many_lines;
  } cases[] = {
      {std::string("tea\0time", 8), "tea time", "tea time"},
      {"tea\ntime\tnow", "tea time now", "tea\ntime\tnow"},
      {"tea\r\ntime\rnow", "tea  time now", "tea\ntime now"},
      {"bell\x07 escape\x1b[2J del\x7f", "bell  escape [2J del ", "bell  escape [2J del "},
      {"c1 \xc2\x85 next line", "c1   next line", "c1   next line"},
      {"caf\xc3\xa9 \xe2\x80\x94 fine", "caf\xc3\xa9 \xe2\x80\x94 fine", "caf\xc3\xa9 \xe2\x80\x94 fine"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte", "bad \xef\xbf\xbd byte"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_fields::one_line(c.text), c.one_line) << c.text;
    EXPECT_EQ(text_fields::many_lines(c.text), c.many_lines) << c.text;
  }
}

}  // namespace
