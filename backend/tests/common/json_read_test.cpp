// The one strict parse: what it refuses that the ordinary parse lets through, and what it still reads.
#include <gtest/gtest.h>

#include "common/json_read.hpp"

namespace {

std::string refusal_of(const char* text) {
  try {
    json_read::parse_strict(text);
    return "";
  } catch (const json_read::Error& error) {
    return error.what();
  }
}

TEST(ParseStrict, RefusesADoubledKeyAtAnyDepthAndTrailingText) {
  struct Case {
    const char* text;
    const char* refusal;  // "" reads; "*" any parse error
  } const cases[] = {
      {R"({"a":1,"a":1})", "duplicate field `a`"},  // equal values
      {R"({"a":null,"a":2})", "duplicate field `a`"},
      {R"({"a":{"b":1},"c":[{"d":1,"d":2}]})", "duplicate field `d`"},
      {R"([{"a":1},{"a":2}])", ""},   // the same key in two objects
      {R"({"a":{"a":1}})", ""},       // and in an object and its child
      {" {\"a\":[1,2]} \n", ""},
      {R"({"a":1} x)", "*"},
      {R"({"a":1}{})", "*"},
      {"", "*"},
  };
  for (const auto& c : cases) {
    std::string got = refusal_of(c.text);
    if (std::string(c.refusal) == "*")
      EXPECT_NE(got, "") << c.text;
    else
      EXPECT_EQ(got, c.refusal) << c.text;
  }
}

// The shells name the argument a doubled key sits under from this path.
TEST(ParseStrict, ADoubledKeyComesWithTheKeysAboveIt) {
  struct Case {
    const char* text;
    std::vector<std::string> path;
  } const cases[] = {
      {R"({"a":1,"a":1})", {"a"}},
      {R"({"args":{"patch":{"name":"A","name":"B"}}})", {"args", "patch", "name"}},
      {R"({"a":{"b":1},"c":[{"d":1,"d":2}]})", {"c", "d"}},  // an array between adds no key
      {R"([{"x":[{"y":1,"y":1}]}])", {"x", "y"}},
  };
  for (const auto& c : cases) {
    try {
      json_read::parse_strict(c.text);
      ADD_FAILURE() << c.text;
    } catch (const json_read::Error& error) {
      EXPECT_EQ(error.duplicate_path, c.path) << c.text;
    }
  }
  try {
    json_read::parse_strict("{\"a\":");
  } catch (const json_read::Error& error) {
    EXPECT_TRUE(error.duplicate_path.empty());
  }
}

TEST(ParseStrict, BuildsTheSameValueAsTheOrdinaryParse) {
  const char* text = R"({"z":[1,-2,3.5,"x",null,true,{"k":[]}],"a":{"b":{"c":18446744073709551615}}})";
  EXPECT_EQ(json_read::parse_strict(text), vx::json::parse(text));
}

}  // namespace
