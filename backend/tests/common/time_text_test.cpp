/*
 * Checks that each clock time shown to a person follows the chosen 12-hour or 24-hour clock. One
 * test compares the texts of time_text, reminders and assistant_tools under both clocks; the other
 * searches the program's own sources for 12-hour times in string literals and holds the matches
 * against a list of exceptions. The chosen clock outlasts a single call, so the first test sets it
 * through a guard object that puts the 12-hour one back.
 */
#include "common/time_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assistant/router/assistant_tools.hpp"
#include "tasks/reminders_phrases.hpp"

namespace {

// Each test pins the clock it states; the suite runs on the 12-hour one.
struct Pinned {
  explicit Pinned(bool hour24) { time_text::pin_hour24(hour24); }
  // Goes back to the 12-hour clock, not to whatever was pinned before, so an inner Pinned would
  // also end the effect of an outer one.
  ~Pinned() { time_text::pin_hour24(false); }
};

TEST(TimeText, WritesOneClockInEveryTextThatNamesATime) {
  struct Row {
    bool hour24;
    const char* clock;
    const char* due;
    const char* range;
    const char* typed;
  };
  // Minute 540 is 9:00, and 90 minutes more make 630, or 10:30. The 12-hour range writes the
  // shared AM once, at its end. Day 101 seen from day 100 is tomorrow.
  const Row rows[] = {{false, "9:05 PM", "tomorrow at 9:00 AM", "9:00 to 10:30 AM", "5pm"},
                      {true, "21:05", "tomorrow at 09:00", "09:00 to 10:30", "17:00"}};
  for (const Row& row : rows) {
    Pinned pinned(row.hour24);
    EXPECT_EQ(time_text::of_minute(21 * 60 + 5), row.clock);
    EXPECT_EQ(reminders::clock_text(21 * 60 + 5), row.clock);
    EXPECT_EQ(assistant_tools::clock(21 * 60 + 5), row.clock);
    EXPECT_EQ(reminders::due_phrase(100, 101, 540), row.due);
    EXPECT_EQ(assistant_tools::clock_range(540, 90), row.range);
    EXPECT_EQ(time_text::as_typed(17 * 60), row.typed);
  }
  Pinned twelve(false);
  // Minutes wrap around midnight: -1 counts as 1439, which is 23:59.
  EXPECT_EQ(time_text::of_minute(-1), "11:59 PM");
  EXPECT_EQ(time_text::of_minute(0), "12:00 AM");
  // The typed form shows minutes only when there are some: 17:00 gives 5pm, 10:30 gives 10:30am.
  EXPECT_EQ(time_text::as_typed(10 * 60 + 30), "10:30am");
}

// Every text a person reads names a time through time_text, so that a 24-hour clock never shows "9:05 PM". The
// files below write a 12-hour time for another reader: the model's prompts and tool errors, and the readers of
// typed or stored 12-hour times.
const std::map<std::string, std::string> kNotAPersonsText = {
    {"common/time_text.cpp", "the one writer of the clock"},
    {"tasks/tray_tasks.cpp", "reads a 12-hour time back into 24 hours"},
    {"assistant/router/assistant_tools_dates.cpp", "drops the shared half of a 12-hour range written by time_text"},
    {"assistant/drafts/assistant_resolver_time.cpp", "maps typed words such as eod onto typed times"},
    {"assistant/agent/assistant_agent_prompt.cpp", "the agent's prompt to the model"},
    {"assistant/chat/assistant_context.cpp", "the chat's prompt to the model"},
    {"assistant/engine/assistant_ctx2.cpp", "the step engines' prompt to the model"},
    {"assistant/router/assistant_tools_forms.cpp", "the forms prompt to the model"},
    {"assistant/agent/assistant_agent_tools_catalogue.cpp", "the tool catalogue for the model"},
    {"assistant/agent/assistant_agent_tools_when.cpp", "a tool's error to the model"},
    {"assistant/runtime/assistant_tools2.cpp", "the native tools' errors to the model"},
    {"assistant/runtime/assistant_tools2_items.cpp", "the native tools' errors to the model"},
    {"assistant/router/assistant_safety_rules.cpp", "phrase rules, whose \"~1 am\" is a word gap before \"am\""},
};

// Comments may quote a time freely, so they are cut out before the search and only code and its
// strings count.
std::string without_comments(const std::string& code) {
  static const std::regex block(R"(/\*[\s\S]*?\*/)");
  static const std::regex line(R"(//[^\n]*)");
  return std::regex_replace(std::regex_replace(code, block, ""), line, "");
}

// The list is held to in both directions: a match in an unlisted file fails, and so does a listed
// file without a match, which keeps stale exceptions from piling up.
TEST(TimeText, NoOtherSourceWritesATwelveHourTime) {
  const std::filesystem::path src = std::filesystem::path(VX_SOURCE_DIR) / "backend/src";
  // "9:00 AM", "5pm" inside a string, or an "AM" / " PM" of its own.
  const std::regex twelve(R"re("[^"\n]*\b\d{1,2}(:\d{2})? ?(AM|PM|am|pm)\b|" ?(AM|PM)")re");
  std::vector<std::string> found;
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
    // The path is taken relative to backend/src with forward slashes, the form of the keys in
    // kNotAPersonsText.
    const std::string name = entry.path().lexically_relative(src).generic_string();
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (!std::regex_search(without_comments(text.str()), twelve)) continue;
    (kNotAPersonsText.count(name) ? listed : found).push_back(name);
  }
  // Comparing with an empty list, not just checking for emptiness, makes a failure print the names
  // of the files.
  EXPECT_EQ(found, std::vector<std::string>{}) << "a 12-hour time written outside time_text";
  for (const auto& [name, why] : kNotAPersonsText)
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " no longer writes one: " << why;
}

}  // namespace
