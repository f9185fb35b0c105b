// The coach's wording engine: the check, the slots, the voice files and banks, the line choice and the fallbacks.
#include "tasks/coach.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/failure.hpp"
#include "common/json.hpp"

namespace {

using coach::Character;
using coach::Kind;
using coach::Situation;

// Takes the values first and the numbers and other titles last, with empty defaults, then puts
// them into the field order of Allowed. An empty list of numbers means that no digit may appear
// outside a masked value.
coach::Allowed allowed_for(Situation s, std::vector<std::string> values, std::vector<std::uint32_t> numbers = {},
                           std::vector<std::string> others = {}) {
  return {std::move(numbers), std::move(values), std::move(others), s};
}

// check returns its list of problems only when it refuses a text; no value means the text may be
// said.
bool passes(std::string_view text, const coach::Allowed& allowed) { return !coach::check(text, allowed); }

TEST(CoachCheck, EachRuleRefusesAndLetsThroughWhatItShould) {
  const Situation remind{Kind::Remind}, slip{Kind::Slip}, ontrack{Kind::Ontrack}, done{Kind::Done};
  struct Case {
    std::string text;
    coach::Allowed allowed;
    bool pass;
  };
  // Exactly 45 words, the longest text that passes. The trailing space lets the last case add
  // "more" as word 46, which must be refused.
  const std::string words45 = [] {
    std::string s;
    for (int i = 0; i < 45; ++i) s += "word ";
    return s;
  }();
  // Most rules come as a refused text beside a similar one that passes. Allowed values are masked
  // whatever their case, so "lazy" and the digits of "3:00 pm" go through as values, while "lazy"
  // alone is refused. The item number exceeds 32 bits: cut down to the largest such number,
  // 4294967295, it would match the allowed one and wrongly pass. Praise and "moved twice" depend
  // on the situation: the first is refused for Slip but passes for Done, the second passes for
  // Slip.
  const Case cases[] = {
      {"Check-in on the plan.", allowed_for(remind, {}), true},
      {"Now \u2014 the plan.", allowed_for(remind, {}), false},
      {"Now \u2013 the plan.", allowed_for(remind, {}), false},
      {"Now -- the plan.", allowed_for(remind, {}), false},
      {"Plan {task} today.", allowed_for(remind, {}), false},
      {"Plan } today.", allowed_for(remind, {}), false},
      {"It's time, you've got this.", allowed_for(remind, {}), true},
      {"Say \"go\" now.", allowed_for(remind, {}), false},
      {"Say \u201cgo\u201d now.", allowed_for(remind, {}), false},
      {"'Tis time.", allowed_for(remind, {}), false},
      {"Time for a 'quick' one.", allowed_for(remind, {}), false},
      {"It\u2019s time.", allowed_for(remind, {}), true},
      {"3 of 5 done.", allowed_for(ontrack, {}, {3, 5}), true},
      {"7 of 5 done.", allowed_for(ontrack, {}, {3, 5}), false},
      {"Item 99999999999.", allowed_for(remind, {}, {4294967295u}), false},
      {"Call the plumber now.", allowed_for(remind, {}, {}, {"Call the plumber"}), false},
      {"Call now. Tax can wait.", allowed_for(remind, {}, {}, {"Tax"}), true},  // three letters are too common
      {"Recall the plumbers now.", allowed_for(remind, {}, {}, {"the plumber"}), true},  // not at a word boundary
      {"You should start.", allowed_for(remind, {}), false},
      {"Off you go, guys.", allowed_for(remind, {}), false},
      {"No gen z talk.", allowed_for(remind, {}), false},
      {"The golden hour.", allowed_for(remind, {}), true},  // "old" only as a whole word
      {"Stop being lazy at 3:00 pm.", allowed_for(remind, {"Stop being lazy", "3:00 PM"}), true},
      {"Stop being lazy now.", allowed_for(remind, {}), false},
      {"Great job on the draft.", allowed_for(slip, {}), false},
      {"Great job on the draft.", allowed_for(done, {}), true},
      {"Moved twice, still on pace.", allowed_for(ontrack, {}), false},
      {"Moved twice.", allowed_for(slip, {}), true},
      {words45, allowed_for(remind, {}), true},
      {words45 + "more", allowed_for(remind, {}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(passes(c.text, c.allowed), c.pass) << c.text;
}

// The longer value is masked first, so the name inside the title cannot split it: nothing of the title is left to
// look like the other task.
TEST(CoachCheck, LongestValueIsMaskedFirst) {
  coach::Slots slots;
  slots.task = "call sam about rent";
  slots.name = "sam";
  slots.others = {"About rent"};
  EXPECT_TRUE(passes("Call Sam about rent, Sam.", slots.allowed({Kind::Remind})));
  // The opposite case: with the shorter task, masking leaves "about rent" in the text, and that is
  // another task's title, so the same sentence is now refused.
  slots.task = "call sam";
  EXPECT_FALSE(passes("Call Sam about rent, Sam.", slots.allowed({Kind::Remind})));
}

TEST(CoachSlots, RenderFillsUnitsAndCapitalisesDayWordsAtASentenceStart) {
  coach::Slots slots;
  slots.task = "Pay rent";
  slots.when = "tomorrow at 9:00 AM";
  // Numbers render with their unit, singular for exactly 1: days gives "1 day", open gives "1
  // task", and a carried of 0 gives "0 tasks", so zero counts as a value and not as a gap.
  slots.days = 1;
  slots.open = 1;
  slots.carried = 0;
  EXPECT_EQ(slots.render("{task} moved to {when}."), "Pay rent moved to tomorrow at 9:00 AM.");
  // The stored value stays lower case; render raises its first letter at the start of the text and
  // after "! ", but not in the middle of a sentence as in the line before.
  EXPECT_EQ(slots.render("{when}: {task}."), "Tomorrow at 9:00 AM: Pay rent.");
  EXPECT_EQ(slots.render("Okay! {when} it is."), "Okay! Tomorrow at 9:00 AM it is.");
  EXPECT_EQ(slots.render("{days}, {open}, {carried}."), "1 day, 1 task, 0 tasks.");
  // A name in braces that is no slot, or a lone brace, stays as text. A known slot without a value
  // is different: it cancels the whole line, as the next expectation shows, so the result must be
  // tested before use.
  EXPECT_EQ(slots.render("Keep {braces} and { as written"), "Keep {braces} and { as written");
  EXPECT_EQ(slots.render("Hey {name}, {task}."), std::nullopt);
  slots.name = "  ";
  EXPECT_EQ(slots.value("name"), std::nullopt);  // blank counts as absent
  EXPECT_EQ(slots.value("nope"), std::nullopt);
  EXPECT_EQ(coach::units(2, "day", "days"), "2 days");
}

TEST(CoachSlots, AllowedDropsOtherTitlesThatAreThisLinesValues) {
  coach::Slots slots;
  slots.task = "Pay rent";
  slots.name = "  ";
  slots.count = 3;
  slots.left = 0;
  slots.others = {"Pay rent", "Walk", "Book flights"};
  // "Pay rent" leaves the other titles because it is this line's own task; kept there, it would
  // make the check refuse the very line it belongs to. The blank name adds no value, and left at 0
  // still adds its number.
  const auto a = slots.allowed({Kind::Slip});
  EXPECT_EQ(a.values, std::vector<std::string>{"Pay rent"});
  EXPECT_EQ(a.numbers, (std::vector<std::uint32_t>{3, 0}));
  EXPECT_EQ(a.others, (std::vector<std::string>{"Walk", "Book flights"}));
}

TEST(CoachCheck, BoundaryAndTokensWorkOnCharacters) {
  // In these calls the numbers mark out "now" by byte offset and length. The accented letter below
  // takes two bytes in UTF-8, so "now" starts at 2 there although it is the second character.
  EXPECT_TRUE(coach::boundary("go now", 3, 3));
  EXPECT_FALSE(coach::boundary("gonow", 2, 3));
  EXPECT_FALSE(coach::boundary("\u00e9now", 2, 3));  // a letter beyond ASCII counts
  // An apostrophe stays inside a word but is dropped in front of one, a hyphen splits, and an
  // accented letter does not.
  EXPECT_EQ(coach::tokens("'Twas it's, na\u00efve! x-ray"),
            (std::vector<std::string>{"Twas", "it's", "na\u00efve", "x", "ray"}));
}

// ---- Voice files ----

std::string load_error(std::string_view text) {
  // An empty result means the text loaded. Any exception other than vx::Failure is not caught here
  // and fails the calling test.
  try {
    coach::load_bank(text);
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(CoachBank, LoadsLinesWithTheirIdsCalmMarksAndSlots) {
  // The calm mark counts as the very first character alone. Once it is taken off, white space is
  // trimmed at both ends; a doubled mark goes as a whole. A slot used twice is listed once.
  const auto bank = coach::load_bank(R"({"id":"boss","name":"Strict","flavour":{"any":1},"lines":{
      "remind":["~  {task} at {time} ", " ~Call {name}", "x", "~~ Call {name} {name} "],
      "push2":[], "eod":["Done."]}})");
  EXPECT_EQ(bank.id, "boss");
  EXPECT_EQ(bank.name, "Strict");
  const auto& remind = bank.lines.at(coach::key_index({Kind::Remind}));
  // Ends the test if a line was dropped, since the checks below index up to 3.
  ASSERT_EQ(remind.size(), 4u);
  EXPECT_EQ(remind[0].text, "{task} at {time}");
  EXPECT_TRUE(remind[0].calm);
  EXPECT_EQ(remind[0].slots, (std::vector<std::string>{"task", "time"}));
  EXPECT_EQ(remind[1].text, "~Call {name}");  // a mark after white space is text
  EXPECT_FALSE(remind[1].calm);
  // An id is built from the voice, the situation key and the line's place counted from 1 with two
  // digits, so moving a line within its list changes its id.
  EXPECT_EQ(remind[2].id, "boss-remind-03");
  EXPECT_EQ(remind[3].text, "Call {name} {name}");
  EXPECT_EQ(remind[3].slots, std::vector<std::string>{"name"});
  // A situation with an empty list is in the map, one that is not in the file is missing from it.
  // at() throws for the second kind, so a lookup has to tell the two apart.
  EXPECT_TRUE(bank.lines.at(coach::key_index(coach::push(2))).empty());  // present, without lines
  EXPECT_FALSE(bank.lines.contains(coach::key_index({Kind::Morning})));
  EXPECT_EQ(remind[0].early, std::nullopt);
}

// A line that says its moment has come speaks in its early form when said ahead of that moment; every other line,
// and every line said at its moment, speaks as written.
TEST(CoachBank, EarlyFormsSpeakOnlyAheadOfTheMoment) {
  // An early form is tied to its line by id, here the first remind line of voice "v", and is
  // trimmed like the line itself.
  const auto bank = coach::load_bank(R"({"id":"v","name":"V","lines":{"remind":["Now: {task}."]},
      "early":{"v-remind-01":"  Next up: {task}, {time}. "}})");
  const auto& line = bank.lines.at(coach::key_index({Kind::Remind})).front();
  EXPECT_EQ(line.text, "Now: {task}.");
  EXPECT_EQ(line.early, "Next up: {task}, {time}.");

  // The plain voice said through all its lines, at the moment and ahead of it.
  coach::Slots slots;
  slots.task = "Stretch";
  slots.time = "6:10 AM";
  slots.name = "Sam";
  for (const bool ahead : {false, true}) {
    slots.ahead = ahead;
    std::vector<coach::Shown> said;
    std::set<std::string> texts;
    // One round for each line in the pool. Every round records what it said on day 100, so the
    // next passes over it, and after the last round each line has spoken once, whatever order the
    // seed gives. These are the built-in plain lines, not the small bank loaded above.
    for (std::size_t n = 0; n < coach::pool({Kind::Remind}, Character::Plain).size(); ++n) {
      const auto m = coach::message(false, Character::Plain, {Kind::Remind}, slots, said, 100, 1);
      said.push_back({std::nullopt, m.line_id, 100, m.situation, m.character});
      texts.insert(m.text);
    }
    EXPECT_EQ(texts.contains("Now: Stretch."), !ahead);
    EXPECT_EQ(texts.contains("Next up: Stretch, 6:10 AM."), ahead);
    EXPECT_TRUE(texts.contains("Stretch at 6:10 AM.")) << ahead;  // a line without an early form speaks as written
  }
}

TEST(CoachBank, RefusesABadFileWhole) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An error names the voice when a situation key is wrong and the line when its text is: the
  // seventh "eod" entry gives "v-eod-07". Keys are matched with their case, and "push" needs its
  // step. A stray closing brace is found before, after or without a placeholder. Early forms must
  // belong to an existing line and go through the same placeholder check.
  for (const Case& c : {
           Case{R"({"id":"v","name":"V","lines":{"push4":[]}})", "v: unknown situation push4"},
           Case{R"({"id":"v","name":"V","lines":{"push":[]}})", "v: unknown situation push"},
           Case{R"({"id":"v","name":"V","lines":{"Remind":[]}})", "v: unknown situation Remind"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["a","b","c","d","e","f","{task"]}})",
                "v-eod-07: a { without its }"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["{Task}"]}})", "v-eod-01: unknown placeholder {Task}"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["{}"]}})", "v-eod-01: unknown placeholder {}"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["a } {task}"]}})", "v-eod-01: a } without its {"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["{task} }"]}})", "v-eod-01: a } without its {"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["no braces }"]}})", "v-eod-01: a } without its {"},
           Case{R"({"id":"v","lines":{}})", "missing field `name`"},
           Case{R"({"id":"v","name":"V","name":"W","lines":{}})", "duplicate field `name`"},
           Case{R"({"id":5,"name":"V","lines":{}})", "invalid type: integer `5`, expected a string"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["a"]},"early":{"v-eod-02":"b"}})", "v-eod-02: no such line"},
           Case{R"({"id":"v","name":"V","lines":{"eod":["a"]},"early":{"v-eod-01":"{Task}"}})",
                "v-eod-01: unknown placeholder {Task}"},
       })
    EXPECT_EQ(load_error(c.text), c.error) << c.text;
  // Text after the closing brace and a line that is not a string must fail too; the wording of
  // these two errors is left open.
  EXPECT_NE(load_error(R"({"id":"v","name":"V","lines":{}} x)"), "");
  EXPECT_NE(load_error(R"({"id":"v","name":"V","lines":{"eod":[1]}})"), "");
  // A situation given twice is accepted, unlike a repeated "name" above.
  EXPECT_EQ(load_error(R"({"id":"v","name":"V","lines":{"eod":["a"],"eod":["b"]}})"), "");  // the last array stands
}

TEST(CoachBank, SixteenThreadsShareOneTable) {
  // Sized before the threads start, so each writes to its own element, nothing is moved in memory
  // and no lock is needed. The elements are read after all threads have been joined.
  std::vector<const coach::Line*> seen(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&seen, i] { seen[i] = coach::pool({Kind::Remind}, Character::Boss).data(); });
  for (auto& t : threads) t.join();
  // Equal addresses mean that all threads were given the same lines in memory, not copies of their
  // own.
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(coach::pool({Kind::Remind}, Character::Boss).at(2).id, "boss-remind-03");
}

// The seven built-in voices: their shape, and every line filled with ordinary values passes the check.
TEST(CoachVoices, EveryBuiltInLineHasItsPlaceAndPassesTheCheck) {
  // situations is the number of keys the voice has lines for, soft the number of its lines marked
  // calm over all of them. Adding, removing or marking a line in a voice file means changing these
  // numbers.
  struct Voice {
    Character character;
    const char* id;
    std::size_t situations, soft;
    const char* file;
  };
  // The situations add up to 149; with ten lines each that makes the 1490 expected at the end.
  // Mother, father, boss and plain have no calm lines of their own.
  const Voice voices[] = {{Character::FriendEveryday, "friend", 22, 57, "friend"},
                          {Character::Friend90s, "friend_90s_en", 22, 58, "friend_90s_en"},
                          {Character::FriendGenz, "friendgenz", 22, 57, "friendgenz"},
                          {Character::Mother, "mother", 21, 0, "mother"},
                          {Character::Father, "father", 21, 0, "father"},
                          {Character::Boss, "boss", 22, 0, "boss"},
                          {Character::Plain, "plain", 19, 0, "plain"}};
  // For each situation, the slots its lines may use, then the one slot each line must contain, or
  // "" where none is required. The lookup below uses at(), so a situation without a row here
  // throws.
  const std::map<std::string, std::pair<std::set<std::string>, std::string>> placeholders = {
      {"morning", {{"first", "second", "third", "name"}, "first"}}, {"remind", {{"task", "time", "name"}, "task"}},
      {"ontrack", {{"done", "goal", "left", "days", "name"}, ""}},  {"goalmet", {{"done", "goal", "days", "name"}, ""}},
      {"behind", {{"left", "days", "goal", "done", "name"}, ""}},   {"slip", {{"task", "count", "name"}, "task"}},
      {"letgo", {{"task", "count"}, "task"}},                       {"done", {{"task", "count", "name"}, ""}},
      {"checkin", {{"task", "time", "name"}, "task"}},              {"back", {{"open", "name"}, "open"}},
      {"monday", {{"carried", "name"}, ""}},                        {"quiet", {{"goal", "done", "name"}, ""}},
      {"eod", {{"done", "open", "name"}, ""}},                      {"stress", {{"open"}, ""}},
      {"push1", {{"task", "due", "name"}, "task"}},                 {"push2", {{"task", "name"}, ""}},
      {"push3", {{"task", "name"}, "task"}},                        {"accept", {{"task", "when", "name"}, ""}},
      {"relent", {{"task"}, "task"}},                               {"status", {{"task", "name"}, "task"}},
      {"due", {{"task", "time", "due", "name"}, "task"}},           {"overdue", {{"task", "time", "name"}, "task"}},
  };
  // Every slot named in the table above gets a value, so a line that fails to render has a fault
  // in its own text and not a missing value.
  coach::Slots ordinary;
  ordinary.task = "Send the report";
  ordinary.time = "3:00 PM";
  ordinary.name = "Sam";
  ordinary.first = "Book the venue";
  ordinary.second = "Draft the plan";
  ordinary.third = "Fix the tap";
  ordinary.when = "tomorrow at 9:00 AM";
  ordinary.due = "Friday";
  ordinary.count = 3, ordinary.done = 2, ordinary.goal = 5, ordinary.left = 3, ordinary.days = 2, ordinary.open = 4,
  ordinary.carried = 2;
  // "Book the venue" is also the value of first. allowed() drops it from the other titles;
  // otherwise each morning line would be refused for naming it.
  ordinary.others = {"Water the ferns", "Book the venue"};

  std::size_t total = 0;
  for (const Voice& v : voices) {
    // The table is indexed by the enum's number, so the banks must stand in the order of
    // Character; the id and the name checked next show a shift at once.
    const coach::Bank& bank = coach::bank()[static_cast<std::size_t>(v.character)];
    EXPECT_EQ(bank.id, v.id);
    EXPECT_EQ(bank.name, coach::display_name(v.character));
    EXPECT_EQ(bank.lines.size(), v.situations) << v.id;
    std::size_t soft = 0;
    for (const auto& [index, lines] : bank.lines) {
      const std::string key(coach::kSituationKeys[index]);
      const Situation situation = *coach::situation_of(key);
      EXPECT_EQ(lines.size(), 10u) << v.id << " " << key;
      const auto& [may, must] = placeholders.at(key);
      for (const auto& line : lines) {
        soft += line.calm;
        ++total;
        for (const auto& slot : line.slots) EXPECT_TRUE(may.contains(slot)) << line.id << " uses " << slot;
        if (!must.empty())
          EXPECT_NE(std::find(line.slots.begin(), line.slots.end(), must), line.slots.end()) << line.id;
        // Stricter than the table above, which lets "push1" and "due" lines use this slot.
        if (v.character == Character::Plain) EXPECT_EQ(line.text.find("{due}"), std::string::npos) << line.id;
        const auto text = ordinary.render(line.text);
        ASSERT_TRUE(text) << line.id;
        const auto problems = coach::check(*text, ordinary.allowed(situation));
        EXPECT_FALSE(problems) << line.id << ": " << *text << " (" << (problems ? problems->front() : "") << ")";
      }
      const bool friend_voice = coach::is_friend(v.character);
      const std::size_t calm =
          std::count_if(lines.begin(), lines.end(), [](const coach::Line& l) { return l.calm; });
      // Calm speech keeps to the voice's own lines for these two situations, so a mark would have
      // no part to play there.
      if (friend_voice && (key == "stress" || key == "relent")) EXPECT_EQ(calm, 0u) << v.id << " " << key;
      if (friend_voice && (key == "push2" || key == "push3" || key == "accept")) EXPECT_EQ(calm, 2u) << key;
    }
    EXPECT_EQ(soft, v.soft) << v.id;

    // The file keeps its keys in order: id, name, flavour where present, lines in situation order, then the early
    // and the late forms where present.
    std::ifstream in(std::string(VX_SOURCE_DIR) + "/backend/src/tasks/voices/" + v.file + ".json");
    std::stringstream raw;
    raw << in.rdbuf();
    // The file is read again because the loaded bank is keyed by situation index and no longer
    // shows the order in which the keys were written.
    const auto file = vx::ordered_json::parse(raw.str());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[1], "name");
    // "late" may follow "early", so it has to be taken off first; the other way round "early"
    // would be left at the back and the check for "lines" would fail.
    if (keys.back() == "late") keys.pop_back();
    if (keys.back() == "early") keys.pop_back();
    EXPECT_EQ(keys.back(), "lines");
    std::size_t previous = 0;
    for (const auto& [key, value] : file["lines"].items()) {
      const std::size_t at = coach::key_index(*coach::situation_of(key));
      // Each key's index must not fall below the one before it. Starting previous at 0 lets the
      // first key hold any index.
      EXPECT_TRUE(at >= previous) << v.id << " " << key;
      previous = at;
    }
  }
  EXPECT_EQ(total, 1490u);
}

// ---- Picking ----

TEST(CoachPick, LineOrderIsSplitMixKeyedFromOne) {
  // Each result is a permutation of 0 to n - 1 fixed by the seed, so the same seed repeats the
  // same choice of line. Seed 0 does not stand for "unshuffled": three entries happen to stay in
  // order, ten do not.
  EXPECT_EQ(coach::line_order(3, 0), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(coach::line_order(3, 42), (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(coach::line_order(10, 0), (std::vector<std::size_t>{9, 7, 0, 1, 3, 5, 6, 2, 8, 4}));
  EXPECT_EQ(coach::line_order(10, 0xdeadbeef), (std::vector<std::size_t>{3, 6, 4, 5, 1, 0, 7, 2, 9, 8}));
  EXPECT_EQ(coach::line_order(1, 7), std::vector<std::size_t>{0});
  EXPECT_TRUE(coach::line_order(0, 7).empty());
}

// No name is set, so a line that uses {name} cannot be filled from these slots.
coach::Slots remind_slots() {
  coach::Slots slots;
  slots.task_id = 7;
  slots.task = "Pay rent";
  slots.time = "9:00 AM";
  return slots;
}

coach::Shown said(const std::string& id, std::int64_t day) { return {7, id, day, {Kind::Remind}, Character::Plain}; }

TEST(CoachPick, FreshLinesFirstThenTheLeastRecentlySaid) {
  const std::int64_t today = 20000;
  const auto& lines = coach::pool({Kind::Remind}, Character::Plain);
  const auto order = coach::line_order(lines.size(), 42);
  // Uses the seed that order was made with, so order[0] is the line expected first, order[1] the
  // next, and so on.
  auto pick = [&](const std::vector<coach::Shown>& history) {
    return coach::pick(false, Character::Plain, {Kind::Remind}, remind_slots(), history, today, 42);
  };
  // The plain voice's remind lines all fill with a task and a time; the first in order is chosen.
  ASSERT_TRUE(pick({}));
  EXPECT_EQ(pick({})->line_id, lines[order[0]].id);
  EXPECT_EQ(pick({})->line_id, pick({})->line_id);
  // Said 13 days ago: passed over; 14 days ago counts as fresh.
  EXPECT_EQ(pick({said(lines[order[0]].id, today - 13)})->line_id, lines[order[1]].id);
  EXPECT_EQ(pick({said(lines[order[0]].id, today - 14)})->line_id, lines[order[0]].id);
  // Every line said lately: the one said longest ago stands by.
  std::vector<coach::Shown> all;
  // Entry i belongs to line i, which the change to all[order[6]] below relies on; the extra entry
  // therefore has to go at the end.
  for (std::size_t i = 0; i < lines.size(); ++i) all.push_back(said(lines[i].id, today - 1));
  // The latest mention counts. This line was also said yesterday, so all lines tie and the first
  // in order wins; judged by its oldest mention, order[5] would be chosen.
  all.push_back(said(lines[order[5]].id, today - 20));  // an older mention does not make it older
  EXPECT_EQ(pick(all)->line_id, lines[order[0]].id);
  // At 13 days the line is still not fresh, but it has now been silent longer than the rest, said
  // a day ago, so it wins ahead of six lines that come before it in order.
  all[order[6]].day = today - 13;
  const auto chosen = pick(all);
  EXPECT_EQ(chosen->line_id, lines[order[6]].id);
  EXPECT_EQ(chosen->task_id, 7);
  // pick leaves the why rows empty; in the calm test, speak returns a message that has them.
  EXPECT_TRUE(chosen->why.empty());
}

TEST(CoachPick, CalmTakesTheFriendsCalmLinesExceptForStressAndRelent) {
  auto slots = remind_slots();
  // The boss has no calm lines, so the words come from the friend's pool while the message still
  // names the boss as speaker. The Gen Z friend, next, has calm lines and keeps to its own pool.
  const auto boss = coach::pick(true, Character::Boss, {Kind::Remind}, slots, {}, 20000, 3);
  ASSERT_TRUE(boss);
  EXPECT_EQ(boss->line_id.rfind("friend-remind-", 0), 0u) << boss->line_id;
  EXPECT_TRUE(boss->calm);
  EXPECT_EQ(boss->character, Character::Boss);
  const auto genz = coach::pick(true, Character::FriendGenz, {Kind::Remind}, slots, {}, 20000, 3);
  EXPECT_EQ(genz->line_id.rfind("friendgenz-remind-", 0), 0u) << genz->line_id;
  for (const auto& line : coach::pool({Kind::Remind}, Character::FriendEveryday))
    if (line.id == boss->line_id) EXPECT_TRUE(line.calm);
  // Calm is asked for here too, yet the line comes from the boss's own pool.
  EXPECT_EQ(coach::pick(true, Character::Boss, {Kind::Stress}, slots, {}, 20000, 3)->line_id.rfind("boss-stress-", 0),
            0u);
  EXPECT_EQ(coach::pick(true, Character::Boss, {Kind::Relent}, slots, {}, 20000, 3)->line_id.rfind("boss-relent-", 0),
            0u);
}

TEST(CoachMessage, EmptyPoolFallsToTheTemplateThenTheLastResort) {
  auto slots = remind_slots();
  // Mother has no push3 line to offer, so the situation's template is filled with the task
  // instead.
  const auto push3 = coach::message(false, Character::Mother, coach::push(3), slots, {}, 20000, 1);
  EXPECT_EQ(push3.text, "What is blocking Pay rent?");
  EXPECT_EQ(push3.line_id, "fallback-push3");
  // No plain push line at all, and the template needs the task.
  slots.task.reset();
  const auto push1 = coach::message(false, Character::Plain, coach::push(1), slots, {}, 20000, 1);
  EXPECT_EQ(push1.text, "Open Tasks to see what is next.");
  EXPECT_EQ(push1.line_id, "fallback-push1");
  EXPECT_EQ(push1.task_id, 7);
  // A filled template that fails the check gives the last resort too: the dash rule reads the unmasked text.
  slots.task = "Pay rent -- now";
  EXPECT_EQ(coach::message(false, Character::Mother, coach::push(3), slots, {}, 20000, 1).text,
            "Open Tasks to see what is next.");
}

TEST(CoachSituations, KeysRoundTrip) {
  // The position in kSituationKeys is the key under which the banks store their lines, so
  // key_index and the two conversions must agree with that order for each entry.
  for (std::size_t i = 0; i < coach::kSituationKeys.size(); ++i) {
    const auto s = coach::situation_of(coach::kSituationKeys[i]);
    ASSERT_TRUE(s);
    EXPECT_EQ(coach::key_index(*s), i);
    EXPECT_EQ(coach::situation_key(*s), coach::kSituationKeys[i]);
  }
  // The bare word is no key: a push is named together with its step, as in "push2".
  EXPECT_EQ(coach::situation_of("push"), std::nullopt);
  EXPECT_EQ(coach::situation_key(coach::push(2)), "push2");
}

}  // namespace
