// The JSON forms of the prompt records: one table of texts per reader, read through the strict text reader,
// and a whole prompt written and read back.
#include <gtest/gtest.h>

#include <functional>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "library/prompts.hpp"

namespace {

using json_read::parse_strict;

// One text for one reader. The reader name must match a branch of read_with exactly. The failure
// is a part the message must contain, not the whole message.
struct Case {
  const char* reader;
  const char* text;
  const char* failure;  // nullptr: the text reads
  std::function<void(const vx::json&)> check = nullptr;
};

// Reads the text with the named reader; answers the failure text or "" on success (and runs the check).
std::string read_with(const Case& c) {
  // Parsing is inside the try as well, so a text that is not JSON is answered in the same way as
  // one with a wrong field.
  try {
    vx::json value = parse_strict(c.text);
    std::string r = c.reader;
    if (r == "Variable") {
      auto v = prompts::variable_from(value);
      // The check sees the record written back to JSON, so these rows exercise the reader and the
      // writer together. It is called only if set, because calling an empty std::function throws.
      if (c.check) c.check(prompts::to_value(v));
    } else if (r == "PromptExample") {
      auto e = prompts::example_from(value);
      if (c.check) c.check(prompts::to_value(e));
    } else if (r == "Prompt") {
      auto p = prompts::prompt_from(value);
      if (c.check) c.check(prompts::to_value(p));
    } else if (r == "PromptInput") {
      auto in = prompts::input_from_value(value);
      if (c.check) {
        // A hand-made view of a few fields. Unset optionals become null, and variables are shown
        // as a count, so a check can tell a list that was not given (null) from an empty one (0).
        vx::json seen = {{"id", in.id ? vx::json(*in.id) : vx::json(nullptr)},
                         {"title", in.title},
                         {"summary", in.summary},
                         {"variables", in.variables ? vx::json(in.variables->size()) : vx::json(nullptr)},
                         {"sort", in.sort},
                         {"source_id", in.source_id ? vx::json(*in.source_id) : vx::json(nullptr)}};
        c.check(seen);
      }
    } else if (r == "Query") {
      auto q = prompts::query_from(value);
      if (c.check)
        c.check({{"scope", q.scope}, {"text", q.text}, {"limit", q.limit}, {"favourites_only", q.favourites_only}});
    } else if (r == "[PromptInput]") {
      auto list = prompts::inputs_from_value(value);
      // For a list only the number of entries read is handed to the check.
      if (c.check) c.check(list.size());
    }
    return "";
  } catch (const vx::Failure& f) {
    // Two kinds of failure are turned into text, those of the program and those of the JSON
    // reader. Any other exception leaves the function and fails the test.
    return f.what();
  } catch (const json_read::Error& e) {
    return e.what();
  }
}

// The complete prompt that the variants start from, with all 32 keys present. Each variant then
// differs in one place, so a refusal can only come from that place.
std::string full_prompt_text() {
  return R"({"id":7,"origin":"saved","title":"T","summary":"S","body":"Use [topic]","variables":[{"token":"[topic]",)"
         R"("label":"Topic","description":"","example":""}],"overview":"","media_type":"Text","category":"",)"
         R"("workflow_stage":"","industry":"","techniques":[],"works_with":[],"tags":["a"],"skill_level":"",)"
         R"("estimated_time":"","access_level":"","sort":0,"source":"","source_id":null,"slug":"","source_url":"",)"
         R"("source_modified_at":"","favourite":false,"use_count":0,"last_used_at":null,"created_at":"c",)"
         R"("updated_at":"u","image":"","audience":"","examples":[],"locked":false})";
}

// The full prompt with one key's value replaced (or the key removed when `value` is nullptr).
std::string prompt_with(const std::string& key, const char* value) {
  vx::json p = parse_strict(full_prompt_text());
  if (value) {
    // The value is itself JSON text: "1" puts in a number, "null" a null. A null value and a
    // removed key are different cases, and the readers treat them differently.
    p[key] = parse_strict(value);
  } else {
    p.erase(key);
  }
  return p.dump();
}

TEST(PromptRecords, EachReaderAcceptsItsFormsAndRefusesTheRest) {
  static const std::string no_locked = prompt_with("locked", nullptr);
  // source_id may be left out although most other keys may not; compare audience on the next line,
  // which gives a missing field error.
  static const std::string no_source_id = prompt_with("source_id", nullptr);
  static const std::string no_audience = prompt_with("audience", nullptr);
  static const std::string favourite_one = prompt_with("favourite", "1");
  static const std::string variables_null = prompt_with("variables", "null");
  // A number written with a fraction is refused for an integer field even when its value is whole.
  static const std::string id_fraction = prompt_with("id", "3.0");
  static const std::string as_array = [] {
    // A record can also be read from an array, by position. The ordered form keeps the fields in
    // the record's own order; the plain form would sort them by key and put the values in the
    // wrong places.
    vx::ordered_json ordered = prompts::to_value(prompts::prompt_from(parse_strict(full_prompt_text())));
    vx::json values = vx::json::array();
    for (auto& [k, v] : ordered.items()) values.push_back(vx::json(v));
    // Leaves 31 of the 32 values. It still reads, because locked is the last field and has a
    // default.
    values.erase(values.size() - 1);  // `locked` left out
    return values.dump();
  }();
  static const std::string thirty = [] {
    vx::json values = parse_strict(as_array);
    // Removes examples too, leaving 30 values. That field has no default, so the reader names it
    // as missing.
    values.erase(values.size() - 1);
    return values.dump();
  }();
  // The rows share some rules: objects and arrays are both read, unknown keys are ignored, key
  // names are case-sensitive, and a repeated known key is refused. An array may stop early where
  // the remaining fields have defaults but may not be longer than the record: 26 values are one
  // too many for PromptInput and 11 for Query. The integer rows sit on the edges: 4294967295 is
  // the largest limit that fits.
  const Case cases[] = {
      // Variable
      {"Variable", R"({"token":"[a]"})", nullptr,
       [](const vx::json& v) { EXPECT_EQ(v.dump(), R"({"description":"","example":"","label":"","token":"[a]"})"); }},
      {"Variable", R"({})", "missing field `token`"},
      {"Variable", R"({"token":"[a]","label":null})", "invalid type: null, expected a string"},
      {"Variable", R"({"Token":"[a]"})", "missing field `token`"},
      {"Variable", R"(["[a]"])", nullptr, [](const vx::json& v) { EXPECT_EQ(v["token"], "[a]"); }},
      {"Variable", R"(["[a]","b","c","d","e"])", "invalid length 5, expected fewer elements in array"},
      {"Variable", R"({"token":"[a]","extra":{"deep":[1,{"x":null}]}})", nullptr},
      // PromptExample
      {"PromptExample", R"({})", nullptr, [](const vx::json& e) { EXPECT_EQ(e["caption"], ""); }},
      {"PromptExample", R"([])", nullptr},
      {"PromptExample", R"({"caption":"a","caption":"b"})", "duplicate field `caption`"},
      {"PromptExample", R"("text")", "invalid type: a string, expected struct PromptExample"},
      // Prompt
      {"Prompt", no_locked.c_str(), nullptr, [](const vx::json& p) { EXPECT_EQ(p["locked"], false); }},
      {"Prompt", no_source_id.c_str(), nullptr, [](const vx::json& p) { EXPECT_TRUE(p["source_id"].is_null()); }},
      {"Prompt", no_audience.c_str(), "missing field `audience`"},
      {"Prompt", favourite_one.c_str(), "invalid type: an integer, expected a boolean"},
      {"Prompt", variables_null.c_str(), "invalid type: null, expected a sequence"},
      {"Prompt", id_fraction.c_str(), "invalid type: a floating point number, expected i64"},
      {"Prompt", as_array.c_str(), nullptr, [](const vx::json& p) { EXPECT_EQ(p["id"], 7); }},
      {"Prompt", thirty.c_str(), "missing field `examples`"},
      {"Prompt", (full_prompt_text() + " x").c_str(), "parse"},
      // PromptInput
      {"PromptInput", R"({})", nullptr,
       [](const vx::json& in) {
         // Fields not given stay unset here instead of becoming 0 or an empty list, while sort,
         // which is not optional, falls back to 0.
         EXPECT_TRUE(in["id"].is_null());
         EXPECT_TRUE(in["variables"].is_null());
         EXPECT_EQ(in["sort"], 0);
       }},
      {"PromptInput", R"({"id":null,"variables":null,"source_id":null})", nullptr,
       [](const vx::json& in) { EXPECT_TRUE(in["id"].is_null() && in["variables"].is_null()); }},
      {"PromptInput", R"({"id":7,"variables":[]})", nullptr,
       [](const vx::json& in) { EXPECT_EQ(in["id"], 7); EXPECT_EQ(in["variables"], 0); }},
      {"PromptInput", R"({"title":null})", "invalid type: null, expected a string"},
      {"PromptInput", R"({"sort":null})", "invalid type: null, expected i64"},
      {"PromptInput", R"({"tags":null})", "invalid type: null, expected a sequence"},
      {"PromptInput", R"({"examples":null})", "invalid type: null, expected a sequence"},
      {"PromptInput", R"({"sort":1.5})", "invalid type: a floating point number, expected i64"},
      {"PromptInput", R"({"id":"7"})", "invalid type: a string, expected i64"},
      {"PromptInput", R"({"title":5})", "invalid type: an integer, expected a string"},
      {"PromptInput", R"({"id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"PromptInput", R"({"favourite":true,"locked":1,"Title":"x"})", nullptr,
       [](const vx::json& in) { EXPECT_EQ(in["title"], ""); }},
      {"PromptInput", R"({"title":"a","title":"b"})", "duplicate field `title`"},
      {"PromptInput", R"([3,"t","s"])", nullptr,
       [](const vx::json& in) { EXPECT_EQ(in["id"], 3); EXPECT_EQ(in["summary"], "s"); }},
      {"PromptInput", "[null,\"\",\"\",\"\",null,\"\",\"\",\"\",\"\",\"\",[],[],[],\"\",\"\",\"\",0,\"\",null,\"\",\"\",\"\",\"\",\"\",[],0]",
       "invalid length 26, expected fewer elements in array"},
      {"[PromptInput]", R"([{"body":"a"},{"body":"b"},{"body":3}])", "invalid type: an integer, expected a string"},
      {"[PromptInput]", R"([{"title":"a"},[null,"b"]])", nullptr, [](const vx::json& n) { EXPECT_EQ(n, 2); }},
      // Query
      {"Query", R"({})", nullptr, [](const vx::json& q) { EXPECT_EQ(q["limit"], 0); EXPECT_EQ(q["scope"], ""); }},
      {"Query", R"([])", nullptr},
      {"Query", R"(["personal","plan"])", nullptr,
       [](const vx::json& q) { EXPECT_EQ(q["scope"], "personal"); EXPECT_EQ(q["text"], "plan"); }},
      {"Query", R"(["","","","","","","",false,0,0,0])", "invalid length 11, expected fewer elements in array"},
      {"Query", R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {"Query", R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"Query", R"({"limit":2.0})", "invalid type: a floating point number, expected u32"},
      {"Query", R"({"text":null})", "invalid type: null, expected a string"},
      {"Query", R"({"sort":"title","limit":4294967295})", nullptr,
       [](const vx::json& q) { EXPECT_EQ(q["limit"], 4294967295u); }},
      {"Query", R"(5)", "invalid type: an integer, expected struct Query"},
  };
  for (const auto& c : cases) {
    std::string got = read_with(c);
    // A text that should read must give exactly an empty answer. Failures that its check records
    // are reported separately.
    if (!c.failure) {
      EXPECT_EQ(got, "") << c.reader << " " << c.text;
    } else {
      // Only a part is looked for, so a row can stay short: "parse" is enough for text after the
      // end of the JSON.
      EXPECT_NE(got.find(c.failure), std::string::npos) << c.reader << " " << c.text << " gave: " << got;
    }
  }
}

TEST(PromptRecords, AFullPromptIsWrittenAndReadBackByteForByte) {
  prompts::Prompt p;
  p.id = 42;
  p.origin = "library";
  // Holds what a writer can get wrong: letters outside ASCII, quotes, a backslash and a line
  // break.
  p.title = "Ünïcode \"quoted\" \\ title\n";
  // Spaces only, which must come back untrimmed.
  p.body = "  ";
  p.variables = {{"[a b]", "A B", "d", "e"}};
  p.techniques = {"x"};
  p.works_with = {"y", "z"};
  p.tags = {};
  p.sort = -3;
  // The largest signed 64-bit value. Passing it through a floating point number on the way would
  // change it.
  p.source_id = 9223372036854775807LL;
  p.favourite = true;
  p.use_count = 12;
  p.last_used_at = "2026-01-02T03:04:05Z";
  // The second example is empty, and it must come back as an entry and not be dropped.
  p.examples = {{"p-0123456789abcdef.png", "cap", "output"}, {}};
  p.locked = true;
  std::string text = prompts::prompt_to_text(p);
  // Fixes the start of the text: keys in the record's order and not sorted, non-ASCII letters
  // written as they are, and the unset summary still written as an empty string.
  EXPECT_EQ(text.rfind(R"({"id":42,"origin":"library","title":"Ünïcode \"quoted\" \\ title\n","summary":"",)", 0), 0u);
  // Works because no value above contains a comma followed by a space; one that did would fail
  // here for the wrong reason.
  EXPECT_EQ(text.find(", "), std::string::npos);  // compact
  prompts::Prompt back = prompts::prompt_from_text(text);
  // Equal records show that nothing was lost, and the equal text on the next line shows that
  // writing is stable.
  EXPECT_EQ(back, p);
  EXPECT_EQ(prompts::prompt_to_text(back), text);
}

TEST(PromptRecords, ListColumnsReadLooselyAndWriteCompactly) {
  // Whatever is not a list of strings reads as an empty list, without an error. One wrong element
  // is enough: ["a",null] gives nothing, not "a".
  for (const char* bad : {"null", "{}", "[1]", R"(["a"] x)", "", R"(["a",null])"})
    EXPECT_TRUE(prompts::json_vec(bad).empty()) << bad;
  EXPECT_EQ(prompts::json_vec(R"( ["a", "b"] )"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(prompts::to_json(std::vector<prompts::Variable>{{"[t]", "", "", ""}}),
            R"([{"token":"[t]","label":"","description":"","example":""}])");
  // Text that is not valid UTF-8 cannot be written as JSON. The whole list is then written as
  // empty instead of the call throwing.
  EXPECT_EQ(prompts::to_json(std::vector<std::string>{"not utf-8 \xff"}), "[]");
  EXPECT_EQ(prompts::to_json(std::vector<prompts::PromptExample>{}), "[]");
}

}  // namespace
