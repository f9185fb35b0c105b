// The one strict parse: what it refuses that the ordinary parse lets through, and what it still reads.
#include <gtest/gtest.h>

#include <algorithm>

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

std::string nested(std::size_t depth, const std::string& inside = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += inside;
  for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

// A body nested a hundred thousand deep once ended the process (the recursive copy of its value ran off the
// stack); no read now gives a value deeper than the limit, and the strict one refuses it.
TEST(ParseStrict, RefusesNestingBeyondTheLimit) {
  EXPECT_EQ(refusal_of(nested(json_read::kMaxDepth).c_str()), "");
  EXPECT_EQ(refusal_of(nested(json_read::kMaxDepth + 1).c_str()), "nested more than 512 levels deep");
  EXPECT_EQ(refusal_of(nested(200000).c_str()), "nested more than 512 levels deep");
}

std::size_t depth_of(const vx::json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

// The shells' one read of a message: whatever comes in, a value within the limit and what it met on the way.
TEST(ReadMessage, TellsWhatItMetAndKeepsTheValueWithinTheLimit) {
  struct Case {
    std::string text;
    bool is_json, too_deep;
    std::vector<std::string> duplicate_path;
    const char* value;  // the value read, as text; "" when not checked
  } const cases[] = {
      {R"({"args":{"a":1}})", true, false, {}, R"({"args":{"a":1}})"},
      {R"({"args":{"a":1,"a":2},"b":{"c":1,"c":3}})", true, false, {"args", "a"}, R"({"args":{"a":2},"b":{"c":3}})"},
      {R"({"name":"x","args":)" + nested(200000) + "}", true, true, {}, ""},
      {R"({"name":"x","args":)" + nested(200000, "[") + "}", false, true, {}, ""},  // cut short
      {nested(json_read::kMaxDepth), true, false, {}, ""},
      {"{not json", false, false, {}, "null"},
      {R"({"a":1} x)", false, false, {}, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const json_read::Message read = json_read::read_message(c.text);
    EXPECT_EQ(read.is_json, c.is_json);
    if (read.is_json) EXPECT_EQ(read.too_deep, c.too_deep);
    EXPECT_EQ(read.duplicate_path, c.duplicate_path);
    EXPECT_EQ(read.duplicate_text.empty(), c.duplicate_path.empty());
    EXPECT_LE(depth_of(read.value), json_read::kMaxDepth);
    if (*c.value) EXPECT_EQ(read.value.dump(), c.value);
  }
  const json_read::Message deep = json_read::read_message(R"({"name":"x","args":)" + nested(200000) + "}");
  EXPECT_EQ(deep.value.at("name"), "x");  // what lies within the limit is kept, so the call can be answered
}

}  // namespace
